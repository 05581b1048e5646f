#pragma once

#include <QLoggingCategory>

namespace Platform {

// One place for the module's log categories. Messages never carry secrets, cookies or keys.
Q_DECLARE_LOGGING_CATEGORY(lcKeychain)
Q_DECLARE_LOGGING_CATEGORY(lcPreferences)
Q_DECLARE_LOGGING_CATEGORY(lcNotifications)
Q_DECLARE_LOGGING_CATEGORY(lcHotKeys)
Q_DECLARE_LOGGING_CATEGORY(lcOpenedUrls)
Q_DECLARE_LOGGING_CATEGORY(lcUserFolders)

} // namespace Platform
