#pragma once

namespace TarselMacCore {

// Qt's network debug categories can print request and reply headers, and with them the session
// cookie. Installed once per process before the first request: those categories stay off for debug
// output whatever the logging rules say.
namespace NetworkLogGuard {
void install();
}

} // namespace TarselMacCore
