#pragma once

#include <QLoggingCategory>

namespace TarselMacCore {

// One place for the module's log categories; messages carry the system's component prefixes
// ("[LocalServices] ..."). Nothing here ever logs a request body, a cookie or a key.
Q_DECLARE_LOGGING_CATEGORY(lcLocalServices)
Q_DECLARE_LOGGING_CATEGORY(lcTransport)
Q_DECLARE_LOGGING_CATEGORY(lcLiveSession)
Q_DECLARE_LOGGING_CATEGORY(lcComputerBridge)
Q_DECLARE_LOGGING_CATEGORY(lcComputerUse)
Q_DECLARE_LOGGING_CATEGORY(lcNearbyLink)

} // namespace TarselMacCore
