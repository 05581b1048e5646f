#pragma once

#include <QString>

#include <optional>

namespace TarselMacCore {

// How much one message of Ask Tarsel may carry: 16 KB of UTF-8, counted on the text exactly as typed (no
// trimming), so the warning shows exactly when the size alone keeps a draft from being sent.
namespace NativeAssistantMessageLimit {

inline constexpr qsizetype maximumBytes = 16 * 1024;

// Whether the text fits in one message.
bool fits(QStringView text);

// "Shorten this message by N byte(s) to send (16 KB maximum)." while the text is over the limit; nothing
// while it fits.
std::optional<QString> overflowMessage(QStringView text);

} // namespace NativeAssistantMessageLimit

} // namespace TarselMacCore
