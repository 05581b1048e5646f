/*
 * Keeps totals, name sets and conversation lists in step with a table of stored files. A change
 * goes through set() or erase(), which take the old entry out of the totals and lists before the
 * table changes; replaceAll() uses set() too, after emptying the index if a known entry went or
 * changed. Unread files count only as unread, and join a conversation once they are set again as
 * read. Epochs tell a reader whether its position in a conversation's segment list still holds.
 */
#include "ZuzodozizOrir/Assistant/AssistantOutboxIndex.h"

namespace ZuzodozizOrir {

const AssistantOutboxIndex::File *AssistantOutboxIndex::find(const QByteArray &name) const
{
    const auto found = m_files.constFind(name);
    // The pointer leads into the table, so it must not be kept across a later change of the index.
    return found == m_files.cend() ? nullptr : &*found;
}

void AssistantOutboxIndex::set(const QByteArray &name, File file)
{
    const auto existing = m_files.find(name);
    if (existing != m_files.end()) {
        // Setting an equal entry again changes nothing, so readers' cursors stay valid.
        if (*existing == file)
            return;
        // The old entry must be undone with its own values, before the insert below overwrites
        // them.
        count(*existing, -1);
        unplace(name, *existing);
        m_eventFiles.remove(name);
    }
    count(file, 1);
    place(name, file);
    if (!file.segment)
        m_eventFiles.insert(name);
    // Moved last, because the steps above still read `file`.
    m_files.insert(name, std::move(file));
}

void AssistantOutboxIndex::erase(const QByteArray &name)
{
    const auto existing = m_files.find(name);
    if (existing == m_files.end())
        return;
    count(*existing, -1);
    unplace(name, *existing);
    m_eventFiles.remove(name);
    // The entry goes last, since the steps above read it through this iterator.
    m_files.erase(existing);
}

void AssistantOutboxIndex::replaceAll(QHash<QByteArray, File> files)
{
    bool onlyAdded = true;
    for (auto file = m_files.cbegin(); file != m_files.cend() && onlyAdded; ++file) {
        const auto listed = files.constFind(file.key());
        // All fields are compared, not just the inode, so the caller must carry over what was read
        // of a kept file; otherwise the index is rebuilt.
        onlyAdded = listed != files.cend() && *listed == *file;
    }
    if (!onlyAdded) {
        // Every conversation gets a new epoch: a reader cannot tell which of its files went.
        const quint64 epochs = m_epochs;
        *this = AssistantOutboxIndex();
        // The counter goes on from its old value. Starting again at 0 would hand out epochs that
        // old cursors already hold, and they would wrongly match.
        m_epochs = epochs;
    }
    for (auto file = files.begin(); file != files.end(); ++file) {
        if (!m_files.contains(file.key()))
            set(file.key(), std::move(*file));
    }
}

QList<QByteArray> AssistantOutboxIndex::unreadNames() const
{
    QList<QByteArray> names;
    if (m_unread == 0)
        return names;
    for (auto file = m_files.cbegin(); file != m_files.cend(); ++file) {
        if (!file->read)
            names.append(file.key());
    }
    return names;
}

QList<QByteArray> AssistantOutboxIndex::eventNames(const QString &threadID) const
{
    const auto thread = m_threads.constFind(threadID);
    if (thread == m_threads.cend())
        return {};
    return QList<QByteArray>(thread->events.cbegin(), thread->events.cend());
}

QList<QByteArray> AssistantOutboxIndex::segmentNames(const QString &threadID,
                                                     const std::optional<QString> &segmentID) const
{
    const auto thread = m_threads.constFind(threadID);
    if (thread == m_threads.cend())
        return {};
    if (segmentID)
        return thread->segments.value(*segmentID);
    QList<QByteArray> names;
    for (const QList<QByteArray> &revisions : thread->segments)
        names.append(revisions);
    return names;
}

AssistantOutboxIndex::SegmentsSince AssistantOutboxIndex::segmentsSince(const QString &threadID,
                                                                        Cursor cursor) const
{
    const auto thread = m_threads.constFind(threadID);
    // The default cursor returned here has epoch 0, while conversations start at 1 or more, so the
    // next call gets the full list if the conversation appears by then.
    if (thread == m_threads.cend())
        return {{}, true, {}};
    const Cursor next{thread->epoch, thread->learnt.size()};
    // With 5 names learnt and a cursor at 3 of the same epoch, the last 2 are returned and the
    // next position is 5.
    if (cursor.epoch == thread->epoch && cursor.position <= thread->learnt.size())
        return {thread->learnt.mid(cursor.position), false, next};
    return {thread->learnt, true, next};
}

// `sign` is 1 to add a file and -1 to take it out. Both calls need the same field values, or the
// totals drift.
void AssistantOutboxIndex::count(const File &file, int sign)
{
    if (!file.read) {
        m_unread += sign;
        return;
    }
    const auto add = [&](Tally &tally) {
        tally.count += sign;
        tally.bytes += sign * file.bytes;
    };
    if (file.segment) {
        add(m_segments);
    } else {
        add(m_events);
        add(m_eventsByVersion[file.version]);
    }
}

// Which conversation a file holds is known once it was read.
void AssistantOutboxIndex::place(const QByteArray &name, const File &file)
{
    if (!file.read)
        return;
    auto thread = m_threads.find(file.threadID);
    if (thread == m_threads.end()) {
        thread = m_threads.insert(file.threadID, Thread());
        // A conversation that was dropped and comes back gets a new epoch too, so cursors from
        // before do not match it.
        thread->epoch = ++m_epochs;
    }
    if (file.segment) {
        thread->segments[file.segmentID].append(name);
        thread->learnt.append(name);
    } else {
        thread->events.insert(name);
    }
}

void AssistantOutboxIndex::unplace(const QByteArray &name, const File &file)
{
    if (!file.read)
        return;
    const auto thread = m_threads.find(file.threadID);
    if (thread == m_threads.end())
        return;
    if (file.segment) {
        const auto revisions = thread->segments.find(file.segmentID);
        if (revisions != thread->segments.end()) {
            revisions->removeOne(name);
            if (revisions->isEmpty())
                thread->segments.erase(revisions);
        }
        // A reader's position in the old list means nothing now.
        thread->epoch = ++m_epochs;
        thread->learnt.clear();
        // as_const keeps the loop from detaching the hash, which a non-const range loop could do.
        for (const QList<QByteArray> &names : std::as_const(thread->segments))
            thread->learnt.append(names);
    } else {
        thread->events.remove(name);
    }
    // Empty conversations are dropped, so threadIDs() lists only those with a read file.
    if (thread->events.isEmpty() && thread->segments.isEmpty())
        m_threads.erase(thread);
}

} // namespace ZuzodozizOrir
