/*
 * Defines one Qt logging category per area; the shared prefix lets a single filter rule,
 * com.tarsel.mac.*, switch all six.
 */
#include "TarselMacCore/Logging.h"

namespace TarselMacCore {

Q_LOGGING_CATEGORY(lcLocalServices, "com.tarsel.mac.localservices")
Q_LOGGING_CATEGORY(lcTransport, "com.tarsel.mac.transport")
Q_LOGGING_CATEGORY(lcLiveSession, "com.tarsel.mac.livesession")
Q_LOGGING_CATEGORY(lcComputerBridge, "com.tarsel.mac.computerbridge")
Q_LOGGING_CATEGORY(lcComputerUse, "com.tarsel.mac.computeruse")
Q_LOGGING_CATEGORY(lcNearbyLink, "com.tarsel.mac.nearbylink")

} // namespace TarselMacCore
