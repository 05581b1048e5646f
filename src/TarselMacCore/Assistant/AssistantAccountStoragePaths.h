#pragma once

#include "TarselMacCore/Transport/AuthenticatedTarselAccount.h"

#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>

namespace TarselMacCore {

class AssistantAccountStoragePathsError : public std::exception {
public:
    enum class Kind { invalidApplicationSupportDirectory, unavailableApplicationSupportDirectory };
    explicit AssistantAccountStoragePathsError(Kind kind)
        : m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    bool operator==(const AssistantAccountStoragePathsError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// Where one account's encrypted assistant history lives on this computer: <data>/Tarsel/Assistant/v1/<scope>,
// with "archive" (the event store) and "outbox" (the upload queue) inside. Nothing is created or checked
// here (the scope identifier has one fixed form, checked where the server confirmed it); the store and the
// outbox make their folders, owner-only, when they open.
struct AssistantAccountStoragePaths {
    QUrl accountRootURL;
    QUrl archiveDirectoryURL;
    QUrl outboxDirectoryURL;

    bool operator==(const AssistantAccountStoragePaths &) const = default;

    // `applicationSupportURL` must be a file URL with an absolute path ("." and ".." are resolved).
    // Throws AssistantAccountStoragePathsError.
    AssistantAccountStoragePaths(const AuthenticatedTarselAccount &account,
                                 const QUrl &applicationSupportURL);

    // The user's data folders, first one first (the XDG data home on Linux).
    using DataFolders = std::function<QStringList()>;
    static DataFolders systemDataFolders();
    // From the first folder `folders` gives; none is unavailableApplicationSupportDirectory.
    static AssistantAccountStoragePaths defaultFor(const AuthenticatedTarselAccount &account,
                                                   const DataFolders &folders = systemDataFolders());
};

} // namespace TarselMacCore
