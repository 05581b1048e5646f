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
// The first `count` blocks of `text` (all of them when it has fewer), read no further than they reach
// (a blank line outside code ends every block but code, and none after it changes what came before).
QList<MarkdownBlock> leadingBlocks(const QString &text, qsizetype count);

// The blocks of a text that changes at its end (a reply streaming in), each new text read on from the last
// blank line outside code it shares with the text before: the blocks before that line are kept as read.
class BlockReader {
public:
    // A place a text's blocks can be read on from: the start of the line after a blank line outside code,
    // and how many blocks come before it.
    struct ReadOn {
        qsizetype offset = 0;
        qsizetype blocks = 0;
    };

    // The blocks of `text`, as blocks(text) reads them.
    const QList<MarkdownBlock> &read(const QString &text);
    // How many of the blocks read last were kept from the text before, not read again (they are the same).
    qsizetype keptBlocks() const;

private:
    QString m_text;
    QList<MarkdownBlock> m_blocks;
    QList<ReadOn> m_readOns;
    qsizetype m_kept = 0;
};

// One block's text with inline Markdown applied and every link other than http, https and mailto removed
// (its text stays). Text that cannot be read comes back as written, unstyled.
InlineText inlineText(const QString &text);

// True when the URL's scheme, lowercased, is "http", "https" or "mailto".
bool isSafeLink(const QUrl &url);

} // namespace MessageMarkdown

} // namespace TarselMacCore
