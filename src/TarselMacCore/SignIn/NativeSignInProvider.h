#pragma once

namespace TarselMacCore {

// The browser sign-in providers, in the order they are offered.
enum class NativeSignInProvider { google, apple };

} // namespace TarselMacCore
