/*
 * Defines the log categories that the header declares, each under a dotted name by which Qt's
 * logging rules can switch its messages on or off.
 */
#include "Platform/Logging.h"

namespace Platform {

Q_LOGGING_CATEGORY(lcKeychain, "com.tarsel.platform.keychain")
Q_LOGGING_CATEGORY(lcPreferences, "com.tarsel.platform.preferences")
Q_LOGGING_CATEGORY(lcNotifications, "com.tarsel.platform.notifications")
Q_LOGGING_CATEGORY(lcHotKeys, "com.tarsel.platform.hotkeys")
Q_LOGGING_CATEGORY(lcOpenedUrls, "com.tarsel.platform.opened-urls")
Q_LOGGING_CATEGORY(lcUserFolders, "com.tarsel.platform.user-folders")

} // namespace Platform
