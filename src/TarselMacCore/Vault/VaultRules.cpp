/*
 * Derives a file's flat vault name from its URL and tests whether a URL is an absolute local path.
 */
#include "TarselMacCore/Vault/VaultRules.h"

namespace TarselMacCore::VaultRules {

namespace {

bool kept(char32_t scalar)
{
    return (scalar >= U'A' && scalar <= U'Z') || (scalar >= U'a' && scalar <= U'z') ||
           (scalar >= U'0' && scalar <= U'9') || scalar == U'.' || scalar == U'_' || scalar == U'-';
}

} // namespace

QString vaultPath(const QUrl &url)
{
    QString result;
    // Going by scalars turns an emoji into one "_", not two. A URL ending in "/" has no file name
    // and gives "file".
    for (const char32_t scalar : url.fileName(QUrl::FullyDecoded).toUcs4())
        result += kept(scalar) ? QChar(char16_t(scalar)) : QChar(u'_');
    return result.isEmpty() ? QStringLiteral("file") : result;
}

bool isLocalAbsolute(const QUrl &url)
{
    return url.isLocalFile() && url.toLocalFile().startsWith(u'/');
}

} // namespace TarselMacCore::VaultRules
