/*
 * Builds a folder of simulated walking recordings and points the program at it. prepare runs
 * generate only when DATA/Data.DB is absent or APP_SHOW_REGENERATE is set, then always runs
 * setupFolder and reloads the dbe session, so the session reads the environment variables
 * setupFolder has just set. generate wipes the folder and creates the database with orvo-newdb. It
 * then adds one patient and one exam, and, for each rate and seed, a Data row holding zipped
 * walkingFrames output plus a Mesure row linking that data to the exam.
 */
#pragma once
// The walking practice of the app benchmarks: four dynamic recordings of 3,500 frames (1,750 per
// foot, 48 x 48 sensors of the QMR38 plate), two at 100 Hz and two at 200 Hz, written once from
// the simulator's walking model, zipped, in a folder set up as the program's own.
#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/drivers/sim/FeetModel.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTime>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <zlib.h>

namespace walkfolder {

// Each image is Cols * Rows = 2,304 bytes, and PerFoot is 1,750.
inline constexpr int Cols = 48, Rows = 48, Frames = 3500, PerFoot = Frames / 2;
inline constexpr int Rates[] = {100, 200};

using orvo::drivers::sim::FeetModel;
using orvo::drivers::sim::Mode;
using orvo::drivers::sim::WalkTiming;

// Left frames then right frames, each foot rolling heel to toe again and again at the rate, then
// the maximum image of each foot.
inline QByteArray walkingFrames(int rate, uint32_t seed)
{
    FeetModel model(Cols, Rows, Mode::Walk, seed);
    const int size = Cols * Rows;
    // Holds Frames images followed by the two maximum images, 3,502 * 2,304 bytes in all; the zero
    // fill is the starting value for the maximum accumulation.
    QByteArray out((Frames + 2) * size, 0);
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    for (int foot = 0; foot < 2; ++foot) {
        // The left foot's maximum image sits at index Frames and the right foot's at Frames + 1.
        uint8_t* maxImage = bytes + (Frames + foot) * size;
        for (int i = 0; i < PerFoot; ++i) {
            const double start = foot == 0 ? WalkTiming::kLeftOn : WalkTiming::kRightOn;
            // Frame i falls i / rate seconds after the foot's contact, wrapped by kStance so the
            // roll repeats; at 100 Hz, frame 150 is 1.5 s in before wrapping.
            const double t = start + std::fmod(double(i) / rate, WalkTiming::kStance);
            // Left frames fill images 0 to 1,749, right frames 1,750 to 3,499.
            uint8_t* f = bytes + (foot * PerFoot + i) * size;
            model.frame(t, 200.0, f);
            for (int k = 0; k < size; ++k)
                maxImage[k] = std::max(maxImage[k], f[k]);
        }
    }
    return out;
}

inline QByteArray zipped(const QByteArray& raw)
{
    // compressBound gives the worst-case size; compress2 rewrites len with the actual size, which
    // the resize then trims to.
    uLongf len = compressBound(uLong(raw.size()));
    QByteArray out(int(len), 0);
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), Z_DEFAULT_COMPRESSION);
    out.resize(int(len));
    return out;
}

inline void generate(const QString& dir)
{
    std::printf("writing the recordings into %s ...\n", qPrintable(dir));
    // Clears the folder so that regenerating never leaves earlier rows behind.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString bin = QCoreApplication::applicationDirPath();
    // The database has to exist before the four tables are opened below.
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
    // Reads the patient key back after Post and uses it as the exam's foreign key.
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
            // Links the measurement to the Data row just posted through its ID_Acq.
            m.FieldByName("FK_DAT")->setAsInteger(d.FieldByName("ID_Acq")->AsInteger());
            m.FieldByName("TYPE")->setAsString("D");
            // n takes the values 0 to 3, giving the four measurements distinct times in rate-major
            // order: 100 Hz seeds 1 and 2, then 200 Hz.
            m.FieldByName("HEURE")->setAsTime(QTime(10, n++, 0));
            m.FieldByName("NOTE")->setAsString(QStringLiteral("%1 Hz").arg(rate));
            m.Post();
        }
    }
}

inline void setupFolder(const QString& dir)
{
    const QString bin = QCoreApplication::applicationDirPath();
    QFile::remove(dir + "/ORVO.INI");
    QFile f(dir + "/ORVO.INI");
    f.open(QIODevice::WriteOnly);
    // Uses CRLF line endings.
    f.write("[Main]\r\nCreateAlias=1\r\n");
    f.close();
    QFile::remove(dir + "/ORVOBOX.INI");
    QFile::copy(bin + "/ORVOBOX.INI", dir + "/ORVOBOX.INI");
    // The libraries are linked from the binary's directory, not copied.
    for (const char* lib : {"DLLVexor.so", "TUTIL32.so"})
        QFile::link(bin + "/" + lib, dir + "/" + lib);
    QDir().mkpath(dir + "/ipc");
    // Gives only the owner access to the ipc directory.
    QFile::setPermissions(dir + "/ipc", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("ORVO_APPDIR", (dir + "/").toUtf8());
    qputenv("ORVO_DBE_CONFIG", (dir + "/dbe.ini").toUtf8());
    qputenv("ORVO_IPC_DIR", (dir + "/ipc").toUtf8());
}

// The folder's recordings, generated when missing (or when APP_SHOW_REGENERATE is set), and the
// program pointed at the folder.
inline void prepare(const QString& dir)
{
    if (!QFile::exists(dir + "/DATA/Data.DB") || qEnvironmentVariableIsSet("APP_SHOW_REGENERATE"))
        generate(dir);
    setupFolder(dir);
    // Must follow setupFolder, which sets the ORVO_DBE_CONFIG the session reads.
    dbe::session().reloadConfig();
}

} // namespace walkfolder
