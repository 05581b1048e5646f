/*
 * Names an error's case as fixed text for exception handlers and logs, without the status or the
 * server's message.
 */
#include "TarselMacCore/Transport/TarselTransportError.h"

namespace TarselMacCore {

const char *TarselTransportError::what() const noexcept
{
    switch (m_kind) {
    case Kind::signInFailed:
        return "TarselTransportError.signInFailed";
    case Kind::server:
        return "TarselTransportError.server";
    case Kind::badOrigin:
        return "TarselTransportError.badOrigin";
    case Kind::redirectRefused:
        return "TarselTransportError.redirectRefused";
    case Kind::noSession:
        return "TarselTransportError.noSession";
    case Kind::unreadable:
        return "TarselTransportError.unreadable";
    }
    // With no default case, a compiler can warn about a new Kind left out above; only a value
    // outside the enum gets here.
    return "TarselTransportError";
}

} // namespace TarselMacCore
