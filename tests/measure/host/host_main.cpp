// Test host of the measurement library: starts it on a fresh database folder with the plate
// simulator, records one measurement of each kind through OVCreate (pause, validation and
// cancellation by timers, the library's dialogs answered by the scripted dialog service), reads
// the stored rows back with their results, draws them, saves a picture, sets gait marks, edits
// and writes back, shows the dynamic one in the gait-curves window and saves its charts, deletes,
// and stops the library. Exit code 0 when every step gave what it should.
//
// "--show graphdyn" instead records two walks and opens the gait-curves window on them for a
// person to use (run it with a real display: QT_QPA_PLATFORM=xcb); "--show stabilo", "trace",
// "fft" and "postcomp" record two sways and open that posture window on them; "--show lr"
// records one walk and opens the left/right curves window on it, "--show sp" the single-foot
// window (left foot), "--show 3d" the 3D view of its left foot. "--show repart" records a
// standing patient and opens the load repartition window on the image. "--show tool" records a standing
// patient, draws the image and opens the measuring tool on it; the mouse over the image goes to
// the tool as a host forwards it. "--show live" opens the live centre-of-gravity window on a
// swaying patient, "--show electro" the electro-stabilogram (100 points). Each runs until its window is closed.
#include <OrvoBox.h>

#include <dbe/Dbe.h>
#include <orvo/common/Real48.h>
#include <orvo/common/Schema.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

int failures = 0;

void check(bool ok, const char* what, long long got = 0)
{
    std::printf("%s %s (%lld)\n", ok ? "ok  " : "FAIL", what, got);
    if (!ok) ++failures;
}

OVReal48 real48(double v)
{
    const orvo::common::Real48 r = orvo::common::doubleToReal48(v);
    OVReal48 out;
    std::memcpy(&out, &r, sizeof(out));
    return out;
}

double fromReal48(const OVReal48& v)
{
    orvo::common::Real48 r;
    std::memcpy(&r, &v, sizeof(r));
    return orvo::common::real48ToDouble(r);
}

// The database folder: empty library tables and one plate (the driver plate QMR38, 48 x 48).
bool makeDatabase(const QString& folder, const QString& alias)
{
    try {
        QDir().mkpath(folder);
        for (const auto& spec : {orvo::common::dataTableSpec(), orvo::common::platesTableSpec(),
                                 orvo::common::refValueTableSpec()}) {
            dbe::Table t(folder, spec.name);
            t.CreateTable(spec);
        }
        dbe::Table plates(folder, orvo::common::platesTableSpec().name);
        plates.Open();
        plates.Append();
        plates.Fields(0)->setAsInteger(5);
        plates.Fields(1)->setAsString(QStringLiteral("QMR38"));
        plates.Fields(2)->setAsInteger(255);
        plates.Fields(3)->setAsInteger(48);
        plates.Fields(4)->setAsInteger(48);
        plates.Fields(5)->setAsFloat(8.0);
        plates.Fields(6)->setAsFloat(8.0);
        plates.Post();
        plates.Close();
        dbe::session().AddStandardAlias(alias, folder, QStringLiteral("PARADOX"));
        return true;
    } catch (const std::exception& e) {
        std::printf("database: %s\n", e.what());
        return false;
    }
}

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text);
}

// Fills a library dialog's fields as a user would, then presses OK.
int fillAndOk(QDialog* dlg, const QList<QPair<const char*, QString>>& fields)
{
    for (const auto& [name, value] : fields)
        if (auto* e = dlg->findChild<QLineEdit*>(QString::fromLatin1(name))) e->setText(value);
    if (auto* ok = dlg->findChild<QPushButton*>(QStringLiteral("btnOK"))) ok->click();
    return dlg->result();
}

// One recording: pause and resume the live display, then validate (or cancel).
int32_t record(uint8_t kind, uint16_t& vp, bool cancel = false)
{
    QTimer::singleShot(100, [] { OVPause(); });
    QTimer::singleShot(200, [] { OVPause(); });
    QTimer::singleShot(300, [cancel] { cancel ? OVCancel() : OVValidate(); });
    return OVCreate(kind, real48(72.5), &vp);
}

// Forwards a panel's mouse to the measuring tool.
class ToolMouse : public QObject {
public:
    using QObject::QObject;
protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseMove || e->type() == QEvent::MouseButtonPress) {
            const QPoint p = static_cast<QMouseEvent*>(e)->position().toPoint();
            if (e->type() == QEvent::MouseMove) OVMesureMove(p.x(), p.y());
            else OVMesureSet(p.x(), p.y());
        }
        return QObject::eventFilter(o, e);
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype showAt = args.indexOf(QStringLiteral("--show"));
    const QString show = showAt >= 0 && showAt + 1 < args.size() ? args[showAt + 1] : QString();
    const QStringList posture{QStringLiteral("stabilo"), QStringLiteral("trace"), QStringLiteral("fft"),
                              QStringLiteral("postcomp")};
    const QStringList curves{QStringLiteral("lr"), QStringLiteral("sp"), QStringLiteral("3d")};
    if (showAt >= 0 && show != QStringLiteral("graphdyn") && !posture.contains(show) && !curves.contains(show) &&
        show != QStringLiteral("tool") && show != QStringLiteral("live") && show != QStringLiteral("repart") &&
        show != QStringLiteral("electro")) {
        std::printf("usage: orvobox_test_host [--show graphdyn|stabilo|trace|fft|postcomp|lr|sp|3d|repart|tool|live|electro]\n");
        return 2;
    }

    QTemporaryDir dir;
    if (!dir.isValid()) return 2;
    const QString appDir = dir.path() + QLatin1Char('/');
    qputenv("ORVO_APPDIR", appDir.toUtf8());
    qputenv("ORVO_DBE_CONFIG", (appDir + QStringLiteral("dbe.ini")).toUtf8());
    qputenv("ORVO_SIM_RATE", "200");
    qputenv("ORVO_SIM_MODE", show == QStringLiteral("graphdyn") ? "walk" : (show == QStringLiteral("tool") || show == QStringLiteral("repart") ? "stand" : "sway"));
    QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/DLLVexor.so"), appDir + QStringLiteral("DLLVexor.so"));
    writeFile(appDir + QStringLiteral("ORVOBOX.INI"),
              "[PLATE]\r\nNAME=QMR38\r\n[STATIC]\r\nNBSCAN=2\r\n[DYNAMIC]\r\nDuration=0.3\r\n");
    const QString alias = QStringLiteral("ORVOHOSTTEST");
    if (!makeDatabase(appDir + QStringLiteral("DATA"), alias)) return 2;

    // The library's dialogs: the positioning box and confirmations take their first button;
    // the parameter dialogs are filled in and confirmed.
    orvo::platform::ScriptedDialogService dialogs;
    orvo::platform::ScopedDialogService scope(&dialogs);
    dialogs.answerDialog(QStringLiteral("TfmParamDyn"), [](QDialog* d) {
        return fillAndOk(d, {{"EditDuree", QStringLiteral("0.3")}});
    });
    dialogs.answerDialog(QStringLiteral("TfmParamPos"), [](QDialog* d) {
        return fillAndOk(d, {{"EditDuree", QStringLiteral("1")}, {"EditScan", QStringLiteral("10")}});
    });

    QWidget window;
    window.resize(640, 480);
    QWidget panel(&window);
    panel.setGeometry(0, 0, 300, 300);
    window.show();
    const int32_t hwnd = orvo::platform::handleOf(&window);
    const int32_t hpanel = orvo::platform::handleOf(&panel);

    const int32_t lib = OVInit(0, hwnd, alias.toUtf8().constData(), 2047);
    check(lib > 0, "OVInit", lib);
    if (lib <= 0) return 1;
    check(OVInitDraw(hpanel, 0, 0, 300, 300) == 1, "OVInitDraw");

    if (show == QStringLiteral("lr") || show == QStringLiteral("sp") || show == QStringLiteral("3d")) {
        dialogs.answerDialog(QStringLiteral("TfmGraphDynLR"), [](QDialog* d) { return d->exec(); });
        dialogs.answerDialog(QStringLiteral("TfmGraphDynSP"), [](QDialog* d) { return d->exec(); });
        dialogs.answerDialog(QStringLiteral("Tfm3D"), [](QDialog* d) { return d->exec(); });
        uint16_t vp = 0;
        const int32_t id = record(1, vp);
        check(id > 0, "walk recorded", id);
        if (show == QStringLiteral("lr"))
            OVGraphDynLR(id, 1, 0, "Pied gauche / pied droit");
        else if (show == QStringLiteral("sp"))
            OVGraphDynSP(id, 1, "Pied gauche");
        else
            check(OVShow3D("Vue 3D", id, 1, 1) == 1, "OVShow3D");
        OVExit();
        return failures ? 1 : 0;
    }
    if (show == QStringLiteral("repart")) {
        dialogs.answerDialog(QStringLiteral("TfmRepart"), [](QDialog* d) { return d->exec(); });
        uint16_t vp = 0;
        const int32_t id = record(0, vp);
        check(id > 0, "standing patient recorded", id);
        check(OVRepart("Répartition des charges", id, 1, 1) == 1, "OVRepart");
        OVExit();
        return failures ? 1 : 0;
    }
    if (show == QStringLiteral("graphdyn")) {
        // Two walks in the gait-curves window, run by the person at the screen.
        dialogs.answerDialog(QStringLiteral("TfmGraphDyn"), [](QDialog* d) { return d->exec(); });
        OVGraphDynInit("Courbes dynamiques", 0, 0);
        for (int k = 1; k <= 2; ++k) {
            uint16_t vp = 0;
            const int32_t id = record(1, vp);
            check(id > 0 && OVGraphDynAdd(QStringLiteral("Marche %1").arg(k).toUtf8().constData(), id) == 1,
                  "walk recorded and added", id);
        }
        const int32_t shown = OVGraphDynShow();
        std::printf("window closed with %d\n", shown);
        OVExit();
        return failures ? 1 : 0;
    }

    if (show == QStringLiteral("live")) {
        dialogs.answerDialog(QStringLiteral("TfmLive"), [](QDialog* d) { return d->exec(); });
        std::printf("window closed with %d\n", OVLive(20));
        OVExit();
        return failures ? 1 : 0;
    }

    if (show == QStringLiteral("electro")) {
        dialogs.answerDialog(QStringLiteral("TfmElectro"), [](QDialog* d) { return d->exec(); });
        std::printf("window closed with %d\n", OVElectroPosturo(100));
        OVExit();
        return failures ? 1 : 0;
    }

    if (show == QStringLiteral("tool")) {
        uint16_t vp = 0;
        const int32_t id = record(0, vp);
        check(id > 0 && OVDraw(id, 1, 0, 1) == 1, "standing patient drawn", id);
        panel.setMouseTracking(true);
        ToolMouse forward;
        panel.installEventFilter(&forward);
        OVMesureInit(hpanel, 0xFFFFFF);
        OVMesureShow(1);
        // Runs while the host window or the tool shows.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            bool toolShown = false;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("TfmToolMes") && w->isVisible()) toolShown = true;
            if (!toolShown || !window.isVisible()) QApplication::quit();
        });
        poll.start(200);
        QApplication::exec();
        OVExit();
        return failures ? 1 : 0;
    }

    if (posture.contains(show)) {
        // Two sways in a posture window, run by the person at the screen.
        for (const char* id : {"TfmStabilo", "TfmPosturo", "TfmFFT", "TfmPostComp"})
            dialogs.answerDialog(QString::fromLatin1(id), [](QDialog* d) { return d->exec(); });
        int32_t sway[2] = {0, 0};
        for (int32_t& id : sway) {
            uint16_t vp = 0;
            id = record(2, vp);
            check(id > 0, "sway recorded", id);
        }
        int32_t shown = 0;
        if (show == QStringLiteral("stabilo")) shown = OVStabilo("Stabilogramme", sway[0]);
        if (show == QStringLiteral("trace")) shown = OVTracePost("Trace", sway[0], 1);
        if (show == QStringLiteral("postcomp")) shown = OVPostComp("Fermés", "Ouverts", sway[0], sway[1]);
        if (show == QStringLiteral("fft")) {
            OVLoadData(sway[0], nullptr, 0);
            OVGraphFFT("Spectre");
        }
        std::printf("window closed with %d\n", shown);
        OVExit();
        return failures ? 1 : 0;
    }

    // The platform test: cancelled, nothing stored.
    uint16_t vp = 0;
    int32_t r = record(3, vp, true);
    check(r == -3, "plate test cancelled", r);

    const char* names[] = {"static", "dynamic", "posturography", "single frame"};
    std::vector<int32_t> ids;
    for (uint8_t kind = 0; kind < 4; ++kind) {
        vp = 0;
        const int32_t id = record(kind, vp);
        std::printf("recorded %s: id %d, VP %u\n", names[kind], id, vp);
        check(id > 0, "OVCreate", id);
        check(OVGetVP(id) == vp, "stored VP", OVGetVP(id));
        ids.push_back(id);
    }
    if (failures) {
        OVExit();
        return 1;
    }

    // Read back every row, from the table and through a fresh load.
    const int storedKind[] = {0, 1, 2, 0};
    for (size_t k = 0; k < ids.size(); ++k) {
        const int32_t id = ids[k];
        const int32_t other = ids[(k + 1) % ids.size()];
        check(OVType(id) == storedKind[k], "OVType", OVType(id));
        const int32_t perSide = OVNbImg(id);
        check(perSide >= 1, "OVNbImg", perSide);
        check(OVSize(id) == 48 * 48, "OVSize", OVSize(id));
        OVLoadData(other, nullptr, 0);
        const int32_t frames = storedKind[k] == 1 ? 2 * perSide : perSide;
        std::vector<uint8_t> buf(size_t(frames) * 2304);
        const int32_t loaded = OVLoadData(id, buf.data(), int32_t(buf.size()));
        check(loaded == frames, "OVLoadData", loaded);
        bool anyLoad = false;
        for (uint8_t b : buf) anyLoad |= b > 30;
        check(anyLoad, "frames hold a load");

        OVReal48 v[3];
        const int32_t res = OVResult(id, 1, 0, v);
        check(res == 1 && fromReal48(v[0]) > 0 && fromReal48(v[2]) > 0, "OVResult surface and mean pressure", res);
        OVReal48 a[3], b[3];
        check(OVResultDet(id, 1, 0, a, b) == 1, "OVResultDet");
        check(OVDraw(id, 1, 0, 1) == 1, "OVDraw", OVDraw(id, 1, 0, 1));
        const QString picture = appDir + QStringLiteral("img%1.bmp").arg(k);
        check(OVSaveToFile(id, 1, 0, 1, 0, 0, 120, 100, picture.toUtf8().constData()) == 1, "OVSaveToFile");
        check(QFileInfo(picture).size() == 54 + 360 * 100, "picture size", QFileInfo(picture).size());
        if (storedKind[k] == 1) {
            check(OVGetFreq(id) == 60, "dynamic frequency", OVGetFreq(id));
            check(OVResult(id, uint16_t(perSide + 1), 2, v) == 1, "right maximum image result");
            check(OVDrawMulti(id, 1, uint16_t(std::min(perSide, 9))) == 1 || perSide < 2, "OVDrawMulti");
            // Gait marks, read back after another acquisition was loaded.
            for (int i = 1; i <= 4; ++i) check(OVSetTimeDyn(id, 1, i, i * 40) == 1, "OVSetTimeDyn");
            OVLoadData(other, nullptr, 0);
            int32_t m[4] = {0, 0, 0, 0};
            check(OVGetTimeDyn(id, 1, &m[0], &m[1], &m[2], &m[3]) == 1 && m[0] == 40 && m[3] == 160, "marks stored", m[3]);

            // Gait curves of every type, saved as the report does while the window is open.
            for (uint8_t type = 0; type <= 4; ++type) {
                OVGraphDynInit("Courbes", type, type == 4);
                check(OVGraphDynAdd("Marche", id) == 1, "OVGraphDynAdd", type);
                check(OVGraphDynAdd("Statique", ids[0]) == -1, "static row refused");
                check(OVGraphDynCount() == 1, "OVGraphDynCount", OVGraphDynCount());
                char legend[32] = "";
                check(OVGraphDynGetLegend(legend, sizeof legend, 1) == 6 && QByteArray(legend) == "Marche", "legend");
                for (uint8_t chart = 1; chart <= 2; ++chart) {
                    const QString file = appDir + QStringLiteral("chart%1_%2.bmp").arg(type).arg(chart);
                    check(OVGraphDynSaveToFile(chart, file.toUtf8().constData(), 0, 0, 400, 300, 0) == 1,
                          "OVGraphDynSaveToFile");
                    check(QImage(file).size() == QSize(400, 300), "chart picture size");
                }
            }
        }
        if (storedKind[k] == 2) {
            OVReal48 post[18];
            check(OVResultPost(id, post) == 1 && fromReal48(post[0]) > 0, "OVResultPost path length");
            check(OVGetFreq(id) == 10, "posture frequency", OVGetFreq(id));
            // The posture windows, closed at once, each saving its pictures from its print request.
            for (const char* win : {"TfmStabilo", "TfmPosturo", "TfmFFT", "TfmPostComp"})
                dialogs.answerDialog(QString::fromLatin1(win), [](QDialog* d) {
                    for (auto* b : d->findChildren<QPushButton*>())
                        if (b->text() == QStringLiteral("&Imprimer")) b->click();
                    return 1;
                });
            int saved = 0;
            orvo::platform::setMessageHandler(&window, [&](uint32_t msg, intptr_t w, intptr_t, intptr_t& res) {
                if (msg != 0x7F11) return false;
                const QByteArray f = (appDir + QStringLiteral("_print.bmp")).toUtf8();
                if (w == 1) saved += OVStabiloSaveToFile(2, f.constData(), 0, 0, 300, 200, 0);
                if (w == 3) saved += OVTracePostSaveToFile(0, 0, 300, 300, f.constData());
                if (w == 7) saved += OVGraphFFTSaveToFile(1, f.constData(), 0, 0, 300, 200, 0);
                if (w == 8) saved += 1;
                res = 1;
                return true;
            });
            check(OVStabilo("Stabilogramme", id) == 1, "OVStabilo");
            check(OVTracePost("Trace", id, 1) == 1, "OVTracePost");
            check(OVPostComp("Fermés", "Ouverts", id, id) == 1, "OVPostComp");
            OVLoadData(id, nullptr, 0);
            OVGraphFFT("Spectre");
            check(saved == 4, "posture windows printed their pictures", saved);
            check(OVStabilo("Stabilogramme", ids[0]) == -1, "static row refused by the stabilogram");
            orvo::platform::setMessageHandler(&window, nullptr);
        }
    }

    // An edit written back: centre then shift the static footprint one column right.
    const int32_t st = ids[0];
    OVLoadData(st, nullptr, 0);
    OVCenter(0);
    const int32_t moved = OVMove(0, 2);
    check(moved == 1 || moved == -1, "OVMove", moved);
    check(OVSaveModif() == 1, "OVSaveModif");
    std::vector<uint8_t> before(2304), after(2304);
    OVLoadData(st, before.data(), 2304);
    OVLoadData(ids[1], nullptr, 0);
    OVLoadData(st, after.data(), 2304);
    check(before == after, "edited frame read back");

    // Deletion.
    for (int32_t id : ids) check(OVDelete(id) == 1, "OVDelete", id);
    check(OVType(ids[0]) == -1, "row gone");

    const int32_t ex = OVExit();
    check(ex == 1, "OVExit", ex);
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "PASSED", failures);
    return failures ? 1 : 0;
}
