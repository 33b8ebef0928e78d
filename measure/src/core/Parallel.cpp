#include "core/Parallel.h"

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace orvobox {

namespace {

// Shared by the caller and its helpers; a helper that starts after the caller returned only
// touches this, which it holds.
struct Pieces {
    explicit Pieces(int n, const std::function<void(int)>& f) : count(n), piece(&f) {}
    const int count;
    const std::function<void(int)>* piece;   // valid while some piece is unfinished
    std::atomic<int> next{0};
    std::mutex m;
    std::condition_variable ended;
    int done = 0;
    std::exception_ptr failed;

    // Takes and runs pieces until none is left.
    void work()
    {
        for (int k = next.fetch_add(1); k < count; k = next.fetch_add(1)) {
            std::exception_ptr e;
            try {
                (*piece)(k);
            } catch (...) {
                e = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(m);
            if (e && !failed) failed = e;
            if (++done == count) ended.notify_all();
        }
    }
};

} // namespace

void forEachPiece(int count, int helpers, const std::function<void(int)>& piece)
{
    if (count <= 0) return;
    // Only the cores the machine leaves idle are asked for: on a busy machine a helper can lose
    // its core in the middle of a piece, and the caller would wait for it.
    int idle = QThreadPool::globalInstance()->maxThreadCount() - 1;
    double load = 0;
    if (getloadavg(&load, 1) == 1) idle -= static_cast<int>(std::lround(load));
    helpers = std::clamp(std::min(helpers, count - 1), 0, std::max(idle, 0));
    if (helpers == 0) {
        for (int k = 0; k < count; ++k) piece(k);
        return;
    }
    auto state = std::make_shared<Pieces>(count, piece);
    for (int h = 0; h < helpers; ++h)
        QThreadPool::globalInstance()->start([state] { state->work(); });
    state->work();
    std::unique_lock<std::mutex> lock(state->m);
    state->ended.wait(lock, [&] { return state->done == count; });
    if (state->failed) std::rethrow_exception(state->failed);
}

} // namespace orvobox
