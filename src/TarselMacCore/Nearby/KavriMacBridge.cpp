/*
 * Runs the talk board's link as a chain of requests and delegate reports: scan, connect, discover
 * services, discover characteristics, subscribe, and only a subscription without error counts as
 * connected. Reports about a board other than m_peripheral are dropped, which keeps an abandoned
 * connection from disturbing the current one. Audio packets pass through the assembler to become
 * events; a finished clip goes to the recogniser, its text becomes a draft through the link, and
 * the reply returns as packets. Everything sent to the board shares one queue, with one write
 * outstanding at a time.
 */
#include "TarselMacCore/Nearby/KavriMacBridge.h"
#include "Platform/PlatformWords.h"

#include "TarselMacCore/Nearby/KavriAudio.h"
#include "TarselMacCore/Nearby/KavriBoardPackets.h"
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include "Platform/Preferences.h"
#include "ZuzodozizOrir/Kavri/KavriAdvertisement.h"
#include "ZuzodozizOrir/Kavri/KavriFollowAlong.h"
#include "ZuzodozizOrir/Speech/SpeechRecognizer.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QTimer>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using ZuzodozizOrir::KavriNearbyPolicy;
using Kind = KavriNearbyPhase::Kind;

namespace {

const QString fallbackName = QStringLiteral("Tarsel Kavri");

// Reads back what notificationStateUpdated stores under "ids". A missing key, or a value that is
// no array, gives an empty set, because the holder then stays a JSON null or fails the array test.
QSet<QUuid> storedPairs(const Platform::Preferences &preferences, const QString &key)
{
    QSet<QUuid> paired;
    const nlohmann::json *list = nullptr;
    // The list is kept as a JSON array of UUID texts; entries that are no UUID are skipped.
    const std::optional<nlohmann::json> stored = preferences.dictionaryValue(key);
    nlohmann::json holder;
    if (stored && stored->contains("ids"))
        holder = stored->at("ids");
    list = &holder;
    if (!list->is_array())
        return paired;
    for (const nlohmann::json &entry : *list) {
        if (!entry.is_string())
            continue;
        const QUuid id = QUuid::fromString(QString::fromStdString(entry.get<std::string>()));
        if (!id.isNull())
            paired.insert(id);
    }
    return paired;
}

} // namespace

// Without a makeCentral function no central can be made, so findNearby on a bridge built this way
// reports that Bluetooth Low Energy isn't supported.
KavriMacBridge::KavriMacBridge(QObject *parent)
    : KavriMacBridge(Dependencies{}, parent)
{
}

KavriMacBridge::KavriMacBridge(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    // Preferences, clock and scheduler get defaults here, so the rest of the class uses them
    // without checking. The other dependencies may stay empty and are tested at each use.
    // Preferences must be filled before the stored pairs are read below.
    if (!m_dependencies.preferences)
        m_dependencies.preferences = std::make_shared<Platform::Preferences>();
    if (!m_dependencies.now)
        m_dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!m_dependencies.after) {
        m_dependencies.after = [](std::chrono::milliseconds delay, QObject *context,
                                  std::function<void()> action) {
            QTimer::singleShot(delay, context, std::move(action));
        };
    }
    m_policy = KavriNearbyPolicy(storedPairs(*m_dependencies.preferences, pairedKey));
}

// Defined here rather than in the header because destroying m_recognizer needs the complete
// SpeechRecognizer type, which the header only forward-declares.
KavriMacBridge::~KavriMacBridge() = default;

QString KavriMacBridge::stateSentence(KavriCentralState state)
{
    switch (state) {
    case KavriCentralState::unsupported:
        return QStringLiteral("This computer doesn't support Bluetooth Low Energy.");
    case KavriCentralState::unauthorized:
        return Platform::PlatformWords::local(
            QStringLiteral("Allow Bluetooth for Tarsel in System Settings → Privacy & Security."));
    case KavriCentralState::poweredOff:
        return QStringLiteral("Turn on Bluetooth to use Tarsel Kavri.");
    case KavriCentralState::poweredOn:
        return QStringLiteral("Bluetooth is on");
    case KavriCentralState::unknown:
    case KavriCentralState::resetting:
        break;
    }
    return QStringLiteral("Bluetooth is starting…");
}

// Codes have a meaning only within their domain: 15 from the bluetooth domain is a timeout, while
// 15 from the attribute domain means that pairing didn't finish. Codes without a sentence of their
// own fall through to the stack's description; no error at all gives the general advice.
QString KavriMacBridge::pairingFailure(const std::optional<KavriLinkError> &error)
{
    if (!error)
        return QStringLiteral("Couldn't connect. Bring the board closer and try again.");
    if (error->domain == KavriLinkError::Domain::bluetooth) {
        switch (error->code) {
        case 6:
        case 15:
            return QStringLiteral("Pairing timed out. Enter the code shown on the board, then try again.");
        case 11:
            return QStringLiteral(
                "The board is connected to another device. Disconnect it there, then try again.");
        case 14:
            return QStringLiteral(
                "The board and this computer have mismatched pairings. On the board, tap Device, "
                "then Forget. Then remove Tarsel Kavri in Settings → Bluetooth and try again.");
        default:
            break;
        }
    }
    if (error->domain == KavriLinkError::Domain::attribute && (error->code == 15 || error->code == 5))
        return QStringLiteral("Pairing didn't finish. Check the code on the board and try again.");
    return u"Couldn't connect: "_qs + error->description;
}

// Emits changed even when the text is the same. Listeners also read the boards, the scan flag and
// the connected name on this signal, so callers update those fields before calling it.
void KavriMacBridge::setState(const QString &state)
{
    m_state = state;
    Q_EMIT changed();
}

void KavriMacBridge::setNearbyPhase(KavriNearbyPhase phase)
{
    m_nearbyPhase = std::move(phase);
    Q_EMIT nearbyChanged();
}

// The card follows a failure only while it waits for a connection; an offer or an already
// connected card keeps its phase.
void KavriMacBridge::failNearbyIfConnecting(const QString &sentence)
{
    if (m_nearbyPhase.kind == Kind::connecting)
        setNearbyPhase({Kind::failed, sentence});
}

// The central is made once and then kept. It receives this object as its delegate, a conversion
// that works only inside the class because the base is private.
bool KavriMacBridge::ensureCentral()
{
    if (!m_central && m_dependencies.makeCentral)
        m_central = m_dependencies.makeCentral(*this);
    return m_central != nullptr;
}

void KavriMacBridge::findNearby()
{
    // Stored before the radio is checked, so automatic detection is enabled from now on even if
    // this search can't start.
    m_dependencies.preferences->setBool(enabledKey, true);
    if (!ensureCentral()) {
        setState(stateSentence(KavriCentralState::unsupported));
        return;
    }
    if (m_central->state() != KavriCentralState::poweredOn) {
        setState(stateSentence(m_central->state()));
        return;
    }
    // Clearing m_peripherals also means that connect refuses a board from an earlier scan until
    // this one has reported it again.
    m_boards.clear();
    m_peripherals.clear();
    m_isScanning = true;
    setState(QStringLiteral("Looking for nearby Tarsel Kavri…"));
    m_central->scan(false);
    // The number ties the timer to this scan. If a second search starts 5 seconds after the first,
    // the first timer fires at 12 seconds with an old number and does nothing, and the second ends
    // its scan at 17.
    const int generation = ++m_scanGeneration;
    m_dependencies.after(manualScanTime, this, [this, generation] { manualScanEnded(generation); });
}

void KavriMacBridge::manualScanEnded(int generation)
{
    // A later manual scan has its own wait.
    if (generation != m_scanGeneration || !m_isScanning || m_connectedName)
        return;
    m_central->stopScan();
    m_isScanning = false;
    if (m_boards.isEmpty())
        setState(QStringLiteral("No board found. Put it in pairing mode and bring it closer."));
    else
        Q_EMIT changed();
}

bool KavriMacBridge::featureEnabled() const
{
    return m_dependencies.preferences->boolValue(enabledKey) == true;
}

void KavriMacBridge::appBecameActive()
{
    if (!featureEnabled() || m_connectedName)
        return;
    // Set before the central is asked for and whatever its state: if the radio is still starting,
    // centralStateChanged finds the flag and starts the scan once it is on.
    m_autoDetecting = true;
    if (!ensureCentral())
        return;
    startAutoScan();
}

void KavriMacBridge::appResignedActive()
{
    if (!m_autoDetecting)
        return;
    m_autoDetecting = false;
    if (!m_connectedName && !m_isScanning && m_central)
        m_central->stopScan();
}

// Can be called at any time: it does nothing unless detection is on, the radio is on, the card
// holds no board and none is connected.
void KavriMacBridge::startAutoScan()
{
    if (!m_autoDetecting || !m_central || m_central->state() != KavriCentralState::poweredOn || m_nearby ||
        m_connectedName)
        return;
    // Duplicates are allowed so that a board already seen is reported again, and the policy can
    // judge its newer state and signal strength.
    m_central->scan(true);
}

void KavriMacBridge::centralStateChanged()
{
    setState(stateSentence(m_central->state()));
    if (m_central->state() == KavriCentralState::poweredOn)
        startAutoScan();
}

void KavriMacBridge::discovered(const QUuid &id, const std::optional<QString> &localName,
                                const std::optional<QByteArray> &manufacturerData, int rssi)
{
    // The advertised name wins, then the name the central knows, then the fallback.
    const QString name = localName.value_or(m_central->peripheralName(id).value_or(fallbackName));
    m_peripherals.insert(id);
    // Repeated reports of one board must not add it twice; the first entry, with its name, stays.
    const bool known = std::any_of(m_boards.cbegin(), m_boards.cend(),
                                   [&id](const KavriNearbyBoard &board) { return board.id == id; });
    if (!known)
        m_boards.append({id, name});
    const auto state = ZuzodozizOrir::KavriAdvertisement::state(manufacturerData);
    // One offer at a time: while m_nearby is set, further boards are listed but not offered. It is
    // set before the phase changes, so listeners of nearbyChanged already find the board.
    if (m_autoDetecting && !m_nearby && m_policy.shouldOffer(id, state, rssi, m_dependencies.now())) {
        m_nearby = KavriNearbyBoard{id, name};
        m_central->stopScan();
        setNearbyPhase({Kind::offering, {}});
    }
    Q_EMIT changed();
}

void KavriMacBridge::connectNearby()
{
    if (!m_nearby)
        return;
    setNearbyPhase({Kind::connecting, {}});
    connect(m_nearby->id);
}

void KavriMacBridge::closeNearby()
{
    // Closing a card that isn't connected counts as a dismissal, which the policy is told together
    // with the time. An attempt still under way is cancelled too, whereas a connected board keeps
    // its link.
    if (m_nearby && m_nearbyPhase.kind != Kind::connected) {
        m_policy.dismiss(m_nearby->id, m_dependencies.now());
        if (m_nearbyPhase.kind == Kind::connecting)
            disconnect();
    }
    // The board must be cleared before startAutoScan, which refuses to scan while the card holds
    // one.
    m_nearby.reset();
    setNearbyPhase({Kind::offering, {}});
    startAutoScan();
}

void KavriMacBridge::connect(const QUuid &id)
{
    // Only a board reported since the last manual search began can be connected; other identifiers
    // are ignored.
    if (!m_central || !m_peripherals.contains(id))
        return;
    m_central->stopScan();
    m_isScanning = false;
    // A board still connecting is let go first: its late reports must not touch the new board's link.
    if (m_peripheral && *m_peripheral != id) {
        m_central->cancelConnection(*m_peripheral);
        m_connectedName.reset();
        m_hasCommand = false;
        m_writeInFlight = false;
        m_assembler.reset();
    }
    setState(QStringLiteral("Connecting… enter the code shown on the board when this computer asks."));
    // Set before the central is called, because connected and failedToConnect are ignored for a
    // board that isn't the current one.
    m_peripheral = id;
    m_central->connect(id);
}

// m_peripheral stays set, so the central's later disconnected report still passes isCurrent; that
// report is what empties the write queue and clears the in-flight flag.
void KavriMacBridge::disconnect()
{
    if (m_central) {
        if (m_peripheral)
            m_central->cancelConnection(*m_peripheral);
        m_central->stopScan();
    }
    m_isScanning = false;
    m_assembler.reset();
    m_connectedName.reset();
    m_hasCommand = false;
    setState(QStringLiteral("Disconnected"));
}

void KavriMacBridge::connected(const QUuid &id)
{
    if (!isCurrent(id))
        return;
    setState(QStringLiteral("Pairing… enter the code shown on the board."));
    m_central->discoverServices(id);
}

void KavriMacBridge::servicesDiscovered(const QUuid &id, bool hasBoardService)
{
    if (!isCurrent(id))
        return;
    if (!hasBoardService) {
        setState(QStringLiteral("This board doesn't offer the Tarsel Kavri service."));
        return;
    }
    m_central->discoverCharacteristics(id);
}

void KavriMacBridge::characteristicsDiscovered(const QUuid &id, bool hasAudio, bool hasCommand)
{
    if (!isCurrent(id))
        return;
    // Kept before subscribing, since the host name queued once the subscription succeeds can't be
    // written without it.
    m_hasCommand = hasCommand;
    if (hasAudio)
        m_central->subscribeToAudio(id);
}

// The point where a link becomes usable: the board gets its name, is remembered as paired, and is
// sent this computer's name.
void KavriMacBridge::notificationStateUpdated(const QUuid &id, const std::optional<KavriLinkError> &error)
{
    if (!isCurrent(id))
        return;
    if (error) {
        const QString sentence = pairingFailure(error);
        setState(sentence);
        failNearbyIfConnecting(sentence);
        return;
    }
    QString name = m_central->peripheralName(id).value_or(fallbackName);
    // The name shown in the scan list takes precedence over the central's, so the user sees the
    // same one after connecting.
    for (const KavriNearbyBoard &board : std::as_const(m_boards))
        if (board.id == id)
            name = board.name;
    m_connectedName = name;
    m_policy.markPaired(id);
    // The whole paired set is written each time, in the form storedPairs reads: an array of UUID
    // texts under "ids".
    nlohmann::json ids = nlohmann::json::array();
    for (const QUuid &paired : m_policy.paired())
        ids.push_back(paired.toString(QUuid::WithoutBraces).toUpper().toStdString());
    m_dependencies.preferences->setDictionary(pairedKey, nlohmann::json{{"ids", ids}});
    if (m_nearbyPhase.kind == Kind::connecting)
        setNearbyPhase({Kind::connected, {}});
    setState(QStringLiteral("Connected · hold the board's button to speak"));
    const std::optional<QString> host = m_dependencies.hostName ? m_dependencies.hostName() : std::nullopt;
    if (const std::optional<QByteArray> packet = KavriBoardPackets::hostName(host.value_or(u"Computer"_qs)))
        m_writes.append(*packet);
    writeNext();
}

void KavriMacBridge::valueUpdated(const QUuid &id, const QByteArray &value)
{
    if (!isCurrent(id) || value.isEmpty())
        return;
    if (const std::optional<KavriBoardEvent> event = m_assembler.receive(value)) {
        // The bridge acts first, so an observer called by onEvent sees the updated status line.
        handle(*event);
        if (m_dependencies.onEvent)
            m_dependencies.onEvent(*event);
    }
}

void KavriMacBridge::handle(const KavriBoardEvent &event)
{
    using namespace KavriBoardEventCase;
    using ZuzodozizOrir::KavriFollowAlong::Stage;
    if (const auto *problem = std::get_if<Problem>(&event)) {
        setState(problem->sentence);
    } else if (std::holds_alternative<Listening>(event)) {
        setState(QStringLiteral("Listening on the board…"));
    } else if (std::holds_alternative<Correction>(event)) {
        // The rejected text waits here for the next clip. With "buy silk" heard and a tap,
        // m_misheard becomes "buy silk" and m_lastHeard is emptied; a second tap then changes
        // nothing, so the text isn't lost.
        if (m_lastHeard)
            m_misheard = m_lastHeard;
        m_lastHeard.reset();
        setState(QStringLiteral("Go ahead · hold the board's button to speak"));
        stage(int(Stage::goAhead), {});
    } else if (const auto *clip = std::get_if<Clip>(&event)) {
        setState(QStringLiteral("Turning speech into text on this computer…"));
        transcribe(clip->pcm);
    }
}

void KavriMacBridge::fail(const QString &sentence, const QString &status)
{
    setState(sentence);
    stage(int(ZuzodozizOrir::KavriFollowAlong::Stage::failed), status);
}

void KavriMacBridge::transcribe(const QByteArray &clip)
{
    // A clip whose peak doesn't exceed the silence level is turned away before a recogniser is
    // made.
    if (KavriAudio::floatSamples(clip).peak <= KavriAudio::silencePeak) {
        fail(QStringLiteral("The board's microphone sent silence. Check it and try again."),
             QStringLiteral("Didn't hear anything"));
        return;
    }
    // Replaces any recogniser still at work on an earlier clip. Its late results carry an older
    // session number and are dropped.
    m_recognizer = m_dependencies.makeRecognizer ? m_dependencies.makeRecognizer() : nullptr;
    if (!m_recognizer || !m_recognizer->isAvailable() || !m_recognizer->supportsOnDevice()) {
        m_recognizer.reset();
        fail(QStringLiteral("On-device speech recognition isn't available for this language."),
             QStringLiteral("Speech not available"));
        return;
    }
    // Recognition on this computer needs no permission: authorisation is always granted here.
    const quint64 session = ++m_recognitionSession;
    QPointer<KavriMacBridge> self(this);
    m_recognizer->begin(session, [self, session](const ZuzodozizOrir::SpeechRecognitionResult &result) {
        if (!self || result.session != session)
            return;
        // The first final result or the first error concludes; a partial result is passed over.
        if (result.error)
            self->transcribed(session, std::nullopt);
        else if (result.isFinal)
            self->transcribed(session, result.text);
    });
    // The callback may conclude inside begin or append, and transcribed then moves m_recognizer
    // away. Both checks keep the clip and the end of audio from going to a recogniser that is
    // gone.
    if (m_recognizer && session == m_recognitionSession) {
        m_recognizer->append(clip);
        if (m_recognizer)
            m_recognizer->endAudio();
    }
}

void KavriMacBridge::transcribed(quint64 session, const std::optional<QString> &text)
{
    // The first conclusion empties m_recognizer, so a second report for the same session stops
    // here.
    if (session != m_recognitionSession || !m_recognizer)
        return;
    // Later reports of this utterance are ignored. The recogniser may be the caller: it goes on the next
    // turn.
    std::shared_ptr<ZuzodozizOrir::SpeechRecognizer> finished(std::move(m_recognizer));
    finished->cancel();
    // The empty action exists only to hold the last reference until the event loop runs again;
    // destroying the recogniser now could free it in the middle of its own callback.
    QTimer::singleShot(0, this, [finished] {});
    // An error arrives as no text and ends in the same failure as a blank transcript.
    const QString heard = text ? ZuzodozizOrir::UnicodeText::trimmed(*text) : QString();
    if (heard.isEmpty()) {
        fail(QStringLiteral("Didn't catch that. Hold the board's button and try again."),
             QStringLiteral("Didn't catch that"));
        return;
    }
    deliver(heard);
}

void KavriMacBridge::deliver(const QString &heard)
{
    using ZuzodozizOrir::KavriFollowAlong::Stage;
    m_lastHeard = heard;
    // After a correction the prompt is built from both the new text and the misheard one, which is
    // then cleared so that it affects one draft only.
    const QString prompt = ZuzodozizOrir::KavriFollowAlong::correctedPrompt(heard, m_misheard);
    m_misheard.reset();
    const QString device = m_connectedName.value_or(fallbackName);
    QPointer<KavriMacBridge> self(this);
    std::optional<QString> id;
    if (m_dependencies.link) {
        // The reply may come much later, so the callback checks that the bridge still exists and
        // sizes the packets for the board that is current at that moment.
        id = m_dependencies.link->enqueueLocalDraft(prompt, device, [self](const QString &reply) {
            if (!self || !self->m_peripheral || !self->m_central)
                return;
            self->enqueue(
                KavriBoardPackets::reply(reply, self->m_central->maximumWrite(*self->m_peripheral)));
        });
    }
    if (id) {
        setState(u"Heard: “"_qs + heard + u"”. Review it in Ask Tarsel, then press Send."_qs);
        stage(int(Stage::heard), heard);
    } else {
        fail(QStringLiteral("Ask Tarsel has too many voice drafts waiting. Use or clear one first."),
             QStringLiteral("Too many drafts waiting"));
    }
}

void KavriMacBridge::stage(int stage, const QString &text)
{
    if (!m_peripheral || !m_central)
        return;
    const qsizetype write = m_central->maximumWrite(*m_peripheral);
    // Text gets two bytes less than one write, never below zero and never above the follow-along
    // limit: a write of 20 allows at most 18, a write of 1 allows none.
    const qsizetype budget = std::min<qsizetype>(std::max<qsizetype>(write - 2, 0),
                                                 ZuzodozizOrir::KavriFollowAlong::maximumTextBytes);
    enqueue({ZuzodozizOrir::KavriFollowAlong::message(ZuzodozizOrir::KavriFollowAlong::Stage(stage), text,
                                                      budget)});
}

void KavriMacBridge::enqueue(const QList<QByteArray> &packets)
{
    m_writes.append(packets);
    writeNext();
}

void KavriMacBridge::writeNext()
{
    // Packets that can't go yet stay queued; a later enqueue, a finished write or a completed
    // subscription tries again.
    if (m_writeInFlight || m_writes.isEmpty() || !m_peripheral || !m_hasCommand || !m_central ||
        !m_central->isConnected(*m_peripheral))
        return;
    // Set before the write so that a report arriving during the call clears it afterwards, not
    // before. The packet leaves the queue now, which is why a failed one isn't sent again.
    m_writeInFlight = true;
    m_central->writeCommand(*m_peripheral, m_writes.takeFirst());
}

void KavriMacBridge::valueWritten(const QUuid &id, const std::optional<KavriLinkError> &)
{
    if (!isCurrent(id))
        return;
    // A failed packet is not retried: the next one follows.
    m_writeInFlight = false;
    writeNext();
}

void KavriMacBridge::failedToConnect(const QUuid &id, const std::optional<KavriLinkError> &error)
{
    if (!isCurrent(id))
        return;
    const QString sentence = pairingFailure(error);
    setState(sentence);
    failNearbyIfConnecting(sentence);
}

void KavriMacBridge::disconnected(const QUuid &id, const std::optional<KavriLinkError> &error)
{
    if (!isCurrent(id))
        return;
    m_connectedName.reset();
    m_hasCommand = false;
    // Packets meant for the lost link are discarded, and a write that will get no answer must not
    // block the queue of the next connection.
    m_writes.clear();
    m_writeInFlight = false;
    m_assembler.reset();
    setState(error ? QStringLiteral("The board disconnected.") : QStringLiteral("Disconnected"));
    // A link lost before the subscription succeeded counts as a failed attempt on the card; a card
    // already connected is left alone.
    failNearbyIfConnecting(pairingFailure(error));
}

// Clears the policy in memory and the stored list together, since either one left behind would
// bring the pairs back. A current connection isn't ended.
void KavriMacBridge::forgetBoards()
{
    m_policy = KavriNearbyPolicy(QSet<QUuid>{});
    m_dependencies.preferences->remove(pairedKey);
    Q_EMIT changed();
}

} // namespace TarselMacCore

#include "moc_KavriMacBridge.cpp"
