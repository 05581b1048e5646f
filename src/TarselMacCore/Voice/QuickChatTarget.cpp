/*
 * Names the possible receivers of a quick chat and builds the request for a new board task. The
 * choices begin with Tarsel Bot and follow with the visible teammates in fleet order.
 */
#include "TarselMacCore/Voice/QuickChatTarget.h"

#include "ZuzodozizOrir/Models/Fleet.h"
#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QHashFunctions>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

QString QuickChatTarget::id() const
{
    // The prefix keeps a teammate whose botId is "tarsel-bot" apart from Tarsel Bot itself.
    return agent ? u"agent-"_qs + agent->botId : u"tarsel-bot"_qs;
}

QString QuickChatTarget::name() const
{
    return agent ? agent->name : u"Tarsel Bot"_qs;
}

QList<QuickChatTarget> QuickChatTarget::choices(const ZuzodozizOrir::Fleet &fleet)
{
    QList<QuickChatTarget> choices{tarselBot()};
    for (const ZuzodozizOrir::Bot &bot : fleet.bots) {
        if (bot.hidden.value_or(false))
            continue;
        choices << forAgent(bot.id, bot.threadId, bot.name);
    }
    return choices;
}

size_t qHash(const QuickChatTarget &target, size_t seed)
{
    // The leading 0 or 1 separates Tarsel Bot from teammates; a renamed or moved teammate gets
    // different hash input.
    if (!target.agent)
        return qHashMulti(seed, 0);
    return qHashMulti(seed, 1, target.agent->botId, target.agent->threadId, target.agent->name);
}

namespace {

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

// "Fix login\nIt fails" gives the title "Fix login" and an ask with both lines. Blank text or an
// empty botId gives nothing.
std::optional<nlohmann::json> QuickChatRequest::boardTaskBody(const QString &text, const QString &botId)
{
    const QString trimmed = ZuzodozizOrir::UnicodeText::trimmed(text);
    if (trimmed.isEmpty() || botId.isEmpty())
        return std::nullopt;
    QString firstLine = trimmed;
    qsizetype start = 0;
    while (start < trimmed.size() && isNewline(trimmed.at(start)))
        ++start;
    qsizetype end = start;
    while (end < trimmed.size() && !isNewline(trimmed.at(end)))
        ++end;
    // If no line is found, the whole trimmed text remains the title's source.
    if (end > start)
        firstLine = trimmed.mid(start, end - start);
    // Only the title is cut to titleLength; the ask keeps the full text.
    const QString title = ZuzodozizOrir::UnicodeText::graphemePrefix(firstLine, titleLength);
    return nlohmann::json{{"botId", botId.toStdString()},
                          {"title", title.toStdString()},
                          {"ask", trimmed.toStdString()},
                          {"run", true}};
}

} // namespace TarselMacCore
