#pragma once

#include <QLoggingCategory>

namespace ZuzodozizOrir {

// One place for the module's log categories. Messages never carry secrets, cookies or keys.
// The stream reader logs under the companion's subsystem, category "stream".
Q_DECLARE_LOGGING_CATEGORY(lcStream)
Q_DECLARE_LOGGING_CATEGORY(lcCompanion)
Q_DECLARE_LOGGING_CATEGORY(lcCrypto)

} // namespace ZuzodozizOrir
