/*
 * Builds the spoken sentences for a conversation. Both row and finishedReply take the name from
 * writer and the words from MarkdownPlainText, so a change to either shows in both.
 */
#include "TarselMacCore/Messages/SpokenMessages.h"

#include "TarselMacCore/Markdown/MarkdownPlainText.h"

namespace TarselMacCore::SpokenMessages {

using ZuzodozizOrir::Message;

QString writer(const Message &message, const QString &teammateName)
{
    if (message.role == Message::Role::user)
        return QStringLiteral("You");
    // Names are trimmed for the test as well as the result, so a name of blanks falls through to
    // the next choice.
    if (message.from && !message.from->name.trimmed().isEmpty())
        return message.from->name.trimmed();
    if (!teammateName.trimmed().isEmpty())
        return teammateName.trimmed();
    return QStringLiteral("Tarsel");
}

QString row(const Message &message, const QString &teammateName)
{
    return writer(message, teammateName) + QStringLiteral(": ") + MarkdownPlainText::ofMessage(message);
}

std::optional<QString> finishedReply(const QList<Message> &messages, const QString &teammateName)
{
    if (messages.isEmpty() || messages.last().role != Message::Role::bot)
        return std::nullopt;
    // Emptiness is tested after conversion, so a reply whose Markdown leaves no words is not
    // announced.
    const QString words = MarkdownPlainText::ofMessage(messages.last()).trimmed();
    if (words.isEmpty())
        return std::nullopt;
    return writer(messages.last(), teammateName) + QStringLiteral(" replied: ") + words;
}

} // namespace TarselMacCore::SpokenMessages
