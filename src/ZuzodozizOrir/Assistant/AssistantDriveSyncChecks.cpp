/*
 * Turns texts listed by Drive into typed values or refuses them, and proves that encrypted
 * transcript segments open and link into one graph. The text checks are stateless and accept a
 * single spelling per value, so equal values can be compared as text. A segment passes through
 * openedEvent, which binds it to the account and key, decrypts it and decodes its event; only the
 * parent ids go on to the graph check. SegmentGraph::admit then tests those links and keeps a
 * small node per segment, so later calls can add to the same graph. Failures of segments and links
 * leave as AssistantDriveSyncError, whose kind callers act on.
 */
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncChecks.h"

#include "ZuzodozizOrir/Assistant/AssistantConversationEvent.h"
#include "ZuzodozizOrir/Assistant/AssistantDriveSyncError.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <openssl/evp.h>

#include <algorithm>
#include <limits>

namespace ZuzodozizOrir::AssistantDriveSyncChecks {

namespace {

using Kind = AssistantDriveSyncError::Kind;

bool isBase64URLCharacter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' ||
           c == u'_';
}

// Reads the segment's event once it has opened; the caller decides what a failure means.
AssistantConversationEvent openedEvent(const AssistantEncryptedStoredSegment &segment,
                                       const AssistantKeyBundle &keyBundle,
                                       const QString &accountScopeIdentifier)
{
    const AssistantTranscriptSegmentContext &context = segment.context();
    if (context.accountID() != accountScopeIdentifier || !(segment.keyID() == keyBundle.keyID()))
        throw AssistantDriveSyncError(Kind::invalidSegment);
    QByteArray plaintext;
    try {
        plaintext = AssistantTranscriptSegmentCodec::open(segment.envelopeBytes(), keyBundle.dataKey(),
                                                          keyBundle.keyID(), context);
    } catch (const std::exception &) {
        throw AssistantDriveSyncError(Kind::unauthenticatedEnvelope);
    }
    AssistantOpaqueID segmentID;
    try {
        segmentID = opaqueID(context.segmentID());
    } catch (const AssistantDriveSyncError &) {
        // opaqueID reports invalidListing, but this text comes from a segment's own context, so
        // the kind is changed to blame the segment.
        throw AssistantDriveSyncError(Kind::invalidSegment);
    }
    try {
        return AssistantConversationEvent::decode(plaintext, segmentID);
    } catch (const std::exception &) {
        // The bytes were authenticated by now, so a plaintext that does not decode is the
        // segment's fault, not the envelope's.
        throw AssistantDriveSyncError(Kind::invalidSegment);
    }
}

} // namespace

std::optional<AssistantKeyID> keyID(const QString &text)
{
    if (text.size() != 22 || !std::all_of(text.begin(), text.end(), isBase64URLCharacter))
        return std::nullopt;
    const std::optional<QByteArray> bytes = AssistantBase64URL::decode(text);
    // 22 characters carry 132 bits for a 128-bit id, so 4 bits of the last character are spare and
    // 16 spellings could decode to the same bytes. Encoding again and comparing leaves only the
    // canonical one.
    if (!bytes || bytes->size() != 16 || AssistantBase64URL::encode(*bytes) != text)
        return std::nullopt;
    try {
        return AssistantKeyID::fromRawRepresentation(*bytes);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QString sha256Hex(QByteArrayView bytes)
{
    return AssistantCrypto::sha256Hex(bytes);
}

QString md5Checksum(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        return {}; // never equal to a listed checksum
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

bool validRevisionReceipt(const QString &text)
{
    // Anchored, because match() would otherwise accept a longer text that merely contains 43 such
    // characters.
    static const QRegularExpression token(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{43}")));
    return token.match(text).hasMatch();
}

AssistantOpaqueID opaqueID(const QString &text)
{
    std::optional<AssistantOpaqueID> id = AssistantOpaqueID::untrusted(text);
    if (!id)
        throw AssistantDriveSyncError(Kind::invalidListing);
    return *id;
}

std::optional<quint64> canonicalRevision(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 10);
    // The round trip refuses what the parser tolerates: "007" parses to 7, which writes back as
    // "7" and differs. A number past 2^64-1 already clears ok.
    if (!ok || value == 0 || QString::number(value) != text)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> decodeSHA256(const std::optional<QString> &text)
{
    // The form is tested first because fromHex skips characters that are not hexadecimal instead
    // of failing. An absent text and a malformed one give the same empty result.
    if (!text || !assistantIsLowerHex(*text, 64))
        return std::nullopt;
    return QByteArray::fromHex(text->toLatin1());
}

QList<AssistantOpaqueID> openSegment(const AssistantEncryptedStoredSegment &segment,
                                     const AssistantKeyBundle &keyBundle,
                                     const QString &accountScopeIdentifier)
{
    return openedEvent(segment, keyBundle, accountScopeIdentifier).parentEventIDs();
}

void validateSegmentGraph(const QList<AssistantEncryptedStoredSegment> &segments,
                          const AssistantKeyBundle &keyBundle, const QString &accountScopeIdentifier)
{
    QList<QList<AssistantOpaqueID>> parents;
    parents.reserve(segments.size());
    QSet<QString> ids;
    for (const AssistantEncryptedStoredSegment &segment : segments) {
        parents.append(openSegment(segment, keyBundle, accountScopeIdentifier));
        // A repeated id fails where it occurs, before any later segment is opened.
        if (ids.contains(segment.context().segmentID()))
            throw AssistantDriveSyncError(Kind::conflictingSegment);
        ids.insert(segment.context().segmentID());
    }
    validateSegmentGraph(segments, parents);
}

// Needs one parents entry per segment, in the same order. The members only point into both lists,
// which outlive the call, and a fresh graph means every parent must be in this set.
void validateSegmentGraph(const QList<AssistantEncryptedStoredSegment> &segments,
                          const QList<QList<AssistantOpaqueID>> &parents)
{
    QList<SegmentGraph::Member> members;
    members.reserve(segments.size());
    for (qsizetype i = 0; i < segments.size(); ++i)
        members.append({&segments[i], &parents[i], AssistantCrypto::sha256(segments[i].envelopeBytes())});
    SegmentGraph().admit(members);
}

// Works in three passes: ids, links, then insertion. Since m_nodes is written only in the last, a
// refused member leaves the graph as it was.
void SegmentGraph::admit(const QList<Member> &members)
{
    QHash<QString, const Member *> added;
    added.reserve(members.size());
    for (const Member &member : members) {
        const QString &id = member.segment->context().segmentID();
        if (m_nodes.contains(id) || added.contains(id))
            throw AssistantDriveSyncError(Kind::conflictingSegment);
        added.insert(id, &member);
    }
    // A parent among the new members or the admitted ones: its thread, revision and envelope hash.
    const auto parentNode = [&](const QString &id) -> std::optional<Node> {
        if (const auto fresh = added.constFind(id); fresh != added.cend()) {
            const AssistantTranscriptSegmentContext &context = (*fresh)->segment->context();
            return Node{context.threadID(), context.revision(), (*fresh)->sha256};
        }
        if (const auto known = m_nodes.constFind(id); known != m_nodes.cend())
            return *known;
        return std::nullopt;
    };
    // Parents are looked up among all new members, so their order is free and a child may precede
    // its parent. Revisions must rise from parent to child, which also rules out cycles: a segment
    // naming itself would need a revision one above its own.
    for (const Member &member : members) {
        const AssistantTranscriptSegmentContext &context = member.segment->context();
        const QList<AssistantOpaqueID> &parentIDs = *member.parents;
        if (parentIDs.isEmpty()) {
            if (context.revision() != 1 || !context.previousEncryptedSegmentHash().isEmpty())
                throw AssistantDriveSyncError(Kind::invalidSegment);
            continue;
        }
        quint64 highest = 0;
        QByteArray firstParentHash;
        for (const AssistantOpaqueID &parentID : parentIDs) {
            const std::optional<Node> parent = parentNode(parentID.rawValue());
            if (!parent || parent->threadID != context.threadID())
                throw AssistantDriveSyncError(Kind::invalidSegment);
            highest = std::max(highest, parent->revision);
            // An empty hash means no parent has been seen yet, which relies on members carrying a
            // real 32-byte digest.
            if (firstParentHash.isEmpty())
                firstParentHash = parent->sha256;
        }
        // With parents at revisions 3 and 5 the segment must be revision 6, while its previous
        // hash is that of the parent named first, even if that is the one at 3. The maximum is
        // refused beforehand because adding 1 would wrap to 0.
        if (highest == std::numeric_limits<quint64>::max() || context.revision() != highest + 1)
            throw AssistantDriveSyncError(Kind::invalidSegment);
        if (context.previousEncryptedSegmentHash() != firstParentHash)
            throw AssistantDriveSyncError(Kind::invalidSegment);
    }
    for (const Member &member : members) {
        const AssistantTranscriptSegmentContext &context = member.segment->context();
        m_nodes.insert(context.segmentID(), Node{context.threadID(), context.revision(), member.sha256});
    }
}

} // namespace ZuzodozizOrir::AssistantDriveSyncChecks
