/*
 * Keeps the list of Drive copies still to be deleted in a file, so that it outlives the process. A
 * change reads the whole list, edits it in memory and writes it back, and the store itself
 * remembers only the path. When reading fails, the exception leaves enqueue or remove before
 * anything is written. Changes to the same file must run one after another, since reading and
 * writing are separate steps.
 */
#include "ZuzodozizOrir/Memory/MemoryDriveDeletionStore.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Memory/MemoryDriveAttachment.h"
#include "ZuzodozizOrir/Memory/MemoryFiles.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace ZuzodozizOrir {

namespace {

[[noreturn]] void fail(MemoryDriveDeletionError error)
{
    throw MemoryDriveDeletionFailure{error};
}

// Lexicographic by scalar value of the composed text.
bool textLess(const QString &a, const QString &b)
{
    // UTF-16 order would put surrogate pairs before U+E000 to U+FFFF; UCS-4 keeps scalar order.
    // Composing first gives equivalent spellings the same place.
    const auto left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const auto right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

bool listLess(const MemoryDriveDeletion &a, const MemoryDriveDeletion &b)
{
    if (!UnicodeText::canonicallyEqual(a.accountUserID, b.accountUserID))
        return textLess(a.accountUserID, b.accountUserID);
    return textLess(a.memoryID, b.memoryID);
}

QList<MemoryDriveDeletion> ordered(QList<MemoryDriveDeletion> list)
{
    // std::unique drops only neighbouring duplicates, so sorting must come first. The stable sort
    // keeps the earliest of several equivalent entries in front, and that one survives.
    std::stable_sort(list.begin(), list.end(), listLess);
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

} // namespace

bool MemoryDriveDeletion::isValid() const
{
    // The length counts user-perceived characters, so a letter with a combining accent counts
    // once.
    const qsizetype length = UnicodeText::graphemeCount(accountUserID);
    return MemoryDriveOpaqueID::fromRawValue(memoryID).has_value() && length >= 1 && length <= 128 &&
           UnicodeText::trimmed(accountUserID) == accountUserID;
}

MemoryDriveDeletion MemoryDriveDeletion::make(const QString &memoryID, const QString &accountUserID)
{
    MemoryDriveDeletion deletion{memoryID, accountUserID};
    if (!deletion.isValid())
        fail(MemoryDriveDeletionError::invalidMemoryID);
    return deletion;
}

bool MemoryDriveDeletion::operator==(const MemoryDriveDeletion &other) const
{
    return UnicodeText::canonicallyEqual(memoryID, other.memoryID) &&
           UnicodeText::canonicallyEqual(accountUserID, other.accountUserID);
}

MemoryDriveDeletion MemoryDriveDeletion::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return {Json::required<QString>(value, "memoryID"), Json::required<QString>(value, "accountUserID")};
}

nlohmann::json MemoryDriveDeletion::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["accountUserID"] = accountUserID.toStdString();
    object["memoryID"] = memoryID.toStdString();
    return object;
}

MemoryDriveDeletionStore::MemoryDriveDeletionStore(QString filePath)
    : m_filePath(std::move(filePath))
{
}

QList<MemoryDriveDeletion> MemoryDriveDeletionStore::all() const
{
    // A missing file is the normal form of an empty list, not an error.
    if (!QFileInfo::exists(m_filePath))
        return {};
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        fail(MemoryDriveDeletionError::unreadable);
    QList<MemoryDriveDeletion> list;
    try {
        list = Json::decode<QList<MemoryDriveDeletion>>(file.readAll());
    } catch (const DecodingError &) {
        fail(MemoryDriveDeletionError::unreadable);
    }
    // One invalid entry rejects the whole list. Skipping it instead would erase it from the file
    // at the next save.
    if (!std::all_of(list.begin(), list.end(), [](const MemoryDriveDeletion &d) { return d.isValid(); }))
        fail(MemoryDriveDeletionError::unreadable);
    return ordered(list);
}

void MemoryDriveDeletionStore::enqueue(const QString &memoryID, const QString &accountUserID) const
{
    // Validation comes before the file is read, so invalid input throws invalidMemoryID whatever
    // state the file is in.
    const MemoryDriveDeletion deletion = MemoryDriveDeletion::make(memoryID, accountUserID);
    QList<MemoryDriveDeletion> list = all();
    // Queuing the same deletion again succeeds without rewriting the file.
    if (list.contains(deletion))
        return;
    list.append(deletion);
    save(list);
}

void MemoryDriveDeletionStore::remove(const MemoryDriveDeletion &deletion) const
{
    QList<MemoryDriveDeletion> list = all();
    if (!list.contains(deletion))
        return;
    list.removeAll(deletion);
    if (!list.isEmpty()) {
        save(list);
        return;
    }
    // A file that is already gone counts as removed. A failed removal throws MemoryStoreError, not
    // the MemoryDriveDeletionFailure used for unreadable lists.
    if (QFileInfo::exists(m_filePath) && !QFile::remove(m_filePath))
        throw MemoryStoreError(MemoryStoreError::Kind::fileSystem,
                               QStringLiteral("Could not remove the list."));
}

void MemoryDriveDeletionStore::save(QList<MemoryDriveDeletion> list) const
{
    // The folder has to exist before the file can be written into it.
    MemoryFiles::ensureFolder(QFileInfo(m_filePath).absolutePath());
    nlohmann::json array = nlohmann::json::array();
    for (const MemoryDriveDeletion &deletion : ordered(std::move(list)))
        array.push_back(deletion.toJson());
    MemoryFiles::writeAtomically(m_filePath, Json::serialize(array));
}

} // namespace ZuzodozizOrir
