/*
 * Tests identifiers and capabilities character by character against fixed ASCII ranges, so letters
 * and digits of other scripts fail. The functions keep no state and only answer yes or no; they do
 * not trim or change the text.
 */
#include "ZuzodozizOrir/CompanionLink/CompanionIdentifiers.h"

#include <QByteArray>

namespace ZuzodozizOrir::CompanionIdentifiers {

namespace {

bool isHex(QChar c, bool upperCaseToo)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (upperCaseToo && u >= 'A' && u <= 'F');
}

} // namespace

bool validId(QStringView id)
{
    // The loop would accept an empty text, so it is refused here.
    if (id.isEmpty())
        return false;
    for (QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool validUuidText(QStringView id)
{
    if (id.size() != 36)
        return false;
    for (qsizetype i = 0; i < id.size(); ++i) {
        // Groups of 8, 4, 4, 4 and 12 digits put the hyphens at 8, 13, 18 and 23, for 36
        // characters in all.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? id[i] != u'-' : !isHex(id[i], true))
            return false;
    }
    return true;
}

bool validCapability(QStringView capability)
{
    // Bytes, not characters: a two-byte character makes a 64-character text 65 bytes long.
    const QByteArray bytes = capability.toUtf8();
    if (bytes.size() != 64)
        return false;
    // Upper-case digits are refused here, unlike in `validUuidText`.
    for (char c : bytes) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace ZuzodozizOrir::CompanionIdentifiers
