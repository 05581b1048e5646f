#pragma once

#include "ZuzodozizOrir/Assistant/AssistantEncryptedEventStore.h"
#include "ZuzodozizOrir/Assistant/AssistantKeys.h"
#include "ZuzodozizOrir/Assistant/AssistantOpaqueID.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The pure checks the Drive synchronisation applies to everything that comes back from the server: key
// ids, digests, revisions and identifiers as text, and whether stored transcript segments belong to this
// account and key, open, and form one consistent graph. None of them does input or output.
namespace ZuzodozizOrir::AssistantDriveSyncChecks {

// The 22-character unpadded base64url text of 16 bytes, in its one canonical spelling; nothing otherwise.
std::optional<AssistantKeyID> keyID(const QString &text);
// Lower-case hexadecimal, two digits a byte (64 and 32 characters).
QString sha256Hex(QByteArrayView bytes);
// Only to compare downloaded legacy envelopes with the checksum Drive lists.
QString md5Checksum(QByteArrayView bytes);
// A Drive view or grant revision: 43 base64url characters.
bool validRevisionReceipt(const QString &text);
// An identifier read from Drive, untrusted for sealing. Throws AssistantDriveSyncError(invalidListing).
AssistantOpaqueID opaqueID(const QString &text);
// The decimal text of 1 ... 2^64-1 exactly as the number writes it (no sign, leading zero or space).
std::optional<quint64> canonicalRevision(const QString &text);
// 64 lower-case hexadecimal digits as 32 bytes.
std::optional<QByteArray> decodeSHA256(const std::optional<QString> &text);

// The segment belongs to this account and key (invalidSegment, before decrypting), opens under the bundle's
// data key in its own context (unauthenticatedEnvelope), and carries one event whose id is the segment id
// (invalidSegment). Throws AssistantDriveSyncError. Returns the event's parent ids, all the graph check needs
// of it.
QList<AssistantOpaqueID> openSegment(const AssistantEncryptedStoredSegment &segment,
                                     const AssistantKeyBundle &keyBundle,
                                     const QString &accountScopeIdentifier);
// Every segment opens; no segment id occurs twice (conflictingSegment); a root is revision 1 without a
// previous hash; every other segment's parents are in the set and in its thread, its revision is one
// above its highest parent's, and its previous hash is the SHA-256 of its first parent's envelope
// (invalidSegment). Forks and merges are allowed. Throws AssistantDriveSyncError.
void validateSegmentGraph(const QList<AssistantEncryptedStoredSegment> &segments,
                          const AssistantKeyBundle &keyBundle, const QString &accountScopeIdentifier);
// The same over segments that have all opened already, `parents[i]` being what openSegment returned for
// `segments[i]`: the check without opening each one again.
void validateSegmentGraph(const QList<AssistantEncryptedStoredSegment> &segments,
                          const QList<QList<AssistantOpaqueID>> &parents);

// The graph check kept from one check to the next: the segments admitted so far passed it together, so a
// set that only grows needs only its new segments checked (their parents looked up among all). Adding
// segments changes nothing the check found of the earlier ones, because a segment id may occur only
// once: a new segment can never stand in for an admitted one's parent. Whoever removes or changes an
// admitted segment clears it.
class SegmentGraph {
public:
    struct Member {
        const AssistantEncryptedStoredSegment *segment;
        const QList<AssistantOpaqueID> *parents; // what openSegment returned for it
        QByteArray sha256;                       // of its envelope bytes, 32 bytes
    };
    // The set admitted so far with `members` added passes validateSegmentGraph (conflictingSegment for an id
    // seen twice, before any other check; else invalidSegment): then they are admitted. Otherwise throws
    // AssistantDriveSyncError and admits none of them.
    void admit(const QList<Member> &members);
    void clear() { m_nodes.clear(); }
    bool isEmpty() const { return m_nodes.isEmpty(); }

private:
    struct Node {
        QString threadID;
        quint64 revision = 0;
        QByteArray sha256;
    };
    QHash<QString, Node> m_nodes; // by segment id
};

} // namespace ZuzodozizOrir::AssistantDriveSyncChecks
