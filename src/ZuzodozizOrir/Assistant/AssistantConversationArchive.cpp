/*
 * Appends conversation events to an encrypted event store, queues them in an outbox and reads them
 * back as threads whose events name their parents. An archive built with a recovery key writes
 * legacy envelopes; one built with a key bundle writes segments, first converting the thread's
 * legacy events. Public operations hold m_operation, and the private helpers rely on that. Reads
 * go through loadRecords, which merges both formats by event id and points m_lookup and m_soundIDs
 * at the right tables, so it must run before walkAncestry. Opened segments stay in m_opened
 * between calls.
 */
#include "ZuzodozizOrir/Assistant/AssistantConversationArchive.h"

#include "ZuzodozizOrir/Assistant/AssistantCiphertextEnvelope.h"
#include "ZuzodozizOrir/Assistant/AssistantFormat.h"
#include "ZuzodozizOrir/Assistant/AssistantOutboxFileNames.h"
#include "ZuzodozizOrir/Assistant/AssistantPrimitives.h"
#include "ZuzodozizOrir/Assistant/AssistantTranscriptSegmentCodec.h"

#include <QHash>

#include <algorithm>
#include <limits>
#include <set>

namespace ZuzodozizOrir {

namespace {

using ArchiveError = AssistantConversationArchiveError;
using ArchiveKind = AssistantConversationArchiveError::Kind;

// A segment id read from the store as an event id: validated, not trusted for sealing.
std::optional<AssistantOpaqueID> opaqueID(const QString &segmentID)
{
    // An empty result means the text is no valid id; both callers turn that into
    // invalidStoredEnvelope.
    return AssistantOpaqueID::untrusted(segmentID);
}

// The new id is checked for canonical form before use, so a generator that yielded something
// unusable surfaces as randomGenerationFailed instead of as an event stored under a bad id.
AssistantOpaqueID newEventID()
{
    const AssistantOpaqueID id = AssistantOpaqueID::generate();
    if (!AssistantOpaqueID::isCanonical(id.rawValue()))
        throw AssistantCiphertextError(AssistantCiphertextError::Kind::randomGenerationFailed);
    return id;
}

// Builds the record of an event held as a segment. The flag is false here and true for records
// made from legacy envelopes, and the version is the segment format's, not the envelope's.
AssistantConversationArchiveRecord segmentRecord(const AssistantOpaqueID &threadID,
                                                 const AssistantOpaqueID &eventID,
                                                 AssistantConversationEvent event)
{
    return {threadID, eventID, AssistantFormat::segmentVersion, false, std::move(event)};
}

} // namespace

// Like the ciphertext error, this returns the enumerator's name as a literal and leaves the switch
// without a default label. The text after the switch covers values outside the enum.
const char *AssistantConversationArchiveError::what() const noexcept
{
    switch (m_kind) {
    case Kind::parentNotFound:
        return "parentNotFound";
    case Kind::archivedButNotQueued:
        return "archivedButNotQueued";
    case Kind::headNotFound:
        return "headNotFound";
    case Kind::missingAncestor:
        return "missingAncestor";
    case Kind::cyclicAncestry:
        return "cyclicAncestry";
    case Kind::invalidKeyEpoch:
        return "invalidKeyEpoch";
    case Kind::generatedEventIDCollision:
        return "generatedEventIDCollision";
    case Kind::legacyMigrationRequired:
        return "legacyMigrationRequired";
    case Kind::invalidStoredEnvelope:
        return "invalidStoredEnvelope";
    }
    return "unknown";
}

// Leaves m_keyBundle unset, which is what selects the legacy format: append then seals envelopes
// under this recovery key and epoch, loads skip segments altogether, and migrate refuses with
// legacyMigrationRequired. Epoch 0 is rejected once the members are set.
AssistantConversationArchive::AssistantConversationArchive(
    std::shared_ptr<AssistantEncryptedEventStore> eventStore,
    std::shared_ptr<AssistantEncryptedOutbox> outbox, AssistantRecoveryKey recoveryKey,
    QString accountScopeIdentifier, quint32 keyEpoch, AssistantCiphertextCodec codec)
    : m_eventStore(std::move(eventStore))
    , m_outbox(std::move(outbox))
    , m_recoveryKey(std::move(recoveryKey))
    , m_accountScopeIdentifier(std::move(accountScopeIdentifier))
    , m_keyEpoch(keyEpoch)
    , m_codec(std::move(codec))
{
    if (keyEpoch == 0)
        throw ArchiveError(ArchiveKind::invalidKeyEpoch);
}

// Members are initialised in the order the class declares them, not in the order of this list.
// m_recoveryKey therefore has to be declared before m_keyBundle, or the secret would be read from
// a bundle already moved away. The recovery key is still needed here to open legacy envelopes; the
// epoch of 1 is used only by appendLegacy, which append does not choose when a bundle is set.
AssistantConversationArchive::AssistantConversationArchive(
    std::shared_ptr<AssistantEncryptedEventStore> eventStore,
    std::shared_ptr<AssistantEncryptedOutbox> outbox, AssistantKeyBundle keyBundle,
    QString accountScopeIdentifier)
    : m_eventStore(std::move(eventStore))
    , m_outbox(std::move(outbox))
    , m_recoveryKey(keyBundle.recoverySecret())
    , m_keyBundle(std::move(keyBundle))
    , m_accountScopeIdentifier(std::move(accountScopeIdentifier))
    , m_keyEpoch(1)
{
    if (m_accountScopeIdentifier.isEmpty())
        throw AssistantCiphertextError(AssistantCiphertextError::Kind::invalidAccountScope);
}

// --- Public operations: one at a time ---------------------------------------------------------------

AssistantConversationArchiveRecord AssistantConversationArchive::append(
    AssistantConversationRole role, const QString &text, const AssistantOpaqueID &threadID,
    const QList<AssistantOpaqueID> &parentEventIDs, qint64 createdAtMilliseconds)
{
    // The lock is taken here and not in the helpers, which call one another: appendSegment, for
    // one, runs migrate while this lock is held.
    const std::lock_guard lock(m_operation);
    if (m_keyBundle)
        return appendSegment(role, text, threadID, parentEventIDs, createdAtMilliseconds, *m_keyBundle);
    return appendLegacy(role, text, threadID, parentEventIDs, createdAtMilliseconds);
}

QList<AssistantConversationArchiveRecord>
AssistantConversationArchive::loadEvents(const AssistantOpaqueID &threadID)
{
    const std::lock_guard lock(m_operation);
    const RecordMap &loaded = loadRecords(threadID);
    const auto listed = [&] {
        QList<AssistantConversationArchiveRecord> records;
        records.reserve(qsizetype(loaded.size()));
        for (const auto &[id, record] : loaded)
            records.append(record);
        return records;
    };
    // m_soundIDs is set only when loadRecords found no legacy envelopes and served the segments
    // alone. In any other case the records were merged for this call, so the list is built afresh.
    if (!m_soundIDs)
        return listed();
    // Segments alone: the list kept with them is handed out, shared, not copied.
    ThreadSegments &opened = m_opened[threadID.rawValue()];
    // Taking in a segment that replaces or adds a record clears listedValid, so the list is
    // rebuilt after a change and reused between changes.
    if (!opened.listedValid) {
        opened.listed = listed();
        opened.listedValid = true;
    }
    return opened.listed;
}

// Returns what changed after the caller's cursor, or the whole thread when the cursor cannot be
// used. A cursor is an epoch plus a position in that epoch's list of changed ids, and the caller
// passes the returned next one the following time.
AssistantConversationArchive::Changes
AssistantConversationArchive::loadEventsSince(const AssistantOpaqueID &threadID, ChangeCursor since)
{
    const std::lock_guard lock(m_operation);
    const RecordMap &loaded = loadRecords(threadID);
    Changes changes;
    if (m_soundIDs) {
        const ThreadSegments &opened = m_opened[threadID.rawValue()];
        changes.next = {opened.epoch, opened.changed.size()};
        // A cursor from another epoch belongs to a list that has been thrown away, so its position
        // means nothing here; such a caller gets everything. A position equal to the size is valid
        // and yields no records.
        if (since.epoch == opened.epoch && since.position <= opened.changed.size()) {
            const QList<QString> ids = opened.changed.mid(since.position);
            // An id is listed once for each time its record was set, so the set removes repeats.
            // With changes a, b, a and position 1, the tail b, a gives the two records a and b in
            // their present state, and the next position is 3.
            std::set<QString> changed(ids.cbegin(), ids.cend());
            for (const QString &id : changed)
                changes.records.append(*opened.lookup.value(id));
            return changes;
        }
    }
    // A thread with legacy envelopes is read whole every time: their store keeps no list of changes.
    changes.everything = true;
    changes.records.reserve(qsizetype(loaded.size()));
    for (const auto &[id, record] : loaded)
        changes.records.append(record);
    return changes;
}

int AssistantConversationArchive::migrateLegacyEvents(const AssistantOpaqueID &threadID)
{
    const std::lock_guard lock(m_operation);
    // Returns the number of events converted by this call; those that already had a segment are
    // checked but not counted.
    return migrate(threadID);
}

QList<AssistantConversationArchiveRecord>
AssistantConversationArchive::causalAncestryContext(const AssistantOpaqueID &threadID,
                                                    const AssistantOpaqueID &head)
{
    const std::lock_guard lock(m_operation);
    loadRecords(threadID);
    QList<AssistantConversationArchiveRecord> result;
    // No sound set is passed, because with one the walk would leave out ancestors checked earlier
    // and the context would have gaps.
    for (const AssistantConversationArchiveRecord *record : walkAncestry(head, nullptr))
        result.append(*record);
    return result;
}

// Gives at most count events, oldest first and ending with the head. The full ancestry is still
// checked once, so a missing or cyclic ancestor fails the call even when it lies far beyond the
// events asked for.
QList<AssistantConversationArchiveRecord>
AssistantConversationArchive::recentCausalAncestry(const AssistantOpaqueID &threadID,
                                                   const AssistantOpaqueID &head, qsizetype count)
{
    const std::lock_guard lock(m_operation);
    loadRecords(threadID);
    // Merged records are rebuilt on each load, so what is learnt about them goes into a local set
    // that is dropped at the end. With segments alone the thread's own set is used, and a later
    // call for a known head skips the walk.
    SoundRecords unkept;
    SoundRecords &sound = m_soundIDs ? *m_soundIDs : unkept;
    const AssistantConversationArchiveRecord *known = m_lookup->value(head.rawValue());
    // An unknown head also comes here, and the walk throws headNotFound. After this point the
    // lookups of the head and its parents below cannot come back null.
    if (!known || !sound.contains(known))
        walkAncestry(head, &sound);

    // The whole ancestry is there and acyclic. Its walk ends with the head after its first parent's
    // ancestry, so along events of one parent each its newest part is that line of parents.
    const RecordLookup &records = *m_lookup;
    QList<AssistantConversationArchiveRecord> newestFirst;
    const AssistantConversationArchiveRecord *at = records.value(head.rawValue());
    // For a line a, b, c with head c and count 2, this collects c, then b, and the reversed list
    // returned is b, c. A count of zero or less gives an empty list, though the head has been
    // checked by then.
    while (count > 0) {
        newestFirst.append(*at);
        const QList<AssistantOpaqueID> &parents = at->message.parentEventIDs();
        // The size is tested before the parents are looked at, so a merge that is itself the last
        // event needed does not cause a full walk. Reaching an event without parents ends the line
        // early, with fewer than count events.
        if (newestFirst.size() == count || parents.isEmpty())
            break;
        if (parents.size() > 1) {
            // A merge within reach: its parents' ancestries interleave, so the walk orders them.
            const QList<const AssistantConversationArchiveRecord *> all = walkAncestry(head, nullptr);
            QList<AssistantConversationArchiveRecord> result;
            // The walk puts ancestors first and the head last, so the newest events are its tail.
            // With 5 events and a count of 3 the copy starts at index 2; with a count above 5 it
            // starts at 0.
            for (qsizetype i = qMax<qsizetype>(0, all.size() - count); i < all.size(); ++i)
                result.append(*all.at(i));
            return result;
        }
        at = records.value(parents.first().rawValue());
    }
    return QList<AssistantConversationArchiveRecord>(newestFirst.crbegin(), newestFirst.crend());
}

// Depth-first walk that lists each event after all its parents, with the head last. It reads
// m_lookup, so loadRecords must have run for the thread. When a sound set is given, the result
// holds only events not yet in it, apart from the head, and the set grows by them.
QList<const AssistantConversationArchiveRecord *>
AssistantConversationArchive::walkAncestry(const AssistantOpaqueID &head, SoundRecords *sound) const
{
    using Record = AssistantConversationArchiveRecord;
    const RecordLookup &records = *m_lookup;
    const Record *start = records.value(head.rawValue());
    if (!start)
        throw ArchiveError(ArchiveKind::headNotFound, head);

    // Records are kept by their place: each id is looked up once per edge, never hashed again.
    enum class Visit { visiting, visited };
    // Each event is put on the stack as an entry frame and, once entered, again as an exit frame
    // below its parents. The exit frame comes up when the parents are done, which is when the
    // event joins the result.
    struct Frame {
        const Record *record;
        bool exit;
    };
    QHash<const Record *, Visit> visits;
    QList<Frame> stack{{start, false}};
    QList<const Record *> result;
    // Iterative, so that a deep history cannot exhaust the stack.
    while (!stack.isEmpty()) {
        const Frame frame = stack.takeLast();
        if (frame.exit) {
            visits.insert(frame.record, Visit::visited);
            result.append(frame.record);
            continue;
        }
        const auto visit = visits.constFind(frame.record);
        // An event can be stacked twice before its turn. If d has parents b and a, and b also has
        // parent a, then a is pushed for d and again for b; the second time it comes up it is
        // already visited and is skipped, giving a, b, d.
        if (visit != visits.constEnd()) {
            if (*visit == Visit::visited)
                continue;
            throw ArchiveError(ArchiveKind::cyclicAncestry, frame.record->eventID);
        }
        visits.insert(frame.record, Visit::visiting);
        stack.append({frame.record, true});
        const QList<AssistantOpaqueID> &parents = frame.record->message.parentEventIDs();
        // Last parent first onto the stack, so the first parent's ancestry is walked first.
        for (auto parent = parents.crbegin(); parent != parents.crend(); ++parent) {
            const Record *found = records.value(parent->rawValue());
            if (!found)
                throw ArchiveError(ArchiveKind::missingAncestor, *parent);
            // An event whose whole ancestry an earlier walk found present and acyclic is passed over like
            // one visited in this walk: nothing under it can fail.
            if (sound && sound->contains(found))
                continue;
            // A parent still marked as visiting has its exit frame waiting below on the stack, so
            // it is a descendant of the event that names it: a cycle. An event that names itself
            // as parent is caught here too.
            const auto state = visits.constFind(found);
            if (state == visits.constEnd())
                stack.append({found, false});
            else if (*state == Visit::visiting)
                throw ArchiveError(ArchiveKind::cyclicAncestry, *parent);
        }
    }
    // Added only after the whole walk has succeeded. A walk that throws leaves the set as it was,
    // so no event counts as sound on the strength of a partial check.
    if (sound) {
        for (const Record *record : std::as_const(result))
            sound->insert(record);
    }
    return result;
}

// --- Reading ----------------------------------------------------------------------------------------

AssistantConversationArchive::RecordMap
AssistantConversationArchive::loadLegacyEvents(const AssistantOpaqueID &threadID)
{
    // Opens every legacy envelope of the thread anew. The ids the store files an event under must
    // match those in the envelope and those of the opened event, and the thread must be the one
    // asked for; any mismatch is invalidStoredEnvelope. Errors from opening or decoding pass
    // through unchanged, while a parsing failure is converted.
    RecordMap records;
    for (const AssistantEncryptedStoredEvent &stored : m_eventStore->events(threadID)) {
        AssistantCiphertextEnvelope envelope;
        try {
            envelope = AssistantCiphertextEnvelope::fromBytes(stored.envelopeBytes);
        } catch (const std::exception &) {
            throw ArchiveError(ArchiveKind::invalidStoredEnvelope);
        }
        if (envelope.threadID != stored.threadID || envelope.eventID != stored.eventID)
            throw ArchiveError(ArchiveKind::invalidStoredEnvelope);
        const AssistantOpenedEvent opened = m_codec.open(envelope, m_recoveryKey, m_accountScopeIdentifier);
        if (opened.threadID != stored.threadID || opened.eventID != stored.eventID ||
            opened.threadID != threadID)
            throw ArchiveError(ArchiveKind::invalidStoredEnvelope);
        AssistantConversationEvent event =
            AssistantConversationEvent::decode(opened.plaintext, opened.eventID);
        // The envelope's own version is kept in the record, because migrate converts only
        // envelopes of the current version.
        records.insert_or_assign(opened.eventID.rawValue(), AssistantConversationArchiveRecord{
                                                                opened.threadID, opened.eventID,
                                                                envelope.version, true, std::move(event)});
    }
    return records;
}

// Opens one segment with the bundle's data key and returns its event, passing the id out through
// eventID. The bundle must be set. A failure to open, an invalid segment id, or a context of
// another account or thread becomes invalidStoredEnvelope; a decoding error is passed on as it is.
AssistantConversationEvent
AssistantConversationArchive::openStoredSegment(const AssistantOpaqueID &threadID,
                                                const AssistantEncryptedStoredSegment &segment,
                                                AssistantOpaqueID *eventID) const
{
    QByteArray plaintext;
    try {
        plaintext = AssistantTranscriptSegmentCodec::open(segment.envelopeBytes(), m_keyBundle->dataKey(),
                                                          m_keyBundle->keyID(), segment.context());
    } catch (const std::exception &) {
        throw ArchiveError(ArchiveKind::invalidStoredEnvelope);
    }
    const std::optional<AssistantOpaqueID> id = opaqueID(segment.context().segmentID());
    if (!id || segment.context().accountID() != m_accountScopeIdentifier ||
        segment.context().threadID() != threadID.rawValue())
        throw ArchiveError(ArchiveKind::invalidStoredEnvelope);
    *eventID = *id;
    return AssistantConversationEvent::decode(plaintext, *id);
}

// Brings the thread's entry in m_opened up to date and returns its records. The store's index is
// compared by file name and inode with the files already opened, so an unchanged segment is not
// decrypted again.
const AssistantConversationArchive::RecordMap &
AssistantConversationArchive::loadSegmentRecords(const AssistantOpaqueID &threadID)
{
    ThreadSegments &opened = m_opened[threadID.rawValue()];
    // Epoch 0 marks an entry just created by the lookup above. Each opened state gets a number
    // from one counter shared by all threads, so a cursor does not match a state built later.
    if (opened.epoch == 0)
        opened.epoch = ++m_epochs;
    // Only what the store's index learnt since the last load, unless a file of the thread went or changed.
    const AssistantEncryptedOutbox::IndexedSegments index =
        m_eventStore->segmentIndex(threadID.rawValue(), opened.cursor);
    QList<const AssistantEncryptedOutbox::IndexedSegment *> fresh;
    // Counts the known files that the index still lists unchanged. With f1 and f2 opened and a
    // whole index of f1 and f3, the count is 1 against 2, so f2 has gone and the thread is
    // reopened; with f1, f2 and f3 it is 2, and only f3 is read.
    qsizetype still = 0;
    for (const AssistantEncryptedOutbox::IndexedSegment &file : index.segments) {
        const auto known = opened.files.constFind(file.fileName);
        if (known != opened.files.cend() && known->inode == file.inode)
            ++still;
        else
            fresh.append(&file);
    }
    // A file opened before that is no longer stored as it was (only a hand on the folder does that): the
    // thread is opened again from what is stored now.
    if (index.everything && still != opened.files.size()) {
        // The reset drops records, lookup, sound set and change list together, since they refer to
        // one another. The new epoch makes earlier cursors fall back to a full read, the only way
        // their holders can learn that an event is gone.
        opened = ThreadSegments();
        opened.epoch = ++m_epochs;
        fresh.clear();
        for (const AssistantEncryptedOutbox::IndexedSegment &file : index.segments)
            fresh.append(&file);
    }

    const auto take = [&](const AssistantEncryptedStoredSegment &segment, std::optional<quint64> inode) {
        AssistantOpaqueID eventID;
        AssistantConversationEvent event = openStoredSegment(threadID, segment, &eventID);
        const quint64 revision = segment.context().revision();
        // The file is noted as soon as it has opened, even if its revision loses below, so an
        // outdated revision is not decrypted at each load. Files noted before a later one fails
        // stay noted, and a retry does not take them in again.
        if (inode)
            opened.files.insert(AssistantOutboxFileNames::segmentFileName(segment.context()),
                                {*inode, eventID.rawValue(), revision});
        // The highest revision of an event wins, and a segment over a legacy envelope (in loadRecords).
        const auto held = opened.revisionOf.constFind(eventID.rawValue());
        // If revision 3 is held and a file brings revision 2, the record stays as it is and no
        // change is reported. An equal revision replaces the record.
        if (held != opened.revisionOf.cend() && *held > revision)
            return;
        opened.revisionOf.insert(eventID.rawValue(), revision);
        // The lookup and the sound set keep pointers to records inside this map, so it must leave
        // its elements in place as it grows. Replacing an event assigns into the same element: the
        // pointer stays the same while the contents change. A newly added event needs no clearing,
        // since a sound ancestry was already complete without it.
        const auto placed = opened.records.insert_or_assign(
            eventID.rawValue(), segmentRecord(threadID, eventID, std::move(event)));
        const AssistantConversationArchiveRecord &record = placed.first->second;
        opened.lookup.insert(eventID.rawValue(), &record);
        // An event read again under another revision may name other parents.
        if (!placed.second)
            opened.sound.clear();
        opened.listedValid = false;
        // Within an epoch this list is only appended to, which is what keeps positions handed out
        // in cursors meaningful.
        opened.changed.append(eventID.rawValue());
    };
    // Many new files (the first load, or another device's history) are read in one pass of the store;
    // a few, one by one.
    constexpr qsizetype oneByOne = 16;
    // 16 new files are still read singly; from 17 on, all the thread's segments are fetched at
    // once and matched to the index by file name. Those opened earlier and unchanged are passed
    // over in that pass.
    if (fresh.size() > oneByOne) {
        QHash<QByteArray, quint64> inodes;
        for (const AssistantEncryptedOutbox::IndexedSegment *file : fresh)
            inodes.insert(file->fileName, file->inode);
        for (const AssistantEncryptedStoredSegment &segment : m_eventStore->segments(threadID.rawValue())) {
            const auto inode = inodes.constFind(AssistantOutboxFileNames::segmentFileName(segment.context()));
            if (inode != inodes.cend())
                take(segment, *inode);
            else if (!opened.files.contains(AssistantOutboxFileNames::segmentFileName(segment.context())))
                take(segment, std::nullopt); // stored since the index was read: opened again next time
        }
    } else {
        for (const AssistantEncryptedOutbox::IndexedSegment *file : fresh) {
            const std::optional<AssistantEncryptedStoredSegment> segment =
                m_eventStore->segment(file->fileName);
            // The index listed this file but the store returns nothing for it. The load fails
            // rather than leave a gap in the history, and the cursor is not moved on.
            if (!segment)
                throw ArchiveError(ArchiveKind::invalidStoredEnvelope);
            take(*segment, file->inode);
        }
    }
    // Only now: a load that failed on a file meets it again next time.
    opened.cursor = index.next;
    return opened.records;
}

// Loads the thread in both formats and sets m_lookup and m_soundIDs for the walks that follow. The
// reference returned points into the archive's own state, which the next load may change, so
// callers copy what they hand out while the lock is held.
const AssistantConversationArchive::RecordMap &
AssistantConversationArchive::loadRecords(const AssistantOpaqueID &threadID)
{
    // Segments first: the store then counts them against the joint quota of the legacy read from what it
    // has just read, instead of reading every segment file a second time.
    static const RecordMap none;
    const RecordMap &segments = m_keyBundle ? loadSegmentRecords(threadID) : none;
    m_merged = loadLegacyEvents(threadID);
    // With a bundle and no legacy envelopes the segment state is used directly: nothing is merged
    // or copied, and what was learnt about sound ancestry carries over to the next call.
    if (m_keyBundle && m_merged.empty()) {
        ThreadSegments &opened = m_opened[threadID.rawValue()];
        m_lookup = &opened.lookup;
        m_soundIDs = &opened.sound;
        return segments;
    }
    // m_merged is replaced on each load, so pointers to its records cannot be remembered as sound
    // from one call to the next. The null pointer also tells the public reads not to use the kept
    // list or the change cursor.
    m_soundIDs = nullptr;
    for (const auto &[id, record] : segments)
        m_merged.insert_or_assign(id, record);
    // The pointers are collected only after the merge is complete, so the lookup holds the
    // segment's record wherever both formats have the same event.
    m_mergedLookup.clear();
    for (const auto &[id, record] : m_merged)
        m_mergedLookup.insert(id, &record);
    m_lookup = &m_mergedLookup;
    return m_merged;
}

// --- Appending --------------------------------------------------------------------------------------

AssistantConversationArchiveRecord AssistantConversationArchive::appendLegacy(
    AssistantConversationRole role, const QString &text, const AssistantOpaqueID &threadID,
    const QList<AssistantOpaqueID> &parentEventIDs, qint64 createdAtMilliseconds)
{
    // An event without parents needs no load. Otherwise each parent must already be in the thread,
    // which keeps an append from creating an ancestry with a missing event.
    if (!parentEventIDs.isEmpty()) {
        const RecordMap &records = loadRecords(threadID);
        for (const AssistantOpaqueID &parent : parentEventIDs) {
            if (!records.contains(parent.rawValue()))
                throw ArchiveError(ArchiveKind::parentNotFound, parent);
        }
    }
    const AssistantOpaqueID eventID = newEventID();
    AssistantConversationEvent event =
        AssistantConversationEvent::make(role, parentEventIDs, createdAtMilliseconds, text, eventID);
    const QByteArray bytes = m_codec
                                 .seal(event.encodedPayload(), m_recoveryKey, m_keyEpoch,
                                       m_accountScopeIdentifier, threadID, eventID)
                                 .toBytes();
    // The store answers false when it does not take the event in; with an id generated just above,
    // this is reported as a collision.
    if (!m_eventStore->append(bytes))
        throw ArchiveError(ArchiveKind::generatedEventIDCollision);
    // The event is in the store by now, so a failure of the outbox is not reported as a failed
    // append. archivedButNotQueued carries the event id, from which the caller can tell which
    // event is kept but not queued.
    try {
        m_outbox->insert(bytes, eventID, false);
    } catch (const AssistantEncryptedOutboxError &error) {
        throw AssistantConversationArchiveError::archivedButNotQueued(eventID, error);
    }
    return {threadID, eventID, AssistantCiphertextEnvelope::currentVersion, true, std::move(event)};
}

// Derives a new segment's place in the chain from its parents. Without parents it gets revision 1
// and an empty previous hash. The caller keeps ownership of the parents, which must stay alive
// during the call.
AssistantTranscriptSegmentContext AssistantConversationArchive::newSegmentContext(
    const AssistantOpaqueID &threadID, const AssistantOpaqueID &eventID,
    const QList<const AssistantEncryptedStoredSegment *> &parents) const
{
    quint64 revision = 1;
    QByteArray previousHash;
    if (!parents.isEmpty()) {
        quint64 largest = 0;
        for (const AssistantEncryptedStoredSegment *parent : parents)
            largest = qMax(largest, parent->context().revision());
        // One more than the largest 64-bit value would wrap to 0, below the parents' revisions, so
        // this is refused.
        if (largest == std::numeric_limits<quint64>::max())
            throw AssistantCiphertextError(AssistantCiphertextError::Kind::invalidRevision);
        // Parents at revisions 3 and 5 give 6, which is above both. The hash still comes from the
        // parent at revision 3 if that one is named first.
        revision = largest + 1;
        // Only the first parent is hashed: the chain follows the branch the event continues.
        previousHash = AssistantCrypto::sha256(parents.first()->envelopeBytes());
    }
    return AssistantTranscriptSegmentContext::make(m_accountScopeIdentifier, threadID.rawValue(),
                                                   eventID.rawValue(), revision, previousHash);
}

AssistantConversationArchiveRecord
AssistantConversationArchive::appendSegment(AssistantConversationRole role, const QString &text,
                                            const AssistantOpaqueID &threadID,
                                            const QList<AssistantOpaqueID> &parentEventIDs,
                                            qint64 createdAtMilliseconds, const AssistantKeyBundle &keyBundle)
{
    // Conversion comes first, so that parents still in the legacy format get the segments that the
    // new event's revision and previous hash are derived from.
    migrate(threadID);
    // Only the parents are read: each must be an event of the thread (a segment, or a legacy envelope that
    // the migration could not convert), then each must have a segment, which opens as a load would open it.
    const RecordMap legacy = loadLegacyEvents(threadID);
    // All revisions are collected before any pointer is taken. parentSegments points into this
    // list, which must not grow or be changed until the context has been made. Two passes also
    // mean that an unknown parent is reported as parentNotFound before any other is found to need
    // migration.
    QList<QList<AssistantEncryptedStoredSegment>> stored;
    for (const AssistantOpaqueID &parent : parentEventIDs) {
        stored.append(m_eventStore->segments(threadID.rawValue(), parent.rawValue()));
        if (stored.last().isEmpty() && !legacy.contains(parent.rawValue()))
            throw ArchiveError(ArchiveKind::parentNotFound, parent);
    }
    QList<const AssistantEncryptedStoredSegment *> parentSegments;
    for (const QList<AssistantEncryptedStoredSegment> &revisions : std::as_const(stored)) {
        if (revisions.isEmpty())
            throw ArchiveError(ArchiveKind::legacyMigrationRequired);
        // The store lists one segment's revisions in ascending order: the highest is the event's.
        AssistantOpaqueID id;
        // The decoded event and the id are not used; the call is made for its checks, which throw
        // before anything is written on top of a parent that cannot be opened.
        openStoredSegment(threadID, revisions.last(), &id);
        parentSegments.append(&revisions.last());
    }

    const AssistantOpaqueID eventID = newEventID();
    AssistantConversationEvent event =
        AssistantConversationEvent::make(role, parentEventIDs, createdAtMilliseconds, text, eventID);
    const AssistantTranscriptSegmentContext context = newSegmentContext(threadID, eventID, parentSegments);
    // A fresh random nonce is drawn for each sealing, because the same data key seals many
    // segments and a nonce must not repeat under one key.
    const QByteArray blob = AssistantTranscriptSegmentCodec::seal(
        event.encodedPayload(), keyBundle.dataKey(), keyBundle.keyID(), context,
        assistantSecureRandomBytes(AssistantFormat::nonceBytes));
    if (!m_eventStore->appendSegment(blob, context, keyBundle.keyID()))
        throw ArchiveError(ArchiveKind::generatedEventIDCollision);
    // As in appendLegacy, the segment is already stored at this point, so an outbox error is
    // turned into one that names the archived event.
    try {
        m_outbox->insertSegment(blob, context, keyBundle.keyID());
    } catch (const AssistantEncryptedOutboxError &error) {
        throw AssistantConversationArchiveError::archivedButNotQueued(eventID, error);
    }
    return segmentRecord(threadID, eventID, std::move(event));
}

// --- Migration of legacy events ---------------------------------------------------------------------

int AssistantConversationArchive::migrate(const AssistantOpaqueID &threadID)
{
    // Segments are sealed with the bundle's data key, so without a bundle there is nothing to
    // convert to. The caller must hold the operation lock.
    if (!m_keyBundle)
        throw ArchiveError(ArchiveKind::legacyMigrationRequired);
    const AssistantKeyBundle &keyBundle = *m_keyBundle;

    QList<AssistantConversationArchiveRecord> pending;
    for (auto &[id, record] : loadLegacyEvents(threadID)) {
        // Envelopes of other versions are left out and stay legacy. If a pending event has one of
        // them as parent and that parent has no segment, the passes below cannot finish.
        if (record.envelopeVersion == AssistantCiphertextEnvelope::currentVersion)
            pending.append(std::move(record));
    }
    if (pending.isEmpty())
        return 0;

    // Every existing segment is checked (and authenticated) before anything is written.
    SegmentMap index;
    for (const AssistantEncryptedStoredSegment &segment : m_eventStore->segments(threadID.rawValue())) {
        const std::optional<AssistantOpaqueID> id = opaqueID(segment.context().segmentID());
        if (!id || segment.context().accountID() != m_accountScopeIdentifier ||
            segment.context().threadID() != threadID.rawValue())
            throw ArchiveError(ArchiveKind::invalidStoredEnvelope);
        // The plaintext is thrown away: opening serves only to check the segment, and an error
        // leaves here as the codec threw it.
        AssistantTranscriptSegmentCodec::open(segment.envelopeBytes(), keyBundle.dataKey(), keyBundle.keyID(),
                                              segment.context());
        index.insert_or_assign(id->rawValue(), segment);
    }

    int count = 0;
    // Passes: a record is converted only once all its parents have segments, so revisions grow along
    // every path and each previous hash names a segment that exists.
    for (;;) {
        QList<AssistantConversationArchiveRecord> deferred;
        bool handledAny = false;
        for (const AssistantConversationArchiveRecord &record : pending) {
            const QList<AssistantOpaqueID> &parents = record.message.parentEventIDs();
            // An event without parents is ready at once, since all_of is true for an empty range.
            // The index also grows during a pass: a, b, c in line are converted in one pass if
            // listed in that order, with revisions 1, 2 and 3, but take three passes if listed as
            // c, b, a.
            const bool ready =
                std::all_of(parents.cbegin(), parents.cend(), [&](const AssistantOpaqueID &parent) {
                    return index.contains(parent.rawValue());
                });
            if (!ready) {
                deferred.append(record);
                continue;
            }
            handledAny = true;
            // The event already has a segment, so none is written. The two copies must decode to
            // the same message; a difference is reported as conflictingSegment rather than letting
            // one silently replace the other.
            const auto existing = index.find(record.eventID.rawValue());
            if (existing != index.end()) {
                const AssistantEncryptedStoredSegment &segment = existing->second;
                const QByteArray plaintext = AssistantTranscriptSegmentCodec::open(
                    segment.envelopeBytes(), keyBundle.dataKey(), keyBundle.keyID(), segment.context());
                if (AssistantConversationEvent::decode(plaintext, record.eventID) != record.message)
                    throw AssistantEncryptedOutboxError(
                        AssistantEncryptedOutboxError::Kind::conflictingSegment);
                m_outbox->acknowledge(record.eventID);
                continue;
            }

            // These pointers refer to entries of the index, which is not changed until the new
            // segment has been sealed and stored.
            QList<const AssistantEncryptedStoredSegment *> parentSegments;
            for (const AssistantOpaqueID &parent : parents) {
                const auto found = index.find(parent.rawValue());
                if (found == index.end() || found->second.context().threadID() != threadID.rawValue())
                    throw ArchiveError(ArchiveKind::parentNotFound, parent);
                parentSegments.append(&found->second);
            }
            const AssistantTranscriptSegmentContext context =
                newSegmentContext(threadID, record.eventID, parentSegments);
            const QByteArray blob = AssistantTranscriptSegmentCodec::seal(
                record.message.encodedPayload(), keyBundle.dataKey(), keyBundle.keyID(), context,
                assistantSecureRandomBytes(AssistantFormat::nonceBytes));
            // When the store does not take the segment, the one it holds under the same id and
            // revision must have the same bytes and context. Anything else, including finding
            // none, is a conflict.
            if (!m_eventStore->appendSegment(blob, context, keyBundle.keyID())) {
                bool identical = false;
                for (const AssistantEncryptedStoredSegment &stored :
                     m_eventStore->segments(threadID.rawValue())) {
                    if (stored.context().segmentID() == record.eventID.rawValue() &&
                        stored.context().revision() == context.revision()) {
                        identical = stored.envelopeBytes() == blob && stored.context() == context;
                        break;
                    }
                }
                if (!identical)
                    throw AssistantEncryptedOutboxError(
                        AssistantEncryptedOutboxError::Kind::conflictingSegment);
            }
            const AssistantEncryptedStoredSegment stored =
                AssistantEncryptedStoredSegment::make(context, keyBundle.keyID(), blob);
            // The segment is queued before the legacy event is acknowledged. If queuing throws,
            // the acknowledgement has not been made.
            m_outbox->insertSegment(blob, context, keyBundle.keyID());
            // From here on, children of this event count as ready, even those later in the same
            // pass.
            index.insert_or_assign(record.eventID.rawValue(), stored);
            m_outbox->acknowledge(record.eventID);
            ++count;
        }
        if (deferred.isEmpty())
            return count;
        // A pass that handles nothing would repeat without end, so a missing or cyclic parent
        // stops the migration here. Any other pass leaves fewer events pending, so the loop ends.
        // Segments written in earlier passes stay in the store when this throws.
        if (!handledAny)
            throw ArchiveError(ArchiveKind::legacyMigrationRequired);
        pending = std::move(deferred);
    }
}

} // namespace ZuzodozizOrir
