// Showing measurements: the detail page of each kind, image steps and the animation, display
// modes and feet, the display keys, and what is refused while the library records.
#include "Recording.h"

#include "Define.h"
#include "Iso.h"
#include "Options.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QSpinBox>
#include <orvo/platform/DataControls.h>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolBar>
#include <QWindow>

using namespace orvo99;
using namespace orvo99::test;

namespace {

class ShowTest : public StartedTest {
protected:
    void SetUp() override
    {
        StartedTest::SetUp();
        if (HasFatalFailure())
            return;
        // The panels are painted as the operator sees them.
        m->setWindowState(Qt::WindowNoState);
        m->resize(1024, 768);
        m->show();
        ASSERT_TRUE(waitFor([this] { return m->windowHandle() && m->windowHandle()->isExposed(); }));
    }
    TF_Data& d() { return *p.data; }
    // Makes the measurement of acquisition id current and shows it on page.
    void show(int id, int page = 4)
    {
        ASSERT_TRUE(d().tMes.Locate("FK_DAT", id));
        m->showPage(page);
        m->ChangeMesure();
    }
    // A posture measurement whose frames are all alike: its path has no surface.
    int addStillPosture()
    {
        const int acq = addAcquisition(folder->data(), 2, 10);
        QByteArray frame(256, '\0');
        for (int r = 3; r < 13; ++r)
            for (int c = 4; c < 12; ++c)
                frame[r * 16 + c] = char(90);
        dbe::Table t(folder->data(), "Data.DB");
        t.Open();
        EXPECT_TRUE(t.Locate("ID_Acq", acq));
        t.Edit();
        t.FieldByName("Data")->setBytes(frame.repeated(11));
        t.Post();
        d().tMes.Append();
        d().tMes.FieldByName("FK_EXA")->setAsInteger(pat.exams[0]);
        d().tMes.FieldByName("FK_DAT")->setAsInteger(acq);
        d().tMes.FieldByName("TYPE")->setAsString("P");
        d().tMes.Post();
        return acq;
    }
    static double num(QLineEdit* e) { return e->text().trimmed().replace(',', '.').toDouble(); }
};

TEST_F(ShowTest, DetailPageOfEachKind)
{
    struct Case { const char* name; int* id; bool time, quarters, posture, nav; };
    const Case cases[] = {
        {"static", &stat, false, true, false, false},
        {"dynamic", &dyn, true, false, false, true},
        {"posture", &post, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        show(*c.id);
        ASSERT_EQ(M->Id[1], *c.id);
        EXPECT_EQ(m->panTime->isVisibleTo(m->TS_Detail), c.time);
        EXPECT_EQ(m->P_DataLeftTop->isVisibleTo(m->TS_Detail), c.quarters);
        EXPECT_EQ(m->P_DataRightBottom->isVisibleTo(m->TS_Detail), c.quarters);
        EXPECT_EQ(m->P_DataPosturo->isVisibleTo(m->TS_Detail), c.posture);
        EXPECT_EQ(m->TB_Nav->isVisibleTo(m), c.nav);
        EXPECT_FALSE(m->T_SurfaceT->text().isEmpty());
        EXPECT_GT(num(m->T_PMax), 0);
        if (c.time) {
            EXPECT_EQ(m->edTime->text(), QString("%1/%2").arg(OVGetTime(*c.id, 1)).arg(M->Duration[1]));
        }
        if (c.quarters) {
            // Each half's total is its front and back part.
            EXPECT_NEAR(num(m->T_GTS), num(m->T_GHS) + num(m->T_GBS), 0.11);
            EXPECT_NEAR(num(m->T_DTS), num(m->T_DHS) + num(m->T_DBS), 0.11);
            EXPECT_GT(num(m->T_GTS) + num(m->T_DTS), 0);
        }
        if (c.posture) {
            // L/S is "#" only when the path has no surface.
            EXPECT_EQ(m->edLS->text() == "#", num(m->EdSurf) == 0) << m->EdSurf->text().toStdString();
        }
        // The note's first line, and the note panel with it.
        EXPECT_EQ(m->ed_Note->text(), QString("note %1").arg(M->Kind[1]));
        EXPECT_TRUE(m->pnlNote->isVisibleTo(m->TS_Detail));
        EXPECT_TRUE(m->windowTitle().startsWith("Orvo 99 - DUPONT Jean 70,0 Kg - "));
    }
    // The posture fields belong to the detail page only.
    show(post, 3);
    EXPECT_FALSE(m->P_DataPosturo->isVisibleTo(m->TS_Detail));
}

TEST_F(ShowTest, StillTraceAndLengthPerSurface)
{
    // A trace that never moves: no length, a surface of one column.
    const int still = addStillPosture();
    show(still);
    ASSERT_EQ(M->Kind[1], 2);
    EXPECT_EQ(num(m->edLong), 0);
    EXPECT_EQ(num(m->EdSurf), 1);
    EXPECT_EQ(num(m->edLS), 0);
    EXPECT_FALSE(m->pnlNote->isVisibleTo(m->TS_Detail));   // no note
    // Length per surface: "#" when there is no surface to divide by.
    struct Case { double length, surface; const char* text; };
    const Case cases[] = {{120, 0, "#"}, {0, 0, "#"}, {120, 40, "3,0"}, {0, 1, "0,0"}};
    for (const Case& c : cases)
        EXPECT_EQ(TfmOrvoMain::LengthPerSurfaceText("%3.1f", c.length, c.surface), c.text) << c.length << "/" << c.surface;
}

TEST_F(ShowTest, EmptySlotClearsThePanelAndComputesNothing)
{
    show(stat);
    M->Clear(1);
    m->T_SurfaceT->setText("unchanged");
    m->showPage(4);
    EXPECT_EQ(m->T_SurfaceT->text(), "unchanged");
    const QImage shot = m->P_Detail->grab().toImage();
    const QRgb first = shot.pixel(0, 0);
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width() - 60; x += 7)   // the colour legend stands at the right
            ASSERT_EQ(shot.pixel(x, y), first) << x << "," << y;
}

TEST_F(ShowTest, StepsWrapThroughTheSummaryImage)
{
    show(post);
    ASSERT_EQ(M->ImageCount[1], 10);
    struct Step { QToolButton* button; int image; };
    const Step steps[] = {{m->B_GoFirst, 1}, {m->B_GoPrev, 11}, {m->B_GoNext, 1}, {m->B_GoNext, 2},
                          {m->B_GoLast, 11}, {m->B_GoNext, 1},  {m->B_GoPrev, 11}, {m->B_GoPrev, 10}};
    for (const Step& s : steps) {
        s.button->click();
        EXPECT_EQ(M->CurrentImage[1], s.image) << s.button->objectName().toStdString();
        EXPECT_TRUE(m->edTime->text().startsWith(QString::number(OVGetTime(post, uint16_t(s.image))) + "/"));
    }
    // A dynamic pair steps together; "G" puts the partner one further.
    show(dyn);
    m->B_GoLast->click();
    EXPECT_EQ(M->CurrentImage[1], 7);
    EXPECT_EQ(M->CurrentImage[2], 8);
    m->B_GoNext->click();
    EXPECT_EQ(M->CurrentImage[1], 1);
    EXPECT_EQ(M->CurrentImage[2], 1);
}

TEST_F(ShowTest, AnimationRunsForwardAndBackward)
{
    EXPECT_EQ(m->TT_Timer.timerType(), Qt::PreciseTimer);
    m->TT_Timer.setInterval(5);
    show(post);
    for (bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        // The step buttons give the direction.
        (forward ? m->B_GoNext : m->B_GoPrev)->click();
        QList<int> seen{M->CurrentImage[1]};
        // Every tick, after the window's own handling.
        QMetaObject::Connection tick = QObject::connect(&m->TT_Timer, &QTimer::timeout, [&] { seen << M->CurrentImage[1]; });
        m->B_Animer->click();
        ASSERT_TRUE(m->TT_Timer.isActive());
        EXPECT_TRUE(waitFor([&] { return seen.size() >= 15; }));
        QObject::disconnect(tick);
        m->B_Animer->click();
        EXPECT_FALSE(m->TT_Timer.isActive());
        for (int i = 1; i < seen.size(); ++i) {
            const int step = (seen[i] - seen[i - 1] + 11) % 11;   // 11 images with the summary
            EXPECT_EQ(step, forward ? 1 : 10) << seen[i - 1] << " -> " << seen[i];
        }
    }
    // A display mode button stops it.
    m->B_Animer->click();
    m->B_Iso_Det->click();
    EXPECT_FALSE(m->TT_Timer.isActive());
}

TEST_F(ShowTest, DisplayModesWithTheIsoWindowAndBothFeet)
{
    show(dyn);
    TF_Iso* iso = F_Iso();
    ASSERT_NE(iso, nullptr);
    M->SetIso(1, 80, 60, 40);
    struct Mode { QToolButton* button; int mode; bool iso; };
    const Mode modes[] = {{m->B_Iso_Det, 2, true}, {m->B_Trace_Det, 3, false}, {m->B_PC_Det, 4, false},
                          {m->B_Iso_Det, 2, true}, {m->B_Normal_Det, 1, false}};
    for (const Mode& c : modes) {
        c.button->click();
        EXPECT_EQ(M->DisplayMode[1], c.mode);
        EXPECT_EQ(iso->isVisible(), c.iso) << c.mode;
        if (c.iso) {
            EXPECT_EQ(iso->seIso2->value(), 60);
        }
    }
    // Feet: the right foot of the pair on the detail page, and back.
    EXPECT_TRUE(m->B_LeftFoot->isChecked());
    EXPECT_TRUE(m->B_RightFoot->isVisibleTo(m));
    m->B_RightFoot->click();
    EXPECT_EQ(M->Foot[1], 2);
    m->B_LeftFoot->click();
    EXPECT_EQ(M->Foot[1], 1);
    // A new measurement comes back to "Normal" and hides the iso window.
    m->B_Iso_Det->click();
    show(stat);
    EXPECT_TRUE(m->B_Normal_Det->isChecked());
    EXPECT_FALSE(iso->isVisible());
    EXPECT_FALSE(m->B_RightFoot->isVisibleTo(m));
}

TEST_F(ShowTest, LineBoxesOfBothPagesStayEqual)
{
    show(dyn);
    EXPECT_TRUE(m->cbGaitLine->isEnabled());
    m->cbMaxLine->click();
    EXPECT_TRUE(m->cbMaxLine2->isChecked());
    m->cbGaitLine2->click();
    EXPECT_FALSE(m->cbGaitLine->isChecked());
    show(stat);
    EXPECT_FALSE(m->cbGaitLine->isEnabled());
}

TEST_F(ShowTest, DetailAndMeasurementPagesMakeSlotOneCurrent)
{
    ASSERT_TRUE(load(3, post));
    show(stat, 5);
    M->CurrentSlot = 3;
    m->showPage(4);
    EXPECT_EQ(M->CurrentSlot, 1);
    m->B_GoNext->click();   // static: acts on slot 1 (a single image), not on slot 3
    EXPECT_EQ(M->CurrentImage[3], 1);
    M->CurrentSlot = 3;
    m->showPage(3);
    EXPECT_EQ(M->CurrentSlot, 1);
}

TEST_F(ShowTest, DisplayKeysWhateverHasTheFocus)
{
    struct Key { int page; QChar key; bool TfmOrvoMain::*flag; bool consumed; };
    const Key keys[] = {
        {3, '+', &TfmOrvoMain::CentreLinesOption, true}, {3, '-', &TfmOrvoMain::MeasureToeLines, true},
        {3, '/', &TfmOrvoMain::MeasureAngleLines, true}, {3, '*', &TfmOrvoMain::PercentOption, true},
        {4, '-', &TfmOrvoMain::DetailToeLines, false},   {4, '/', &TfmOrvoMain::DetailAngleLines, false},
        {5, '*', &TfmOrvoMain::PercentOption, false},    {5, '+', &TfmOrvoMain::CentreLinesOption, false},
    };
    show(stat);
    m->activateWindow();
    // A control of the page that has the focus.
    auto focused = [this](QWidget* page) {
        auto* edit = new QLineEdit(page);
        edit->show();
        edit->setFocus();
        EXPECT_TRUE(waitFor([edit] { return edit->hasFocus(); }));
        return edit;
    };
    for (const Key& k : keys) {
        SCOPED_TRACE(std::string(1, char(k.key.unicode())) + " on page " + std::to_string(k.page));
        m->showPage(k.page);
        QLineEdit* edit = focused(m->PC_PAGE->currentPage());
        const bool before = m->*k.flag;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(k.key));
        QCoreApplication::sendEvent(edit, &press);
        EXPECT_NE(m->*k.flag, before);
        EXPECT_EQ(edit->text().isEmpty(), k.consumed);
        delete edit;
    }
    // "*" means nothing on the detail page; "." there switches the colour legend.
    m->showPage(4);
    QLineEdit* edit = focused(m->TS_Detail);
    const bool percent = m->PercentOption, legend = Options().cbSample;
    for (QChar c : {QChar('*'), QChar('.')}) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &press);
    }
    EXPECT_EQ(m->PercentOption, percent);
    EXPECT_EQ(Options().cbSample, !legend);
    EXPECT_EQ(m->dpSample->isVisibleTo(m->P_Detail), !legend);
    delete edit;
}

class ShowWhileRecordingTest : public RecordingTest {};

TEST_F(ShowWhileRecordingTest, NothingMovesWhileTheLibraryRecords)
{
    // During the live display: keys, slot clicks, steps and reloads are refused.
    ASSERT_TRUE(load(3, stat));
    m->showPage(3);
    chooseKind(0);
    bool checked = false;
    const int pkMes = d().tMes.FieldByName("PK_MES")->AsInteger();
    QTimer t;
    QObject::connect(&t, &QTimer::timeout, [&] {
        if (!m->Acquiring() || !m->B_Mes_OK->isEnabled())
            return;
        t.stop();
        const bool centre = m->CentreLinesOption;
        EXPECT_FALSE(m->FormKeyPress('+'));
        EXPECT_EQ(m->CentreLinesOption, centre);
        m->P_CompClick(m->P_GB);
        EXPECT_EQ(M->CurrentSlot, 1);
        m->P_GHDragDrop(m->P_GH, m->P_GB);
        EXPECT_EQ(M->Id[3], stat);
        m->B_ClearClick(3);
        EXPECT_EQ(M->Id[3], stat);
        const int id1 = M->Id[1];
        m->ChangeMesure();
        EXPECT_EQ(M->Id[1], id1);
        m->B_AnimerClick();
        EXPECT_FALSE(m->TT_Timer.isActive());
        EXPECT_EQ(d().tMes.State(), dbe::DataSetState::Insert);
        checked = true;
        m->B_Mes_Cancel->click();
    });
    t.start(5);
    m->B_Mes_New->click();
    EXPECT_TRUE(checked);
    EXPECT_EQ(d().tMes.FieldByName("PK_MES")->AsInteger(), pkMes);
}

} // namespace
