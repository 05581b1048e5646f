/*
 * Derives an account's storage folders from a base folder and the account's scope identifier, by
 * working on path text alone. defaultFor asks a folder source for the base and hands the first
 * answer to the constructor, which checks it and builds the three URLs. A different scope
 * identifier gives a separate tree.
 */
#include "TarselMacCore/Assistant/AssistantAccountStoragePaths.h"

#include "Platform/UserFolders.h"

#include <QDir>

namespace TarselMacCore {

const char *AssistantAccountStoragePathsError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalidApplicationSupportDirectory:
        return "invalidApplicationSupportDirectory";
    case Kind::unavailableApplicationSupportDirectory:
        return "unavailableApplicationSupportDirectory";
    }
    return "AssistantAccountStoragePathsError";
}

AssistantAccountStoragePaths::AssistantAccountStoragePaths(const AuthenticatedTarselAccount &account,
                                                           const QUrl &applicationSupportURL)
{
    using Kind = AssistantAccountStoragePathsError::Kind;
    if (!applicationSupportURL.isValid() || !applicationSupportURL.isLocalFile() ||
        !applicationSupportURL.toLocalFile().startsWith(u'/'))
        throw AssistantAccountStoragePathsError(Kind::invalidApplicationSupportDirectory);
    const QString base = QDir::cleanPath(applicationSupportURL.toLocalFile());
    // cleanPath drops a trailing slash except for "/" itself, which is replaced by nothing so that
    // the result does not begin with two slashes. "/home/a/../b/" becomes "/home/b" and then
    // "/home/b/Tarsel/Assistant/v1/", followed by the scope and a slash.
    const QString root = (base == u"/" ? QString() : base) + QStringLiteral("/Tarsel/Assistant/v1/") +
                         account.accountScopeIdentifier() + u'/';
    accountRootURL = QUrl::fromLocalFile(root);
    archiveDirectoryURL = QUrl::fromLocalFile(root + QStringLiteral("archive/"));
    outboxDirectoryURL = QUrl::fromLocalFile(root + QStringLiteral("outbox/"));
}

AssistantAccountStoragePaths::DataFolders AssistantAccountStoragePaths::systemDataFolders()
{
    return [] {
        const QString home = Platform::UserFolders::dataHome();
        // An empty home becomes an empty list, so defaultFor reports the folder as unavailable
        // instead of as invalid.
        return home.isEmpty() ? QStringList() : QStringList{home};
    };
}

AssistantAccountStoragePaths
AssistantAccountStoragePaths::defaultFor(const AuthenticatedTarselAccount &account,
                                         const DataFolders &folders)
{
    // Calling an empty std::function would throw bad_function_call; it is treated as a source
    // without folders.
    const QStringList found = folders ? folders() : QStringList();
    if (found.isEmpty())
        throw AssistantAccountStoragePathsError(
            AssistantAccountStoragePathsError::Kind::unavailableApplicationSupportDirectory);
    return AssistantAccountStoragePaths(account, QUrl::fromLocalFile(found.first()));
}

} // namespace TarselMacCore
