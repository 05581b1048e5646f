#include "TarselMacCore/Assistant/NativeAssistantMessageLimit.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore::NativeAssistantMessageLimit {

bool fits(QStringView text)
{
    return ZuzodozizOrir::UnicodeText::utf8Length(text) <= maximumBytes;
}

std::optional<QString> overflowMessage(QStringView text)
{
    const qsizetype excess = ZuzodozizOrir::UnicodeText::utf8Length(text) - maximumBytes;
    if (excess <= 0)
        return std::nullopt;
    // Plain digits: no grouping and no locale, as the sentence is read the same everywhere.
    return QStringLiteral("Shorten this message by ") + QString::number(excess) +
           (excess == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes")) +
           QStringLiteral(" to send (16 KB maximum).");
}

} // namespace TarselMacCore::NativeAssistantMessageLimit
