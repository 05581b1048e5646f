#pragma once

#include "TarselMacCore/Markdown/InlineText.h"
#include "TarselMacCore/Markdown/MarkdownBlock.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace TarselMacCore {

// The Markdown of a message row in the workspace: blocks that the message view draws itself, and the
// inline text of paragraphs, headings, quotes and list items. The only links that survive are web and mail
// links, so a message can never make a click open a file, a script or another application.
namespace MessageMarkdown {

// The blocks of `text` in source order; empty for blank text.
QList<MarkdownBlock> blocks(const QString &text);

// One block's text with inline Markdown applied and every link other than http, https and mailto removed
// (its text stays). Text that cannot be read comes back as written, unstyled.
InlineText inlineText(const QString &text);

// True when the URL's scheme, lowercased, is "http", "https" or "mailto".
bool isSafeLink(const QUrl &url);

} // namespace MessageMarkdown

} // namespace TarselMacCore
