// The posture parameter dialog inside a recording: every way of reaching OK stores the values
// OK validated.
#include "ExportsFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

using namespace orvobox;
using namespace orvobox::test;

namespace {

// Lets the message loop run until done() holds (a state, with a generous bound).
bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

void sendKey(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(to, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(to, &release);
}

// Enter, from the field that has the focus, until the dialog is closed (the fields hand the
// focus on, the OK button takes it).
void enterUntilClosed(QDialog* d)
{
    for (int i = 0; i < 10 && d->result() == 0; ++i) {
        QWidget* focus = d->focusWidget();
        sendKey(focus ? focus : d, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    }
}

} // namespace

// However OK is reached (a click, Enter through the fields, its Alt+O shortcut, a call), the
// recording stores the duration, frequency and image count that OK validated: closing the
// dialog does not compute them again.
TEST_F(ExportsTest, PostureParametersAreStoredAsOkValidatedThem)
{
    start(QStringLiteral("FENWA"), "sway");
    struct Way {
        const char* name;
        std::function<void(TfmParamPos*)> reachOk;
    };
    const Way ways[] = {
        {"programmatic click", [](TfmParamPos* p) { p->btnOK->click(); }},
        {"mouse click",
         [](TfmParamPos* p) {
             const QPointF at = QRectF(p->btnOK->rect()).center();
             QMouseEvent press(QEvent::MouseButtonPress, at, p->btnOK->mapToGlobal(at), Qt::LeftButton,
                               Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(p->btnOK, &press);
             QMouseEvent release(QEvent::MouseButtonRelease, at, p->btnOK->mapToGlobal(at), Qt::LeftButton,
                                 Qt::NoButton, Qt::NoModifier);
             QCoreApplication::sendEvent(p->btnOK, &release);
         }},
        {"Alt+O",
         [](TfmParamPos* p) {
             // The mnemonic of "&Ok": the focus stays in the field.
             QTest::keyClick(p->EditScan, Qt::Key_O, Qt::AltModifier);
             waitUntil([p] { return p->result() != 0; });
         }},
        {"Enter from the duration",
         [](TfmParamPos* p) {
             p->EditDuree->setFocus();
             enterUntilClosed(p);
         }},
        {"Enter from the averaging factor",
         [](TfmParamPos* p) {
             p->EditScan->setFocus();
             enterUntilClosed(p);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        env->dialogs.answerDialog(QStringLiteral("TfmParamPos"), [&way](QDialog* d) {
            auto* p = static_cast<TfmParamPos*>(d);
            p->setResult(0);
            p->show();
            p->activateWindow();
            EXPECT_TRUE(waitUntil([p] { return p->isActiveWindow(); }));
            p->EditDuree->setFocus();
            p->EditDuree->setText(QStringLiteral("1"));
            p->EditScan->setFocus();
            p->EditScan->setText(QStringLiteral("10"));  // 100 Hz averaged by 10: 10 Hz, 10 images
            way.reachOk(p);
            EXPECT_FALSE(p->isVisible());
            return p->result();
        });
        uint16_t vp = 0;
        const int32_t id = createValidated(2, vp);
        ASSERT_GT(id, 0);
        EXPECT_EQ(OVGetFreq(id), 10);
        EXPECT_DOUBLE_EQ(OVGetDuree(id), 1.0);
        EXPECT_EQ(OVNbImg(id), 10);
    }
}
