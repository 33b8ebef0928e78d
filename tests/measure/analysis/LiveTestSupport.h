#pragma once
// Shared by the live-window tests: an alarm player that counts its plays, a scripted mouse, and
// steps run between live frames.
#include <orvo/platform/Sound.h>

#include <QCoreApplication>
#include <QList>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace orvobox::test {

class CountingSound : public orvo::platform::Sound {
public:
    explicit CountingSound(int* plays, bool ok) : m_plays(plays), m_ok(ok) {}
    bool open(const QString&) override { return m_ok; }
    bool isOpen() const override { return m_ok; }
    void play() override { ++*m_plays; }
    bool isPlaying() const override { return false; }
    void stop() override {}
private:
    int* m_plays;
    bool m_ok;
};

inline void mouse(QWidget* w, QEvent::Type type, QPoint p)
{
    const Qt::MouseButton b = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons bs = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent e(type, QPointF(p), w->mapToGlobal(QPointF(p)), b, bs, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

// Steps run by a timer between live frames (the live loop runs below every handler, so a
// handler must never wait itself): each tick runs the current step when its condition holds.
// The start button is pressed from a timer of its own: a timer does not fire again while its
// handler runs, and the live loop runs inside that handler.
struct Script {
    struct Step { std::function<bool()> ready; std::function<void()> act; };
    QList<Step> steps;
    int at = 0;
    QTimer timer;
    void start(QObject* context)
    {
        QObject::connect(&timer, &QTimer::timeout, context, [this] {
            if (at < steps.size() && steps[at].ready()) steps[at++].act();
        });
        timer.start(10);
    }
};

} // namespace orvobox::test
