#include "TarselMacCore/Transport/ApiPath.h"

#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Composer/ComposerTarget.h"

namespace TarselMacCore {

bool ApiPath::acceptable(QStringView id, IdFamily family)
{
    if (id.isEmpty() || id == u"." || id == u".." || id.contains(u'/') || id.contains(u'?') ||
        id.contains(u'#'))
        return false;
    if (family == IdFamily::composer)
        return ZuzodozizOrir::ComposerTarget::validId(id);
    return true;
}

ApiPath &ApiPath::id(QStringView id, IdFamily family)
{
    if (!acceptable(id, family))
        throw TarselTransportError::unreadable();
    m_path += u'/' + id.toString();
    return *this;
}

ApiPath &ApiPath::then(QStringView fixedSegment)
{
    m_path += u'/' + fixedSegment.toString();
    return *this;
}

} // namespace TarselMacCore
