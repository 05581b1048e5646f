/*
 * Reduces a Markdown reply to plain words for speech: the shared speakable-text step runs first
 * and may yield nothing, then links and marks are cut from its result.
 */
#include "TarselMacCore/Voice/SpokenReply.h"

#include "ZuzodozizOrir/Speech/SpeechText.h"

#include <QRegularExpression>

namespace TarselMacCore::SpokenReply {

std::optional<QString> text(const QString &markdown)
{
    std::optional<QString> speakable = ZuzodozizOrir::SpeechText::spoken(markdown);
    if (!speakable)
        return std::nullopt;
    static const QRegularExpression link(u"\\[([^\\]]*)\\]\\([^)]*\\)"_qs);
    static const QRegularExpression marks(u"[*_`~]+"_qs);
    static const QRegularExpression spaces(u"\\s{2,}"_qs);
    QString s = *speakable;
    s.replace(link, u"\\1"_qs);
    s.remove(marks);
    // Must follow the mark removal: `a * b` has two spaces left after it, which become one here.
    s.replace(spaces, u" "_qs);
    qsizetype begin = 0, end = s.size();
    while (begin < end && (s[begin] == u' ' || s[begin] == u'\t'))
        ++begin;
    while (end > begin && (s[end - 1] == u' ' || s[end - 1] == u'\t'))
        --end;
    s = s.mid(begin, end - begin);
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

} // namespace TarselMacCore::SpokenReply
