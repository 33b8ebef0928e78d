// The left/right and single-foot curve windows: their curves, frame selection and mark texts as
// computations, then the live windows through their exports on hand-made dynamic rows of a
// 16 x 16 plate and on simulator recordings.
#include "DrawnTexts.h"
#include "ExportsFixture.h"

#include "acq/CurrentAcq.h"
#include "analysis/GraphDynLR.h"
#include "analysis/GraphDynSP.h"
#include "analysis/LoadCurves.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/Messages.h>

#include <QDir>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>

using namespace orvobox;
using namespace orvobox::analysis;
using namespace orvobox::test;

namespace {

TEST(LoadCurves, PointsAndLabels)
{
    // 40 frames at 50 Hz: 20 per foot, point p labelled p x 20 ms.
    LoadInput in;
    in.nbImages = 40;
    in.frequence = 50;
    in.maxLoad = 400;
    in.frames.resize(42);
    in.frames[0] = {3, 12.5, 0, 100, 2.0};   // mean 12.5 rounds to even 12
    in.frames[20] = {5, 13.5, 0, 200, 2.0};  // 13.5 rounds to 14
    LoadUnits u;
    const LoadLabelFormats f{QStringLiteral("%3.0f"), QStringLiteral("%3.0f")};
    const FootCurves left = footCurves(in, 0, 19, u, f);
    const FootCurves right = footCurves(in, 20, 39, u, f);
    for (const FootCurves* c : {&left, &right}) {
        ASSERT_EQ(c->surface.size(), 21);
        ASSERT_EQ(c->mean.size(), 21);
        ASSERT_EQ(c->peak.size(), 21);
        EXPECT_EQ(c->surface[0].label, QStringLiteral("0"));
        EXPECT_EQ(c->surface[1].label, QStringLiteral(" 20"));
        EXPECT_EQ(c->peak[20].label, QStringLiteral("400"));
    }
    EXPECT_EQ(left.surface[1].y, 3);
    EXPECT_EQ(left.mean[1].y, 12);
    EXPECT_DOUBLE_EQ(left.peak[1].y, 100 * 2.0 / 400);
    EXPECT_EQ(right.surface[1].y, 5);
    EXPECT_EQ(right.mean[1].y, 14);

    // kPa: the peak takes the pressure factor, the mean is already in the unit in force.
    u.pressureFactor = 0.09807;
    EXPECT_DOUBLE_EQ(footCurves(in, 0, 19, u, f).peak[1].y, 100 * 2.0 / 400 * 0.09807);
    // Imperial surfaces: 5 x 0.155 rounds to 1.
    u.surfaceFactor = 0.155;
    EXPECT_EQ(footCurves(in, 20, 39, u, f).surface[1].y, 1);
    // No load anywhere or no frequency: zeros, no division.
    in.maxLoad = 0;
    in.frequence = 0;
    const FootCurves none = footCurves(in, 0, 19, u, f);
    EXPECT_EQ(none.peak[1].y, 0);
    EXPECT_EQ(none.surface[1].label, QStringLiteral("  0"));
}

TEST(LoadCurves, FramePairs)
{
    struct Case {
        double at;
        int left, right;
    };
    // 40 frames: H = 20, maximum images 40 and 41.
    const Case table[] = {{0, 0, 20},  {1, 0, 20},   {-7, 0, 20},  {2.5, 1, 21},  {3.5, 3, 23},
                          {20, 19, 39}, {20.4, 19, 39}, {20.6, 40, 41}, {300, 40, 41}, {std::nan(""), 0, 20}};
    for (const Case& c : table) {
        const FramePair p = framePairAt(c.at, 40);
        EXPECT_EQ(p.left, c.left) << c.at;
        EXPECT_EQ(p.right, c.right) << c.at;
    }
    EXPECT_EQ(framePair(0, 40).left, 0);
    EXPECT_EQ(framePair(21, 40).left, 40);
    EXPECT_EQ(framePair(21, 40).right, 41);
    EXPECT_EQ(framePair(5, 11).right, 9);  // odd count: H = 5
}

TEST(LoadCurves, SingleFootMarkTexts)
{
    const QStringList names{"T1", "T2", "T3", "T4", "Ph1", "Ph2", "Ph3"};
    const int32_t marks[4] = {5, 9, 14, -1};
    // Three marks at 50 Hz on a 700-pixel chart: c = 200; Ph1 and Ph2 only.
    const QList<MarkText> ms = singleFootMarkTexts(marks, 3, 20, 50, false, 700, names);
    ASSERT_EQ(ms.size(), 5);
    EXPECT_EQ(ms[0].x, 200);
    EXPECT_EQ(ms[0].dy, 71);
    EXPECT_EQ(ms[0].text, QStringLiteral("T1 /  100 ms"));
    EXPECT_EQ(ms[2].x, 380);
    EXPECT_EQ(ms[3].x, 250);
    EXPECT_EQ(ms[3].dy, 55);
    EXPECT_EQ(ms[3].text, QStringLiteral("Ph1 /   80 ms"));
    EXPECT_EQ(ms[4].text.left(3), QStringLiteral("Ph2"));
    // Percent of the foot; H = 0 gives 0 instead of a division by zero.
    const QList<MarkText> pc = singleFootMarkTexts(marks, 1, 20, 50, true, 700, names);
    ASSERT_EQ(pc.size(), 1);
    EXPECT_TRUE(pc[0].text.startsWith(QStringLiteral("T1 / 25"))) << pc[0].text.toStdString();
    EXPECT_TRUE(singleFootMarkTexts(marks, 2, 0, 0, true, 700, names)[0].text.startsWith(QStringLiteral("T1 / 0")));
    EXPECT_TRUE(singleFootMarkTexts(marks, 0, 20, 50, false, 700, names).isEmpty());
}

// The mark texts of a row moved as little as needed to lie whole on a narrower drawing, in
// their order; texts 6 pixels a character.
TEST(LoadCurves, MarkTextsFitTheDrawing)
{
    auto row = [](QList<int> xs, int dy = 46) {
        QList<MarkText> out;
        for (int x : xs) out.append({x, dy, QStringLiteral("T1 / 833 ms")});  // 66 pixels
        return out;
    };
    auto xs = [](const QList<MarkText>& ts) {
        QList<int> out;
        for (const MarkText& t : ts) out.append(t.x);
        return out;
    };
    const auto width6 = [](const QString& t) { return int(t.size()) * 6; };
    struct Case {
        const char* what;
        QList<MarkText> texts;
        int width;
        QList<int> placed;
    };
    const Case cases[] = {
        {"room enough: unchanged", row({5, 95, 185, 275}), 700, {5, 95, 185, 275}},
        {"the last runs past 320: moved left", row({5, 95, 185, 275}), 320, {5, 95, 178, 252}},
        {"crowded: pushed left in turn, 8 pixels apart", row({5, 95, 185, 275}), 300, {5, 84, 158, 232}},
        {"no room for 8-pixel gaps: they shrink", row({5, 95, 185, 275}), 280, {2, 72, 142, 212}},
        {"narrower than the texts: from the left margin", row({5, 95, 185, 275}), 200, {2, 68, 134, 200}},
        {"off the left edge: brought in", row({-40}), 320, {2}},
        {"two rows fit apart", row({150}, 30) + row({275}), 320, {150, 252}},
    };
    for (const Case& c : cases) {
        QList<MarkText> t = c.texts;
        fitMarkTexts(t, width6, c.width);
        EXPECT_EQ(xs(t), c.placed) << c.what;
    }
}

// 40 frames of 16 x 16: frame i of each foot loads (i % 4) + 1 sensors of row 4 .. 7.
Frames16 steps(int n)
{
    Frames16 f(1, n);
    for (int i = 0; i < n; ++i) {
        const int k = (i % (n / 2)) % 4 + 1;
        for (int r = 0; r < k; ++r) f.set(i, 4 + r, i < n / 2 ? 3 : 11, uint8_t(100 + 3 * i));
    }
    return f;
}

} // namespace

class GraphDynLRTest : public ExportsTest {
protected:
    std::vector<std::pair<intptr_t, intptr_t>> prints;
    std::function<void()> onPrint;

    void startLib(uint32_t flags = 2047)
    {
        mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", "stand");
        env->writeIni(QStringLiteral("[PLATE]\r\nNAME=PORT1\r\n[STATIC]\r\nNBSCAN=1\r\n"));
        orvo::platform::setMessageHandler(host.get(), [this](uint32_t msg, intptr_t w, intptr_t l, intptr_t& r) {
            if (msg == OV_WM_PRINTREQUEST) {
                prints.push_back({w, l});
                if (onPrint) onPrint();
            }
            r = 1;
            return true;
        });
        ASSERT_GT(OVInit(0, handle(), env->aliasUtf8().constData(), int32_t(flags)), 0);
        OVSetHostHandle(handle());
    }
    // Runs OVGraphDynLR with f called on the window instead of its modal run; false when no
    // window was run.
    bool openLR(int32_t id, uint16_t image, std::function<void(TfmGraphDynLR*)> f)
    {
        bool ran = false;
        env->dialogs.answerDialog(QStringLiteral("TfmGraphDynLR"), [&](QDialog* d) {
            ran = true;
            f(static_cast<TfmGraphDynLR*>(d));
            return 1;
        });
        OVGraphDynLR(id, image, 0, "Gauche / droite");
        return ran;
    }
    bool openSP(int32_t id, uint8_t side, std::function<void(TfmGraphDynSP*)> f)
    {
        bool ran = false;
        env->dialogs.answerDialog(QStringLiteral("TfmGraphDynSP"), [&](QDialog* d) {
            ran = true;
            f(static_cast<TfmGraphDynSP*>(d));
            return 1;
        });
        OVGraphDynSP(id, side, "Un pied");
        return ran;
    }
    std::array<int32_t, 8> storedMarks(int32_t id)
    {
        dbe::Table t(env->alias(), QStringLiteral("Data.DB"));
        t.Open();
        std::array<int32_t, 8> out{};
        while (!t.Eof()) {
            if (t.FieldByName(QStringLiteral("ID_Acq"))->AsInteger() == id)
                for (int k = 0; k < 8; ++k) out[k] = t.FieldByName(QStringLiteral("I%1").arg(k + 1))->AsInteger();
            t.Next();
        }
        t.Close();
        return out;
    }
};

TEST_F(GraphDynLRTest, CurvesSelectionAndValues)
{
    startLib();
    const int32_t id = insertRow(1, 40, 50, steps(40).withMax());
    Frames16 stat(0, 1);
    stat.set(0, 4, 4, 200);
    const int32_t statId = insertRow(0, 1, 0, stat.withMax());
    const int32_t emptyId = insertRow(1, 40, 50, Frames16(1, 40).withMax());
    // A small acquisition current before: Image 15 must be mapped on ID's own 40 frames.
    const int32_t small = insertRow(1, 10, 50, steps(10).withMax());
    ASSERT_EQ(loadCurrent(small), 10);

    Display.ToolItems = true;
    const bool ran = openLR(id, 15, [&](TfmGraphDynLR* w) {
        EXPECT_FALSE(Display.ToolItems);
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Gauche / droite"));
        EXPECT_EQ(analysis::openGraphDynLR(), w);
        for (const auto& s : {w->sSurfL, w->sAvgL, w->sMaxL, w->sSurfR, w->sAvgR, w->sMaxR}) EXPECT_EQ(s->count(), 21);
        EXPECT_EQ(w->sSurfL->points()[1].label.trimmed(), QStringLiteral("20"));
        EXPECT_EQ(w->sSurfR->points()[1].label.trimmed(), QStringLiteral("20"));
        EXPECT_EQ(w->LeftIndex, 14);
        EXPECT_EQ(w->RightIndex, 34);
        // Frame 15 of the left foot loads 3 sensors (up to three, the surface is their count).
        const int cm2 = 3;
        EXPECT_EQ(w->sSurfL->points()[15].y, cm2);
        EXPECT_EQ(w->valueTexts()[0], QStringLiteral("%1 ").arg(cm2, 3));
        EXPECT_EQ(w->SurfL->text(), QStringLiteral("%1 ").arg(cm2, 3));

        // A drag past the last frame: the maximum images and their own results.
        w->chartPress(25);
        EXPECT_EQ(w->LeftIndex, 40);
        EXPECT_EQ(w->RightIndex, 41);
        const TResults* maxL = CurrentAcq->Result(40);
        ASSERT_NE(maxL, nullptr);
        EXPECT_EQ(w->SurfL->text(), QStringLiteral("%1 ").arg(maxL->Surface, 3));
        // Moves without the button held select nothing; a press below 1 takes frame 1.
        w->chartRelease();
        w->chartMove(3);
        EXPECT_EQ(w->LeftIndex, 40);
        w->chartPress(-4);
        EXPECT_EQ(w->LeftIndex, 0);
        EXPECT_EQ(w->RightIndex, 20);
        w->chartRelease();

        // Pen widths 1 .. 101.
        for (int k = 0; k < 120; ++k) w->sbWidthUpClick();
        EXPECT_EQ(w->PenWidth, 101);
        EXPECT_EQ(w->sMaxR->width(), 101);
        for (int k = 0; k < 120; ++k) w->sbWidthDownClick();
        EXPECT_EQ(w->PenWidth, 1);
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(Display.ToolItems);
    EXPECT_EQ(CurrentAcq->ID_Acq, id);  // the loaded acquisition stays current
    EXPECT_EQ(analysis::openGraphDynLR(), nullptr);

    // Image 0 counts as 1.
    EXPECT_TRUE(openLR(id, 0, [](TfmGraphDynLR* w) {
        EXPECT_EQ(w->LeftIndex, 0);
        EXPECT_EQ(w->RightIndex, 20);
    }));
    // No window for a missing, static or load-free row.
    for (int32_t bad : {999999, statId, emptyId}) {
        EXPECT_FALSE(openLR(bad, 1, [](TfmGraphDynLR*) {})) << bad;
        EXPECT_TRUE(Display.ToolItems);
    }
}

TEST_F(GraphDynLRTest, PrintRequestAndChartFiles)
{
    startLib();
    const int32_t id = insertRow(1, 40, 50, steps(40).withMax());
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("surf.bmp"));
    const QString emf = dir.filePath(QStringLiteral("max.emf"));
    EXPECT_EQ(OVGraphDynLRSaveToFile(1, bmp.toUtf8().constData(), 0, 0, 400, 300, 0), 0);  // no window
    QSize before;
    QImage drawn;
    ASSERT_TRUE(openLR(id, 3, [&](TfmGraphDynLR* w) {
        w->resize(1000, 700);
        before = w->chSurf->size();
        bool disabled = false;
        onPrint = [&] {
            disabled = !w->btnPrint->isEnabled();
            EXPECT_EQ(OVGraphDynLRSaveToFile(1, bmp.toUtf8().constData(), 0, 0, 600, 250, 0), 1);
            drawn = w->chSurf->toImage(QSize(600, 250));
            EXPECT_EQ(OVGraphDynLRSaveToFile(7, emf.toUtf8().constData(), 0, 0, 500, 300, 1), 1);
            EXPECT_EQ(OVGraphDynLRSaveToFile(2, dir.filePath("empty.bmp").toUtf8().constData(), 0, 0, 0, 300, 0), 0);
            EXPECT_EQ(OVGraphDynLRSaveToFile(2, "/nonexistent-folder/x.bmp", 0, 0, 100, 100, 0), 0);
        };
        w->btnPrintClick();
        EXPECT_TRUE(disabled);
        EXPECT_TRUE(w->btnPrint->isEnabled());
        EXPECT_EQ(w->chSurf->size(), before);
    }));
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].first, 6);
    EXPECT_EQ(prints[0].second, 3);  // the selected frame number
    EXPECT_EQ(QImage(bmp).size(), QSize(600, 250));
    // No bottom margin added in report mode: the file is the chart as the window draws it.
    ASSERT_FALSE(drawn.isNull());
    EXPECT_TRUE(QImage(bmp).convertToFormat(QImage::Format_RGB32) == drawn.convertToFormat(QImage::Format_RGB32));
    EXPECT_TRUE(QFile::exists(emf));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.bmp")));
}

TEST_F(GraphDynLRTest, Look)
{
    std::unique_ptr<QTemporaryDir> temp;
    const QString folder = lookShotFolder(temp);
    start(QStringLiteral("QMR38"), "walk");
    answerDynamic(30, 50, 0.6);
    uint16_t vp = 0;
    const int32_t id = createValidated(1, vp, 50);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(openLR(id, 12, [&](TfmGraphDynLR* w) {
        w->resize(1100, 720);
        EXPECT_TRUE(w->grab().toImage().save(folder + "/graphdynlr_frame.png"));
        w->chartPress(1000);
        w->chartRelease();
        EXPECT_TRUE(w->grab().toImage().save(folder + "/graphdynlr_max.png"));
    }));
}

TEST_F(GraphDynLRTest, SingleFootCurvesAndMarks)
{
    startLib();  // report mode
    const int32_t id = insertRow(1, 40, 50, steps(40).withMax());
    ASSERT_TRUE(openSP(id, 2, [&](TfmGraphDynSP* w) {
        EXPECT_EQ(w->windowTitle(), QStringLiteral("Un pied"));
        EXPECT_EQ(w->ch->title(), QStringLiteral("Pied droit"));
        EXPECT_EQ(analysis::openGraphDynSP(), w);
        for (const auto& s : {w->sSurf, w->sMax, w->sAvg}) EXPECT_EQ(s->count(), 21);
        EXPECT_TRUE(w->sSurf->onRightAxis());
        EXPECT_FALSE(w->sMax->onRightAxis());
        EXPECT_EQ(w->sSurf->points()[1].y, 1);  // right-foot frame 20 loads one sensor
        EXPECT_EQ(w->sSurf->points()[3].y, 3);
        EXPECT_EQ(w->ch->rightAxis().title, Units.SurfaceLabel);
        EXPECT_EQ(w->ch->leftAxis().title, Units.PressureLabel);
        EXPECT_FALSE(w->btRaz->isHidden());

        for (int k = 0; k < 20; ++k) w->sbWidthUpClick();
        EXPECT_EQ(w->PenWidth, 10);
        EXPECT_EQ(w->sAvg->width(), 10);

        // Three marks: Ph1 and Ph2, no Ph3; written to the right foot's I5..I7.
        w->markPress(-2);  // outside the curve: nothing
        w->markPress(w->ch->currentGeometry().xMax + 2);  // right of the axis end: nothing
        EXPECT_EQ(CurrentAcq->NbMarksRight, 0);
        for (double at : {5.2, 9.0, 14.4}) {
            w->markPress(at);
            w->markRelease();
        }
        EXPECT_EQ(CurrentAcq->NbMarksRight, 3);
        QStringList texts;
        for (const MarkText& t : w->markTexts()) texts.append(t.text);
        EXPECT_TRUE(texts.join('|').contains(QStringLiteral("Ph2")));
        EXPECT_FALSE(texts.join('|').contains(QStringLiteral("Ph3")));
        EXPECT_TRUE(texts.contains(QStringLiteral("T1 /  100 ms"))) << texts.join('|').toStdString();
        const auto stored = storedMarks(id);
        EXPECT_EQ(stored[4], 5);
        EXPECT_EQ(stored[5], 9);
        EXPECT_EQ(stored[6], 14);
        EXPECT_EQ(stored[0], -1);
        // A fourth mark, then a fifth press picks the mark there and drags it.
        w->markPress(17);
        w->markRelease();
        w->markPress(9);
        EXPECT_EQ(TfmGraphDynSP::PickedMark, 2);
        EXPECT_EQ(CurrentAcq->NbMarksRight, 4);
        w->markMove(400);  // beyond the axis: stays
        w->markMove(11);
        w->markRelease();
        EXPECT_EQ(storedMarks(id)[5], 11);
        w->cbPC->setChecked(true);
        EXPECT_TRUE(w->markTexts()[0].text.startsWith(QStringLiteral("T1 / 25")));
        w->btRazClick();
        EXPECT_EQ(CurrentAcq->NbMarksRight, 0);
        EXPECT_EQ(storedMarks(id)[4], -1);
    }));
    // Another side: only the zero points, still shown.
    EXPECT_TRUE(openSP(id, 3, [](TfmGraphDynSP* w) {
        EXPECT_EQ(w->sSurf->count(), 1);
        EXPECT_EQ(w->sMax->count(), 1);
        EXPECT_TRUE(w->markTexts().isEmpty());
    }));
    Frames16 stat(0, 1);
    stat.set(0, 4, 4, 200);
    EXPECT_FALSE(openSP(insertRow(0, 1, 0, stat.withMax()), 1, [](TfmGraphDynSP*) {}));
    EXPECT_FALSE(openSP(999999, 1, [](TfmGraphDynSP*) {}));
}

// The single-foot chart printed at the report's box (652 x 559) from a window much wider: the
// four times and the three phases print whole, each with its unit, in milliseconds and in percent.
TEST_F(GraphDynLRTest, SingleFootTimesPrintWholeAtTheReportsSize)
{
    startLib();  // report mode
    const int32_t id = insertRow(1, 40, 12, steps(40).withMax());  // 83.3 ms per frame
    ASSERT_TRUE(openSP(id, 1, [&](TfmGraphDynSP* w) {
        w->resize(1280, 960);
        w->layout()->activate();
        ASSERT_GT(w->ch->width(), 1000);
        for (double m : {3, 7, 10, 16}) {  // T4 at 1333 ms
            w->markPress(m);
            w->markRelease();
        }
        const QSize box(652, 559);
        for (bool percent : {false, true}) {
            w->cbPC->setChecked(percent);
            DrawnTexts paper(box);
            {
                QPainter p(&paper);
                w->ch->render(p, box);
            }
            QList<DrawnTexts::Text> times;
            for (const char* name : {"T1 / ", "T2 / ", "T3 / ", "T4 / ", "Ph1 / ", "Ph2 / ", "Ph3 / "}) {
                const DrawnTexts::Text t = paper.find(QString::fromLatin1(name));
                EXPECT_TRUE(paper.inside(t)) << name << (percent ? " %" : " ms") << " at " << t.box.left() << ".."
                                             << t.box.right() << " " << t.text.toStdString();
                EXPECT_TRUE(t.text.endsWith(percent ? QStringLiteral(" %") : QStringLiteral(" ms"))) << t.text.toStdString();
                for (const DrawnTexts::Text& o : times)
                    EXPECT_FALSE(o.box.intersects(t.box)) << o.text.toStdString() << " | " << t.text.toStdString();
                times.append(t);
            }
        }
    }));
}

TEST_F(GraphDynLRTest, SingleFootOutsideReportModeAndPrint)
{
    startLib(2047u & ~128u);
    const int32_t id = insertRow(1, 40, 50, steps(40).withMax());
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("sp.bmp"));
    EXPECT_EQ(OVGraphDynSPSaveToFile(bmp.toUtf8().constData(), 0, 0, 300, 200, 0), 0);  // no window
    ASSERT_TRUE(openSP(id, 1, [&](TfmGraphDynSP* w) {
        EXPECT_TRUE(w->btRaz->isHidden());
        EXPECT_TRUE(w->cbPC->isHidden());
        w->markPress(5);
        EXPECT_EQ(CurrentAcq->NbMarksLeft, 0);
        onPrint = [&] { EXPECT_EQ(OVGraphDynSPSaveToFile(bmp.toUtf8().constData(), 0, 0, 640, 360, 0), 1); };
        w->btnPrintClick();
        EXPECT_TRUE(w->btnPrint->isEnabled());
    }));
    ASSERT_EQ(prints.size(), 1u);
    EXPECT_EQ(prints[0].first, 5);
    EXPECT_EQ(prints[0].second, id);
    EXPECT_EQ(QImage(bmp).size(), QSize(640, 360));
    EXPECT_EQ(storedMarks(id)[0], -1);
}

TEST_F(GraphDynLRTest, SingleFootLook)
{
    std::unique_ptr<QTemporaryDir> temp;
    const QString folder = lookShotFolder(temp);
    start(QStringLiteral("QMR38"), "walk");
    answerDynamic(30, 50, 0.6);
    uint16_t vp = 0;
    const int32_t id = createValidated(1, vp, 50);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(openSP(id, 1, [&](TfmGraphDynSP* w) {
        w->resize(1000, 640);
        for (double at : {3.0, 12.0, 22.0}) {
            w->markPress(at);
            w->markRelease();
        }
        EXPECT_TRUE(w->grab().toImage().save(folder + "/graphdynsp_report.png"));
        EXPECT_EQ(OVGraphDynSPSaveToFile((folder + "/graphdynsp_saved.bmp").toUtf8().constData(), 0, 0, 800, 500, 0), 1);
    }));
}
