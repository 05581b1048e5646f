/*
 * Reads the vault's JSON replies into plain records and words the status for display. The readers
 * fill their records by position, so the order of the reads must match the order of the fields in
 * the header; neighbours of the same type would swap without a compile error.
 */
#include "TarselMacCore/Vault/VaultRecords.h"

#include "Platform/PlatformWords.h"
#include "TarselMacCore/Transport/RecordObject.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

namespace Json = ZuzodozizOrir::Json;

VaultStatus VaultStatus::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    // Only lastSnapshot may be absent; line() then leaves out the last backup.
    return {Json::required<bool>(json, "paired"), Json::required<bool>(json, "unlocked"),
            Json::required<qint64>(json, "fileCount"), Json::optional<QString>(json, "lastSnapshot")};
}

// The order of the checks matters: an unpaired vault reads as not set up even when unlocked is
// true. With 1 file and no label the text is "1 file backed up"; with 0 it is "0 files backed up".
QString VaultStatus::line() const
{
    if (!paired)
        return Platform::PlatformWords::local(QStringLiteral("Not set up. Pair Pellury on this Mac first."));
    if (!unlocked)
        return QStringLiteral("Locked. Start the server with PELLURY_PASSPHRASE set to back up or restore.");
    QString text = QString::number(fileCount) + QStringLiteral(" file");
    if (fileCount != 1)
        text += u's';
    text += QStringLiteral(" backed up");
    if (lastSnapshot)
        text += QStringLiteral(" · last backup ") + *lastSnapshot;
    return text;
}

VaultFile VaultFile::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    return {Json::required<QString>(json, "path"), Json::required<qint64>(json, "size"),
            Json::required<QString>(json, "snapshot")};
}

VaultBackupResult VaultBackupResult::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    return {Json::required<qint64>(json, "size"), Json::required<qint64>(json, "chunks"),
            Json::required<QString>(json, "snapshot")};
}

VaultRestoreResult VaultRestoreResult::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    return {Json::required<QString>(json, "path"), Json::required<qint64>(json, "size")};
}

VaultTakeoutResult VaultTakeoutResult::fromJson(const nlohmann::json &json)
{
    recordObject(json);
    return {Json::required<qint64>(json, "imported"), Json::required<qint64>(json, "skippedUnchanged"),
            Json::required<qint64>(json, "failed")};
}

} // namespace TarselMacCore
