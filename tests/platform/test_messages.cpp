// Handles of widgets and painters, and messages inside the process.
#include <orvo/platform/Handles.h>
#include <orvo/platform/Messages.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "support.h"

using namespace orvo::platform;

namespace {

// A widget that handles messages by overriding customEvent, as a form class would.
class EventWidget : public QWidget {
public:
    std::vector<uint32_t> seen;
    void customEvent(QEvent* e) override {
        if (e->type() != MessageEvent::eventType())
            return;
        auto* m = static_cast<MessageEvent*>(e);
        seen.push_back(m->msg());
        // Only 0x7F11 gets an answer, wParam times 10 (4 gives 40); other messages leave the
        // result alone, which the tests see as 0.
        if (m->msg() == 0x7F11)
            m->setResult(m->wParam() * 10);
    }
};

} // namespace

TEST(Handles, WidgetIdsArePositiveDistinctStableAndNotReused) {
    auto a = std::make_unique<QWidget>();
    auto b = std::make_unique<QWidget>();
    const Handle ha = handleOf(a.get());
    const Handle hb = handleOf(b.get());
    // Handles are positive, so 0 and negative values never name a widget.
    EXPECT_GT(ha, 0);
    EXPECT_GT(hb, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(handleOf(a.get()), ha) << "a widget keeps its handle";
    EXPECT_EQ(widgetOf(ha), a.get());
    EXPECT_TRUE(isWindow(ha));
    EXPECT_EQ(handleOf(nullptr), NoHandle);

    // Destroying the widget removes it from the registry: its handle now resolves to nothing and
    // is no longer a window.
    a.reset();
    EXPECT_EQ(widgetOf(ha), nullptr) << "the registry forgets a destroyed widget";
    EXPECT_FALSE(isWindow(ha));
    // A new widget, even at the same address, gets a new id: an old handle never reaches it.
    auto c = std::make_unique<QWidget>();
    EXPECT_NE(handleOf(c.get()), ha);
    EXPECT_EQ(widgetOf(ha), nullptr);
}

TEST(Handles, PainterHandlesAreSeparateFromWindowHandles) {
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    QWidget w;
    const Handle hw = handleOf(&w);
    Handle kept = NoHandle;
    {
        // PainterHandle registers the painter for the length of this block and converts to a plain
        // Handle.
        PainterHandle dc(&painter);
        kept = dc;
        EXPECT_GT(kept, 0);
        EXPECT_NE(kept, hw);
        EXPECT_EQ(painterOf(kept), &painter);
        EXPECT_TRUE(isPainter(kept));
        EXPECT_EQ(widgetOf(kept), nullptr) << "a device context is not a window";
        EXPECT_EQ(painterOf(hw), nullptr) << "a window is not a device context";
        // Messages to a painter handle go nowhere: SendMessage answers 0 and PostMessage refuses.
        EXPECT_EQ(SendMessage(kept, 0x7F12, 0, 0), 0);
        EXPECT_FALSE(PostMessage(kept, 0x7F12, 0, 0));
    }
    EXPECT_EQ(painterOf(kept), nullptr) << "released when the PainterHandle ends";
    // Registering the same painter again yields a fresh handle, not the released one.
    const Handle h2 = registerPainter(&painter);
    EXPECT_NE(h2, kept);
    unregisterPainter(h2);
    EXPECT_EQ(painterOf(h2), nullptr);
    EXPECT_EQ(registerPainter(nullptr), NoHandle);
}

TEST(Messages, UnknownOrNoHandlesAreIgnored) {
    QWidget gone;
    // A handle whose widget is destroyed when the lambda returns.
    const Handle stale = [] {
        QWidget temp;
        return handleOf(&temp);
    }();
    // Each of these, stale included, is treated as no window at all.
    const std::vector<Handle> handles = {0, -1, -5, std::numeric_limits<Handle>::min(), 0x7FFFFFF0, stale};
    for (Handle h : handles) {
        SCOPED_TRACE(h);
        EXPECT_EQ(SendMessage(h, 0x7F11, 1, 2), 0);
        EXPECT_FALSE(PostMessage(h, 0x7F11, 1, 2));
        EXPECT_EQ(widgetOf(h), nullptr);
    }
    // Pumping with nothing deliverable must just return.
    ProcessMessages();
}

TEST(Messages, PostedMessageToAWidgetThatDiedIsDropped) {
    auto w = std::make_unique<QWidget>();
    int calls = 0;
    setMessageHandler(w.get(), [&](uint32_t, WPARAM, LPARAM, LRESULT&) {
        ++calls;
        return true;
    });
    const Handle h = handleOf(w.get());
    ASSERT_TRUE(PostMessage(h, 0x7F10, 1, 1));
    ASSERT_TRUE(PostMessage(h, 0x7F12, 0, 0));
    // The widget dies with two messages still queued for it.
    w.reset();
    ProcessMessages();
    QCoreApplication::sendPostedEvents();
    // Neither pump ran the handler: messages queued for a destroyed widget are dropped.
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(PostMessage(h, 0x7F10, 1, 1));
    EXPECT_EQ(SendMessage(h, 0x7F10, 1, 1), 0);
}

TEST(Messages, PostedMessagesArriveLaterAndInOrder) {
    QWidget w;
    std::vector<std::pair<uint32_t, WPARAM>> got;
    setMessageHandler(&w, [&](uint32_t msg, WPARAM wp, LPARAM, LRESULT&) {
        got.emplace_back(msg, wp);
        return true;
    });
    const Handle h = handleOf(&w);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(PostMessage(h, 0x7F10, i, 0));
    EXPECT_TRUE(got.empty()) << "posting does not deliver";
    // Handlers run only once ProcessMessages pumps, and in posting order: wParam 1, 2, then 3.
    ProcessMessages();
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got[i].second, i + 1);
}

TEST(Messages, DeliveryOrderAndUnhandledMessages) {
    // Per-message handler first, then the general handler, then the widget's own event.
    EventWidget w;
    const Handle h = handleOf(&w);
    // No handler is set yet, so the widget's customEvent answers: 4 times 10.
    EXPECT_EQ(SendMessage(h, 0x7F11, 4, 0), 40) << "handled by the widget's event";
    EXPECT_EQ(SendMessage(h, 0x1234, 4, 0), 0) << "nobody handles it";

    // Returning false passes the message on to the widget's own event, which is how 0x7F11 still
    // gets 30 below.
    setMessageHandler(&w, [](uint32_t msg, WPARAM wp, LPARAM lp, LRESULT& r) {
        if (msg != 0x7F13)
            return false; // falls through to the event
        r = wp + lp;
        return true;
    });
    // A per-message handler returns its result directly and is tried before the general one.
    onMessage(&w, 0x7F16, [](WPARAM wp, LPARAM) { return LRESULT(wp + 1); });

    struct Case { uint32_t msg; WPARAM wp; LPARAM lp; LRESULT expected; };
    const Case cases[] = {
        {0x7F13, 40, 2, 42},  // general handler
        {0x7F16, 351, 0, 352}, // per-message handler
        {0x7F11, 3, 0, 30},   // general handler declines -> widget event
        {0x7F12, 0, 0, 0},    // nobody
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        EXPECT_EQ(SendMessage(h, c.msg, c.wp, c.lp), c.expected);
    }
    // An empty function removes the handler; 0x7F16 then falls through a declining general handler
    // and an ignoring event, giving 0.
    onMessage(&w, 0x7F16, {});
    EXPECT_EQ(SendMessage(h, 0x7F16, 351, 0), 0) << "per-message handler removed";
    setMessageHandler(&w, {});
    EXPECT_EQ(SendMessage(h, 0x7F13, 40, 2), 0) << "general handler removed";
}

TEST(Messages, SendMessageIsReentrant) {
    // w1 asks w2, which asks w1 again, three levels deep; each answer builds on the inner one.
    QWidget w1, w2;
    const Handle h1 = handleOf(&w1), h2 = handleOf(&w2);
    int depth = 0, maxDepth = 0;
    // Builds a handler that answers 0x7F11 by asking other with wParam one lower and adding 1 to
    // the reply.
    auto relay = [&](Handle other) {
        return [&, other](uint32_t msg, WPARAM wp, LPARAM, LRESULT& r) {
            if (msg != 0x7F11)
                return false;
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            // wParam 0 ends the chain with 1, so a send with 5 runs six handlers, 5 down to 0,
            // alternating w1 and w2, each adding 1: the answer is 6 and the deepest nesting 6.
            r = wp == 0 ? 1 : 1 + SendMessage(other, 0x7F11, wp - 1, 0);
            --depth;
            return true;
        };
    };
    setMessageHandler(&w1, relay(h2));
    setMessageHandler(&w2, relay(h1));
    EXPECT_EQ(SendMessage(h1, 0x7F11, 5, 0), 6);
    EXPECT_EQ(maxDepth, 6);
    // depth back at 0 shows that every level unwound.
    EXPECT_EQ(depth, 0);
}

TEST(Messages, HandlerMayReplaceItselfOrDestroyItsWidget) {
    auto w = std::make_unique<QWidget>();
    QWidget* raw = w.get();
    const Handle h = handleOf(raw);
    int oldCalls = 0;
    // The handler replaces itself while running; its own call still completes with 1, and only the
    // next send reaches the replacement, so oldCalls stays 1.
    setMessageHandler(raw, [&, raw](uint32_t, WPARAM, LPARAM, LRESULT& r) {
        ++oldCalls;
        setMessageHandler(raw, [](uint32_t, WPARAM, LPARAM, LRESULT& r2) {
            r2 = 2;
            return true;
        });
        r = 1;
        return true;
    });
    EXPECT_EQ(SendMessage(h, 1, 0, 0), 1);
    EXPECT_EQ(SendMessage(h, 1, 0, 0), 2);
    EXPECT_EQ(oldCalls, 1);

    // A handler that deletes its own widget (a form closing itself on a message).
    std::unique_ptr<QWidget>* owner = &w;
    setMessageHandler(raw, [owner](uint32_t, WPARAM, LPARAM, LRESULT& r) {
        owner->reset();
        r = 7;
        return true;
    });
    // The 7 set after the widget is gone still comes back; afterwards the handle is dead, with no
    // widget and 0 for any send.
    EXPECT_EQ(SendMessage(h, 1, 0, 0), 7);
    EXPECT_EQ(widgetOf(h), nullptr);
    EXPECT_EQ(SendMessage(h, 1, 0, 0), 0);
}

TEST(Messages, PostedMessagesRunInsideANestedProcessMessages) {
    // A long operation that pumps messages (as the acquisition loop does) receives what was
    // posted to it while it runs.
    QWidget host, loop;
    std::vector<int> order;
    setMessageHandler(&host, [&](uint32_t msg, WPARAM wp, LPARAM, LRESULT&) {
        if (msg == 0x7F10)
            order.push_back(int(wp));
        return true;
    });
    setMessageHandler(&loop, [&](uint32_t, WPARAM, LPARAM, LRESULT& r) {
        // Posts to host, then pumps inside this send; order records 0 before the pump, 1 from
        // host's handler during it, and 2 after.
        PostMessage(handleOf(&host), 0x7F10, 1, 1);
        order.push_back(0);
        ProcessMessages();
        order.push_back(2);
        r = 1;
        return true;
    });
    EXPECT_EQ(SendMessage(handleOf(&loop), 0x7F11, 0, 0), 1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Messages, SendMessageFromAnotherThreadRunsInTheWidgetsThread) {
    QWidget w;
    const Handle h = handleOf(&w);
    QThread* handlerThread = nullptr;
    setMessageHandler(&w, [&](uint32_t, WPARAM wp, LPARAM lp, LRESULT& r) {
        handlerThread = QThread::currentThread();
        r = wp * lp;
        return true;
    });
    std::atomic<LRESULT> result{-1};
    std::atomic<bool> posted{false};
    // From a worker thread: a send that must wait for its answer, then a post.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        result = SendMessage(h, 0x7F11, 6, 7);
        posted = PostMessage(h, 0x7F12, 0, 0);
    }));
    worker->start();
    // The main thread, which owns w, waits here; the worker's send is answered on it, as the
    // thread check below confirms.
    ASSERT_TRUE(platform_test::waitUntil([&] { return worker->isFinished(); }, 10000));
    worker->wait();
    EXPECT_EQ(result.load(), 42);
    EXPECT_TRUE(posted.load());
    // The handler ran on w's thread, not the worker's.
    EXPECT_EQ(handlerThread, QThread::currentThread());
}

TEST(Messages, SleepBlocksWithoutPumpingAndTickCountAdvances) {
    QWidget w;
    int calls = 0;
    setMessageHandler(&w, [&](uint32_t, WPARAM, LPARAM, LRESULT&) {
        ++calls;
        return true;
    });
    PostMessage(handleOf(&w), 0x7F12, 0, 0);
    const uint32_t t0 = GetTickCount();
    QElapsedTimer timer;
    timer.start();
    // Sleep blocks for at least the time asked; 59 rather than 60 allows one millisecond of slack
    // in the timer.
    Sleep(60);
    EXPECT_GE(timer.elapsed(), 59);
    EXPECT_EQ(calls, 0) << "Sleep does not handle pending messages";
    const uint32_t t1 = GetTickCount();
    // The unsigned difference stays right across a wrap of the tick count; 55 to 5000 ms brackets
    // the 60 ms slept.
    EXPECT_GE(uint32_t(t1 - t0), 55u);
    EXPECT_LT(uint32_t(t1 - t0), 5000u);
    // Zero and negative durations must simply return.
    Sleep(0);
    Sleep(-3);
    ProcessMessages();
    // The message posted before the sleep is delivered by the pump, once.
    EXPECT_EQ(calls, 1);
}
