/*
 * Keeps enrollment records, their newest generations and their fences as separate keychain items.
 * The public methods are thin: each binds its arguments to one of the free coroutines and hands it
 * to inTurn, which queues it behind the previous operation, checks that the keychain is available
 * and then runs it. The coroutines reach the keychain through readItem, writeItem and removeItem,
 * which turn keychain statuses into values or exceptions. Coroutines that read and then write rely
 * on holding the turn throughout, so they must run through inTurn and not start another turn while
 * they hold one.
 */
#include "TarselMacCore/Accounts/ProtectedEnrollmentCustodyStore.h"

#include "ZuzodozizOrir/Async/WakeUp.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <QSet>

namespace TarselMacCore {

using Error = NativeEnrollmentCustodyError;
using Platform::KeychainStatus::duplicateItem;
using Platform::KeychainStatus::itemNotFound;
using Platform::KeychainStatus::success;
using ZuzodozizOrir::CancellationToken;

namespace {

class SystemOps final : public EnrollmentCustodyKeychainOps {
public:
    explicit SystemOps(std::shared_ptr<Platform::Keychain> keychain)
        : m_keychain(std::move(keychain))
    {
    }
    QCoro::Task<int> add(QString account, QByteArray data) override
    {
        return m_keychain->add(item(account), std::move(data));
    }
    QCoro::Task<int> update(QString account, QByteArray data) override
    {
        return m_keychain->update(item(account), std::move(data));
    }
    QCoro::Task<Platform::KeychainReadResult> read(QString account) override
    {
        return m_keychain->read(item(account));
    }
    QCoro::Task<int> remove(QString account) override { return m_keychain->remove(item(account)); }
    bool isAvailable() const override { return m_keychain != nullptr; }

private:
    static Platform::KeychainItem item(const QString &account)
    {
        return {QString::fromLatin1(EnrollmentCustodyKeychainOps::service), account};
    }
    std::shared_ptr<Platform::Keychain> m_keychain;
};

// Accepts 1 to 19 ASCII digits and nothing else, so "", "-1" and "+5" give no value. The limit of
// 19 rules out overflow: 9999999999999999999 still fits in 64 unsigned bits. Leading zeros pass,
// so "007" is 7.
std::optional<quint64> generationNumber(const QString &text)
{
    if (text.isEmpty() || text.size() > 19 ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// For generations given by a caller, where a bad text is invalidGeneration; newestGeneration
// reports a bad stored text as corruptItem instead.
quint64 requireGeneration(const QString &text)
{
    const std::optional<quint64> value = generationNumber(text);
    if (!value)
        throw Error(Error::Kind::invalidGeneration);
    return *value;
}

QString recordAccount(const QString &clientKey)
{
    return QStringLiteral("custody:") + clientKey;
}
QString generationAccount(const QString &clientKey)
{
    return QStringLiteral("generation:") + clientKey;
}
QString fenceAccount(const QString &clientKey)
{
    return QStringLiteral("fence:") + clientKey;
}
// Cannot collide with a client key's fence, because those accounts have a colon where this one has
// its "s".
const QString fencesAccount = QStringLiteral("fences");

} // namespace

std::shared_ptr<EnrollmentCustodyKeychainOps>
EnrollmentCustodyKeychainOps::over(std::shared_ptr<Platform::Keychain> keychain)
{
    return std::make_shared<SystemOps>(std::move(keychain));
}

// The state every operation's task holds, so that none reads a freed store after a suspension.
struct ProtectedEnrollmentCustodyStore::Shared {
    std::shared_ptr<EnrollmentCustodyKeychainOps> ops;
    CancellationToken lastTurnDone; // cancelled when the latest operation has ended

    // Waits for the operations before this one; `done` is cancelled when this one ends.
    struct Turn {
        CancellationToken previous;
        CancellationToken done;
        // Runs when inTurn's frame lets go of the turn, after a return or an exception alike, so a
        // failed operation still lets the next one start.
        ~Turn() { done.cancel(); }
    };
    // Links the new turn behind the latest one and becomes the latest itself. Shared keeps only
    // the token, not the Turn; holding the Turn here would keep its destructor from running and
    // block the queue.
    std::shared_ptr<Turn> takeTurn()
    {
        auto turn = std::make_shared<Turn>();
        turn->previous = lastTurnDone;
        lastTurnDone = turn->done;
        return turn;
    }
};

namespace {

using Ops = std::shared_ptr<EnrollmentCustodyKeychainOps>;

// Each step takes what it needs by value: nothing refers back to a caller's temporary after a suspension.
QCoro::Task<std::optional<QByteArray>> readItem(Ops ops, QString account)
{
    auto reading = ops->read(account);
    const Platform::KeychainReadResult result = co_await std::move(reading);
    if (result.status == itemNotFound)
        co_return std::nullopt;
    // Success without bytes is also a failure, reported as internalComponent, so it cannot pass
    // for an absent item.
    if (result.status != success || !result.data)
        throw Error(Error::Kind::keychainRefused,
                    result.status == success ? Platform::KeychainStatus::internalComponent : result.status);
    co_return result.data;
}

// Update, then add when there is nothing to update.
QCoro::Task<> writeItem(Ops ops, QString account, QByteArray data)
{
    // The data is copied here, not moved, because the add below may need it again.
    auto updating = ops->update(account, data);
    int status = co_await std::move(updating);
    if (status == itemNotFound) {
        auto adding = ops->add(account, data);
        status = co_await std::move(adding);
    }
    if (status != success)
        throw Error(Error::Kind::keychainRefused, status);
}

// An absent item gives false rather than an exception, so a removal that was cut short can be
// repeated.
QCoro::Task<bool> removeItem(Ops ops, QString account)
{
    auto removing = ops->remove(account);
    const int status = co_await std::move(removing);
    if (status == itemNotFound)
        co_return false;
    if (status != success)
        throw Error(Error::Kind::keychainRefused, status);
    co_return true;
}

// No index item means no fenced keys. An index that does not decode throws corruptItem, so fenceIn
// cannot replace it with a list that has lost its keys.
QCoro::Task<QSet<QString>> fencedKeys(Ops ops)
{
    auto reading = readItem(ops, fencesAccount);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return QSet<QString>();
    QList<QString> keys;
    try {
        keys = ZuzodozizOrir::Json::decode<QList<QString>>(*bytes);
    } catch (const std::exception &) {
        throw Error(Error::Kind::corruptItem);
    }
    co_return QSet<QString>(keys.cbegin(), keys.cend());
}

// The keychain is read outside the try block, so a refusal keeps its own kind and status; only a
// decoding failure becomes corruptItem.
QCoro::Task<std::optional<ProtectedEnrollmentCustodyEnvelope>> record(Ops ops, QString clientKey)
{
    auto reading = readItem(ops, recordAccount(clientKey));
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return std::nullopt;
    ProtectedEnrollmentCustodyEnvelope envelope;
    try {
        envelope = ZuzodozizOrir::Json::decode<ProtectedEnrollmentCustodyEnvelope>(*bytes);
    } catch (const std::exception &) {
        throw Error(Error::Kind::corruptItem);
    }
    // The key inside the record must match the account it was read from, or one client could
    // receive another's credential.
    if (envelope.binding.clientKey != clientKey)
        throw Error(Error::Kind::corruptItem);
    co_return envelope;
}

// Checks the stored text before returning it, which is why callers may dereference
// generationNumber on the result without a test of their own.
QCoro::Task<std::optional<QString>> newestGeneration(Ops ops, QString clientKey)
{
    auto reading = readItem(ops, generationAccount(clientKey));
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    if (!bytes)
        co_return std::nullopt;
    const QString text = QString::fromUtf8(*bytes);
    if (!generationNumber(text))
        throw Error(Error::Kind::corruptItem);
    co_return text;
}

// Compares as numbers: with "9" stored, "10" is written, though it sorts lower as text. An equal
// or larger stored value stays untouched. The given text is checked before the keychain is used,
// and a corrupt stored value throws instead of being overwritten.
QCoro::Task<> keepNewestGeneration(Ops ops, QString clientKey, QString generation)
{
    const quint64 wanted = requireGeneration(generation);
    auto reading = newestGeneration(ops, clientKey);
    const std::optional<QString> stored = co_await std::move(reading);
    if (stored && *generationNumber(*stored) >= wanted)
        co_return;
    auto writing = writeItem(ops, generationAccount(clientKey), generation.toUtf8());
    co_await std::move(writing);
}

} // namespace

namespace {

using Shared = ProtectedEnrollmentCustodyStore::Shared;

// Runs `work` in the store's next turn.
template <typename Work> auto inTurn(std::shared_ptr<Shared> shared, Work work) -> decltype(work(shared->ops))
{
    // QCoro tasks start running when called, so the turn is taken at the call and operations run
    // in call order, whenever their callers await them.
    const auto turn = shared->takeTurn();
    if (!turn->previous.isCancelled()) {
        ZuzodozizOrir::WakeUp wake;
        wake.onCancel(turn->previous);
        co_await std::move(wake);
    }
    // Checked after the wait, inside the turn: the exception ends this turn and the next operation
    // goes on.
    if (!shared->ops || !shared->ops->isAvailable())
        throw Error(Error::Kind::keychainRefused, Platform::KeychainStatus::notAvailable);
    // The callable stays in this frame until its task has finished, along with the arguments bound
    // into it.
    auto working = work(shared->ops);
    co_return co_await std::move(working);
}

} // namespace

ProtectedEnrollmentCustodyStore::ProtectedEnrollmentCustodyStore(
    std::shared_ptr<EnrollmentCustodyKeychainOps> ops)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->ops = std::move(ops);
    // Without this the first operation would wait for a token that no turn ever cancels.
    m_shared->lastTurnDone.cancel(); // nothing runs yet
}

namespace {

// The key's own item is written first, since commitIn and isFencedIn look only at that one: if the
// index then fails, the caller gets an exception but the key is already fenced. Fencing a key
// again replaces its reason and leaves one index entry.
QCoro::Task<> fenceIn(Ops ops, QString clientKey, QString reason)
{
    auto writing = writeItem(ops, fenceAccount(clientKey), reason.toUtf8());
    co_await std::move(writing);
    auto listing = fencedKeys(ops);
    QSet<QString> keys = co_await std::move(listing);
    keys.insert(clientKey);
    QList<QString> sorted(keys.cbegin(), keys.cend());
    // A QSet has no fixed order; sorting gives the same bytes for the same keys.
    std::sort(sorted.begin(), sorted.end());
    nlohmann::json list = nlohmann::json::array();
    for (const QString &key : sorted)
        list.push_back(key.toStdString());
    auto indexing = writeItem(ops, fencesAccount, QByteArray::fromStdString(list.dump()));
    co_await std::move(indexing);
}

// Presence alone decides, whatever the reason says. A failed read of the fence item gives true
// here, while commitIn lets the same failure through as an exception; neither goes on to write.
QCoro::Task<bool> isFencedIn(Ops ops, QString clientKey)
{
    try {
        auto reading = readItem(ops, fenceAccount(clientKey));
        const std::optional<QByteArray> reason = co_await std::move(reading);
        co_return reason.has_value();
    } catch (const std::exception &) {
        co_return true;
    }
}

// The index goes last: if a removal fails midway, it still names the keys, and another call can
// finish, passing over fences that are already gone.
QCoro::Task<> resetFencesIn(Ops ops)
{
    auto listing = fencedKeys(ops);
    const QSet<QString> keys = co_await std::move(listing);
    for (const QString &key : keys) {
        auto removing = removeItem(ops, fenceAccount(key));
        co_await std::move(removing);
    }
    auto removing = removeItem(ops, fencesAccount);
    co_await std::move(removing);
}

// All checks come before the first write, so a refused commit changes nothing. The request's
// generation must equal the expected one as a number, so "7" and "07" agree.
QCoro::Task<ProtectedEnrollmentCustodyEnvelope> commitIn(Ops ops, ProtectedEnrollmentCustodyRequest request,
                                                         QString expectedGeneration)
{
    const QString clientKey = request.binding.clientKey;
    const quint64 expected = requireGeneration(expectedGeneration);
    if (requireGeneration(request.generation) != expected)
        throw Error(Error::Kind::staleGeneration);
    auto fenceReading = readItem(ops, fenceAccount(clientKey));
    const std::optional<QByteArray> fenced = co_await std::move(fenceReading);
    if (fenced)
        throw Error(Error::Kind::fenced);
    auto generationReading = newestGeneration(ops, clientKey);
    const std::optional<QString> newest = co_await std::move(generationReading);
    // Only a newer generation refuses: with 5 expected, a stored 6 is stale, while 5, 4 or none
    // passes. The same generation can therefore be committed again.
    if (newest && *generationNumber(*newest) > expected)
        throw Error(Error::Kind::staleGeneration);
    const ProtectedEnrollmentCustodyEnvelope envelope{
        request.binding, request.generation, request.capabilities, request.credential, request.committedAt};
    auto writing =
        writeItem(ops, recordAccount(clientKey), QByteArray::fromStdString(envelope.toJson().dump()));
    co_await std::move(writing);
    // Runs after the record is written. If it fails, the caller gets an exception although the
    // record is stored; repeating the commit is possible because an equal generation passes the
    // check above.
    auto noting = keepNewestGeneration(ops, clientKey, request.generation);
    co_await std::move(noting);
    co_return envelope;
}

// Keeps "no record" apart from "could not tell": a refused read and a corrupt item both become
// unavailable, never absent.
QCoro::Task<ProtectedEnrollmentCustodyRead> readIn(Ops ops, QString clientKey)
{
    using Read = ProtectedEnrollmentCustodyRead;
    std::optional<ProtectedEnrollmentCustodyEnvelope> envelope;
    try {
        auto reading = record(ops, clientKey);
        envelope = co_await std::move(reading);
    } catch (const std::exception &) {
        co_return Read{Read::Kind::unavailable, std::nullopt};
    }
    co_return envelope ? Read{Read::Kind::present, envelope} : Read{Read::Kind::absent, std::nullopt};
}

// A late call for an old generation leaves a newer record alone. The generations are compared as
// text, so "07" does not match "7". The newest generation item stays, so older commits remain
// stale afterwards.
QCoro::Task<bool> invalidateIn(Ops ops, QString clientKey, QString generation)
{
    auto reading = record(ops, clientKey);
    const std::optional<ProtectedEnrollmentCustodyEnvelope> envelope = co_await std::move(reading);
    if (!envelope || envelope->generation != generation)
        co_return false;
    auto removing = removeItem(ops, recordAccount(clientKey));
    co_return co_await std::move(removing);
}

// The fence goes last, so it still blocks commits if an earlier removal fails. With the generation
// item gone, a later commit may use a lower number again. The result speaks for the record alone.
QCoro::Task<bool> removeIn(Ops ops, QString clientKey)
{
    auto removingRecord = removeItem(ops, recordAccount(clientKey));
    const bool existed = co_await std::move(removingRecord);
    auto removingGeneration = removeItem(ops, generationAccount(clientKey));
    co_await std::move(removingGeneration);
    auto removingFence = removeItem(ops, fenceAccount(clientKey));
    co_await std::move(removingFence);
    co_return existed;
}

} // namespace

using std::placeholders::_1;

QCoro::Task<> ProtectedEnrollmentCustodyStore::noteGeneration(QString clientKey, QString generation)
{
    // std::bind copies the arguments, and _1 takes the ops that inTurn passes. The task holds
    // these copies and the shared state, so it does not need this store to stay alive.
    return inTurn(m_shared, std::bind(&keepNewestGeneration, _1, clientKey, generation));
}

QCoro::Task<std::optional<QString>> ProtectedEnrollmentCustodyStore::storedNewestGeneration(QString clientKey)
{
    return inTurn(m_shared, std::bind(&newestGeneration, _1, clientKey));
}

QCoro::Task<> ProtectedEnrollmentCustodyStore::fence(QString clientKey, QString reason)
{
    return inTurn(m_shared, std::bind(&fenceIn, _1, clientKey, reason));
}

QCoro::Task<bool> ProtectedEnrollmentCustodyStore::isFenced(QString clientKey)
{
    return inTurn(m_shared, std::bind(&isFencedIn, _1, clientKey));
}

QCoro::Task<> ProtectedEnrollmentCustodyStore::resetFences()
{
    return inTurn(m_shared, &resetFencesIn);
}

QCoro::Task<ProtectedEnrollmentCustodyEnvelope>
ProtectedEnrollmentCustodyStore::commit(ProtectedEnrollmentCustodyRequest request, QString expectedGeneration)
{
    return inTurn(m_shared, std::bind(&commitIn, _1, request, expectedGeneration));
}

// Unlike read, lets a refused keychain or a corrupt item reach the caller as an exception.
QCoro::Task<std::optional<ProtectedEnrollmentCustodyEnvelope>>
ProtectedEnrollmentCustodyStore::get(QString clientKey)
{
    return inTurn(m_shared, std::bind(&record, _1, clientKey));
}

QCoro::Task<ProtectedEnrollmentCustodyRead> ProtectedEnrollmentCustodyStore::read(QString clientKey)
{
    return inTurn(m_shared, std::bind(&readIn, _1, clientKey));
}

QCoro::Task<bool> ProtectedEnrollmentCustodyStore::invalidate(QString clientKey, QString generation)
{
    return inTurn(m_shared, std::bind(&invalidateIn, _1, clientKey, generation));
}

QCoro::Task<bool> ProtectedEnrollmentCustodyStore::remove(QString clientKey)
{
    return inTurn(m_shared, std::bind(&removeIn, _1, clientKey));
}

} // namespace TarselMacCore
