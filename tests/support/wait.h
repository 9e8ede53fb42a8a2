// The tests' one wait: polls a condition until it holds or a deadline passes, running the Qt
// events of the calling thread meanwhile when there is an application (the window's timers, a
// widget's updates), so the same wait serves the window-driving cases and the plain ones.
#ifndef KOVRA_TESTS_WAIT_H
#define KOVRA_TESTS_WAIT_H

#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <thread>

namespace kovra_support {

// True once `cond` holds; otherwise what it says when `within` has passed.
template <typename Cond>
bool waitFor(Cond cond, std::chrono::milliseconds within = std::chrono::seconds(5))
{
    const auto end = std::chrono::steady_clock::now() + within;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end)
            return cond();
        if (QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return true;
}

} // namespace kovra_support

#endif
