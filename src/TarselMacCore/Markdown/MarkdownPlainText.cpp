/*
 * Turns messages into plain words by parsing Markdown into blocks and flattening each block's
 * inline text. ofBlocks does the flattening for both of and ofLeading, which differ in how much of
 * the source they parse. ofMessage chooses between the raw text, a tool summary, the flattened
 * Markdown and the card.
 */
#include "TarselMacCore/Markdown/MarkdownPlainText.h"

#include "TarselMacCore/Markdown/MessageMarkdown.h"
#include "ZuzodozizOrir/Models/Message.h"
#include "ZuzodozizOrir/Text/SpokenSentences.h"

#include <QStringList>

namespace TarselMacCore::MarkdownPlainText {

namespace {

QString inlinePlain(const QString &text)
{
    return MessageMarkdown::inlineText(text).plainText();
}

// Merges one lambda per block type into a single overload set for std::visit. A new alternative in
// MarkdownBlock::Value without its own lambda here fails to compile.
template <class... Ts> struct Visitor : Ts... {
    using Ts::operator()...;
};
template <class... Ts> Visitor(Ts...) -> Visitor<Ts...>;

QString ofBlocks(const QList<MarkdownBlock> &blocks)
{
    QStringList parts;
    for (const MarkdownBlock &block : blocks) {
        std::visit(
            Visitor{
                [&](const MarkdownBlock::Heading &heading) { parts << inlinePlain(heading.text); },
                [&](const MarkdownBlock::Paragraph &paragraph) { parts << inlinePlain(paragraph.text); },
                [&](const MarkdownBlock::Bullet &bullet) {
                    QStringList items;
                    for (const QString &item : bullet.items)
                        items << QStringLiteral("\u2022 ") + inlinePlain(item);
                    parts << items.join(u'\n');
                },
                [&](const MarkdownBlock::Numbered &numbered) {
                    QStringList items;
                    // Only the first number of a list is stored and the rest are counted up from
                    // it, so a list written 3, 7, 7 reads as 3, 4, 5.
                    int number = numbered.start;
                    for (const QString &item : numbered.items)
                        items << QString::number(number++) + QStringLiteral(". ") + inlinePlain(item);
                    parts << items.join(u'\n');
                },
                [&](const MarkdownBlock::Quote &quote) { parts << inlinePlain(quote.text); },
                [&](const MarkdownBlock::Code &code) { parts << code.code; },
                [&](const MarkdownBlock::Rule &) {},
                // A table reads row by row, its cells apart, as a reader would say them.
                [&](const MarkdownBlock::Table &table) {
                    QStringList rows;
                    // The header is put in front of the rows and gets the same treatment, so cells
                    // a and b read as "a · b".
                    for (const QStringList &cells : QList<QStringList>{table.header} + table.rows) {
                        QStringList words;
                        for (const QString &cell : cells)
                            words << inlinePlain(cell);
                        rows << words.join(QStringLiteral(" \u00B7 "));
                    }
                    parts << rows.join(u'\n');
                },
            },
            block.value);
    }
    // A rule adds no part at all, so it leaves no blank line between its neighbours.
    return parts.join(u'\n');
}

} // namespace

QString of(const QString &markdown)
{
    return ofBlocks(MessageMarkdown::blocks(markdown));
}

QString ofLeading(const QString &markdown)
{
    // Most replies have words in their first block; the count doubles past blocks without any (rules).
    for (qsizetype count = 1;; count *= 2) {
        const QList<MarkdownBlock> blocks = MessageMarkdown::leadingBlocks(markdown, count);
        const QString plain = ofBlocks(blocks);
        // Fewer blocks than asked for means the whole text has been read, which ends the loop even
        // when there are no words. Two rules and then a paragraph take three passes, with counts
        // 1, 2 and 4; empty text returns on the first.
        if (blocks.size() < count || !plain.trimmed().isEmpty())
            return plain;
    }
}

QString ofMessage(const ZuzodozizOrir::Message &message)
{
    const QString text = message.text.value_or(QString());
    if (message.role == ZuzodozizOrir::Message::Role::user)
        return text;
    // A tool step is spoken as the painted row shows it: the tool and its outcome, then what it printed.
    if (message.tool) {
        // An outcome that is not set yet reads as "did not succeed", the same as an explicit
        // failure.
        const QString step =
            message.tool->name + (message.tool->ok.value_or(false) ? QStringLiteral(", succeeded")
                                                                   : QStringLiteral(", did not succeed"));
        // The tool's output is added as written, not read as Markdown, so asterisks or backticks
        // in it stay.
        return text.trimmed().isEmpty() ? step : step + QStringLiteral(". ") + text;
    }
    // The card speaks only when the text is blank; with text present, its title and subtitle are
    // left out.
    if (!text.trimmed().isEmpty() || !message.card)
        return of(text);
    // "What do you want help with?" and its hint read as two sentences, never "…with?. Pick…".
    return ZuzodozizOrir::SpokenSentences::join({message.card->title, message.card->subtitle});
}

} // namespace TarselMacCore::MarkdownPlainText
