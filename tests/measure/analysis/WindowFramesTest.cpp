// The frame of every analysis window (border, border icons, maximized or not, the compact
// host's look) and what its print request does to its on-top state, window by window.
#include "analysis/GraphDyn.h"
#include "analysis/GraphDynLR.h"
#include "analysis/GraphDynSP.h"
#include "analysis/GraphFFT.h"
#include "analysis/PostComp.h"
#include "analysis/Posturo.h"
#include "analysis/Repart.h"
#include "analysis/Stabilo.h"
#include "analysis/View3D.h"
#include "core/Globals.h"

#include <QWindow>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace orvobox;
using namespace orvobox::analysis;

namespace {

struct Expected {
    const char* window;
    std::function<std::unique_ptr<AnalysisWindow>()> make;
    bool sizeable, minMax, maximized, compactLook, onTopAfterPrint;
};

const Expected kWindows[] = {
    {"TfmGraphDyn", [] { return std::make_unique<TfmGraphDyn>(0u); }, true, true, true, true, true},
    {"TfmStabilo", [] { return std::make_unique<TfmStabilo>(); }, true, true, true, true, true},
    {"TfmPosturo", [] { return std::make_unique<TfmPosturo>(); }, true, true, true, true, true},
    {"TfmFFT", [] { return std::make_unique<TfmFFT>(); }, true, true, true, true, true},
    // single border, system menu only
    {"TfmRepart", [] { return std::make_unique<TfmRepart>(); }, false, false, true, true, true},
    {"Tfm3D", [] { return std::make_unique<Tfm3D>(); }, true, true, true, true, true},
    // print requests without the form-style changes
    {"TfmGraphDynLR", [] { return std::make_unique<TfmGraphDynLR>(); }, true, true, true, true, false},
    {"TfmGraphDynSP", [] { return std::make_unique<TfmGraphDynSP>(); }, true, true, true, true, false},
    // fixed size, single border with the system menu, centred, in every host
    {"TfmPostComp", [] { return std::make_unique<TfmPostComp>(); }, false, false, false, false, false},
};

class WindowFrames : public ::testing::Test {
protected:
    void TearDown() override { HostKind = hkOther; }
};

TEST_F(WindowFrames, BorderIconsAndSizeAsEachWindowStates) {
    HostKind = hkOrvo99;
    for (const Expected& e : kWindows) {
        SCOPED_TRACE(e.window);
        auto w = e.make();
        const Qt::WindowFlags f = w->windowFlags();
        EXPECT_TRUE(f.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(f.testFlag(Qt::WindowSystemMenuHint));
        EXPECT_TRUE(f.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_FALSE(f.testFlag(Qt::FramelessWindowHint));
        EXPECT_EQ(f.testFlag(Qt::WindowMinimizeButtonHint), e.minMax);
        EXPECT_EQ(f.testFlag(Qt::WindowMaximizeButtonHint), e.minMax);
        EXPECT_FALSE(f.testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(w->windowState().testFlag(Qt::WindowMaximized), e.maximized);
        // Out of the maximized state a single border keeps its size.
        w->setWindowState(Qt::WindowNoState);
        w->show();
        EXPECT_EQ(w->minimumSize() == w->maximumSize(), !e.sizeable) << w->minimumSize().width() << " / "
                                                                       << w->maximumSize().width();
        w->hide();
    }
}

TEST_F(WindowFrames, CompactHostLook) {
    HostKind = hkTavrine;
    for (const Expected& e : kWindows) {
        SCOPED_TRACE(e.window);
        auto w = e.make();
        EXPECT_EQ(w->windowFlags().testFlag(Qt::FramelessWindowHint), e.compactLook);
        EXPECT_EQ(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint), e.compactLook);
        EXPECT_FALSE(w->windowState().testFlag(Qt::WindowMaximized));
    }
}

// After a print request a window with the form-style changes is always on top, whatever it was
// before, also in a host where it opened maximized and not on top; the others keep their state.
TEST_F(WindowFrames, OnTopAfterAPrintRequest) {
    HostKind = hkOrvo99;
    for (const Expected& e : kWindows) {
        SCOPED_TRACE(e.window);
        auto w = e.make();
        w->show();
        for (bool before : {false, true}) {
            w->setOnTop(before);
            w->printRequest(0, 0, 0, nullptr);
            EXPECT_EQ(w->onTop(), e.onTopAfterPrint || before) << "on top before: " << before;
            EXPECT_TRUE(w->isVisible());
        }
        w->hide();
    }
}

} // namespace
