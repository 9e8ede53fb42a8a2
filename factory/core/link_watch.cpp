#include "factory/core/link_watch.h"

#include <chrono>

namespace factory {

namespace {

// Shown once it lasts this long (a stall the runner measures again is one),
// looked at this often: the operator reads it within half a second.
constexpr double kSilenceShown = 0.3;
constexpr auto kWatchTick = std::chrono::milliseconds(100);

} // namespace

LinkWatch::LinkWatch(Bench &bench, RunObserver &out)
    : m_bench(bench), m_out(out), m_thread([this] { watch(); })
{
}

LinkWatch::~LinkWatch()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_stop.notify_all();
    m_thread.join();
}

void LinkWatch::watch()
{
    std::unique_lock<std::mutex> lock(m_lock);
    bool silent = false;
    while (!m_stop.wait_for(lock, kWatchTick, [this] { return m_stopping; })) {
        // Only exchanges the co-processor left unanswered: an engine or a runner
        // that ran late on a loaded core is no silence of the co-processor.
        const double quiet = m_bench.silence();
        if (quiet >= kSilenceShown) {
            silent = true;
            m_out.linkSilence(quiet);
        } else if (silent) {
            silent = false;
            m_out.linkSilence(0);
        }
    }
    if (silent)
        m_out.linkSilence(0);
}

} // namespace factory
