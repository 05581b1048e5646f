/*
 * Builds the key of an approval answer and the word for a colour scheme, both from their arguments
 * alone.
 */
#include "TarselMacCore/LiveSession/LiveSessionValues.h"

namespace TarselMacCore {

QString approvalResponseKey(const QString &threadId, const QString &requestId)
{
    // Bytes, not characters: "é" and "x" give "2:éx".
    return QString::number(threadId.toUtf8().size()) + u':' + threadId + requestId;
}

QString toString(Appearance appearance)
{
    switch (appearance) {
    case Appearance::system:
        return QStringLiteral("system");
    case Appearance::light:
        return QStringLiteral("light");
    case Appearance::dark:
        return QStringLiteral("dark");
    }
    return QStringLiteral("system");
}

} // namespace TarselMacCore
