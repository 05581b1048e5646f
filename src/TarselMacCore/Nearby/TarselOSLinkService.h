#pragma once

#include "TarselMacCore/Nearby/TarselOSLinkProtocol.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace Platform {
class Keychain;
class Preferences;
} // namespace Platform

namespace TarselMacCore {

class TarselOSLinkService;

// A voice draft waiting for Ask Tarsel: from the paired phone, or made on this computer (the talk board).
struct TarselOSIncomingDraft {
    QString id;
    QString text;
    QString deviceName;

    bool operator==(const TarselOSIncomingDraft &) const = default;
};

// The nearby phone link: this computer's endpoint id, the pre-shared key and the paired phone's name, the
// pairing that the settings drive, the answer to each request of the phone, and the drafts that wait for
// Ask Tarsel with the replies that go back. One exists for the process, made by the application.
class TarselOSLinkService : public QObject {
    Q_OBJECT
public:
    // Makes the running listener for `key`; none (with a description in `error`) when it cannot listen. The
    // listener calls back into the service for each request it serves.
    using ListenerFactory = std::function<std::unique_ptr<QObject>(TarselOSLinkService &service,
                                                                   const QByteArray &key, QString *error)>;
    // Runs `action` after `delay` unless `context` is gone first.
    using Scheduler =
        std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> action)>;

    struct Dependencies {
        // Where the endpoint id and the paired phone's name persist (unused when fixture-only).
        std::shared_ptr<Platform::Preferences> preferences;
        // Holds the pairing key (unused when fixture-only).
        std::shared_ptr<Platform::Keychain> keychain;
        QString keychainService = QStringLiteral("com.tarsel.TarselMac.tarsel-os-link");
        // Touches no keychain, no preferences and no network (the launch self-check).
        bool fixtureOnly = false;
        std::function<QDateTime()> now;
        // `count` secure random bytes, none when the source fails.
        std::function<std::optional<QByteArray>(qsizetype count)> randomBytes;
        Scheduler after;
        ListenerFactory makeListener;
    };

    static constexpr int maximumDrafts = 8;
    static constexpr int maximumReplies = 8;
    static constexpr qsizetype maximumDraftBytes = 16384;
    static constexpr qsizetype maximumReplyBytes = 8192;
    static constexpr qsizetype maximumNameBytes = 128;
    static constexpr int shownNameLength = 64;
    static inline const QString keychainAccount = QStringLiteral("paired-iphone-psk");
    static inline const QString endpointIDKey = QStringLiteral("com.tarsel.TarselMac.tarselOS.endpointID");
    static inline const QString deviceNameKey = QStringLiteral("com.tarsel.TarselMac.tarselOS.deviceName");

    explicit TarselOSLinkService(Dependencies dependencies, QObject *parent = nullptr);
    ~TarselOSLinkService() override;

    // Whether the process arguments ask for the fixture-only service.
    static bool fixtureOnlyFor(const QStringList &arguments);
    // The system's random source, clock and timers, and the TLS listener, for what `dependencies` leaves out.
    static Dependencies withSystemDefaults(Dependencies dependencies);

    bool isFixtureOnly() const { return m_dependencies.fixtureOnly; }
    const QString &endpointID() const { return m_endpointID; }
    const QString &state() const { return m_state; }
    const std::optional<QString> &pairedDeviceName() const { return m_pairedDeviceName; }
    const std::optional<QString> &pendingPairingDeviceName() const { return m_pendingPairingDeviceName; }
    bool pairingHandshakePending() const { return m_pairingHandshakePending; }
    const std::optional<QUrl> &pairingInviteURL() const { return m_pairingInviteURL; }
    const QList<TarselOSIncomingDraft> &incomingDrafts() const { return m_incomingDrafts; }
    // The running listener, none while the link does not listen.
    QObject *listener() const { return m_listener.get(); }
    // Whether the stored key has been looked up (at once when fixture-only).
    bool isLoaded() const { return m_loaded; }

    void startPairing(std::optional<QDateTime> now = std::nullopt);
    void cancelPairing();
    void approvePairing();
    void rejectPairing();
    void revokePairing();

    // The answer to one decoded request of the phone. Only "pair-ack" waits (for the keychain).
    QCoro::Task<TarselOSLinkProtocol::Response> handle(TarselOSLinkProtocol::Request request);
    // A "paired" answer has left: from now on only the new key opens a connection.
    void finishPairingHandshake();
    // `listener` could not go on; dropped when it is still the running one.
    void listenerFailed(const QObject *listener, const QString &description);

    // Adds a draft made on this computer; `onReply` receives the reply. The new draft's id, or none when the
    // text is empty or too long or the inbox is full.
    std::optional<QString> enqueueLocalDraft(const QString &text, const QString &deviceName,
                                             std::function<void(const QString &)> onReply);
    // The assistant window took the draft into its composer.
    void markDraftUsed(const QString &id);
    // The reply to a draft (or the closing message when the window gave the draft up).
    void complete(const QString &id, const QString &reply);

Q_SIGNALS:
    void stateChanged();
    // The paired name, the waiting name, the handshake flag or the invitation changed.
    void pairingChanged();
    void incomingDraftsChanged();

private:
    TarselOSLinkProtocol::Response handleNow(const TarselOSLinkProtocol::Request &request);
    TarselOSLinkProtocol::Response pair(const TarselOSLinkProtocol::Request &request);
    TarselOSLinkProtocol::Response draft(const TarselOSLinkProtocol::Request &request);
    static QCoro::Task<TarselOSLinkProtocol::Response> ready(TarselOSLinkProtocol::Response response);
    static QCoro::Task<TarselOSLinkProtocol::Response>
    storePendingKeyIn(QPointer<TarselOSLinkService> self, std::shared_ptr<Platform::Keychain> keychain,
                      QString service, QByteArray key);
    static QCoro::Task<> loadKeyIn(QPointer<TarselOSLinkService> self,
                                   std::shared_ptr<Platform::Keychain> keychain, QString service);
    static QCoro::Task<> deleteKeyIn(std::shared_ptr<Platform::Keychain> keychain, QString service);

    void startListener(const QByteArray &key);
    void dropListener();
    void setState(const QString &state);
    QString shownName(const QString &fallback = QStringLiteral("iPhone")) const;
    void expireInvite(const QString &inviteID);
    void expireHandshake(const QByteArray &key);

    Dependencies m_dependencies;
    QString m_endpointID;
    QString m_state = QStringLiteral("Not paired");
    std::optional<QString> m_pairedDeviceName;
    std::optional<QString> m_pendingPairingDeviceName;
    bool m_pairingHandshakePending = false;
    std::optional<QUrl> m_pairingInviteURL;
    QList<TarselOSIncomingDraft> m_incomingDrafts;

    std::optional<QByteArray> m_pairedKey;
    std::optional<QByteArray> m_pendingPairingKey;
    std::optional<TarselOSLinkProtocol::Invite> m_invite;
    std::optional<QString> m_acceptedInviteID;
    std::unique_ptr<QObject> m_listener;
    // Replies kept for the phone's "result", oldest first.
    QList<std::pair<QString, QString>> m_completedResponses;
    QSet<QString> m_seenRequestIDs;
    std::map<QString, std::function<void(const QString &)>> m_localReplyHandlers;
    bool m_loaded = false;
};

} // namespace TarselMacCore
