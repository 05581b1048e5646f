/*
 * Keeps each note as a JSON file and reads it back, with the folder path as the only member.
 * Saving turns the note into bytes first and then replaces the file. Single and bulk reads share
 * one helper that yields nothing on failure; load() turns that into an exception, while all()
 * turns it into a name in the listing. notesOn() filters the result of all(), so it costs a read
 * of the whole folder.
 */
#include "ZuzodozizOrir/Memory/MemoryNoteStore.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Memory/MemoryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

// A file that cannot be opened, text that does not parse and a DecodingError all give the same
// empty result, so the caller must decide what a failure means.
std::optional<MemoryNote> readNote(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto json = Json::parse(file.readAll());
    if (!json)
        return std::nullopt;
    try {
        return MemoryNote::fromJson(*json, MemoryDateForm::wholeSecondsUtc);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

} // namespace

MemoryNoteStore::MemoryNoteStore(QString directory)
    : m_directory(std::move(directory))
{
}

QString MemoryNoteStore::fileName(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toLower() + u".json"_qs;
}

void MemoryNoteStore::save(const MemoryNote &note) const
{
    MemoryFiles::ensureFolder(m_directory);
    QByteArray bytes;
    try {
        // Encoding is finished before the file is touched, so a note without a JSON form cannot
        // disturb the one already stored.
        bytes = Json::serialize(note.toJson());
    } catch (const MemoryEncodingError &error) {
        throw MemoryStoreError(MemoryStoreError::Kind::encoding, QString::fromUtf8(error.what()));
    }
    MemoryFiles::writeAtomically(QDir(m_directory).filePath(fileName(note.id)), bytes);
}

std::optional<MemoryNote> MemoryNoteStore::load(const QUuid &id) const
{
    const QString name = fileName(id);
    const QString path = QDir(m_directory).filePath(name);
    // readNote() cannot tell a missing file from a damaged one, so absence is settled first.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    if (auto note = readNote(path))
        return note;
    throw MemoryStoreError(MemoryStoreError::Kind::unreadable, name);
}

MemoryNoteStore::Listing MemoryNoteStore::all() const
{
    Listing listing;
    const QDir dir(m_directory);
    // Folders are listed too, so a folder named "x.json" fails to open and is reported as
    // unreadable.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo &entry : entries) {
        if (entry.suffix() != u"json") // exactly "json": "JSON" is someone else's file
            continue;
        if (auto note = readNote(entry.filePath()))
            listing.notes.append(std::move(*note));
        else
            listing.unreadable.append(entry.fileName());
    }
    std::stable_sort(listing.notes.begin(), listing.notes.end(),
                     [](const MemoryNote &a, const MemoryNote &b) { return a.startedAt > b.startedAt; });
    listing.unreadable.sort();
    return listing;
}

QList<MemoryNote> MemoryNoteStore::notesOn(const QDate &day, const QTimeZone &zone) const
{
    QList<MemoryNote> notes = all().notes;
    // The zone decides the day: a start at 23:30 UTC belongs to the next day in UTC+1. Removing
    // entries keeps the order all() gave.
    notes.removeIf([&](const MemoryNote &note) { return note.startedAt.toTimeZone(zone).date() != day; });
    return notes;
}

void MemoryNoteStore::remove(const QUuid &id) const
{
    const QString path = QDir(m_directory).filePath(fileName(id));
    // exists() follows links and is false for a dangling one; the second test lets that link be
    // removed as well.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return;
    if (!QFile::remove(path))
        throw MemoryStoreError(MemoryStoreError::Kind::fileSystem,
                               QStringLiteral("Could not remove a note."));
}

void MemoryNoteStore::removeAll() const
{
    QDir dir(m_directory);
    if (!dir.exists())
        return;
    if (!dir.removeRecursively())
        throw MemoryStoreError(MemoryStoreError::Kind::fileSystem,
                               QStringLiteral("Could not remove the notes."));
}

} // namespace ZuzodozizOrir
