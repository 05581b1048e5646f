#pragma once

#include "TarselMacCore/Computer/ComputerBridgeState.h"
#include "TarselMacCore/Computer/ComputerLink.h"
#include "TarselMacCore/LocalServices/LocalServiceLayout.h"
#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QProcess;
class QTimer;

namespace Platform {
class Preferences;
}

namespace TarselMacCore {

// A request the bridge refused; `message` is the sentence the person sees.
class BridgeError : public std::runtime_error {
public:
    explicit BridgeError(const QString &message)
        : std::runtime_error(message.toStdString())
        , message(message)
    {
    }
    QString message;
};

// The owner of the bridge program "bridge/host.mjs", which links this computer to a hosted account as one of
// its computers. It runs the program with Node and a fresh bearer token, waits until its control API on the
// loopback address answers, polls its state every 5 seconds, and drives it with one command per endpoint.
// Failures land in `lastError`, never in an exception.
class ComputerBridge : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString &)>;

    struct Options {
        quint16 port = 8812;
        // The script to run in place of the one beside the local server's files.
        std::optional<QString> entry;
        std::chrono::milliseconds readinessPause{150};
        std::chrono::milliseconds pollInterval{5000};
        std::chrono::milliseconds stopGrace{3000};
    };

    static constexpr quint16 controlPort = 8812;
    static constexpr int readinessTries = 40;

    ComputerBridge(std::optional<LocalServiceLayout> layout, Log log, QObject *parent = nullptr);
    ComputerBridge(std::optional<LocalServiceLayout> layout, Log log, Options options,
                   QObject *parent = nullptr);
    ~ComputerBridge() override;

    // The script: "bridge/host.mjs" in the folder that holds the local server entry's folder, when it exists.
    std::optional<QString> entry() const;

    // Returns when the bridge is ready, the start failed or the new child exited; at once while a child
    // exists.
    virtual QCoro::Task<> start();
    // Stops polling and the child (SIGTERM, then SIGKILL after the grace time).
    void stop();

    // GET /state into `state`; throws on any failure and changes nothing else.
    QCoro::Task<ComputerBridgeState> refresh();
    QCoro::Task<> pair(QString code, QString label, std::optional<QString> cloudURL);
    // True when the command left no error and the bridge reports this computer as paired.
    QCoro::Task<bool> link(ComputerLinkRequest request, std::shared_ptr<Platform::Preferences> defaults);
    // Failures are silent: an unfit account or no child sends nothing.
    virtual QCoro::Task<> registerSignedIn(ZerezuvAccount account, QString installID, QString label);
    virtual QCoro::Task<> unpairSignedIn();
    QCoro::Task<> unpair();
    QCoro::Task<> setFullAccess(bool value);
    QCoro::Task<> openBrowser();

    // The request bodies.
    static nlohmann::json pairBody(const QString &code, const QString &label,
                                   const std::optional<QString> &cloudURL);
    static nlohmann::json linkBody(const ComputerLinkRequest &request, const QString &machineId,
                                   const QString &label);
    static std::optional<nlohmann::json> registrationBody(const ZerezuvAccount &account,
                                                          const QString &installID, const QString &label);
    // The sentence of a refused answer: its "error" text, else "The computer bridge answered N.".
    static QString refusalMessage(int status, const QByteArray &body);
    // The sentence for a bridge that ended: its exit status and, when the program said why on its last
    // "bridge: " line, that reason (a port another program holds is named as such).
    static QString exitSentence(int exitCode, const std::optional<QString> &lastWords);

    bool running() const { return m_running; }
    const ComputerBridgeState &state() const { return m_state; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    bool busy() const { return m_busy; }
    bool hasProcess() const;
    const QString &token() const { return m_token; }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<QByteArray> request(QString method, QString path, std::optional<nlohmann::json> body,
                                    bool isPoll = false);
    QCoro::Task<> perform(QString method, QString path, std::optional<nlohmann::json> body);
    QCoro::Task<> poll();
    void startPolling();
    void childExited(QProcess *process);
    void setLastError(std::optional<QString> error);

    std::optional<LocalServiceLayout> m_layout;
    Log m_log;
    Options m_options;
    QNetworkAccessManager *m_network = nullptr;
    QTimer *m_poller = nullptr;
    QPointer<QProcess> m_process;
    QString m_token;
    bool m_running = false;
    ComputerBridgeState m_state;
    std::optional<QString> m_lastError;
    // What the running program last said about itself ("cannot listen on 127.0.0.1:8812: EADDRINUSE").
    std::optional<QString> m_lastWords;
    bool m_busy = false;
};

} // namespace TarselMacCore
