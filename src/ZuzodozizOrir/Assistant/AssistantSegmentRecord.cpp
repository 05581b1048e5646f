/*
 * Packs an outbox entry into one flat big-endian record and reads it back. Encoding and decoding
 * walk the same fields in the same order, and encodedSize adds up the same layout, so a change to
 * one needs the other two. Decoding takes its fields through a bounds-checked cursor, then checks
 * ids, revision and blob header before it builds an entry. The header check can also be called
 * directly, and then reports more specific error kinds than decoding does.
 */
#include "ZuzodozizOrir/Assistant/AssistantSegmentRecord.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextError.h"
#include "ZuzodozizOrir/Assistant/AssistantEncryptedOutboxError.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"

#include <QtEndian>

namespace ZuzodozizOrir::AssistantSegmentRecord {

namespace {

using Error = AssistantEncryptedOutboxError;

// A cursor over the record that refuses to run past its end.
class Reader {
public:
    explicit Reader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    QByteArrayView take(qsizetype count)
    {
        // Compares with what is left instead of adding to the position, which could overflow. With
        // 10 bytes and the position at 8, take(4) finds 4 > 2 and throws.
        if (count < 0 || count > m_bytes.size() - m_position)
            throw Error(Error::Kind::unsafeStorage);
        const QByteArrayView part = m_bytes.sliced(m_position, count);
        m_position += count;
        return part;
    }
    // Reads through a raw pointer, so the field need not be aligned in the record.
    quint32 take32() { return qFromBigEndian<quint32>(take(4).data()); }
    quint64 take64() { return qFromBigEndian<quint64>(take(8).data()); }
    QByteArrayView takeLengthPrefixed(quint32 maximum)
    {
        // The stored length is untrusted: it must fit the field's limit here and the remaining
        // bytes in take.
        const quint32 length = take32();
        if (length > maximum)
            throw Error(Error::Kind::unsafeStorage);
        return take(qsizetype(length));
    }
    bool atEnd() const { return m_position == m_bytes.size(); }

private:
    // Not owned: the parts handed out point into the caller's record.
    QByteArrayView m_bytes;
    qsizetype m_position = 0;
};

// In order: magic 4, version 1, three id lengths of 4 each, revision 8, hash length 4, key id 16,
// envelope length 4.
constexpr qsizetype fixedBytes = 4 + 1 + 4 + 4 + 4 + 8 + 4 + 16 + 4;
static_assert(fixedBytes == 49);

} // namespace

qsizetype encodedSize(const AssistantEncryptedSegmentOutboxEntry &entry)
{
    const AssistantTranscriptSegmentContext &context = entry.context;
    // Ids are measured in UTF-8 bytes, as encode writes them; the UTF-16 length could differ.
    return fixedBytes + context.accountID().toUtf8().size() + context.threadID().toUtf8().size() +
           context.segmentID().toUtf8().size() + context.previousEncryptedSegmentHash().size() +
           entry.envelopeBytes.size();
}

QByteArray encode(const AssistantEncryptedSegmentOutboxEntry &entry)
{
    const AssistantTranscriptSegmentContext &context = entry.context;
    QByteArray record;
    record.reserve(encodedSize(entry));
    // No field carries a tag, so its place in this order is all that identifies it to decode.
    record.append(assistantFormatBytes(AssistantFormat::segmentRecordMagic));
    record.append(char(AssistantFormat::segmentRecordVersion));
    AssistantBytes::appendLengthPrefixed32(record, context.accountID().toUtf8());
    AssistantBytes::appendLengthPrefixed32(record, context.threadID().toUtf8());
    AssistantBytes::appendLengthPrefixed32(record, context.segmentID().toUtf8());
    AssistantBytes::appendBigEndian64(record, context.revision());
    AssistantBytes::appendLengthPrefixed32(record, context.previousEncryptedSegmentHash());
    // Written without a length because its size is fixed; decode takes exactly keyIDBytes here.
    record.append(entry.keyID.rawRepresentation());
    AssistantBytes::appendLengthPrefixed32(record, entry.envelopeBytes);
    return record;
}

AssistantEncryptedSegmentOutboxEntry decode(QByteArrayView record, qsizetype maximumEnvelopeBytes)
{
    Reader reader(record);
    // take throws when the record is too short, so front() is not reached with an empty view.
    if (reader.take(4) != assistantFormatBytes(AssistantFormat::segmentRecordMagic) ||
        quint8(reader.take(1).front()) != AssistantFormat::segmentRecordVersion)
        throw Error(Error::Kind::unsafeStorage);
    constexpr quint32 idLimit = AssistantFormat::transcriptIdentifierMaximumBytes;
    const QByteArrayView accountID = reader.takeLengthPrefixed(idLimit);
    const QByteArrayView threadID = reader.takeLengthPrefixed(idLimit);
    const QByteArrayView segmentID = reader.takeLengthPrefixed(idLimit);
    const quint64 revision = reader.take64();
    const QByteArrayView previousHash = reader.takeLengthPrefixed(AssistantFormat::sha256Bytes);
    // The limit above still lets lengths 1 to 31 through; only an absent hash or a full one is
    // valid.
    if (!previousHash.isEmpty() && previousHash.size() != qsizetype(AssistantFormat::sha256Bytes))
        throw Error(Error::Kind::unsafeStorage);
    const QByteArrayView keyIDBytes = reader.take(AssistantFormat::keyIDBytes);
    // The clamp keeps the cast from wrapping: a maximum of 2^32 would otherwise become 0 and
    // refuse any non-empty blob.
    const QByteArrayView envelope =
        reader.takeLengthPrefixed(quint32(qMin<qsizetype>(maximumEnvelopeBytes, 0xFFFF'FFFF)));
    // Bytes after the last field make the record invalid, even if all fields before them are good.
    if (!reader.atEnd())
        throw Error(Error::Kind::unsafeStorage);

    // Ids are ASCII when valid, so a byte sequence that is not UTF-8 fails the identifier test.
    const QString account = QString::fromUtf8(accountID);
    const QString thread = QString::fromUtf8(threadID);
    const QString segment = QString::fromUtf8(segmentID);
    if (!assistantIsValidTranscriptIdentifier(account) || !assistantIsValidTranscriptIdentifier(thread) ||
        !assistantIsValidTranscriptIdentifier(segment) || revision == 0)
        throw Error(Error::Kind::unsafeStorage);
    // The key id, blob and context checks have error kinds of their own; both error types are
    // turned into the one kind that decode promises. The hash and blob are copied out because the
    // views end with the caller's record.
    try {
        const AssistantKeyID keyID = AssistantKeyID::fromRawRepresentation(keyIDBytes);
        validateSegmentEnvelope(envelope, keyID, maximumEnvelopeBytes);
        return {AssistantTranscriptSegmentContext::make(account, thread, segment, revision,
                                                        previousHash.toByteArray()),
                keyID, envelope.toByteArray()};
    } catch (const AssistantEncryptedOutboxError &) {
        throw Error(Error::Kind::unsafeStorage);
    } catch (const AssistantCiphertextError &) {
        throw Error(Error::Kind::unsafeStorage);
    }
}

void validateSegmentEnvelope(QByteArrayView envelope, const AssistantKeyID &keyID, qsizetype maximumBytes)
{
    // A blob of 49 bytes passes and one of 48 does not. This check must come first: the reads
    // below go up to byte 20 without testing the size again.
    if (envelope.size() <= qsizetype(AssistantFormat::segmentOverheadBytes - 1) ||
        envelope.size() > maximumBytes)
        throw Error(Error::Kind::invalidSegmentBytes);
    if (envelope.first(4) != assistantFormatBytes(AssistantFormat::segmentMagic) ||
        quint8(envelope[4]) != AssistantFormat::segmentVersion)
        throw Error(Error::Kind::invalidSegmentBytes);
    // The key id follows magic and version, at bytes 5 to 20. Its own error kind separates a
    // well-formed blob of another key from a malformed one.
    if (envelope.sliced(5, AssistantFormat::keyIDBytes) != keyID.rawRepresentation())
        throw Error(Error::Kind::segmentKeyIDMismatch);
}

} // namespace ZuzodozizOrir::AssistantSegmentRecord
