// The C++ side of the outside format check (assistant_format_oracle.py).
//   seal: seals envelopes, key wraps and segments with random keys, ids and sizes from 0 to each maximum,
//         and derives default conversation ids; prints one JSON object per line.
//   store FOLDER: writes a conversation through the archive in segment mode (a chain, a merge, and a
//         legacy event it migrates) into FOLDER/archive and FOLDER/outbox; prints the keys and the events.
//   open: reads the oracle's cases, one JSON object per line, opens each through the codecs and prints
//         {"answer": ...} per case (the plaintext's SHA-256, the key id and data key, or the recovery key).
#include "ZuzodozizOrir/Assistant/AssistantCiphertextCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"
#include "ZuzodozizOrir/Assistant/AssistantKeyEnvelopeCodec.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantRecoveryCode.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <nlohmann/json.hpp>

#include <QRandomGenerator>

#include <iostream>
#include <string>

using namespace ZuzodozizOrir;
using nlohmann::json;

namespace {

// Gives lowercase hex, two digits per byte. An empty view becomes an empty string, which is how a
// segment without a previous value appears in the JSON.
std::string hex(QByteArrayView bytes)
{
    return bytes.toByteArray().toHex().toStdString();
}

// A non-string value throws from get(). fromHex skips characters that are not hex digits, so bad
// text shows up here as different or fewer bytes, not as an error.
QByteArray unhex(const json &value)
{
    return QByteArray::fromHex(QByteArray::fromStdString(value.get<std::string>()));
}

QString text(const json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

// Length 0 means a random length from 1 to 512, since bounded() excludes its upper limit of 513;
// any other length is used as it is. Characters come from a 66-letter alphabet, so they are ASCII
// and the character count equals the UTF-8 byte count.
QString randomTranscriptID(int length = 0)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    QRandomGenerator *random = QRandomGenerator::global();
    const int size = length ? length : int(random->bounded(1, 513));
    QString id;
    for (int i = 0; i < size; ++i)
        id += alphabet.at(random->bounded(int(alphabet.size())));
    return id;
}

// The result has 75 characters: the 11 of the prefix, then 32 random bytes as 64 hex digits.
QString randomScope()
{
    return QStringLiteral("account-v1-") + QString::fromLatin1(assistantSecureRandomBytes(32).toHex());
}

// dump() without an indent writes no line breaks and escapes those inside strings, so one call is
// exactly one line of output. The name needs Qt's emit macro to be switched off in the build.
void emit(const json &line)
{
    std::cout << line.dump() << '\n';
}

void seal()
{
    QRandomGenerator *random = QRandomGenerator::global();
    const AssistantCiphertextCodec codec;
    // The fifth size is drawn anew on each run, from 2 to 69999; the others are fixed, so both
    // ends of the allowed range are covered every time.
    for (const qsizetype size :
         {qsizetype(0), qsizetype(1), qsizetype(16), qsizetype(111), qsizetype(random->bounded(2, 70000)),
          AssistantCiphertextCodec::maximumPlaintextBytes}) {
        const AssistantRecoveryKey key = AssistantRecoveryKey::generate();
        // Asks for at least one random byte and then cuts to size, so size 0 gives an empty
        // plaintext without requesting zero bytes.
        const QByteArray plaintext = assistantSecureRandomBytes(qMax<qsizetype>(size, 1)).first(size);
        // The third argument lies between 1 and 0xfffffffe, because bounded() leaves out its upper
        // limit.
        const AssistantCiphertextEnvelope envelope =
            codec.seal(plaintext, key, quint32(random->bounded(1u, 0xffffffffu)), randomScope(),
                       AssistantOpaqueID::generate(), AssistantOpaqueID::generate());
        // The record carries the plaintext's digest in place of the plaintext, so the reader
        // compares hashes after opening the envelope.
        emit({{"kind", "envelope"},
              {"name", "C++ envelope " + std::to_string(size)},
              {"recoveryKey", hex(key.copyRawRepresentation().view())},
              {"envelope", envelope.toBytes().toStdString()},
              {"plaintextSha256", AssistantCrypto::sha256Hex(plaintext).toStdString()}});
    }
    for (int index = 0; index < 4; ++index) {
        const AssistantKeyBundle bundle = AssistantKeyBundle::generate();
        // Index 0 uses the scope form, index 1 an ID of exactly 512 characters, and the last two a
        // random length from 1 to 512.
        const QString account = index == 0 ? randomScope() : randomTranscriptID(index == 1 ? 512 : 0);
        emit({{"kind", "keyWrap"},
              {"name", "C++ key wrap " + std::to_string(index)},
              {"recoveryKey", hex(bundle.recoverySecret().copyRawRepresentation().view())},
              {"dataKey", hex(bundle.dataKey().copyRawRepresentation().view())},
              {"keyId", hex(bundle.keyID().rawRepresentation())},
              {"account", account.toStdString()},
              {"blob", hex(bundle.wrapDataKey(account))}});
    }
    for (const qsizetype size :
         {qsizetype(0), qsizetype(1), qsizetype(111), qsizetype(random->bounded(2, 200000)),
          AssistantTranscriptSegmentCodec::maximumPlaintextBytes}) {
        const AssistantDataKey dataKey = AssistantDataKey::generate();
        const AssistantKeyID keyID = AssistantKeyID::generate();
        // About half the segments get a 32-byte previous value and the rest an empty one, so both
        // forms normally turn up in a run.
        const QByteArray previous = random->bounded(2) ? assistantSecureRandomBytes(32) : QByteArray();
        // generate64() can return 0, which qMax lifts to 1. Values reach the full 64-bit range, so
        // a reader must parse the JSON number as an exact integer; a double would round the large
        // ones.
        const quint64 revision = qMax<quint64>(1, random->generate64());
        const AssistantTranscriptSegmentContext context = AssistantTranscriptSegmentContext::make(
            randomTranscriptID(), randomTranscriptID(), randomTranscriptID(), revision, previous);
        const QByteArray plaintext = assistantSecureRandomBytes(qMax<qsizetype>(size, 1)).first(size);
        emit({{"kind", "segment"},
              {"name", "C++ segment " + std::to_string(size)},
              {"dataKey", hex(dataKey.copyRawRepresentation().view())},
              {"keyId", hex(keyID.rawRepresentation())},
              {"context",
               {{"account", context.accountID().toStdString()},
                {"thread", context.threadID().toStdString()},
                {"segment", context.segmentID().toStdString()},
                {"revision", revision},
                {"previous", hex(previous)}}},
              {"blob", hex(AssistantTranscriptSegmentCodec::seal(plaintext, dataKey, keyID, context))},
              {"plaintextSha256", AssistantCrypto::sha256Hex(plaintext).toStdString()}});
    }
    for (int index = 0; index < 3; ++index) {
        const AssistantRecoveryKey key = AssistantRecoveryKey::generate();
        // The first scope has leading spaces and a trailing newline. The same padded string is
        // both printed and used to derive the ID, so the reader has to reach that ID from the raw
        // text.
        const QString scope = index == 0 ? u"  " + randomScope() + u"\n" : randomScope();
        emit({{"kind", "defaultConversation"},
              {"name", "C++ default conversation " + std::to_string(index)},
              {"recoveryKey", hex(key.copyRawRepresentation().view())},
              {"scope", scope.toStdString()},
              {"id", AssistantOpaqueID::defaultConversation(key, scope).rawValue().toStdString()}});
    }
}

// Failures leave as exceptions: at() throws on a missing field, and open() turns whatever a codec
// throws into an error answer.
json answer(const json &oracleCase)
{
    const std::string kind = oracleCase.at("kind");
    if (kind == "envelope") {
        const AssistantRecoveryKey key =
            AssistantRecoveryKey::fromRawRepresentation(unhex(oracleCase.at("recoveryKey")));
        const AssistantCiphertextEnvelope envelope =
            AssistantCiphertextEnvelope::fromBytes(QByteArray::fromStdString(oracleCase.at("envelope")));
        const AssistantOpenedEvent opened =
            AssistantCiphertextCodec().open(envelope, key, text(oracleCase.at("scope")));
        return AssistantCrypto::sha256Hex(opened.plaintext).toStdString();
    }
    if (kind == "keyWrap") {
        const AssistantRecoveryKey key =
            AssistantRecoveryKey::fromRawRepresentation(unhex(oracleCase.at("recoveryKey")));
        const AssistantUnwrappedDataKey unwrapped = AssistantKeyEnvelopeCodec::unwrap(
            unhex(oracleCase.at("blob")), key, text(oracleCase.at("account")));
        // Key ID first, then data key, joined without a separator; the reader must build its
        // expected string in the same order.
        return hex(unwrapped.keyID.rawRepresentation()) +
               hex(unwrapped.dataKey.copyRawRepresentation().view());
    }
    if (kind == "segment") {
        const json &c = oracleCase.at("context");
        // An empty "previous" string decodes to an empty array, matching what seal() prints for a
        // segment without one.
        const AssistantTranscriptSegmentContext context = AssistantTranscriptSegmentContext::make(
            text(c.at("account")), text(c.at("thread")), text(c.at("segment")),
            c.at("revision").get<quint64>(), unhex(c.at("previous")));
        const QByteArray plaintext = AssistantTranscriptSegmentCodec::open(
            unhex(oracleCase.at("blob")),
            AssistantDataKey::fromRawRepresentation(unhex(oracleCase.at("dataKey"))),
            AssistantKeyID::fromRawRepresentation(unhex(oracleCase.at("keyId"))), context);
        return AssistantCrypto::sha256Hex(plaintext).toStdString();
    }
    if (kind == "legacyCode") {
        const AssistantRecoveryKey key = AssistantRecoveryCode::decodeLegacyTRS1(text(oracleCase.at("code")));
        return hex(key.copyRawRepresentation().view());
    }
    // An unknown kind gives null with no "error" field, which tells it apart from a case that
    // threw.
    return nullptr;
}

void open()
{
    std::string line;
    // Answers carry no case name, so they are matched to cases by position. std::cin is tied to
    // std::cout, so pending answers are flushed before a read waits for more input.
    while (std::getline(std::cin, line)) {
        // Blank lines get no answer, so they must not be counted when pairing answers with cases.
        if (line.empty())
            continue;
        try {
            // The answer is complete before emit() writes, so an exception leaves no partial line
            // behind.
            emit({{"answer", answer(json::parse(line))}});
        } catch (const std::exception &error) {
            // Malformed JSON lands here too and still gets its line, which keeps later answers in
            // step.
            emit({{"answer", nullptr}, {"error", error.what()}});
        }
    }
}

void store(const QString &folder)
{
    const AssistantKeyBundle bundle = AssistantKeyBundle::generate();
    const QString scope = randomScope();
    auto eventStore =
        std::make_shared<AssistantEncryptedEventStore>(QUrl::fromLocalFile(folder + "/archive"));
    auto outbox = std::make_shared<AssistantEncryptedOutbox>(
        QUrl::fromLocalFile(folder + "/outbox"), AssistantEncryptedOutbox::defaultMaximumEntryCount,
        AssistantEncryptedOutbox::defaultMaximumEntryBytes,
        AssistantEncryptedOutbox::defaultMaximumTotalBytes);
    // Both archives share one store, outbox and scope. This one is given only the recovery secret,
    // while the next gets the whole bundle, so the second finds the event the first has written.
    AssistantConversationArchive legacy(eventStore, outbox, bundle.recoverySecret(), scope, 1);
    AssistantConversationArchive archive(eventStore, outbox, bundle, scope);
    const AssistantOpaqueID thread = AssistantOpaqueID::generate();
    const auto role = AssistantConversationRole::user;
    // Order matters, as each append names the event IDs returned earlier. The graph is old -> a,
    // then a -> b and a -> c, and the merge has c and b as parents. The last argument rises from 1
    // to 6 in append order.
    const auto old = legacy.append(role, QStringLiteral("first, sealed the old way"), thread, {}, 1);
    const auto a = archive.append(role, QStringLiteral("a"), thread, {old.eventID}, 2);
    // 70,000 characters make this far longer than its neighbours, so the chain mixes short and
    // long texts.
    const auto b = archive.append(role, QString(70'000, u'b'), thread, {a.eventID}, 3);
    const auto c = archive.append(role, QStringLiteral("c"), thread, {a.eventID}, 4);
    archive.append(role, QStringLiteral("merge"), thread, {c.eventID, b.eventID}, 5);
    // Starts a second thread with no parents, so the store holds more than one chain and the
    // reader has to group segments by thread.
    archive.append(role, QStringLiteral("other thread"), AssistantOpaqueID::generate(), {}, 6);
    json events = json::array();
    // Read after the last append, so the list reflects the finished store, in whatever order
    // allSegments() returns.
    for (const auto &segment : eventStore->allSegments())
        events.push_back({{"thread", segment.context().threadID().toStdString()},
                          {"segment", segment.context().segmentID().toStdString()},
                          {"revision", segment.context().revision()}});
    // The scope doubles as the account. Only the data key and its ID are printed, not the recovery
    // secret.
    emit({{"dataKey", hex(bundle.dataKey().copyRawRepresentation().view())},
          {"keyId", hex(bundle.keyID().rawRepresentation())},
          {"account", scope.toStdString()},
          {"legacyEvent", old.eventID.rawValue().toStdString()},
          {"segments", events}});
}

} // namespace

// Usage text goes to stderr with exit code 2, so stdout holds nothing but JSON. Open mode returns
// 0 even when cases fail, so the caller must read the answers; exceptions from seal or store are
// not caught here.
int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seal") {
        seal();
    } else if (mode == "open") {
        open();
    } else if (mode == "store" && argc == 3) {
        store(QString::fromLocal8Bit(argv[2]));
    } else {
        std::cerr << "usage: AssistantOracleEmitter seal|open|store FOLDER\n";
        return 2;
    }
    return 0;
}
