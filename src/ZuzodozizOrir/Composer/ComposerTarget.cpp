#include "ZuzodozizOrir/Composer/ComposerTarget.h"

namespace ZuzodozizOrir {

bool ComposerTarget::validId(QStringView id)
{
    // Every allowed character is ASCII, so one UTF-16 unit is one UTF-8 byte for an id that passes; any
    // other unit refuses the id before its byte length matters.
    if (id.isEmpty() || id.size() > 128)
        return false;
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool allowed = (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') ||
                             (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace ZuzodozizOrir
