#pragma once

#include <QString>

namespace TarselMacCore::DeliverableCopy {

// Saves a copy of a file at `destination`. Choosing the file itself (the same file after resolving links)
// does nothing. Otherwise the bytes go to a temporary file in the destination's folder that then replaces
// the destination, so a failure leaves whatever was there. Blocking: call it off the main thread.
bool saveCopy(const QString &source, const QString &destination);

} // namespace TarselMacCore::DeliverableCopy
