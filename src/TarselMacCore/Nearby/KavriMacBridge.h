#pragma once

#include "TarselMacCore/Nearby/KavriAudioAssembler.h"
#include "TarselMacCore/Nearby/KavriCentral.h"

#include "ZuzodozizOrir/Kavri/KavriNearbyPolicy.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace Platform {
class Preferences;
}

namespace ZuzodozizOrir {
class SpeechRecognizer;
}

namespace TarselMacCore {

// A talk board seen by a scan.
struct KavriNearbyBoard {
    QUuid id;
    QString name;

    bool operator==(const KavriNearbyBoard &) const = default;
};

// Where the nearby card stands: offering, connecting, connected, or failed with a sentence.
struct KavriNearbyPhase {
    enum class Kind { offering, connecting, connected, failed };
    Kind kind = Kind::offering;
    QString failure;

    bool operator==(const KavriNearbyPhase &) const = default;
};

// The application's central for the talk board: finds boards (a manual scan of 12 seconds, and an automatic
// scan that offers a board in pairing mode on the nearby card), connects and pairs one, subscribes to its
// audio, writes packets one at a time, remembers paired boards and reports each step in one status line.
class TarselOSLinkService;

class KavriMacBridge : public QObject, private KavriCentralDelegate {
    Q_OBJECT
public:
    using Scheduler =
        std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> action)>;

    struct Dependencies {
        std::shared_ptr<Platform::Preferences> preferences;
        // Makes the central at first use; none: this computer has no Bluetooth LE.
        std::function<std::unique_ptr<KavriCentral>(KavriCentralDelegate &delegate)> makeCentral;
        std::function<QDateTime()> now;
        Scheduler after;
        // The name this computer shows on the board.
        std::function<std::optional<QString>()> hostName;
        // Told of each of the board's audio events after the bridge handled it.
        std::function<void(const KavriBoardEvent &)> onEvent;
        // An on-device recogniser for the current locale; none when there is none.
        std::function<std::unique_ptr<ZuzodozizOrir::SpeechRecognizer>()> makeRecognizer;
        // Where heard text goes as a voice draft of Ask Tarsel, and from where its reply comes back.
        QPointer<TarselOSLinkService> link;
    };

    static inline const QString enabledKey = QStringLiteral("com.tarsel.TarselMac.kavri.enabled");
    static inline const QString pairedKey = QStringLiteral("com.tarsel.TarselMac.kavri.paired");
    static constexpr std::chrono::seconds manualScanTime{12};

    explicit KavriMacBridge(QObject *parent = nullptr);
    explicit KavriMacBridge(Dependencies dependencies, QObject *parent = nullptr);
    ~KavriMacBridge() override;

    const QString &state() const { return m_state; }
    const QList<KavriNearbyBoard> &boards() const { return m_boards; }
    const std::optional<QString> &connectedName() const { return m_connectedName; }
    const std::optional<KavriNearbyBoard> &nearby() const { return m_nearby; }
    const KavriNearbyPhase &nearbyPhase() const { return m_nearbyPhase; }
    bool isScanning() const { return m_isScanning; }
    bool autoDetecting() const { return m_autoDetecting; }
    // The user has once chosen "Find nearby" on this computer.
    bool featureEnabled() const;
    KavriCentral *central() const { return m_central.get(); }
    const ZuzodozizOrir::KavriNearbyPolicy &policy() const { return m_policy; }
    // The board being connected or connected (a disconnection does not clear it).
    const std::optional<QUuid> &peripheral() const { return m_peripheral; }
    const QList<QByteArray> &pendingWrites() const { return m_writes; }
    const std::optional<QString> &lastHeard() const { return m_lastHeard; }

    // What a capture packet told: the status line, a follow-along status, or a clip to transcribe.
    void handle(const KavriBoardEvent &event);

    void findNearby();
    void connect(const QUuid &id);
    void disconnect();
    void connectNearby();
    void closeNearby();
    // Starts automatic detection when the board feature is enabled.
    void appBecameActive();
    // Ends automatic detection: the scan stops unless a board is connected or a manual scan runs.
    void appResignedActive();
    // Queues packets for the board's command characteristic and writes the next one.
    void enqueue(const QList<QByteArray> &packets);
    void writeNext();
    // Forgets every paired board and every dismissed offer.
    void forgetBoards();

    static QString pairingFailure(const std::optional<KavriLinkError> &error);
    static QString stateSentence(KavriCentralState state);

Q_SIGNALS:
    void changed();
    void nearbyChanged();

private:
    void centralStateChanged() override;
    void discovered(const QUuid &id, const std::optional<QString> &localName,
                    const std::optional<QByteArray> &manufacturerData, int rssi) override;
    void connected(const QUuid &id) override;
    void failedToConnect(const QUuid &id, const std::optional<KavriLinkError> &error) override;
    void disconnected(const QUuid &id, const std::optional<KavriLinkError> &error) override;
    void servicesDiscovered(const QUuid &id, bool hasBoardService) override;
    void characteristicsDiscovered(const QUuid &id, bool hasAudio, bool hasCommand) override;
    void notificationStateUpdated(const QUuid &id, const std::optional<KavriLinkError> &error) override;
    void valueUpdated(const QUuid &id, const QByteArray &value) override;
    void valueWritten(const QUuid &id, const std::optional<KavriLinkError> &error) override;

    bool ensureCentral();
    bool isCurrent(const QUuid &id) const { return m_peripheral && *m_peripheral == id; }
    void startAutoScan();
    void manualScanEnded(int generation);
    void setState(const QString &state);
    void setNearbyPhase(KavriNearbyPhase phase);
    void failNearbyIfConnecting(const QString &sentence);
    void transcribe(const QByteArray &clip);
    void transcribed(quint64 session, const std::optional<QString> &text);
    void deliver(const QString &heard);
    void stage(int stage, const QString &text);
    void fail(const QString &sentence, const QString &status);

    Dependencies m_dependencies;
    std::unique_ptr<KavriCentral> m_central;
    ZuzodozizOrir::KavriNearbyPolicy m_policy;
    QString m_state = QStringLiteral("Not connected");
    QList<KavriNearbyBoard> m_boards;
    QSet<QUuid> m_peripherals;
    std::optional<QString> m_connectedName;
    std::optional<KavriNearbyBoard> m_nearby;
    KavriNearbyPhase m_nearbyPhase;
    bool m_isScanning = false;
    bool m_autoDetecting = false;
    std::optional<QUuid> m_peripheral;
    bool m_hasCommand = false;
    KavriAudioAssembler m_assembler;
    QList<QByteArray> m_writes;
    bool m_writeInFlight = false;
    int m_scanGeneration = 0;
    std::optional<QString> m_lastHeard;
    std::optional<QString> m_misheard;
    std::unique_ptr<ZuzodozizOrir::SpeechRecognizer> m_recognizer;
    quint64 m_recognitionSession = 0;
};

} // namespace TarselMacCore
