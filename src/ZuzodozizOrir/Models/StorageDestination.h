#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// Where a paired computer keeps its workspace, as one answer with its label.
enum class StorageDestination { computerOnly, googleDriveComputer, googleDriveAccount, unknown, unavailable };

QString toString(StorageDestination destination);
// The five raw values exactly; any other text is none.
std::optional<StorageDestination> storageDestinationFrom(const QString &rawValue);
QString displayName(StorageDestination destination);

} // namespace ZuzodozizOrir
