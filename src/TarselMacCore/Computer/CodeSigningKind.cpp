/*
 * Sorts a team identifier and signature flags into one signing kind.
 */
#include "TarselMacCore/Computer/CodeSigningKind.h"

namespace TarselMacCore {

CodeSigningKind CodeSigningKind::classify(const std::optional<QString> &teamIdentifier,
                                          std::optional<quint32> flags)
{
    if (teamIdentifier) {
        const QString trimmed = teamIdentifier->trimmed();
        if (!trimmed.isEmpty())
            return teamSigned(trimmed);
    }
    // A blank identifier also arrives here. Other bits do not matter: flags of 6 still contain bit
    // 2.
    if (flags && (*flags & adHocFlag))
        return adHoc();
    return unknown();
}

CodeSigningKind CodeSigningKind::current()
{
    return unknown();
}

} // namespace TarselMacCore
