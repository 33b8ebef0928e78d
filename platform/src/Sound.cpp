/*
 * Wraps a QSoundEffect that open loads before returning. It waits in a local event loop until the
 * effect is ready, fails or 10 seconds pass. Only a ready effect is kept and marks the sound open.
 */
#include <orvo/platform/Sound.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QSoundEffect>
#include <QTimer>
#include <QUrl>

namespace orvo::platform {

Sound::Sound() = default;
Sound::~Sound() = default;

bool Sound::open(const QString& path)
{
    // The previous sound is dropped first, so a failed open leaves nothing to play.
    m_open = false;
    m_effect.reset();
    if (path.isEmpty() || !QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) return false;
    auto effect = std::make_unique<QSoundEffect>();
    QEventLoop loop;
    QObject::connect(effect.get(), &QSoundEffect::statusChanged, &loop, [&] {
        if (effect->status() == QSoundEffect::Ready || effect->status() == QSoundEffect::Error) loop.quit();
    });
    // A file that never finishes loading counts as unreadable.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    effect->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    // The loop runs only while loading, because the status may already be final right after
    // setSource. A timeout leaves the status not Ready, and open returns false.
    if (effect->status() == QSoundEffect::Loading || effect->status() == QSoundEffect::Null) loop.exec();
    if (effect->status() != QSoundEffect::Ready) return false;
    m_effect = std::move(effect);
    m_open = true;
    return true;
}

bool Sound::isOpen() const { return m_open; }

void Sound::play()
{
    // A sound already playing is not restarted.
    if (!m_open || !m_effect || m_effect->isPlaying()) return;
    m_effect->play();
}

bool Sound::isPlaying() const { return m_effect && m_effect->isPlaying(); }

void Sound::stop()
{
    if (m_effect) m_effect->stop();
}

} // namespace orvo::platform
