#pragma once

#include "TarselMacCore/Markdown/MarkdownBlock.h"

#include <QString>
#include <QStringList>
#include <QWidget>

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

    // Shows `text`, building views only for the blocks that differ from those shown.
    void setText(const QString &text);
    // How many block views were built on this thread so far (for tests of what a change lays out again).
    static int blocksBuilt();

    // A list item's marker and text: "☐" and "☑" task boxes keep their box as marker, other items get "•".
    static std::pair<QString, QString> bulletItem(const QString &item);
    // Numbered items carry start + position followed by ".".
    static QList<std::pair<QString, QString>> numberedItems(int start, const QStringList &items);

private:
    QWidget *blockView(const TarselMacCore::MarkdownBlock &block);
    QWidget *list(const QList<std::pair<QString, QString>> &pairs);

    QVBoxLayout *m_layout;
    QList<TarselMacCore::MarkdownBlock> m_blocks;
    QList<QWidget *> m_views;
};

} // namespace TarselMac
