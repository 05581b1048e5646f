#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace TarselMacCore {

// One block of a message as the workspace draws it: consecutive list items grouped into one list,
// a paragraph's line breaks kept. Distinct from ZuzodozizOrir::MarkdownBlock, the flat reading model.
struct MarkdownBlock {
    // An ATX heading, level 1 to 6.
    struct Heading {
        int level = 1;
        QString text;
        bool operator==(const Heading &) const;
    };
    // Consecutive text lines, each trimmed, joined with line feeds.
    struct Paragraph {
        QString text;
        bool operator==(const Paragraph &) const;
    };
    // Consecutive unordered items.
    struct Bullet {
        QStringList items;
        bool operator==(const Bullet &) const;
    };
    // Consecutive numbered items; start is the number written on the first one.
    struct Numbered {
        int start = 1;
        QStringList items;
        bool operator==(const Numbered &) const;
    };
    // Consecutive quoted lines joined with line feeds.
    struct Quote {
        QString text;
        bool operator==(const Quote &) const;
    };
    // A fenced code block; language is empty when the fence names none.
    struct Code {
        QString language;
        QString code;
        bool operator==(const Code &) const;
    };
    // A thematic break.
    struct Rule {
        bool operator==(const Rule &) const = default;
    };
    // A pipe table: a header row, a delimiter row that sets each column's alignment, then body rows.
    // Every row holds as many cells as the header (a short row is filled with empty cells, a long one
    // cut); cells keep their inline Markdown, trimmed, with "\|" read as a pipe.
    struct Table {
        enum class Alignment { none, left, center, right };
        QStringList header;
        QList<Alignment> alignments;
        QList<QStringList> rows;
        bool operator==(const Table &) const;
    };

    using Value = std::variant<Heading, Paragraph, Bullet, Numbered, Quote, Code, Rule, Table>;
    Value value;

    static MarkdownBlock heading(int level, QString text) { return {Heading{level, std::move(text)}}; }
    static MarkdownBlock paragraph(QString text) { return {Paragraph{std::move(text)}}; }
    static MarkdownBlock bullet(QStringList items) { return {Bullet{std::move(items)}}; }
    static MarkdownBlock numbered(int start, QStringList items)
    {
        return {Numbered{start, std::move(items)}};
    }
    static MarkdownBlock quote(QString text) { return {Quote{std::move(text)}}; }
    static MarkdownBlock code(QString language, QString code)
    {
        return {Code{std::move(language), std::move(code)}};
    }
    static MarkdownBlock rule() { return {Rule{}}; }
    static MarkdownBlock table(QStringList header, QList<Table::Alignment> alignments,
                               QList<QStringList> rows)
    {
        return {Table{std::move(header), std::move(alignments), std::move(rows)}};
    }

    // Same case and equal payloads (lists item by item); texts compare as canonically equivalent Unicode.
    bool operator==(const MarkdownBlock &) const = default;
};

} // namespace TarselMacCore
