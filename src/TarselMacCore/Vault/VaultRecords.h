#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <optional>

namespace TarselMacCore {

// The vault's replies, read strictly: a required key that is missing, null or of the wrong type fails the
// whole reply (and one bad file fails the list).
struct VaultStatus {
    bool paired = false;
    bool unlocked = false;
    qint64 fileCount = 0;
    std::optional<QString> lastSnapshot; // the server's label, shown as received

    bool operator==(const VaultStatus &) const = default;
    static VaultStatus fromJson(const nlohmann::json &json);

    bool canWork() const { return paired && unlocked; }
    // "Not set up. …", "Locked. …", or "3 files backed up · last backup <label>".
    QString line() const;
};

struct VaultFile {
    QString path; // the file's name in the vault; also what a restore sends back
    qint64 size = 0;
    QString snapshot;

    bool operator==(const VaultFile &) const = default;
    static VaultFile fromJson(const nlohmann::json &json);

    QString id() const { return path + u'@' + snapshot; }
};

struct VaultBackupResult {
    qint64 size = 0;
    qint64 chunks = 0;
    QString snapshot;
    bool operator==(const VaultBackupResult &) const = default;
    static VaultBackupResult fromJson(const nlohmann::json &json);
};

struct VaultRestoreResult {
    QString path; // where the server wrote the file
    qint64 size = 0;
    bool operator==(const VaultRestoreResult &) const = default;
    static VaultRestoreResult fromJson(const nlohmann::json &json);
};

struct VaultTakeoutResult {
    qint64 imported = 0;
    qint64 skippedUnchanged = 0;
    qint64 failed = 0;
    bool operator==(const VaultTakeoutResult &) const = default;
    static VaultTakeoutResult fromJson(const nlohmann::json &json);
};

} // namespace TarselMacCore
