// Tells a front end while the co-processor is silent: from a thread of its
// own, a few times a second, linkSilence(seconds) once the silence is long
// enough to be seen, and linkSilence(0) once it answers again. `run` and the
// station sessions watch their bench with one each, while the engine runs.
#ifndef KOVRA_FACTORY_LINK_WATCH_H
#define KOVRA_FACTORY_LINK_WATCH_H

#include "factory/core/bench.h"
#include "factory/core/run_observer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace factory {

class LinkWatch
{
public:
    // Starts watching; the bench and the observer outlive the watch.
    LinkWatch(Bench &bench, RunObserver &out);
    // Stops and joins the thread.
    ~LinkWatch();
    LinkWatch(const LinkWatch &) = delete;
    LinkWatch &operator=(const LinkWatch &) = delete;

private:
    void watch();

    Bench &m_bench;
    RunObserver &m_out;
    std::mutex m_lock;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace factory

#endif
