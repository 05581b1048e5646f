#pragma once

#include "TarselMacCore/Browser/BrowserPreviewTransport.h"
#include "ZuzodozizOrir/Async/CancellationToken.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TarselMacCore {

struct TransportFailure;

// The user operation in progress on a teammate's hosted browser.
enum class BrowserPreviewAction { start, stop, navigate, profile };

// One teammate's hosted browser as its preview page shows it: the last state, page image and agent page
// read from the server, the operation in progress and the error sentences. It polls while the page is on
// screen (one read at a time, a pause after each read ends, no reads while an operation runs), runs one
// user operation at a time, and fences every result: a reply that arrives after `deactivate()`, after a
// newer operation or after polling restarted changes nothing.
class BrowserPreviewModel : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    BrowserPreviewModel(QString botId, std::shared_ptr<const BrowserPreviewTransport> transport,
                        QObject *parent = nullptr, Clock now = &QDateTime::currentDateTimeUtc,
                        std::chrono::milliseconds pollPause = std::chrono::seconds(1));
    // The page's model for a session that may have no usable server client: without one every read and
    // operation reports "The Tarsel server address is invalid.".
    static std::unique_ptr<BrowserPreviewModel>
    forSession(QString botId, std::shared_ptr<const BrowserPreviewTransport> transport,
               QObject *parent = nullptr);

    const QString &botId() const { return m_botId; }
    const std::optional<BrowserPanelState> &state() const { return m_state; }
    const std::optional<QByteArray> &frame() const { return m_frame; }
    const std::optional<BrowserAgentPage> &agent() const { return m_agent; }
    const std::optional<BrowserPreviewAction> &busy() const { return m_busy; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &pollError() const { return m_pollError; }
    const std::optional<QDateTime> &lastFrameAt() const { return m_lastFrameAt; }
    bool isActive() const { return m_active; }

    // Starts a new polling lifecycle (results in flight become stale): a read at once, then one a pause
    // after each read ends, until `deactivate()` or the next call.
    void pollContinuously();
    // One read of state, image and agent page; skipped while an operation runs or a read is on its way.
    QCoro::Task<> refresh();
    // Ends the lifecycle: everything in flight is dropped (the operation's request aborted), operations
    // are refused until polling starts again; what is shown stays.
    void deactivate();

    // The user operations; each is ignored when its condition does not hold or one is already running.
    QCoro::Task<> start(BrowserPreviewProfile profile);
    QCoro::Task<> stop();
    QCoro::Task<> navigate(QString url);
    QCoro::Task<> openAgentPage(QString url);
    QCoro::Task<> switchProfile(BrowserPreviewProfile profile);

    // The sentence the page shows for a failed read or operation.
    static QString sentence(const std::optional<TransportFailure> &failure);

Q_SIGNALS:
    void changed();

private:
    enum class Step { start, stop, navigate, agentPage, profile };
    struct Fence {
        quint64 revision = 0;
        quint64 lifecycle = 0;
        ZuzodozizOrir::CancellationToken token;
    };

    bool isCurrent(const Fence &fence) const;
    void pollTick(quint64 lifecycle);
    QCoro::Task<> perform(BrowserPreviewAction action, Step step, BrowserPreviewProfile profile, QString url);

    static QCoro::Task<> pollIn(QPointer<BrowserPreviewModel> self, quint64 lifecycle);
    static QCoro::Task<> refreshIn(QPointer<BrowserPreviewModel> self,
                                   std::shared_ptr<const BrowserPreviewTransport> transport, QString botId,
                                   quint64 read, Fence fence);
    static QCoro::Task<> performIn(QPointer<BrowserPreviewModel> self,
                                   std::shared_ptr<const BrowserPreviewTransport> transport, QString botId,
                                   Step step, BrowserPreviewProfile profile, QString url, quint64 operation,
                                   Fence fence);
    static QCoro::Task<BrowserPanelState> stepIn(QPointer<BrowserPreviewModel> self,
                                                 std::shared_ptr<const BrowserPreviewTransport> transport,
                                                 QString botId, Step step, BrowserPreviewProfile profile,
                                                 QString url, Fence fence);

    QString m_botId;
    std::shared_ptr<const BrowserPreviewTransport> m_transport;
    Clock m_now;
    QTimer m_pollTimer;

    std::optional<BrowserPanelState> m_state;
    std::optional<QByteArray> m_frame;
    std::optional<BrowserAgentPage> m_agent;
    std::optional<BrowserPreviewAction> m_busy;
    std::optional<QString> m_error;
    std::optional<QString> m_pollError;
    std::optional<QDateTime> m_lastFrameAt;

    quint64 m_requestRevision = 0; // only ever raised: by each lifecycle, operation and deactivation
    quint64 m_pollLifecycle = 1;
    quint64 m_lastIdentity = 1; // the source of lifecycle, read and operation identities
    bool m_active = true;
    std::optional<quint64> m_inFlightRead;
    std::optional<quint64> m_activeOperation;
    ZuzodozizOrir::CancellationSource m_reads;
    ZuzodozizOrir::CancellationSource m_operation;
};

} // namespace TarselMacCore
