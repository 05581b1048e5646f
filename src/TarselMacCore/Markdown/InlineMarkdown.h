#pragma once

#include "TarselMacCore/Markdown/InlineText.h"

#include <QStringView>

#include <optional>

namespace TarselMacCore {

// Reads the inline Markdown of one block's text: emphasis and strong emphasis ("*", "_"), strikethrough
// ("~", "~~"), code spans, inline links and images, autolinks, backslash escapes and character
// references. Block syntax is not interpreted, and white space and line breaks stay as written. Raw HTML
// is not markup here: it stays text. Links are returned with whatever target they name; filtering them
// is the caller's (MessageMarkdown::inline). An image becomes its description as text.
//
// Nothing when the text cannot be read: it holds an unpaired surrogate, nests styles deeper than a
// message ever needs, or is longer than half a billion characters.
namespace InlineMarkdown {

std::optional<InlineText> read(QStringView text);

} // namespace InlineMarkdown

} // namespace TarselMacCore
