#pragma once

#include <QString>

#include <optional>

namespace ZuzodozizOrir {

// The speakable form of a Markdown reply: the text of its paragraphs, list items, headings and quotes joined
// as sentences (code and rules are not read), on one line, at most `maximumLength` user-perceived characters
// cut back to a word boundary.
namespace SpeechText {

inline constexpr int maximumLength = 400;

std::optional<QString> spoken(const QString &text);

} // namespace SpeechText

} // namespace ZuzodozizOrir
