#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// What an outbox folder engine knows of its folder's stored names: per file its inode and, once the file
// was read and checked, what it counts against the quota and which conversation it belongs to. Beside the
// files it keeps what the engine's operations would otherwise count or filter by walking every name: the
// quota's totals, each conversation's names, and each conversation's segment names in the order the index
// learnt them, so that a reader can ask what is new since it last asked. The engine guards it with its
// own lock.
class AssistantOutboxIndex {
public:
    struct File {
        quint64 inode = 0;
        bool segment = false;
        bool read = false;
        quint32 version = 0; // events only
        qsizetype bytes = 0;
        QString threadID;
        QString segmentID; // segments only
        quint64 revision = 0;

        bool operator==(const File &) const = default;
    };
    struct Tally {
        qsizetype count = 0;
        qsizetype bytes = 0;
    };
    // Where a reader of one conversation's segments stands: an epoch of that conversation's list and how
    // much of it the reader has seen. The epoch changes whenever a segment of the conversation leaves the
    // index or changes, so that an old position never skips a file.
    struct Cursor {
        quint64 epoch = 0;
        qsizetype position = 0;
    };
    struct SegmentsSince {
        QList<QByteArray> names;
        // True when `names` are all the conversation's segments, because the cursor is of another epoch.
        bool everything = false;
        Cursor next;
    };

    const File *find(const QByteArray &name) const;
    const QHash<QByteArray, File> &files() const { return m_files; }
    // Inserts or replaces the entry of `name`.
    void set(const QByteArray &name, File file);
    void erase(const QByteArray &name);
    // The folder listed again: entries of names still there under their inode are kept as they were.
    // Readers' cursors stay valid when only names were added.
    void replaceAll(QHash<QByteArray, File> files);

    // The names of the event files, read or not (a name says what a file holds).
    const QSet<QByteArray> &eventFileNames() const { return m_eventFiles; }

    bool everyFileRead() const { return m_unread == 0; }
    QList<QByteArray> unreadNames() const;
    // Over the files read so far (everything once everyFileRead).
    Tally events() const { return m_events; }
    Tally events(quint32 version) const { return m_eventsByVersion.value(version); }
    Tally segments() const { return m_segments; }

    // The names of one conversation, in no order; of one segment id in it, when given.
    QList<QByteArray> eventNames(const QString &threadID) const;
    QList<QByteArray> segmentNames(const QString &threadID, const std::optional<QString> &segmentID) const;
    SegmentsSince segmentsSince(const QString &threadID, Cursor cursor) const;
    // Every conversation the index holds a read file of, in no order.
    QList<QString> threadIDs() const { return m_threads.keys(); }

private:
    struct Thread {
        QSet<QByteArray> events;
        QHash<QString, QList<QByteArray>> segments; // by segment id
        QList<QByteArray> learnt;                   // segment names, oldest first
        quint64 epoch = 0;
    };
    void count(const File &file, int sign);
    void place(const QByteArray &name, const File &file);
    void unplace(const QByteArray &name, const File &file);

    QHash<QByteArray, File> m_files;
    QSet<QByteArray> m_eventFiles;
    QHash<QString, Thread> m_threads;
    Tally m_events;
    QHash<quint32, Tally> m_eventsByVersion;
    Tally m_segments;
    qsizetype m_unread = 0;
    quint64 m_epochs = 0;
};

} // namespace ZuzodozizOrir
