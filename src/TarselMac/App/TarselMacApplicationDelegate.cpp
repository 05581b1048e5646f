/*
 * Every quit request meets in applicationShouldTerminate(), and requestQuit() acts on its answer.
 * Without services the quit goes straight to replyToTermination(); otherwise the stopServices()
 * coroutine waits for stopAll() and passes on its result. Signals take a detour through a socket
 * pair, because a signal handler may not call Qt.
 */
#include "TarselMac/App/TarselMacApplicationDelegate.h"

#include "TarselMacCore/LocalServices/LocalServices.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace TarselMac {

namespace {

// Written by the signal handler, read by the event loop: the handler only writes one byte.
int signalSockets[2] = {-1, -1};

void forwardSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}

} // namespace

TarselMacApplicationDelegate::TarselMacApplicationDelegate(QObject *parent)
    : QObject(parent)
    , quitNow([] { QCoreApplication::quit(); })
{
}

TarselMacApplicationDelegate::~TarselMacApplicationDelegate()
{
    // Only handlers installed here are undone. With the default action back, a later signal ends
    // the process instead of writing a byte that no notifier reads.
    if (m_signalNotifier) {
        ::signal(SIGTERM, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
    }
}

void TarselMacApplicationDelegate::installSignalHandlers()
{
    if (m_signalNotifier)
        return;
    // The pair is shared by the whole process and is reused once made. If it cannot be made, the
    // signals keep their previous handling.
    if (signalSockets[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    QObject::connect(m_signalNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalSockets[1], &byte, 1);
        requestQuit();
    });
    struct sigaction action = {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TarselMacApplicationDelegate::TerminateReply TarselMacApplicationDelegate::applicationShouldTerminate()
{
    if (!services)
        return TerminateReply::terminateNow;
    if (!m_terminationRequestPending) {
        // Set before the coroutine starts, since it runs at once and clears the flag itself if it
        // ends without suspending.
        m_terminationRequestPending = true;
        auto task = stopServices(services);
        Q_UNUSED(task);
    }
    return TerminateReply::terminateLater;
}

void TarselMacApplicationDelegate::requestQuit()
{
    if (applicationShouldTerminate() == TerminateReply::terminateNow)
        replyToTermination(true);
}

QCoro::Task<> TarselMacApplicationDelegate::stopServices(QPointer<TarselMacCore::LocalServices> services)
{
    // The delegate may be destroyed during the wait, so its members are reached only through this
    // pointer afterwards.
    QPointer<TarselMacApplicationDelegate> self(this);
    bool stopped = true;
    if (services) {
        auto stop = services->stopAll();
        stopped = co_await std::move(stop);
    }
    if (!self)
        co_return;
    // Cleared before the reply, so that after a failed stop a new quit request can start another
    // one.
    self->m_terminationRequestPending = false;
    self->replyToTermination(stopped);
}

void TarselMacApplicationDelegate::replyToTermination(bool terminate)
{
    Q_EMIT terminationReplied(terminate);
    if (terminate && quitNow)
        quitNow();
}

} // namespace TarselMac

#include "moc_TarselMacApplicationDelegate.cpp"
