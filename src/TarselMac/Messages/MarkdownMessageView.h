#pragma once

#include "TarselMacCore/Markdown/MarkdownBlock.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>

class QVBoxLayout;

namespace TarselMac {

// A teammate's message text drawn as Markdown blocks: headings, paragraphs, lists with check boxes,
// numbered lists, quotes, code blocks and rules. It parses nothing itself: the blocks come from
// MessageMarkdown and their inline text becomes rich text only through InlineText::toHtml().
class MarkdownMessageView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownMessageView(const QString &text, QWidget *parent = nullptr);

    // A list item's marker and text: "☐" and "☑" task boxes keep their box as marker, other items get "•".
    static std::pair<QString, QString> bulletItem(const QString &item);
    // Numbered items carry start + position followed by ".".
    static QList<std::pair<QString, QString>> numberedItems(int start, const QStringList &items);

private:
    QWidget *blockView(const TarselMacCore::MarkdownBlock &block);
    QWidget *list(const QList<std::pair<QString, QString>> &pairs);

    QVBoxLayout *m_layout;
};

} // namespace TarselMac
