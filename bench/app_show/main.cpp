// app_show [folder]: a practice with four dynamic recordings of 3,500 frames (1,750 per foot,
// 48 x 48 sensors of the QMR38 plate), two at 100 Hz and two at 200 Hz, written once from the
// simulator's walking model, zipped, and kept in the folder (default build/bench-app-show).
// Prints, for each frequency:
//  - the animation on the detail page and in "2 cadres" with the timer at the recording's frame
//    period: frames shown per second beside the recorded rate (target >= 0.95 x);
//  - switching the shown measurement between the two recordings (ChangeMesure until the detail
//    panel is painted): median and worst, beside the bare OVLoadData + OVInitDraw + OVDraw of the
//    same measurement timed in the same loop (targets: median < 50 ms, <= 1.2 x the bare one).
#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "MainWindow.h"
#include "Mesures.h"
#include "Program.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/drivers/sim/FeetModel.h>
#include <orvo/platform/Handles.h>

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTime>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>
#include <zlib.h>

namespace {

constexpr int Cols = 48, Rows = 48, Frames = 3500, PerFoot = Frames / 2;
const int Rates[] = {100, 200};

using orvo::drivers::sim::FeetModel;
using orvo::drivers::sim::Mode;
using orvo::drivers::sim::WalkTiming;

// Left frames then right frames, each foot rolling heel to toe again and again at the rate, then
// the maximum image of each foot.
QByteArray walkingFrames(int rate, uint32_t seed)
{
    FeetModel model(Cols, Rows, Mode::Walk, seed);
    const int size = Cols * Rows;
    QByteArray out((Frames + 2) * size, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    for (int foot = 0; foot < 2; ++foot) {
        uint8_t* maxImage = bytes + (Frames + foot) * size;
        for (int i = 0; i < PerFoot; ++i) {
            const double start = foot == 0 ? WalkTiming::kLeftOn : WalkTiming::kRightOn;
            const double t = start + std::fmod(double(i) / rate, WalkTiming::kStance);
            uint8_t* f = bytes + (foot * PerFoot + i) * size;
            model.frame(t, 200.0, f);
            for (int k = 0; k < size; ++k)
                maxImage[k] = std::max(maxImage[k], f[k]);
        }
    }
    return out;
}

QByteArray zipped(const QByteArray& raw)
{
    uLongf len = compressBound(uLong(raw.size()));
    QByteArray out(int(len), 0);
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), Z_DEFAULT_COMPRESSION);
    out.resize(int(len));
    return out;
}

void generate(const QString& dir)
{
    std::printf("writing the recordings into %s ...\n", qPrintable(dir));
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString bin = QCoreApplication::applicationDirPath();
    QProcess::execute(bin + "/orvo-newdb", {dir + "/DATA", "--backup", dir + "/DATA.BAK"});
    const QString data = dir + "/DATA";
    dbe::Table p(data, "Patient.DB"), e(data, "Examen.DB"), m(data, "Mesure.DB"), d(data, "Data.DB");
    for (dbe::Table* t : {&p, &e, &m, &d})
        t->Open();
    p.Append();
    p.FieldByName("NOM")->setAsString("MARCHE");
    p.FieldByName("PRENOM")->setAsString("Paul");
    p.FieldByName("BIRTHDT")->setAsDate(QDate(1970, 1, 2));
    p.FieldByName("POIDS")->setAsString("70");
    p.Post();
    e.Append();
    e.FieldByName("FK_PAT")->setAsInteger(p.FieldByName("PK_PAT")->AsInteger());
    e.FieldByName("DATE")->setAsDate(QDate::currentDate());
    e.FieldByName("POIDS")->setAsString("70");
    e.Post();
    int n = 0;
    for (int rate : Rates) {
        for (uint32_t seed : {1u, 2u}) {
            d.Append();
            d.FieldByName("TypeAcq")->setAsInteger(1);
            d.FieldByName("NbImages")->setAsInteger(Frames);
            d.FieldByName("DimImage")->setAsInteger(Cols * Rows);
            d.FieldByName("ID_Pla")->setAsInteger(5);
            d.FieldByName("Poids")->setAsFloat(70);
            d.FieldByName("Frequence")->setAsInteger(rate);
            d.FieldByName("VP")->setAsInteger(100);
            d.FieldByName("ZIPPED")->setAsString("1");
            d.FieldByName("Data")->setBytes(zipped(walkingFrames(rate, seed)));
            for (int k = 1; k <= 8; ++k)
                d.FieldByName(QStringLiteral("I%1").arg(k))->setAsInteger(-1);
            d.Post();
            m.Append();
            m.FieldByName("FK_EXA")->setAsInteger(e.FieldByName("PK_EXA")->AsInteger());
            m.FieldByName("FK_DAT")->setAsInteger(d.FieldByName("ID_Acq")->AsInteger());
            m.FieldByName("TYPE")->setAsString("D");
            m.FieldByName("HEURE")->setAsTime(QTime(10, n++, 0));
            m.FieldByName("NOTE")->setAsString(QStringLiteral("%1 Hz").arg(rate));
            m.Post();
        }
    }
}

void setupFolder(const QString& dir)
{
    const QString bin = QCoreApplication::applicationDirPath();
    QFile::remove(dir + "/ORVO.INI");
    QFile f(dir + "/ORVO.INI");
    f.open(QIODevice::WriteOnly);
    f.write("[Main]\r\nCreateAlias=1\r\n");
    f.close();
    QFile::remove(dir + "/ORVOBOX.INI");
    QFile::copy(bin + "/ORVOBOX.INI", dir + "/ORVOBOX.INI");
    for (const char* lib : {"DLLVexor.so", "TUTIL32.so"})
        QFile::link(bin + "/" + lib, dir + "/" + lib);
    QDir().mkpath(dir + "/ipc");
    QFile::setPermissions(dir + "/ipc", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ORVO_APPDIR", (dir + "/").toUtf8());
    qputenv("ORVO_DBE_CONFIG", (dir + "/dbe.ini").toUtf8());
    qputenv("ORVO_IPC_DIR", (dir + "/ipc").toUtf8());
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Frames per second the animation shows over a few seconds: every tick draws one frame.
double animate(orvo99::TfmOrvoMain& w, int rate, double seconds)
{
    int shown = 0;
    auto c = QObject::connect(&w.TT_Timer, &QTimer::timeout, [&] { ++shown; });
    w.TT_Timer.setInterval(1000 / rate);
    w.B_Animer->click();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < seconds * 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double elapsed = t.nsecsElapsed() / 1e9;
    w.B_Animer->click();
    QObject::disconnect(c);
    return shown / elapsed;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QDir(QString::fromLocal8Bit(argv[1])).absolutePath()
                                 : QCoreApplication::applicationDirPath() + "/../bench-app-show";
    if (!QFile::exists(dir + "/DATA/Data.DB") || qEnvironmentVariableIsSet("APP_SHOW_REGENERATE"))
        generate(dir);
    setupFolder(dir);
    dbe::session().reloadConfig();

    orvo99::Program p;
    p.start(false);
    if (p.stopped) {
        std::printf("the program did not start (%d)\n", p.stopped);
        return 1;
    }
    orvo99::TfmOrvoMain& w = *p.main;
    orvo99::TF_Data& d = *p.data;
    w.setWindowState(Qt::WindowNoState);
    w.resize(1024, 768);
    w.show();
    while (!w.windowHandle() || !w.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("app_show: %d-frame walking recordings (%d per foot, %dx%d), zipped; window 1024x768\n", Frames, PerFoot,
                Cols, Rows);

    std::vector<int> ids;
    for (d.tMes.First(); !d.tMes.Eof(); d.tMes.Next())
        ids.push_back(d.tMes.FieldByName("FK_DAT")->AsInteger());
    int failures = 0;
    for (size_t r = 0; r < std::size(Rates); ++r) {
        const int rate = Rates[r];
        const int a = ids[2 * r], b = ids[2 * r + 1];
        std::printf("\n%d Hz (timer %d ms):\n", rate, 1000 / rate);

        // Animation on the detail page.
        d.tMes.Locate("FK_DAT", a);
        w.showPage(orvo99::pmDetail);
        w.ChangeMesure();
        const double detail = animate(w, rate, 3.0);
        // And in "2 cadres": the pair over two panels, both drawn every tick.
        w.showPage(orvo99::pmCompare);
        w.B_Comp2->click();
        w.Mesures->CurrentSlot = 1;
        w.ChangeMesure();
        QCoreApplication::processEvents();
        const double compare = animate(w, rate, 3.0);
        std::printf("  animation, detail page: %6.1f frames/s = %.2f x the recorded rate (target >= 0.95)\n", detail,
                    detail / rate);
        std::printf("  animation, \"2 cadres\":  %6.1f frames/s = %.2f x the recorded rate (target >= 0.95)\n", compare,
                    compare / rate);
        failures += detail < 0.95 * rate;
        failures += compare < 0.95 * rate;

        // Switching between the two recordings on the detail page, beside the bare load and draw.
        w.showPage(orvo99::pmDetail);
        std::vector<double> ours, bare;
        const int32_t handle = orvo::platform::handleOf(w.P_Detail);
        for (int i = 0; i < 40; ++i) {
            const int id = i % 2 ? b : a;
            d.tMes.Locate("FK_DAT", id);
            QElapsedTimer t;
            t.start();
            w.ChangeMesure();   // loads slot 1 and paints P_Detail before it returns
            ours.push_back(t.nsecsElapsed() / 1e6);
            if (w.Mesures->Id[1] != id)
                std::printf("  switch %d: slot 1 holds %d, not %d\n", i, w.Mesures->Id[1], id);

            // The bare library: the other recording first, so that this one really loads again.
            OVLoadData(id == a ? b : a, nullptr, 0);
            t.restart();
            OVLoadData(id, nullptr, 0);
            OVInitDraw(handle, 0, 0, uint16_t(w.P_Detail->height()), uint16_t(w.P_Detail->width()));
            OVDraw(id, 1, 1, 1);
            bare.push_back(t.nsecsElapsed() / 1e6);
            // The library now holds this recording: the next switch, to the other one, loads again.
        }
        const double mo = median(ours), mb = median(bare);
        std::printf("  switching the shown measurement: median %.1f ms, worst %.1f ms (target < 50)\n", mo,
                    *std::max_element(ours.begin(), ours.end()));
        std::printf("  bare OVLoadData + OVInitDraw + OVDraw: median %.1f ms, worst %.1f ms; ratio %.2f (target <= 1.2)\n",
                    mb, *std::max_element(bare.begin(), bare.end()), mo / mb);
        failures += mo >= 50;
        failures += mo > 1.2 * mb;
    }
    OVExit();
    p.finish();
    std::printf("\n%s\n", failures ? "some targets missed" : "every target met");
    return failures ? 1 : 0;
}
