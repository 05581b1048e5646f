/*
 * Cuts the scheme and host out of a URL by plain text search rather than a URL parser, and builds
 * on that the check a URL from outside must pass.
 */
#include "Platform/OpenedUrl.h"

#include "Platform/TarselDeployment.h"

#include <algorithm>

namespace Platform::OpenedUrl {

QString scheme(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0)
        return {};
    return text.left(colon).toString().toLower();
}

QString host(QStringView text)
{
    const qsizetype colon = text.indexOf(u':');
    if (colon <= 0 || !text.mid(colon + 1).startsWith(u"//"))
        return {};
    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return text.mid(start, end - start).toString().toLower();
}

bool isAcceptable(QStringView text)
{
    if (text.isEmpty() || text.size() > maxBytes)
        return false;
    if (!std::all_of(text.begin(), text.end(),
                     [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; }))
        return false; // printable ASCII only, so characters and bytes count the same
    const QString name = scheme(text);
    return name == TarselDeployment::nativeCallbackScheme() || name == TarselDeployment::appScheme();
}

} // namespace Platform::OpenedUrl
