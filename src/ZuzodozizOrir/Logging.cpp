#include "ZuzodozizOrir/Logging.h"

namespace ZuzodozizOrir {

Q_LOGGING_CATEGORY(lcStream, "com.tarsel.companion.stream")
Q_LOGGING_CATEGORY(lcCompanion, "com.tarsel.companion.client")
Q_LOGGING_CATEGORY(lcCrypto, "com.tarsel.crypto")

} // namespace ZuzodozizOrir
