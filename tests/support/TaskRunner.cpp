/*
 * Alternates tests of the condition with event-loop passes of about 10 ms, so even a limit of zero
 * tests it before giving up.
 */
#include "support/TaskRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace TestSupport {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= limit.count())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace TestSupport
