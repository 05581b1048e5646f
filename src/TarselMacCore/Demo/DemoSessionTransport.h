#pragma once

#include "TarselMacCore/LiveSession/NativeSessionTransport.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

namespace TarselMacCore {

class PrototypeModel;

// The server of the offline demo, on this computer: the live session connects to it as to any server and
// reads the demo model through it. The roster is the demo's fleet with each thread's messages; the event
// stream carries every later change of the demo model as the frames a server would send ("message" for a
// new message, "message.patch" for a changed one, "bot" and "group" for a new or changed teammate or
// room; a teammate is busy while it writes its sample reply). A message sent to a teammate is added to the
// demo model and answered with its sample reply, which reaches the stream one word per patch; an approval
// answer is recorded on the card; a stop ends the sample reply. Nothing leaves this computer.
//
// The frames are built as wire JSON and read back through the shared frame decoder, so the demo meets the
// same contract as a real server's stream.
class DemoSessionTransport final : public NativeSessionTransport {
public:
    explicit DemoSessionTransport(PrototypeModel *model);
    ~DemoSessionTransport() override;

    QCoro::Task<ZuzodozizOrir::Fleet> roster(int messages) override;
    QCoro::Task<> events(std::optional<QString> lastEventId, EventHandler onEvent, HelloHandler onHello,
                         ZuzodozizOrir::CancellationToken token) override;
    QCoro::Task<SendReceipt> send(QString text, QString to, QString clientIntentId) override;
    QCoro::Task<ApprovalOutcome> respond(QString botId, QString requestId, QString behavior,
                                         std::optional<QString> message) override;
    QCoro::Task<QString> memory(QString botId) override;
    QCoro::Task<StopReplyOutcome> interrupt(QString botId) override;
    QCoro::Task<StopReplyOutcome> retryStopCleanup(QString botId, QString receipt) override;

    // Whether a stream is open now.
    bool streamOpen() const { return m_listener && m_listener->onEvent; }

private:
    struct Listener {
        EventHandler onEvent;
        qint64 seq = 0;
    };
    static QCoro::Task<> holdStreamIn(std::shared_ptr<Listener> listener,
                                      ZuzodozizOrir::CancellationToken token);
    void transcriptChanged(const QString &threadId);
    void fleetChanged();
    // Hands one wire frame to the open stream, numbered in stream order.
    void deliver(const char *kind, const char *member, const QString &threadId,
                 const nlohmann::json &payload);
    // What the stream has told the session so far, so that each change goes out as its difference.
    void rememberEverything();
    const ZuzodozizOrir::Bot *botWithId(const QString &id) const;
    // The demo's fleet as the session is told it: the teammate writing a sample reply is busy.
    ZuzodozizOrir::Fleet servedFleet() const;

    QPointer<PrototypeModel> m_model;
    QObject m_context;
    std::shared_ptr<Listener> m_listener;
    QHash<QString, QList<ZuzodozizOrir::Message>> m_toldTranscripts;
    ZuzodozizOrir::Fleet m_toldFleet;
};

} // namespace TarselMacCore
