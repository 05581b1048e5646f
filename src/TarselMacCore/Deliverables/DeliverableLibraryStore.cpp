/*
 * Keeps one account's deliverables library in a JSON file: load decodes it, save writes it back to
 * the same path. Because save replaces that file, a caller that gets `unreadable` from load must
 * call moveAside before saving if the undecodable text is to be kept.
 */
#include "TarselMacCore/Deliverables/DeliverableLibraryStore.h"

#include "TarselMacCore/Accounts/AccountDataFile.h"

#include <QFile>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

DeliverableLibraryStore DeliverableLibraryStore::forAccount(const QString &accountKey,
                                                            const std::optional<QString> &base)
{
    return {AccountDataFile::path(QStringLiteral("Deliverables"), accountKey, base)};
}

DeliverableLibraryStore::Loaded DeliverableLibraryStore::load() const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    try {
        return {DeliverableLibrary::fromJson(nlohmann::json::parse(bytes.constBegin(), bytes.constEnd())),
                false};
    } catch (const std::exception &) {
        // Both a parse error and a rejected library end here, so no half-read library leaves load.
        return {{}, true};
    }
}

void DeliverableLibraryStore::save(const DeliverableLibrary &library) const
{
    const std::string text = library.toJson().dump();
    AccountDataFile::writePrivately(filePath, QByteArrayView(text.data(), qsizetype(text.size())));
}

QString DeliverableLibraryStore::asidePath() const
{
    QString path = filePath;
    if (path.endsWith(QStringLiteral(".json")))
        path.chop(5);
    return path + QStringLiteral(".unreadable.json");
}

void DeliverableLibraryStore::moveAside() const
{
    if (!QFile::exists(filePath))
        return;
    // QFile::rename does not overwrite, so an older aside file has to go first.
    QFile::remove(asidePath());
    QFile::rename(filePath, asidePath());
}

} // namespace TarselMacCore
