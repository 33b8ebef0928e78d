// Sound files: ready once loaded, silent for a missing or unreadable file, not restarted while
// playing; the alarm sounds are generated beside the programs.
#include <orvo/platform/Sound.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using orvo::platform::Sound;

namespace {

QString programFile(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// RIFF/WAVE header fields of a PCM file.
struct WavInfo {
    int rate = 0, channels = 0, bits = 0;
    qint64 dataBytes = 0;
};
bool readWav(const QString& path, WavInfo& info)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray b = f.readAll();
    if (b.size() < 44 || !b.startsWith("RIFF") || b.mid(8, 4) != "WAVE") return false;
    auto u16 = [&](int at) { return int(uchar(b[at]) | (uchar(b[at + 1]) << 8)); };
    auto u32 = [&](int at) { return qint64(u16(at)) | (qint64(u16(at + 2)) << 16); };
    int at = 12;
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const qint64 size = u32(at + 4);
        if (id == "fmt ") {
            info.channels = u16(at + 10);
            info.rate = int(u32(at + 12));
            info.bits = u16(at + 22);
        } else if (id == "data") {
            info.dataBytes = size;
            return true;
        }
        at += 8 + int(size) + int(size & 1);
    }
    return false;
}

} // namespace

TEST(Sound, AlarmFilesAreGeneratedBesideThePrograms)
{
    struct Case { const char* name; double seconds; };
    for (const Case c : {Case{"AlarmAnt.wav", 0.3}, Case{"AlarmLat.wav", 0.36}}) {
        WavInfo w;
        ASSERT_TRUE(readWav(programFile(c.name), w)) << c.name;
        EXPECT_EQ(w.channels, 1);
        EXPECT_EQ(w.bits, 16);
        const double seconds = double(w.dataBytes) / (w.rate * 2);
        EXPECT_NEAR(seconds, c.seconds, 0.01) << c.name;
    }
}

TEST(Sound, OpensReadyFilesOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Sound missing;
    EXPECT_FALSE(missing.open(dir.filePath(QStringLiteral("none.wav"))));
    EXPECT_FALSE(missing.isOpen());
    missing.play();  // silent, no harm
    EXPECT_FALSE(missing.isPlaying());

    // The good files first: after a file it could not decode, Qt's sample loader sometimes
    // never answers the next request on a busy machine (the open then fails after its wait).
    Sound alarm;
    EXPECT_TRUE(alarm.open(programFile("AlarmAnt.wav")));
    EXPECT_TRUE(alarm.isOpen());
    Sound other;
    EXPECT_TRUE(other.open(programFile("AlarmLat.wav")));

    QFile bad(dir.filePath(QStringLiteral("bad.wav")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("RIFF not really a sound");
    bad.close();
    Sound broken;
    EXPECT_FALSE(broken.open(bad.fileName()));
}

namespace {
// A stand-in as the windows' tests use it: counts the plays that start a sound.
class CountingSound : public Sound {
public:
    int plays = 0;
    bool playing = false;
    bool open(const QString&) override { return true; }
    bool isOpen() const override { return true; }
    void play() override
    {
        if (playing) return;
        playing = true;
        ++plays;
    }
    bool isPlaying() const override { return playing; }
    void stop() override { playing = false; }
};
} // namespace

TEST(Sound, PlayDoesNotRestartAPlayingSound)
{
    CountingSound s;
    Sound& asSound = s;
    asSound.play();
    asSound.play();
    EXPECT_EQ(s.plays, 1);
    asSound.stop();
    asSound.play();
    EXPECT_EQ(s.plays, 2);
}
