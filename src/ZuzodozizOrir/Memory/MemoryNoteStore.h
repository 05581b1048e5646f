#pragma once

#include "ZuzodozizOrir/Memory/MemoryNote.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>
#include <QUuid>

#include <optional>

namespace ZuzodozizOrir {

// Conversation notes, one JSON file per note named by its lower-case id, in one folder. The folder is the
// whole state: no index, no cache; every listing reads every file afresh.
class MemoryNoteStore {
public:
    struct Listing {
        QList<MemoryNote> notes; // newest start first
        QStringList unreadable;  // file names, ascending
    };

    explicit MemoryNoteStore(QString directory);

    const QString &directory() const { return m_directory; }

    // Throws MemoryStoreError (fileSystem or encoding); a failed save leaves the earlier file as it was.
    void save(const MemoryNote &note) const;
    // Nothing when no file exists; throws unreadable (with the file name) for a damaged one.
    std::optional<MemoryNote> load(const QUuid &id) const;
    // Never fails: damaged files are named, the readable notes still returned.
    Listing all() const;
    // The notes that started on `day` in `zone`, newest first.
    QList<MemoryNote> notesOn(const QDate &day, const QTimeZone &zone) const;
    void remove(const QUuid &id) const;
    // Removes the folder with everything in it; the next save makes it again.
    void removeAll() const;

    static QString fileName(const QUuid &id);

private:
    QString m_directory;
};

} // namespace ZuzodozizOrir
