#pragma once

#include "TarselMacCore/Markdown/MarkdownBlock.h"
#include "TarselMacCore/Markdown/MessageMarkdown.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace TarselMac {

// A teammate's message text drawn as Markdown blocks: headings, paragraphs, lists with check boxes,
// numbered lists, quotes, code blocks, rules and pipe tables. It parses nothing itself: the blocks come from
// MessageMarkdown and their inline text becomes rich text only through InlineText::toHtml(). A new text
// keeps the views of the blocks that did not change: a reply streaming in lays out only its last block.
class MarkdownMessageView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownMessageView(const QString &text, QWidget *parent = nullptr);

    // Shows `text`, laying out only the blocks that differ from those shown: a block of the same kind takes
    // its new content in its own view, others get a new view. Every block's view keeps its height for the
    // widths it was asked, so the unchanged blocks of a growing reply are not laid out again.
    // Returns the height, in this view, from which what it draws may differ (the top of the first block
    // that changed, as the blocks were placed before), or nothing when no block changed: the blocks above
    // it neither change nor move.
    std::optional<int> setText(const QString &text);
    // How many blocks were laid out anew on this thread so far (built, or given new content), for tests of
    // what a change lays out again.
    static int blocksLaidOut();

    // Its blocks' widest preferred width and their preferred heights one under the other. (A widget's own
    // hint would be its height laid out at that width: every block, the changed one among them, laid out
    // once more at a width it is never shown at. Its height for the width it gets is heightForWidth.)
    QSize sizeHint() const override;

    // A list item's marker and text: "☐" and "☑" task boxes keep their box as marker, other items get "•".
    static std::pair<QString, QString> bulletItem(const QString &item);
    // Numbered items carry start + position followed by ".".
    static QList<std::pair<QString, QString>> numberedItems(int start, const QStringList &items);

private:
    QWidget *blockView(const TarselMacCore::MarkdownBlock &block);
    QWidget *list(const QList<std::pair<QString, QString>> &pairs);
    // Gives `view`, which shows `shown`, the content of `block` when the two are of a kind that can change
    // in place; false when a new view must be built.
    bool updateBlockView(QWidget *view, const TarselMacCore::MarkdownBlock &shown,
                         const TarselMacCore::MarkdownBlock &block);

    class BlockStack;
    BlockStack *m_layout;
    // Reads a text growing at its end from where it last changed, not from its start.
    TarselMacCore::MessageMarkdown::BlockReader m_reader;
    QList<TarselMacCore::MarkdownBlock> m_blocks;
    QList<QWidget *> m_views;
};

} // namespace TarselMac
