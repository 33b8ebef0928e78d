#pragma once
// A library started on a fresh database with the plate simulator, a host widget as drawing
// target, and rows written straight into Data.DB for the access tests.
#include "InitTestEnv.h"

#include "core/Globals.h"
#include "acq/Acqui.h"
#include "dialogs/Dialogs.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/common/Real48.h>
#include <orvo/platform/Handles.h>

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace orvobox::test {

inline OVReal48 real48(double v)
{
    const orvo::common::Real48 r = orvo::common::doubleToReal48(v);
    OVReal48 out;
    std::memcpy(&out, &r, sizeof(out));
    return out;
}

inline double fromReal48(const OVReal48& v)
{
    orvo::common::Real48 r;
    std::memcpy(&r, &v, sizeof(r));
    return orvo::common::real48ToDouble(r);
}

// Where pictures for a look by eye go: $ORVO_LOOK_SHOTS (kept) when set, else a temporary
// folder that `temp` holds.
inline QString lookShotFolder(std::unique_ptr<QTemporaryDir>& temp)
{
    const QString kept = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    if (!kept.isEmpty()) {
        QDir().mkpath(kept);
        return kept;
    }
    temp = std::make_unique<QTemporaryDir>();
    return temp->path();
}

// Not blank: more than two colours in the picture (sampled every third pixel).
inline bool hasContent(const QImage& img)
{
    QSet<QRgb> colours;
    for (int y = 0; y < img.height(); y += 3)
        for (int x = 0; x < img.width(); x += 3) {
            colours.insert(img.pixel(x, y));
            if (colours.size() > 2) return true;
        }
    return false;
}

// The live display of OVCreate runs (its flags are set, its loop turns).
inline bool liveRunning()
{
    return !IdleFlag && !ValidateFlag;
}

class ExportsTest : public ::testing::Test {
protected:
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScopedEnv> rate, mode;
    std::unique_ptr<QWidget> host;
    TDisplayOptions savedDisplay;
    int32_t savedHostKind = 0;

    void SetUp() override
    {
        savedDisplay = Display;
        savedHostKind = HostKind;
        env = std::make_unique<TestEnv>();
        // The current acquisition of an earlier test belongs to another database.
        CurrentAcq->ID_Acq = -1;
        CurrentAcq->Loaded = false;
        rate = std::make_unique<ScopedEnv>("ORVO_SIM_RATE", "200");
        host = std::make_unique<QWidget>();
        host->resize(240, 240);
    }
    void TearDown() override
    {
        waits.clear();
        OVCancel();
        OVInitDraw(-1, 0, 0, 0, 0);
        host.reset();
        env.reset();
        mode.reset();
        rate.reset();
        Display = savedDisplay;
        HostKind = savedHostKind;
        IdleFlag = true;
        PauseFlag = false;
        ValidateFlag = false;
    }

    // Runs f from the library's message loop as soon as ready() holds: the tests wait for states,
    // never for a fixed delay. Waits not met by the end of the test are dropped.
    void when(std::function<bool()> ready, std::function<void()> f)
    {
        auto timer = std::make_unique<QTimer>();
        QTimer* t = timer.get();
        t->setInterval(1);
        QObject::connect(t, &QTimer::timeout, [t, ready = std::move(ready), f = std::move(f)] {
            if (!ready()) return;
            t->stop();
            f();
        });
        t->start();
        waits.push_back(std::move(timer));
    }
    // Runs f once the message loop has turned n more times (a count of turns, not a delay).
    void afterTurns(int n, std::function<void()> f)
    {
        auto turns = std::make_shared<int>(0);
        when([turns, n] { return ++*turns > n; }, std::move(f));
    }
    std::vector<std::unique_ptr<QTimer>> waits;

    // Starts the library on plate (a name of testPlates()) with the simulator in simMode.
    void start(const QString& plate, const char* simMode = "stand", const QString& extraIni = QString())
    {
        mode = std::make_unique<ScopedEnv>("ORVO_SIM_MODE", simMode);
        env->writeIni(QStringLiteral("[PLATE]\r\nNAME=%1\r\n[STATIC]\r\nNBSCAN=1\r\n").arg(plate) + extraIni);
        const int32_t h = OVInit(0, 0, env->aliasUtf8().constData(), 2047);
        ASSERT_GT(h, 0) << "OVInit " << h;
        ASSERT_EQ(OVInitDraw(handle(), 0, 0, 240, 240), 1);
    }

    int32_t handle() { return orvo::platform::handleOf(host.get()); }

    // Answers the parameter dialogs with these values.
    void answerDynamic(uint16_t nbImgPerFoot, uint16_t freq, double duree, int answer = 1)
    {
        env->dialogs.answerDialog(QStringLiteral("TfmParamDyn"), [=](QDialog* d) {
            auto* p = static_cast<TfmParamDyn*>(d);
            p->NbImg = nbImgPerFoot;
            p->Freq = freq;
            p->Duree = duree;
            return answer;
        });
    }
    void answerPosture(uint16_t nbImages, uint16_t freq, double duree, int answer = 1)
    {
        env->dialogs.answerDialog(QStringLiteral("TfmParamPos"), [=](QDialog* d) {
            auto* p = static_cast<TfmParamPos*>(d);
            p->NbImages = nbImages;
            p->Freq = freq;
            p->Duree = duree;
            return answer;
        });
    }

    // OVCreate validated once its live display has turned three times (a state, not a delay; the
    // third argument, a delay in earlier versions, is no longer used).
    int32_t createValidated(uint8_t kind, uint16_t& vp, int /*unused*/ = 0, double weight = 70.0)
    {
        when(liveRunning, [this] { afterTurns(3, [] { OVValidate(); }); });
        return OVCreate(kind, real48(weight), &vp);
    }

    // A Data.DB row written directly: plate 1 (16 x 16 sensors of 8 x 8 mm) unless told.
    int32_t insertRow(int kind, int nbImages, int freq, const QByteArray& frames, int plate = 1, double weight = 70.0,
                      int dimImage = 256)
    {
        dbe::Table t(env->alias(), QStringLiteral("Data.DB"));
        t.Open();
        t.Append();
        t.FieldByName(QStringLiteral("TypeAcq"))->setAsInteger(kind);
        t.FieldByName(QStringLiteral("NbImages"))->setAsInteger(nbImages);
        t.FieldByName(QStringLiteral("DimImage"))->setAsInteger(dimImage);
        t.FieldByName(QStringLiteral("ID_Pla"))->setAsInteger(plate);
        t.FieldByName(QStringLiteral("Poids"))->setAsFloat(weight);
        t.FieldByName(QStringLiteral("Frequence"))->setAsInteger(freq);
        t.FieldByName(QStringLiteral("VP"))->setAsInteger(100);
        t.FieldByName(QStringLiteral("ZIPPED"))->setAsString(QStringLiteral("0"));
        t.FieldByName(QStringLiteral("Data"))->setBytes(frames);
        for (int k = 1; k <= 8; ++k) t.FieldByName(QStringLiteral("I%1").arg(k))->setAsInteger(-1);
        t.Post();
        t.FlushBuffers();
        const int32_t id = t.FieldByName(QStringLiteral("ID_Acq"))->AsInteger();
        t.Close();
        return id;
    }

    int rowCount()
    {
        dbe::Table t(env->alias(), QStringLiteral("Data.DB"));
        t.Open();
        const int n = t.RecordCount();
        t.Close();
        return n;
    }
};

// Frames of a 16 x 16 plate: count images (with room for the maximum images of the kind).
// The maximum images of the kind (two for dynamic, one for posturography) are built by withMax().
struct Frames16 {
    int kind, count;
    QByteArray bytes;
    Frames16(int kind_, int images) : kind(kind_), count(images), bytes(images * 256, '\0') {}
    void set(int image, int row, int col, uint8_t v) { bytes[image * 256 + row * 16 + col] = char(v); }
    QByteArray withMax() const
    {
        QByteArray out = bytes;
        auto maxOf = [&](int first, int n) {
            QByteArray m(256, '\0');
            for (int i = first; i < first + n; ++i)
                for (int k = 0; k < 256; ++k) m[k] = char(std::max<uint8_t>(uint8_t(m[k]), uint8_t(bytes[i * 256 + k])));
            return m;
        };
        if (kind == 1) out += maxOf(0, count / 2) + maxOf(count / 2, count - count / 2);
        if (kind == 2) out += maxOf(0, count);
        return out;
    }
};

} // namespace orvobox::test
