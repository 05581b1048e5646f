#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace TarselMacCore {

// One run of inline text with its styles and, at most, one link.
struct InlineRun {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool strikethrough = false;
    bool code = false;
    std::optional<QUrl> link;

    bool sameStyle(const InlineRun &other) const;
    bool operator==(const InlineRun &) const = default;
};

// Attributed inline text: the runs of one block's text in order, adjacent runs never sharing a style.
struct InlineText {
    QList<InlineRun> runs;

    // A single unstyled run (no runs for the empty text).
    static InlineText plain(const QString &text);
    // Appends a run, merged into the last one when both share a style; empty text adds nothing.
    void append(InlineRun run);

    QString plainText() const;
    // Qt rich text for a label or document. Every run's text is escaped (so message text can never become
    // markup), white space and line breaks are kept as written, and a link becomes an anchor only when it
    // passes MessageMarkdown::isSafeLink; any other link is left out and its text stays.
    QString toHtml() const;

    bool operator==(const InlineText &) const = default;
};

} // namespace TarselMacCore
