// The acquisition parameter dialogs, the library's message box and the progress window.
#include "acq/Acqui.h"
#include "core/Globals.h"
#include "dialogs/Dialogs.h"
#include "draw/Colors.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace orvobox;
using orvo::platform::ScopedDialogService;
using orvo::platform::ScriptedDialogService;

namespace {

// Each test runs with French format settings, so decimals read and print with a comma. Every
// TfmMsgBox is answered OK through the scripted service, and each one is recorded as "title|text"
// together with whether its Cancel button was offered.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // The current settings are kept before they are replaced, so TearDown can put them back
        // and later tests do not inherit the French comma.
        saved = orvo::common::formatSettings();
        orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
        // Every library message box is answered OK and its text kept.
        service.answerDialog("TfmMsgBox", [this](QDialog* d) {
            // The handler is registered under the name TfmMsgBox, and that registration is what
            // makes this static_cast valid.
            auto* box = static_cast<TfmMsgBox*>(d);
            messages << box->windowTitle() + "|" + box->Label1->text();
            // isVisibleTo asks whether the button is visible relative to the box, so the answer
            // holds whether or not the service actually puts the box on screen.
            cancelShown << box->B_Cancel->isVisibleTo(box);
            // The 1 returned here becomes the result of ShowModal, which MessageBoxButtons expects
            // as OK.
            return 1;
        });
    }
    void TearDown() override { orvo::common::setFormatSettings(saved); }

    orvo::common::FormatSettings saved;
    ScriptedDialogService service;
    // Members are built in declaration order, so service exists before the scope takes its
    // address. The scope is also destroyed first, before service goes away.
    ScopedDialogService scope{&service};
    QStringList messages;
    // Entry i of this list and entry i of messages describe the same box.
    QList<bool> cancelShown;
};

// Defaults: type index 2 is "Normale" at 60 Hz with a duration of 1,0 s. CalcNbImg gives 1.0 × 60
// = 60 images. A preset type locks the frequency field.
TEST_F(Dialogs, DynamicStartsFromTheSettings) {
    TfmParamDyn d(DynDialogSettings{});
    EXPECT_EQ(d.windowTitle(), "Paramètres d'acquisition");
    EXPECT_EQ(d.cbType->currentIndex(), 2);
    EXPECT_EQ(d.cbType->currentText(), "Normale");
    EXPECT_EQ(d.EditDuree->text(), "1,0");
    EXPECT_EQ(d.EditFreq->text(), "60");
    EXPECT_TRUE(d.EditFreq->isReadOnly());
    d.CalcNbImg();
    EXPECT_EQ(d.NbImg, 60);
    EXPECT_EQ(d.EditNbImg->text(), "60");
}

TEST_F(Dialogs, DynamicOneAndAHalfSecondsFastWalk) {
    TfmParamDyn d(DynDialogSettings{});
    d.EditDuree->setText("1,5");
    // The image count follows from the changes alone, with no explicit recalculation: 1.5 s × 80
    // Hz = 120.
    d.cbType->setCurrentIndex(3); // "Rapide", 80 Hz
    EXPECT_EQ(d.Freq, 80);
    EXPECT_DOUBLE_EQ(d.Duree, 1.5);
    EXPECT_EQ(d.NbImg, 120);
    EXPECT_EQ(d.EditNbImg->text(), "120");
    // Halves go to even: 0.5 s at 25 Hz... 12.5 -> 12.
    d.cbType->setCurrentIndex(0);
    // Type index 0 is the only type here that makes the frequency editable.
    EXPECT_FALSE(d.EditFreq->isReadOnly());
    d.EditFreq->setText("25");
    // A point is accepted as the decimal separator even under French settings.
    d.EditDuree->setText("0.5");
    EXPECT_EQ(d.NbImg, 12);
}

TEST_F(Dialogs, DynamicFrequencyAboveTheMaximumComesBack) {
    TfmParamDyn d(DynDialogSettings{});
    uint16_t written = 0;
    d.onFrequencyAccepted = [&](uint16_t f) { written = f; };
    d.cbType->setCurrentIndex(0);
    EXPECT_EQ(d.EditFreq->text(), "60");
    d.EditFreq->setText("90");
    // The frequency is committed on exit from the field. That single step reaches the callback,
    // LastFreq and type 0's entry in FreqTable.
    d.EditFreqExit();
    EXPECT_EQ(written, 90);
    EXPECT_EQ(d.LastFreq, 90);
    EXPECT_EQ(d.FreqTable[0], 90);
    d.EditFreq->setText("250");
    // Typing a value above 200 raises the error box by itself, without an exit, and the field goes
    // back to the last good value, 90.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Erreur|La fréquence maximale est limitée à 200 !");
    EXPECT_EQ(d.Freq, 90);
    EXPECT_EQ(d.EditFreq->text(), "90");
    // An empty field becomes "0".
    d.EditFreq->setText("");
    EXPECT_EQ(d.EditFreq->text(), "0");
    EXPECT_EQ(d.Freq, 0);
}

TEST_F(Dialogs, DynamicOkChecks) {
    TfmParamDyn d(DynDialogSettings{});
    struct Case { const char* duree; int type; const char* freq; const char* message; };
    // One dialog serves every case, so each case sets all of its fields again. 3,3 s × 60 Hz = 198
    // images, which is within 200. 4 s × 60 Hz = 240, which is not. Frequency 0 fails for any
    // duration.
    const Case cases[] = {
        {"0", 2, nullptr, "Paramètre hors limite"},
        {"4", 2, nullptr, "Paramètre hors limite"},          // 240 images > 200
        // 1093 s at 60 Hz is 65580 images: a 16-bit count would wrap to 44 and pass.
        {"1093", 2, nullptr, "Paramètre hors limite"},
        {"1", 0, "0", "Paramètre hors limite"},
        {"3,3", 2, nullptr, nullptr},                         // 198 images
    };
    for (const Case& c : cases) {
        messages.clear();
        d.EditDuree->setText(c.duree);
        d.cbType->setCurrentIndex(c.type);
        if (c.freq) d.EditFreq->setText(c.freq);
        // The result is reset before every click, so an accept left over from a previous case
        // cannot read as 1.
        d.setResult(0);
        d.btnOKClick();
        if (c.message) {
            ASSERT_EQ(messages.size(), 1) << c.duree;
            EXPECT_EQ(messages[0], QString("Erreur|") + c.message) << c.duree;
            EXPECT_EQ(d.result(), 0);
        } else {
            EXPECT_TRUE(messages.isEmpty()) << messages.join(";").toStdString();
            EXPECT_EQ(d.result(), 1);
            // ResultCode is 0 after an accepted OK, while Cancel leaves it at -1.
            EXPECT_EQ(d.ResultCode, 0);
            EXPECT_EQ(d.NbImg, 198);
        }
    }
}

// The blink timer runs only while ShowModal is open. OK returns 1 and recomputes 2 s × 60 Hz = 120
// images. Cancel returns 2.
TEST_F(Dialogs, DynamicShowModalAnsweredOkAndCancel) {
    TfmParamDyn d(DynDialogSettings{});
    service.answerDialog("TfmParamDyn", [](QDialog* dlg) {
        auto* p = static_cast<TfmParamDyn*>(dlg);
        EXPECT_TRUE(p->Timer->isActive());
        p->EditDuree->setText("2");
        p->btnOK->click();
        return p->result();
    });
    EXPECT_EQ(d.ShowModal(), 1);
    EXPECT_EQ(d.NbImg, 120);
    EXPECT_FALSE(d.Timer->isActive());
    service.answerDialog("TfmParamDyn", [](QDialog* dlg) {
        static_cast<TfmParamDyn*>(dlg)->btnCancel->click();
        return dlg->result();
    });
    EXPECT_EQ(d.ShowModal(), 2);
    EXPECT_EQ(d.ResultCode, -1);
}

// Each tick flips labMsg. The label stays hidden for 250 ms and shown for 800 ms. show() is needed
// because a child of an unshown window never reports isVisible.
TEST_F(Dialogs, DynamicLabelBlinks) {
    TfmParamDyn d(DynDialogSettings{});
    d.show();
    d.labMsg->setVisible(true);
    d.TimerTimer();
    EXPECT_FALSE(d.labMsg->isVisible());
    EXPECT_EQ(d.Timer->interval(), 250);
    d.TimerTimer();
    EXPECT_TRUE(d.labMsg->isVisible());
    EXPECT_EQ(d.Timer->interval(), 800);
}

// The filter works on the event text: "1", ",", "5" and "." pass, while "a", "x" and "-" are
// dropped. Backspace, whose text is character 8, still edits.
TEST_F(Dialogs, NumericFieldsTakeOnlyDigitsPointsAndCommas) {
    TfmParamDyn d(DynDialogSettings{});
    d.show();
    d.EditDuree->setFocus();
    d.EditDuree->setText("");
    for (const char* k : {"1", "a", ",", "x", "5", "-", "."}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(k));
        QApplication::sendEvent(d.EditDuree, &press);
    }
    EXPECT_EQ(d.EditDuree->text(), "1,5.");
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(QChar(8)));
    QApplication::sendEvent(d.EditDuree, &back);
    EXPECT_EQ(d.EditDuree->text(), "1,5");
}

// Posture defaults: 51 s with scan factor 50 and 100 Hz gives 51 × 100 / 50 = 102 images. After
// OK, Freq holds the reduced rate, 100 / 50 = 2.
TEST_F(Dialogs, PostureDefaults) {
    TfmParamPos d(PosDialogSettings{});
    EXPECT_EQ(d.EditDuree->text().trimmed(), "51");
    EXPECT_EQ(d.EditScan->text(), "50");
    EXPECT_EQ(d.EditFreq->text(), "100");
    EXPECT_TRUE(d.EditFreq->isReadOnly());
    EXPECT_TRUE(d.EditNbImage->isReadOnly());
    service.answerDialog("TfmParamPos", [](QDialog* dlg) {
        auto* p = static_cast<TfmParamPos*>(dlg);
        EXPECT_EQ(p->NbImages, 102);
        EXPECT_EQ(p->EditNbImage->text(), "102");
        p->btnOK->click();
        return p->result();
    });
    EXPECT_EQ(d.ShowModal(), 1);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(d.Freq, 2);
    EXPECT_DOUBLE_EQ(d.Duree, 51.0);
    EXPECT_EQ(d.NbImages, 102);
}

// Every case must be refused. 300 s gives 300 × 100 / 50 = 600 images, which is above 512. A scan
// factor of 0 already shows 0 images before OK is pressed.
TEST_F(Dialogs, PostureOkChecks) {
    TfmParamPos d(PosDialogSettings{});
    struct Case { const char* duree; const char* scan; const char* message; };
    const Case cases[] = {
        {"51", "0", "Paramètre hors limite"},    // no images
        {"51", "101", "Paramètre hors limite"},  // factor above 100
        {"300", "50", "Paramètre hors limite"},  // 600 images > 512
        // 65600 s at 100 Hz / 50 is 131200 images: a 16-bit count would wrap to 128 and pass.
        {"65600", "50", "Paramètre hors limite"},
    };
    for (const Case& c : cases) {
        messages.clear();
        d.EditDuree->setText(c.duree);
        d.EditScan->setText(c.scan);
        if (QString(c.scan) == "0") {
            EXPECT_EQ(d.NbImages, 0);
        }
        d.setResult(0);
        d.btnOKClick();
        ASSERT_EQ(messages.size(), 1) << c.duree << " " << c.scan;
        EXPECT_EQ(messages[0], QString("Erreur|") + c.message);
        EXPECT_EQ(d.result(), 0);
    }
}

// Integer division reduces the frequency to 10 / 40 = 0 Hz. The 25 images are within limits, so
// the only message is the one about frequency.
TEST_F(Dialogs, PostureFrequencyReducedToZero) {
    PosDialogSettings s;
    s.freq = 10;
    TfmParamPos d(s);
    d.EditDuree->setText("100");
    d.EditScan->setText("40"); // 100 * 10 / 40 = 25 images; 10 / 40 -> 0 Hz
    d.btnOKClick();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "Erreur|La fréquence doit être supérieure à zéro !");
    EXPECT_EQ(d.Freq, 0);
}

// The default handler's 1 is OK, and a Cancel click gives 2. A box closed with 0 while no Cancel
// is offered still counts as OK.
TEST_F(Dialogs, MessageBoxButtons) {
    TfmMsgBox box;
    EXPECT_EQ(box.ShowModal("Attention...", "Attente pied gauche", false), 1);
    EXPECT_EQ(messages.last(), "Attention...|Attente pied gauche");
    EXPECT_FALSE(cancelShown.last());
    service.answerDialog("TfmMsgBox", [](QDialog* d) {
        auto* b = static_cast<TfmMsgBox*>(d);
        EXPECT_TRUE(b->B_Cancel->isVisibleTo(b));
        b->B_Cancel->click();
        return b->result();
    });
    EXPECT_EQ(box.ShowModal("Orvo99", "Clic Ok to process ...", true), 2);
    // Closed without a button and no Cancel offered: OK.
    service.answerDialog("TfmMsgBox", [](QDialog*) { return 0; });
    EXPECT_EQ(box.ShowModal("Orvo99", "x", false), 1);
}

// IdleFlag is cleared first so the test can see Cancel set it. Cancel also calls onCancel.
TEST_F(Dialogs, ProgressCancelSetsTheIdleFlag) {
    TfmProgress p;
    EXPECT_EQ(p.windowTitle(), "Progression");
    p.setRange(0, 20);
    p.setPosition(5);
    p.setCounterText("5 / 20");
    EXPECT_EQ(p.Progress->value(), 5);
    EXPECT_EQ(p.NbImg->text(), "5 / 20");
    IdleFlag = false;
    bool called = false;
    p.onCancel = [&] { called = true; };
    p.btnCancel->click();
    EXPECT_TRUE(IdleFlag);
    EXPECT_TRUE(called);
}

// Phases 0 to 3 are named T1 to T4. Anything beyond that has no label.
TEST_F(Dialogs, GaitPhaseLabels) {
    EXPECT_EQ(gaitPhaseLabel(0), "T1");
    EXPECT_EQ(gaitPhaseLabel(3), "T4");
    EXPECT_EQ(gaitPhaseLabel(4), "");
}

// The colour is given as $00BBGGRR, so 0x0000FF is red. Both dialogs already exist when the colour
// changes, so their edit boxes follow it while they are live.
TEST_F(Dialogs, EditBoxesFollowColour35) {
    TfmParamDyn dyn(DynDialogSettings{});
    TfmParamPos pos(PosDialogSettings{});
    setColor(clEditBackground, 0x0000FF);
    EXPECT_EQ(dyn.EditDuree->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_EQ(pos.EditScan->palette().color(QPalette::Base), QColor(255, 0, 0));
    // The shared colour table is restored here so that later tests do not draw red edit
    // backgrounds.
    initColors();
    setColor(clEditBackground, 0xFFFFFF);
}

} // namespace
