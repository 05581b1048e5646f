/*
 * Splits a reply into its body and the way it ended by testing for each known mark in turn, and
 * turns that ending into a short label.
 */
#include "TarselMacCore/Messages/ReplyEnding.h"

namespace TarselMacCore {

ReplyEnding ReplyEnding::of(const QString &text)
{
    static const struct {
        QStringView mark;
        Mark kind;
    } marks[] = {{u"[stopped]", Mark::stopped}, {u"[cut off]", Mark::cutOff}};
    for (const auto &[mark, kind] : marks) {
        if (text == mark)
            return {QString(), kind};
        // "Hi", a blank line and "[stopped]" make 13 characters; the tail takes 11 of them, so
        // left(2) keeps "Hi".
        const QString tail = QStringLiteral("\n\n") + mark;
        if (text.endsWith(tail))
            return {text.left(text.size() - tail.size()), kind};
    }
    return {text, Mark::none};
}

QString ReplyEnding::note(Mark mark)
{
    switch (mark) {
    case Mark::stopped:
        return QStringLiteral("Stopped");
    case Mark::cutOff:
        return QStringLiteral("Cut off");
    case Mark::none:
        break;
    }
    return {};
}

} // namespace TarselMacCore
