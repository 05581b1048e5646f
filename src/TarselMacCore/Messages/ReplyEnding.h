#pragma once

#include <QString>

namespace TarselMacCore {

// A teammate's reply that did not end by itself carries the server's mark after a blank line: "[stopped]"
// when the user stopped it (alone when it was stopped before any text), "[cut off]" when the provider
// broke off. Rows and previews show the text without the mark and say what happened.
struct ReplyEnding {
    enum class Mark { none, stopped, cutOff };
    QString body;
    Mark mark = Mark::none;

    bool operator==(const ReplyEnding &) const = default;

    // Only the mark at the very end counts: a teammate writing the word is just text.
    static ReplyEnding of(const QString &text);
    // "Stopped" or "Cut off"; empty for none.
    static QString note(Mark mark);
};

} // namespace TarselMacCore
