/*
 * Pairs this computer with an iPhone and exchanges voice drafts and replies with it over a
 * listener opened with a shared key. Pairing uses two keys in turn: startPairing listens with an
 * invitation key, approvePairing creates a second one, pair hands it over, finishPairingHandshake
 * restarts the listener with it, and "pair-ack" moves it into the keychain. Drafts from the phone
 * and from this computer share one inbox; complete either calls a local handler or keeps the reply
 * until the phone asks. Keychain coroutines can outlive the service, so they never rely on a bare
 * this.
 */
#include "TarselMacCore/Nearby/TarselOSLinkService.h"

#include "TarselMacCore/Nearby/TarselOSLinkListener.h"

#include "Platform/Keychain.h"
#include "Platform/Preferences.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QTimer>
#include <QUuid>

#include <openssl/rand.h>

namespace TarselMacCore {

using namespace std::chrono_literals;
using TarselOSLinkProtocol::Request;
using TarselOSLinkProtocol::Response;
namespace ErrorText = TarselOSLinkProtocol::ErrorText;
namespace UnicodeText = ZuzodozizOrir::UnicodeText;

namespace {

// Size in bytes of both the invitation key and the pairing key, and the only size accepted back
// from the keychain.
constexpr qsizetype keyLength = 32;
// One second longer than the invitation itself, so that a phone that scanned at the last moment still
// finds the link listening when its request arrives.
constexpr auto inviteTimeout = 181s;
// Counted from the moment the listener switches to the new key, not from the approval.
constexpr auto handshakeTimeout = 180s;
constexpr auto unpairDelay = 1s;

// A UUID of 36 lower-case characters. Ids are compared as plain strings, so the case has to be
// uniform; a stored endpoint id is lowered for the same reason.
QString freshId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

} // namespace

// Fills only what the caller left empty, so a test can replace one dependency and keep the rest.
// The keychain gets no default: without one the service counts as loaded at once and a "pair-ack"
// cannot store a key.
TarselOSLinkService::Dependencies TarselOSLinkService::withSystemDefaults(Dependencies dependencies)
{
    if (!dependencies.now)
        dependencies.now = [] { return QDateTime::currentDateTimeUtc(); };
    if (!dependencies.randomBytes) {
        dependencies.randomBytes = [](qsizetype count) -> std::optional<QByteArray> {
            QByteArray bytes(count, Qt::Uninitialized);
            // The buffer starts uninitialised, so its bytes mean something only when RAND_bytes
            // returns 1; on any other result the buffer is dropped.
            if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
                return std::nullopt;
            return bytes;
        };
    }
    if (!dependencies.after) {
        dependencies.after = [](std::chrono::milliseconds delay, QObject *context,
                                std::function<void()> action) {
            // The context object ties the timer to its receiver: Qt does not run the action once
            // that object is destroyed, which is what lets the callers capture this.
            QTimer::singleShot(delay, context, std::move(action));
        };
    }
    if (!dependencies.makeListener)
        dependencies.makeListener = &TarselOSLinkListener::make;
    if (!dependencies.preferences)
        dependencies.preferences = std::make_shared<Platform::Preferences>();
    return dependencies;
}

TarselOSLinkService::TarselOSLinkService(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(withSystemDefaults(std::move(dependencies)))
{
    // The fixture gets a new endpoint id each time and returns before the first preference is
    // read, so nothing from it persists.
    if (m_dependencies.fixtureOnly) {
        m_endpointID = freshId();
        m_loaded = true;
        return;
    }
    Platform::Preferences &preferences = *m_dependencies.preferences;
    const std::optional<QString> stored = preferences.stringValue(endpointIDKey);
    // A missing or malformed id is replaced by a new one. The write that follows stores the result
    // in either case, so the next launch finds the same lower-case id.
    m_endpointID = stored && TarselOSLinkProtocol::readsAsUuid(*stored) ? stored->toLower() : freshId();
    preferences.setString(endpointIDKey, m_endpointID);
    m_pairedDeviceName = preferences.stringValue(deviceNameKey);
    if (!m_dependencies.keychain) {
        m_loaded = true;
        return;
    }
    // Dropping the task does not cancel the coroutine; it runs on and finishes by itself.
    auto task = loadKeyIn(this, m_dependencies.keychain, m_dependencies.keychainService);
    Q_UNUSED(task);
}

TarselOSLinkService::~TarselOSLinkService() = default;

// The whole argument has to match, so the same flag with a value attached does not count.
bool TarselOSLinkService::fixtureOnlyFor(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("--tarsel-launch-check"), Qt::CaseSensitive);
}

// Static, with its own copies of everything it needs, because the service may be destroyed while
// the keychain answers. The pointer is then null, and it has to be checked before any member is
// touched after the co_await.
QCoro::Task<> TarselOSLinkService::loadKeyIn(QPointer<TarselOSLinkService> self,
                                             std::shared_ptr<Platform::Keychain> keychain, QString service)
{
    auto read = keychain->read({service, keychainAccount});
    const Platform::KeychainReadResult result = co_await std::move(read);
    if (!self)
        co_return;
    // Set whatever the keychain answered: loaded means that the lookup is over, not that a key was
    // found. The signal at the end is likewise sent in both cases.
    self->m_loaded = true;
    // A key of any other length is no key; a pairing begun while the keychain answered goes on as it is.
    const bool usable =
        result.status == Platform::KeychainStatus::success && result.data && result.data->size() == keyLength;
    if (usable && !self->m_pairedKey && !self->m_pendingPairingKey && !self->m_invite) {
        self->m_pairedKey = *result.data;
        // The state is set before the listener starts, so that a start failure replaces this text
        // instead of being hidden by it. startPairing and finishPairingHandshake keep the same
        // order.
        self->setState(u"Ready for "_qs + self->shownName(u"paired iPhone"_qs));
        self->startListener(*self->m_pairedKey);
    }
    Q_EMIT self->pairingChanged();
}

// Needs no service pointer: the shared pointer and the name held by the coroutine are enough to
// finish the removal after the service is gone.
QCoro::Task<> TarselOSLinkService::deleteKeyIn(std::shared_ptr<Platform::Keychain> keychain, QString service)
{
    // The result is not used: the key in memory is gone either way, and one left behind is loaded again at
    // the next launch.
    auto remove = keychain->remove({service, keychainAccount});
    co_await std::move(remove);
}

void TarselOSLinkService::setState(const QString &state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

QString TarselOSLinkService::shownName(const QString &fallback) const
{
    return m_pairedDeviceName.value_or(fallback);
}

// Replaces the running listener. The old one is destroyed before the new one is made, so two never
// run side by side, and after a failure none is left and the state carries the reason.
void TarselOSLinkService::startListener(const QByteArray &key)
{
    dropListener();
    QString error;
    std::unique_ptr<QObject> listener = m_dependencies.makeListener(*this, key, &error);
    if (!listener) {
        setState(u"Could not start the nearby link: "_qs + error);
        return;
    }
    m_listener = std::move(listener);
}

void TarselOSLinkService::dropListener()
{
    m_listener.reset();
}

// The pointer comparison ignores a late report from a listener that has already been replaced.
// Releasing ownership makes listener() return null at once, although the object itself lives until
// the event loop deletes it. Keys and names stay as they are.
void TarselOSLinkService::listenerFailed(const QObject *listener, const QString &description)
{
    if (!listener || m_listener.get() != listener)
        return;
    setState(u"Nearby link failed: "_qs + description);
    // The listener is inside its own signal: it goes on the next turn.
    m_listener.release()->deleteLater();
}

// Opens an invitation, unless a key is already paired or pending. Calling it again while an
// invitation is open replaces that invitation and its listener.
void TarselOSLinkService::startPairing(std::optional<QDateTime> now)
{
    if (m_dependencies.fixtureOnly || m_pairedKey || m_pendingPairingKey)
        return;
    const std::optional<QByteArray> key = m_dependencies.randomBytes(keyLength);
    if (!key || key->size() != keyLength) {
        setState(u"Could not prepare a secure pairing link"_qs);
        return;
    }
    // A given time only moves the expiry written into the invitation; the timer below still runs
    // from the actual call.
    const QDateTime start = now.value_or(m_dependencies.now());
    TarselOSLinkProtocol::Invite invite{m_endpointID, freshId(), *key,
                                        start.addSecs(TarselOSLinkProtocol::inviteLifetimeSeconds)};
    // Built before any member changes, so a failure here leaves an earlier invitation and its
    // listener untouched.
    const std::optional<QUrl> url = invite.url();
    if (!url) {
        setState(u"Could not prepare a secure pairing link"_qs);
        return;
    }
    // Copied before the move below empties the invitation; the timer needs it too.
    const QString inviteID = invite.inviteID;
    m_invite = std::move(invite);
    m_pairingInviteURL = url;
    m_pendingPairingDeviceName.reset();
    m_acceptedInviteID.reset();
    setState(u"Waiting for your iPhone to scan this QR"_qs);
    startListener(*key);
    Q_EMIT pairingChanged();
    // The id tells the timer which invitation it belongs to. If A is replaced by B after 60
    // seconds, A's timer fires while B is open, finds a different id and does nothing.
    m_dependencies.after(inviteTimeout, this, [this, inviteID] { expireInvite(inviteID); });
}

// Ends the invitation only if it is still the open one and has not been approved. After the
// approval the pending key rules the pairing, and the handshake has a timeout of its own.
void TarselOSLinkService::expireInvite(const QString &inviteID)
{
    if (!m_invite || m_invite->inviteID != inviteID || m_pairedKey || m_pendingPairingKey)
        return;
    dropListener();
    m_invite.reset();
    m_pairingInviteURL.reset();
    m_pendingPairingDeviceName.reset();
    setState(u"Pairing link expired"_qs);
    Q_EMIT pairingChanged();
}

// Works only up to the approval. The invitation's timer keeps running, but finds no invitation and
// returns.
void TarselOSLinkService::cancelPairing()
{
    if (m_pairedKey || m_pendingPairingKey)
        return;
    m_invite.reset();
    m_pairingInviteURL.reset();
    m_pendingPairingDeviceName.reset();
    dropListener();
    setState(u"Not paired"_qs);
    Q_EMIT pairingChanged();
}

// Accepts the waiting phone by creating the key that will replace the invitation key. The listener
// keeps the invitation key for now, because the phone still has to fetch the new one through it
// with another "pair".
void TarselOSLinkService::approvePairing()
{
    std::optional<QByteArray> key;
    if (!m_dependencies.fixtureOnly && m_invite && m_pendingPairingDeviceName)
        key = m_dependencies.randomBytes(keyLength);
    // Also reached when there is no invitation or no waiting name, since no key is drawn then.
    // Nothing has changed yet, so the approval can be repeated.
    if (!key || key->size() != keyLength) {
        setState(u"Could not save this pairing. Try again."_qs);
        return;
    }
    m_pendingPairingKey = *key;
    // Held in memory only; it goes to the preferences once the keychain has stored the key.
    m_pairedDeviceName = UnicodeText::graphemePrefix(*m_pendingPairingDeviceName, shownNameLength);
    m_acceptedInviteID = m_invite->inviteID;
    m_pairingHandshakePending = true;
    setState(u"Approved "_qs + shownName() + u". Finishing secure pairing…"_qs);
    Q_EMIT pairingChanged();
}

// Turns away the waiting phone but keeps an open invitation and its listener, so the same QR can
// be scanned again until it expires.
void TarselOSLinkService::rejectPairing()
{
    m_pendingPairingDeviceName.reset();
    m_acceptedInviteID.reset();
    setState(m_invite ? u"Waiting for your iPhone to scan this QR"_qs : u"Not paired"_qs);
    Q_EMIT pairingChanged();
}

// Forgets the key, the phone's name and the exchanged drafts and replies. The endpoint id stays,
// so a later pairing addresses this computer by the same id.
void TarselOSLinkService::revokePairing()
{
    if (m_dependencies.fixtureOnly)
        return;
    dropListener();
    if (m_dependencies.keychain) {
        auto task = deleteKeyIn(m_dependencies.keychain, m_dependencies.keychainService);
        Q_UNUSED(task);
    }
    m_pairedKey.reset();
    m_pendingPairingKey.reset();
    m_pairedDeviceName.reset();
    m_dependencies.preferences->remove(deviceNameKey);
    // Noted before the list is cleared, so that the drafts signal is sent only if there was
    // something to remove, and after the rest has been reset.
    const bool hadDrafts = !m_incomingDrafts.isEmpty();
    m_incomingDrafts.clear();
    m_completedResponses.clear();
    m_seenRequestIDs.clear();
    m_acceptedInviteID.reset();
    m_pairingHandshakePending = false;
    setState(u"Not paired"_qs);
    Q_EMIT pairingChanged();
    if (hadDrafts)
        Q_EMIT incomingDraftsChanged();
}

// Closes the invitation and moves the listener to the pending key. The key stays pending until
// "pair-ack" shows that the phone can connect with it.
void TarselOSLinkService::finishPairingHandshake()
{
    if (!m_pendingPairingKey)
        return;
    m_invite.reset();
    m_acceptedInviteID.reset();
    m_pairingInviteURL.reset();
    m_pendingPairingDeviceName.reset();
    setState(u"Finishing secure pairing with "_qs + shownName() + u"…"_qs);
    const QByteArray key = *m_pendingPairingKey;
    startListener(key);
    Q_EMIT pairingChanged();
    // The timer carries its own copy of the key, which identifies this handshake in the same way
    // as the id identifies an invitation.
    m_dependencies.after(handshakeTimeout, this, [this, key] { expireHandshake(key); });
}

void TarselOSLinkService::expireHandshake(const QByteArray &key)
{
    // An empty optional is unequal to any key, so this also returns when the handshake was
    // completed or revoked in the meantime.
    if (m_pendingPairingKey != key || m_pairedKey)
        return;
    dropListener();
    m_pendingPairingKey.reset();
    m_pairedDeviceName.reset();
    m_pairingHandshakePending = false;
    setState(u"Pairing was not completed. Start a new pairing link."_qs);
    Q_EMIT pairingChanged();
}

// Wraps an answer that is already known in a task, so that handle has one return type for
// immediate and waiting answers.
QCoro::Task<Response> TarselOSLinkService::ready(Response response)
{
    co_return response;
}

// Checks the protocol version and the endpoint id before looking at the kind, so a request meant
// for another computer changes nothing here.
QCoro::Task<Response> TarselOSLinkService::handle(Request request)
{
    if (request.version != TarselOSLinkProtocol::version || request.endpointID != m_endpointID)
        return ready(Response::failure(ErrorText::differentMac));
    // The pending key is passed as a copy, because the member may change before the keychain
    // answers.
    if (request.kind == u"pair-ack" && m_pendingPairingKey && m_dependencies.keychain)
        return storePendingKeyIn(this, m_dependencies.keychain, m_dependencies.keychainService,
                                 *m_pendingPairingKey);
    return ready(handleNow(request));
}

// Writes the key first and makes it the paired key only after the write succeeded, so that memory
// never claims a pairing the keychain refused.
QCoro::Task<Response> TarselOSLinkService::storePendingKeyIn(QPointer<TarselOSLinkService> self,
                                                             std::shared_ptr<Platform::Keychain> keychain,
                                                             QString service, QByteArray key)
{
    auto store = Platform::updateOrAdd(keychain, {service, keychainAccount}, key);
    const int status = co_await std::move(store);
    if (!self)
        co_return Response::failure(ErrorText::keyNotSaved);
    // Two quick "pair-ack" requests show the first case below: the first makes the key the paired
    // one and clears the pending one, and the second then finds its own key paired and gets the
    // same answer without deleting it.
    if (self->m_pendingPairingKey != key) {
        // The handshake ended (timed out, revoked) or another "pair-ack" finished it while the keychain
        // answered: a key that is not the pending one must not stay behind to be loaded at the next launch.
        if (self->m_pairedKey == key)
            co_return Response::plain(u"paired-ack"_qs);
        if (status == Platform::KeychainStatus::success) {
            auto remove = deleteKeyIn(keychain, service);
            Q_UNUSED(remove);
        }
        co_return Response::failure(ErrorText::notReady);
    }
    // The key stays pending, so the phone can send "pair-ack" again until the handshake times out.
    if (status != Platform::KeychainStatus::success)
        co_return Response::failure(ErrorText::keyNotSaved);
    // The listener needs no restart, since it has used this key since finishPairingHandshake.
    self->m_pairedKey = key;
    self->m_pendingPairingKey.reset();
    self->m_pairingHandshakePending = false;
    if (self->m_pairedDeviceName)
        self->m_dependencies.preferences->setString(deviceNameKey, *self->m_pairedDeviceName);
    else
        self->m_dependencies.preferences->remove(deviceNameKey);
    self->setState(u"Paired with "_qs + self->shownName());
    Q_EMIT self->pairingChanged();
    co_return Response::plain(u"paired-ack"_qs);
}

Response TarselOSLinkService::handleNow(const Request &request)
{
    const QString &kind = request.kind;
    if (kind == u"pair")
        return pair(request);
    if (kind == u"draft")
        return draft(request);
    if (kind == u"pair-ack") {
        // With a pending key the keychain is asked first (handle); without one, only a stored key answers.
        return m_pairedKey ? Response::plain(u"paired-ack"_qs) : Response::failure(ErrorText::notReady);
    }
    if (kind == u"result") {
        if (!m_pairedKey || !request.requestID || !TarselOSLinkProtocol::readsAsUuid(*request.requestID))
            return Response::failure(ErrorText::invalidResultRequest);
        for (const auto &[id, reply] : std::as_const(m_completedResponses)) {
            if (id == *request.requestID) {
                Response response = Response::withRequestID(u"complete"_qs, id);
                response.text = reply;
                return response;
            }
        }
        // Also the answer for an id that was never sent as a draft; the two cases are not told
        // apart.
        return Response::withRequestID(u"pending"_qs, *request.requestID);
    }
    // Can be repeated: an id with nothing stored is acknowledged too. Forgetting the seen id means
    // that a later draft with that id counts as new.
    if (kind == u"result-ack") {
        if (!request.requestID)
            return Response::failure(ErrorText::invalidResultRequest);
        const QString &id = *request.requestID;
        m_completedResponses.removeIf([&id](const auto &entry) { return entry.first == id; });
        m_seenRequestIDs.remove(id);
        return Response::withRequestID(u"acknowledged"_qs, id);
    }
    if (kind == u"unpair") {
        // The answer leaves before the listener stops: the pairing is forgotten a second later.
        if (m_pairedKey)
            m_dependencies.after(unpairDelay, this, [this] { revokePairing(); });
        return Response::plain(u"unpaired"_qs);
    }
    return Response::failure(ErrorText::unsupported);
}

// Answers "waiting" until the user approves; the phone has to ask again to receive "paired" with
// the new key.
Response TarselOSLinkService::pair(const Request &request)
{
    if (request.inviteID == m_acceptedInviteID && m_pendingPairingKey) {
        Response response = Response::plain(u"paired"_qs);
        response.text = TarselOSLinkProtocol::base64Url(*m_pendingPairingKey);
        return response;
    }
    if (!m_invite)
        return Response::failure(ErrorText::linkExpired);
    if (m_invite->expiresAt > m_dependencies.now() && request.inviteID == m_invite->inviteID) {
        const std::optional<QString> name =
            request.deviceName ? std::optional(UnicodeText::trimmed(*request.deviceName)) : std::nullopt;
        // The limit counts the UTF-8 bytes of the whole trimmed name, while the cut below counts
        // visible characters: 100 ASCII letters pass and are shown as 64, 129 are refused.
        if (!name || name->isEmpty() || UnicodeText::utf8Length(*name) > maximumNameBytes)
            return Response::failure(ErrorText::invalidName);
        m_pendingPairingDeviceName = UnicodeText::graphemePrefix(*name, shownNameLength);
        setState(u"Approve the iPhone pairing in Tarsel Settings"_qs);
        Q_EMIT pairingChanged();
        return Response::plain(u"waiting"_qs);
    }
    return Response::failure(ErrorText::linkExpired);
}

Response TarselOSLinkService::draft(const Request &request)
{
    // Stays empty when any condition fails, so the single check below covers a missing pairing, a
    // bad id and unusable text alike.
    std::optional<QString> text;
    if (m_pairedKey && request.requestID && TarselOSLinkProtocol::readsAsUuid(*request.requestID) &&
        request.text)
        text = UnicodeText::trimmed(*request.text);
    if (!text || text->isEmpty() || UnicodeText::utf8Length(*text) > maximumDraftBytes)
        return Response::failure(ErrorText::invalidDraft);
    const QString &id = *request.requestID;
    // A phone that repeats a request because the answer was lost gets "accepted" without a second
    // draft. This comes before the capacity check, so the repeat also succeeds when the inbox is
    // full.
    if (m_seenRequestIDs.contains(id))
        return Response::withRequestID(u"accepted"_qs, id);
    if (m_incomingDrafts.size() >= maximumDrafts)
        return Response::failure(ErrorText::tooManyDrafts);
    // Recorded only after every check has passed, so a draft refused by a full inbox can be sent
    // again under the same id.
    m_seenRequestIDs.insert(id);
    m_incomingDrafts.append({id, *text, shownName()});
    setState(u"Voice draft received from "_qs + shownName());
    Q_EMIT incomingDraftsChanged();
    return Response::withRequestID(u"accepted"_qs, id);
}

// Needs no paired phone, but shares the inbox and its limit with the phone's drafts.
std::optional<QString> TarselOSLinkService::enqueueLocalDraft(const QString &text, const QString &deviceName,
                                                              std::function<void(const QString &)> onReply)
{
    const QString trimmed = UnicodeText::trimmed(text);
    if (trimmed.isEmpty() || UnicodeText::utf8Length(trimmed) > maximumDraftBytes)
        return std::nullopt;
    if (m_incomingDrafts.size() >= maximumDrafts)
        return std::nullopt;
    const QString id = freshId();
    // Stored before the signal, so that a slot which completes the draft at once already finds its
    // handler.
    m_localReplyHandlers[id] = std::move(onReply);
    m_incomingDrafts.append({id, trimmed, deviceName});
    Q_EMIT incomingDraftsChanged();
    return id;
}

// Removes the draft from the inbox only; its reply handler or seen id stays, because the reply
// comes later through complete.
void TarselOSLinkService::markDraftUsed(const QString &id)
{
    if (m_incomingDrafts.removeIf([&id](const TarselOSIncomingDraft &draft) { return draft.id == id; }) > 0)
        Q_EMIT incomingDraftsChanged();
}

void TarselOSLinkService::complete(const QString &id, const QString &reply)
{
    if (!TarselOSLinkProtocol::readsAsUuid(id))
        return;
    // A longer reply never reaches the link; the phone keeps hearing "pending".
    if (UnicodeText::utf8Length(reply) > maximumReplyBytes)
        return;
    if (const auto handler = m_localReplyHandlers.find(id); handler != m_localReplyHandlers.end()) {
        // Moved out and erased before the call, so the handler runs at most once and may itself
        // call back into the service without disturbing this entry.
        const std::function<void(const QString &)> onReply = std::move(handler->second);
        m_localReplyHandlers.erase(handler);
        // Calling an empty std::function would throw, and a caller may pass none.
        if (onReply)
            onReply(reply);
        return;
    }
    // A second reply to the same id replaces the first and moves to the newest place.
    m_completedResponses.removeIf([&id](const auto &entry) { return entry.first == id; });
    m_completedResponses.append({id, reply});
    // The oldest reply makes room, never the one just stored: the phone may not have fetched it yet, but
    // dropping the newest would leave its phone waiting for ever.
    while (m_completedResponses.size() > maximumReplies)
        m_completedResponses.removeFirst();
}

} // namespace TarselMacCore

#include "moc_TarselOSLinkService.cpp"
