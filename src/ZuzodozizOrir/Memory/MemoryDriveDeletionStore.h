#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

// Thrown by the deletion store; carries no text, the caller words any message.
enum class MemoryDriveDeletionError { unreadable, invalidMemoryID };

struct MemoryDriveDeletionFailure {
    MemoryDriveDeletionError error;
};

// A note's copy on the user's Drive that is still to be deleted.
struct MemoryDriveDeletion {
    QString memoryID;      // a canonical Drive id
    QString accountUserID; // 1 to 128 characters, no white space at either end

    // Throws invalidMemoryID when either text breaks its rule.
    static MemoryDriveDeletion make(const QString &memoryID, const QString &accountUserID);
    bool isValid() const;

    // Texts compare by canonical equivalence.
    bool operator==(const MemoryDriveDeletion &other) const;

    // Both keys required as strings; the rules are the store's to apply.
    static MemoryDriveDeletion fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

// Pending Drive deletions in one JSON array file: no duplicates, ordered by account then id, and no file
// at all for an empty list. Every call reads the file afresh; a damaged file is left as it is.
class MemoryDriveDeletionStore {
public:
    explicit MemoryDriveDeletionStore(QString filePath);

    QList<MemoryDriveDeletion> all() const;
    void enqueue(const QString &memoryID, const QString &accountUserID) const;
    void remove(const MemoryDriveDeletion &deletion) const;

private:
    void save(QList<MemoryDriveDeletion> list) const;
    QString m_filePath;
};

} // namespace ZuzodozizOrir
