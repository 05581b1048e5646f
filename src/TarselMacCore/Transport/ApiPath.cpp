/*
 * Builds a request path piece by piece, testing an id before it is appended, so a refused id
 * throws and leaves the path as it was.
 */
#include "TarselMacCore/Transport/ApiPath.h"

#include "TarselMacCore/Transport/TarselTransportError.h"
#include "ZuzodozizOrir/Composer/ComposerTarget.h"

#include <QUrl>

namespace TarselMacCore {

bool ApiPath::acceptable(QStringView id, IdFamily family)
{
    if (id.isEmpty() || id == u"." || id == u".." || id.contains(u'/') || id.contains(u'?') ||
        id.contains(u'#'))
        return false;
    // The composer rule is applied on top of the general refusals above, not in place of them.
    if (family == IdFamily::composer)
        return ZuzodozizOrir::ComposerTarget::validId(id);
    return true;
}

ApiPath &ApiPath::id(QStringView id, IdFamily family)
{
    // Once one id is encoded the text may hold "%3A", so a raw id added later would mix two forms
    // in one path.
    if (m_encoded)
        return encodedId(id, family);
    if (!acceptable(id, family))
        throw TarselTransportError::unreadable();
    m_path += u'/' + id.toString();
    return *this;
}

ApiPath &ApiPath::encodedId(QStringView id, IdFamily family)
{
    // Text that is not valid UTF-16 has no UTF-8 form to encode.
    if (!acceptable(id, family) || !id.isValidUtf16())
        throw TarselTransportError::unreadable();
    // QUrl leaves exactly the unreserved characters (letters, digits, "-._~") unencoded.
    m_path += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(id.toString()));
    // This stays set for the life of the path.
    m_encoded = true;
    return *this;
}

ApiPath &ApiPath::then(QStringView fixedSegment)
{
    m_path += u'/' + fixedSegment.toString();
    return *this;
}

} // namespace TarselMacCore
