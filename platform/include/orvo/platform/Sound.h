#pragma once
// A short sound file played on demand (the alarms of the live windows). Windows take a Sound and
// tests hand them a stand-in that counts plays.
#include <QString>
#include <memory>

class QSoundEffect;

namespace orvo::platform {

class Sound {
public:
    Sound();
    virtual ~Sound();
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;

    // Loads a sound file: true once it is ready to play; false for a missing or unreadable file
    // (the sound then stays silent).
    virtual bool open(const QString& path);
    // Whether the last open succeeded.
    virtual bool isOpen() const;
    // Starts the sound; a sound that is still playing is not restarted. Nothing when not open.
    virtual void play();
    virtual bool isPlaying() const;
    virtual void stop();

private:
    std::unique_ptr<QSoundEffect> m_effect;
    bool m_open = false;
};

} // namespace orvo::platform
