#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QString>

namespace TarselMacCore {

// What a transcript row says about its message beyond the text itself.
namespace MessageRowRules {

// Who wrote the message, as its row names the writer: "You" for the user; for a teammate, the name a room
// message carries, else `teammateName` (the teammate whose conversation it is), else "Tarsel". A reply is
// signed with its teammate's own name rather than one word for all of them: in a room of several teammates
// that word would hide who spoke.
QString senderName(const ZuzodozizOrir::Message &message, const QString &teammateName);

// The one line an options message shows in the transcript (its buttons are drawn elsewhere while it waits).
struct OptionsLine {
    QString symbol;
    QString text;
    bool answered = false;

    bool operator==(const OptionsLine &) const = default;
};
// The message's text, else its card's title, else "Approval card"; once answered it adds the answer
// ("Title — Work & projects") and a check mark.
OptionsLine optionsLine(const ZuzodozizOrir::Message &message);

} // namespace MessageRowRules

} // namespace TarselMacCore
