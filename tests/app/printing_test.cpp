// Printing from the main window: "Imprimer" on the detail and comparison pages, the print
// requests of the library's 3D and trace windows (0x7F11), the previews the window owns, and the
// cursor and buttons after each print. Reports are read back as PDF through pdftotext; pictures
// of the preview go to $ORVO_LOOK_SHOTS when it is set.
#include "Printing.h"

#include "Mesures.h"
#include "Msg.h"
#include "Forms.h"
#include "Preview.h"
#include "Print.h"

#include <OrvoBox.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>
#include <orvo/platform/report/PrintReport.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <stdexcept>

using namespace orvo99;
using namespace orvo99::test;
using namespace orvo::platform::report;

namespace {

// The library's 3D and trace windows ask for a report of the acquisition they show: the values
// are those of the slot holding it (the current slot first), whatever slot 1 holds.
TEST_F(PrintingTest, PrintRequestsPrintTheSlotHoldingTheAcquisition)
{
    struct Case {
        const char* what;
        int kind;
        bool slot1HoldsItToo;   // slot 1 holds the same acquisition at image 7
        int current;
    };
    const Case cases[] = {
        {"3D, slot 1 static", 2, false, 1},
        {"trace, slot 1 static", 3, false, 1},
        {"3D, both slots, slot 3 current", 2, true, 3},
        {"trace, both slots, slot 3 current", 3, true, 3},
        {"3D, both slots, slot 1 current", 2, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setSlot(1, c.slot1HoldsItToo ? post : stat, c.slot1HoldsItToo ? 7 : 1);
        setSlot(3, post, 2);
        M->Duration[3] = 4321;   // the trace's length per time uses the slot's duration
        M->CurrentSlot = uint8_t(c.current);
        const int expectedSlot = c.slot1HoldsItToo && c.current == 1 ? 1 : 3;

        // What the reports read for each slot, printed directly.
        Report& report = c.kind == 2 ? pr->pp3D : pr->ppPosturo;
        auto direct = [&](int slot) {
            const size_t s = size_t(slot);
            if (c.kind == 2)
                pr->Print3D(M->Id[s], uint16_t(M->CurrentImage[s]), M->Foot[s], slot);
            else
                pr->PrintPosturo(M->Id[s], uint16_t(M->CurrentImage[s]), M->Foot[s], 1, slot);
            return pdfText(report.generate());
        };
        const QString expected = direct(expectedSlot);
        const QString other = direct(expectedSlot == 3 ? 1 : 3);
        ASSERT_NE(expected.toStdString(), other.toStdString()) << "the two slots must print differently";

        Previewed seen;
        recordPreviews(seen);
        bool clicked = false;
        const QString window = c.kind == 2 ? QStringLiteral("Tfm3D") : QStringLiteral("TfmPosturo");
        clickLibraryPrint(window, clicked);
        if (c.kind == 2)
            EXPECT_EQ(OVShow3D("3D", post, 2, 0), 1);
        else
            EXPECT_EQ(OVTracePost("Trace", post, 2), 1);
        ASSERT_TRUE(clicked);
        ASSERT_EQ(seen.count, 1);
        EXPECT_EQ(seen.report, report.name);
        EXPECT_EQ(seen.text.toStdString(), expected.toStdString());
        EXPECT_EQ(seen.owner, m);
        // The open window's own picture was taken.
        const char* picture = c.kind == 2 ? "pp3DFootImage" : "ppPosturoFootImage";
        EXPECT_FALSE(report.item<ReportImage>(QString::fromLatin1(picture)).picture.isNull());
    }
}

TEST_F(PrintingTest, OtherPrintRequestsDoNothing)
{
    setSlot(1, post, 2);
    setSlot(3, stat, 1);
    struct Case { int wParam; intptr_t lParam; };
    // Unknown kinds, and an acquisition that no slot holds.
    const Case cases[] = {{9, post}, {255, post}, {0x0309, post}, {2, dyn}, {3, 999999}, {3, 0}, {2, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("kind %1, id %2").arg(c.wParam).arg(c.lParam).toStdString());
        pr->LastShown = nullptr;
        EXPECT_EQ(request(c.wParam, c.lParam), 0);
        EXPECT_EQ(pr->LastShown, nullptr);
    }
    EXPECT_EQ(previews(), 0);
    EXPECT_TRUE(dialogs.shown().isEmpty()) << dialogs.shownTexts().join('|').toStdString();
    // The graph-type byte does not hide the kind.
    EXPECT_EQ(request(0x0402, post), 1);
    EXPECT_EQ(pr->LastShown, &pr->pp3D);
}

// "Imprimer" of the detail page: the report of slot 1's kind in its display mode, with the
// lines ticked on the page, owned by the main window, the button off and back on.
TEST_F(PrintingTest, DetailPagePrintsSlotOnesKind)
{
    struct Case { int id; int mode; bool lines; const char* report; const char* shows; };
    const Case cases[] = {
        {stat, 2, false, "ppStatic", "1 : 75 %"},
        {dyn, 1, true, "ppDyn1", "GaitLine"},
        {post, 1, false, "ppPosturo", "Long./Durée"},
    };
    m->showPage(pmDetail);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        setSlot(1, c.id, 1, c.mode);
        if (c.id == dyn)
            setSlot(2, dyn, 1, c.mode);   // the other foot of the pair
        m->cbGaitLine->setChecked(c.lines);
        m->cbGaitLine2->setChecked(!c.lines);   // the other page's box is not read here
        Previewed seen;
        recordPreviews(seen);
        m->B_Det_Print->click();
        ASSERT_EQ(seen.count, 1);
        EXPECT_EQ(seen.report, c.report);
        EXPECT_TRUE(seen.text.contains(QString::fromUtf8(c.shows))) << seen.text.toStdString();
        EXPECT_TRUE(seen.text.contains(QStringLiteral("DUPONT")));
        EXPECT_EQ(seen.text.contains(QStringLiteral("GaitLine")), c.lines);
        EXPECT_EQ(seen.owner, m);
        // The preview is used with the normal cursor; the button stays off meanwhile.
        EXPECT_FALSE(seen.cursorOverridden);
        EXPECT_FALSE(seen.detButton);
        EXPECT_TRUE(m->B_Det_Print->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_FALSE(m->RealSizeCtrl);
}

// The detail page and the report of the same measurement show the same figures, in the same
// units: each foot's surface (the library's own for the foot, not the total of its two rounded
// parts), the posture's standard deviations in the length unit.
TEST_F(PrintingTest, DetailPageAndItsReportShowTheSameFigures)
{
    // On a plate of 0,64 cm2 sensors, four loaded sensors in each quarter: 2,56 cm2 shown as 3,
    // so the parts make 6 where the whole half, rounded once, makes 5.
    const int quarters = addAcquisition(folder->data(), 0, 1);
    {
        QByteArray frame(48 * 48, '\0');
        for (int r : {5, 30})
            for (int c : {5, 6, 7, 8, 30, 31, 32, 33})
                frame[r * 48 + c] = char(100);
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        ASSERT_TRUE(t.Locate("ID_Acq", quarters));
        t.Edit();
        t.FieldByName("ID_Pla")->setAsInteger(5);
        t.FieldByName("DimImage")->setAsInteger(48 * 48);
        t.FieldByName("Data")->setBytes(frame);
        t.Post();
        TF_Data& d = *p.data;
        d.tMes.Append();
        d.tMes.FieldByName("FK_EXA")->setAsInteger(pat.exams[0]);
        d.tMes.FieldByName("FK_DAT")->setAsInteger(quarters);
        d.tMes.FieldByName("TYPE")->setAsString("S");
        d.tMes.Post();
    }
    m->showPage(pmDetail);
    for (int id : {stat, post, quarters}) {
        SCOPED_TRACE(id == stat ? "static" : id == post ? "posture" : "quarters");
        ASSERT_TRUE(p.data->tMes.Locate("FK_DAT", id));
        m->ChangeMesure();
        m->Calcul();
        Previewed seen;
        recordPreviews(seen);
        m->B_Det_Print->click();
        ASSERT_EQ(seen.count, 1);
        const QString text = seen.text.simplified();
        for (QLineEdit* e : {m->T_GTS, m->T_DTS})
            EXPECT_TRUE(text.contains(e->text().trimmed() + QStringLiteral(" ") + UnitSurface))
                << e->objectName().toStdString() << " " << e->text().toStdString() << "\n" << text.toStdString();
        if (id == quarters) {
            // The parts make 6, the foot is 5: page and report print 5.
            for (QLineEdit* e : {m->T_GTS, m->T_DTS})
                EXPECT_EQ(e->text().trimmed(), QStringLiteral("5")) << e->objectName().toStdString();
            EXPECT_EQ(m->T_GHS->text().toInt() + m->T_GBS->text().toInt(), 6);
            EXPECT_EQ(pr->ppStatic.item<ReportLabel>(QStringLiteral("ppStaticSurfPG")).caption.simplified(),
                      QStringLiteral("5 ") + UnitSurface);
            EXPECT_EQ(pr->ppStatic.item<ReportLabel>(QStringLiteral("ppStaticSurfPD")).caption.simplified(),
                      QStringLiteral("5 ") + UnitSurface);
        }
        if (id != post)
            continue;
        for (QLineEdit* e : {m->edLatType, m->edAntType})
            EXPECT_TRUE(text.contains(e->text().trimmed() + QStringLiteral(" ") + UnitLength))
                << e->objectName().toStdString() << " " << e->text().toStdString();
        EXPECT_EQ(m->labSpeedUnit4->text(), UnitLength);
        EXPECT_EQ(m->labSpeedUnit5->text(), UnitLength);
        EXPECT_EQ(m->labSpeedUnit1->text(), UnitSpeed);
    }
}

TEST_F(PrintingTest, DetailPrintWithSlotOneEmptyOrCtrlHeld)
{
    m->showPage(pmDetail);
    Previewed seen;
    recordPreviews(seen);
    // Nothing in slot 1: no preview.
    M->Clear(1);
    m->B_Det_Print->click();
    EXPECT_EQ(seen.count, 0);
    EXPECT_TRUE(m->B_Det_Print->isEnabled());

    // Ctrl held at the click opens the real-size framing window instead of the report.
    setSlot(1, stat, 1);
    m->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m));
    int framing = 0;
    dialogs.answerDialog("fmRealSize", [&](QDialog*) {
        ++framing;
        return int(orvo::platform::mrCancel);
    });
    QTest::mouseClick(m->B_Det_Print, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(framing, 1);
    EXPECT_FALSE(m->RealSizeCtrl);
    EXPECT_EQ(seen.count, 0);
    QTest::mouseClick(m->B_Det_Print, Qt::LeftButton);
    EXPECT_FALSE(m->RealSizeCtrl);
    EXPECT_EQ(framing, 1);
    EXPECT_EQ(seen.count, 1);
}

TEST_F(PrintingTest, ComparisonPagePrintsTwoOrFourFrames)
{
    m->showPage(pmCompare);
    setSlot(1, stat, 1);
    setSlot(2, post, 3, 2);
    setSlot(3, post, 5);
    setSlot(4, stat, 1, 4);
    struct Case { QToolButton* frames; const char* report; };
    const Case cases[] = {{m->B_Comp2, "pp2imgs"}, {m->B_Comp4, "pp4imgs"}, {m->B_Comp2, "pp2imgs"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        c.frames->click();
        Previewed seen;
        recordPreviews(seen);
        m->B_Comp_Print->click();
        ASSERT_EQ(seen.count, 1);
        EXPECT_EQ(seen.report, c.report);
        EXPECT_EQ(seen.owner, m);
        EXPECT_FALSE(seen.compButton);
        EXPECT_FALSE(seen.cursorOverridden);
        EXPECT_TRUE(m->B_Comp_Print->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    // A dynamic pair in the first two frames: the dynamic comparison, with the comparison
    // page's own line box.
    setSlot(1, dyn, 1);
    m->B_Comp2->click();
    m->cbMaxLine->setChecked(false);
    m->cbMaxLine2->setChecked(true);
    Previewed seen;
    recordPreviews(seen);
    m->B_Comp_Print->click();
    EXPECT_EQ(seen.report, "ppDyn2");
    EXPECT_TRUE(seen.text.contains(QStringLiteral("MaxLine"))) << seen.text.toStdString();
}

// A failure while the report is shown: the message, then the cursor, the button and no preview
// left behind.
TEST_F(PrintingTest, CursorAndButtonsComeBackOnEveryWayOut)
{
    setSlot(1, stat, 1);
    setSlot(2, post, 1);
    dialogs.answerDialog(QStringLiteral("fmPreview"), [](QDialog*) -> int {
        throw std::runtime_error("imprimante perdue");
    });
    for (QToolButton* button : {m->B_Det_Print, m->B_Comp_Print}) {
        SCOPED_TRACE(button->objectName().toStdString());
        const int before = int(dialogs.shown().size());
        button->click();
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_GT(dialogs.shown().size(), before);
        EXPECT_EQ(dialogs.shown().last().text, QStringLiteral("imprimante perdue"));
        EXPECT_TRUE(m->findChildren<TfmPreview*>().isEmpty());
    }
    // A caller's own hourglass is lifted for the preview and back afterwards.
    Previewed seen;
    recordPreviews(seen);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    pr->printStatic();
    pr->ShowReport(pr->ppStatic, m);
    EXPECT_FALSE(seen.cursorOverridden);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PrintingTest, ClosePreviewFormsClosesTheOpenPreviews)
{
    setSlot(1, stat, 1);
    bool openBefore = false, openAfter = true;
    dialogs.answerDialog(QStringLiteral("fmPreview"), [&](QDialog* dlg) {
        dlg->show();
        openBefore = dlg->isVisible();
        m->ClosePreviewForms();
        openAfter = dlg->isVisible();
        return 0;
    });
    m->B_Det_Print->click();
    EXPECT_TRUE(openBefore);
    EXPECT_FALSE(openAfter);
    // Nothing open: nothing happens.
    m->ClosePreviewForms();
    EXPECT_TRUE(m->findChildren<TfmPreview*>().isEmpty());
}

TEST_F(PrintingTest, LookOfTheDetailPreview)
{
    const QString env = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    const QString dir = env.isEmpty() ? folder->dir() : env;
    QDir().mkpath(dir);
    m->resize(1280, 900);
    m->show();
    m->showPage(pmDetail);
    setSlot(1, stat, 1, 2);
    QImage shot;
    dialogs.answerDialog(QStringLiteral("fmPreview"), [&](QDialog* dlg) {
        auto* preview = static_cast<TfmPreview*>(dlg);
        preview->showNormal();
        preview->resize(1024, 768);
        preview->spbPreviewWidth->click();
        QApplication::processEvents();
        shot = preview->grab().toImage();
        return 0;
    });
    m->B_Det_Print->click();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QDir(dir).filePath(QStringLiteral("print_detail_preview.png"))));
    // The bars with their "Imprimer".
    QApplication::processEvents();
    EXPECT_TRUE(m->grab().save(QDir(dir).filePath(QStringLiteral("print_detail_page.png"))));
    m->showPage(pmCompare);
    QApplication::processEvents();
    EXPECT_TRUE(m->grab().save(QDir(dir).filePath(QStringLiteral("print_compare_page.png"))));
}

} // namespace
