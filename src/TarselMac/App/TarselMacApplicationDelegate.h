#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class QSocketNotifier;

namespace TarselMacCore {
class LocalServices;
}

namespace TarselMac {

// Holds quitting back until the local services have stopped. Every way of quitting comes here: the Quit
// command, closing the last window, and SIGTERM or SIGINT. One stop runs at a time; a second request
// while it runs joins it, and a stop that could not confirm the children keeps the application running.
class TarselMacApplicationDelegate : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { terminateNow, terminateLater };

    explicit TarselMacApplicationDelegate(QObject *parent = nullptr);
    ~TarselMacApplicationDelegate() override;

    QPointer<TarselMacCore::LocalServices> services;
    bool terminationRequestPending() const { return m_terminationRequestPending; }

    // The answer to a quit request; with `terminateLater` the stop's answer goes to replyToTermination.
    TerminateReply applicationShouldTerminate();
    // Asks to quit: quits at once without local services, otherwise after they stopped.
    void requestQuit();
    // Routes SIGTERM and SIGINT into requestQuit through the event loop.
    void installSignalHandlers();

    // Ends the event loop; tests hand in their own.
    std::function<void()> quitNow;

Q_SIGNALS:
    // The stop of a quit request ended: true when the application quits.
    void terminationReplied(bool terminate);

private:
    QCoro::Task<> stopServices(QPointer<TarselMacCore::LocalServices> services);
    void replyToTermination(bool terminate);

    bool m_terminationRequestPending = false;
    QSocketNotifier *m_signalNotifier = nullptr;
};

} // namespace TarselMac
