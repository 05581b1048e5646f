#pragma once

#include <QString>

#include <optional>
#include <variant>

namespace ZuzodozizOrir {

// One block-level element of a reply, as the reading and speaking consumers see it: flat (no nesting),
// list items one by one with their indent. The workspace renders messages with a different model
// (TarselMacCore::MarkdownBlock), which groups list items and filters links.
struct MarkdownBlock {
    // One paragraph: its source lines, each trimmed, joined with single spaces.
    struct Paragraph {
        QString text;
        bool operator==(const Paragraph &) const;
    };
    // One unordered list item; indent is 0 to 4.
    struct Bullet {
        int indent = 0;
        QString text;
        bool operator==(const Bullet &) const;
    };
    // One numbered list item with its number as written; indent is 0 to 4.
    struct Ordered {
        int indent = 0;
        int number = 0;
        QString text;
        bool operator==(const Ordered &) const;
    };
    // An ATX heading, level 1 to 6.
    struct Heading {
        int level = 1;
        QString text;
        bool operator==(const Heading &) const;
    };
    // A fenced code block: the lines between the fences joined with line feeds.
    struct Code {
        std::optional<QString> language;
        QString text;
        bool operator==(const Code &) const;
    };
    // One quoted line.
    struct Quote {
        QString text;
        bool operator==(const Quote &) const;
    };
    // A thematic break.
    struct Rule {
        bool operator==(const Rule &) const = default;
    };

    using Value = std::variant<Paragraph, Bullet, Ordered, Heading, Code, Quote, Rule>;
    Value value;

    static MarkdownBlock paragraph(QString text) { return {Paragraph{std::move(text)}}; }
    static MarkdownBlock bullet(int indent, QString text) { return {Bullet{indent, std::move(text)}}; }
    static MarkdownBlock ordered(int indent, int number, QString text)
    {
        return {Ordered{indent, number, std::move(text)}};
    }
    static MarkdownBlock heading(int level, QString text) { return {Heading{level, std::move(text)}}; }
    static MarkdownBlock code(std::optional<QString> language, QString text)
    {
        return {Code{std::move(language), std::move(text)}};
    }
    static MarkdownBlock quote(QString text) { return {Quote{std::move(text)}}; }
    static MarkdownBlock rule() { return {Rule{}}; }

    // Same case and equal payloads; texts compare as canonically equivalent Unicode.
    bool operator==(const MarkdownBlock &) const = default;
};

} // namespace ZuzodozizOrir
