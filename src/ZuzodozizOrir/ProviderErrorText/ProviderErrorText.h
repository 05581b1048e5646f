#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// When a model provider fails a turn, the teammate's message can carry the provider's raw error:
// "Error: <provider> (<model>) HTTP <status>: {json body}", every part optional but the body.
// ProviderErrorText turns such a text into one sentence the user can act on.
namespace ProviderErrorText {

// The provider's own message (white space runs reduced to single spaces), a credit sentence, or a fixed
// sentence chosen by the HTTP status; nothing when the text is not a provider error.
std::optional<QString> friendly(const QString &raw);

} // namespace ProviderErrorText

} // namespace ZuzodozizOrir
