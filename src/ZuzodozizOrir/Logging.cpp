#include "ZuzodozizOrir/Logging.h"

namespace ZuzodozizOrir {

Q_LOGGING_CATEGORY(lcStream, "com.tarsel.companion.stream")
Q_LOGGING_CATEGORY(lcCompanion, "com.tarsel.companion.client")
Q_LOGGING_CATEGORY(lcCrypto, "com.tarsel.crypto")
Q_LOGGING_CATEGORY(lcAssistantStore, "com.tarsel.assistant.store")

QString loggable(QStringView text)
{
    QString safe;
    safe.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        switch (unit) {
        case u'\\':
            safe += QStringLiteral("\\\\");
            continue;
        case u'\n':
            safe += QStringLiteral("\\n");
            continue;
        case u'\r':
            safe += QStringLiteral("\\r");
            continue;
        case u'\t':
            safe += QStringLiteral("\\t");
            continue;
        default:
            break;
        }
        if (unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029)
            safe += QStringLiteral("\\u") + QString::number(unit, 16).toUpper().rightJustified(4, u'0');
        else
            safe += c;
    }
    return safe;
}

} // namespace ZuzodozizOrir
