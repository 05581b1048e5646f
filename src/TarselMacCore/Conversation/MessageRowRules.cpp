/*
 * Words a transcript row: who wrote the message and, for an options message, its single line with
 * symbol and answer.
 */
#include "TarselMacCore/Conversation/MessageRowRules.h"

#include "TarselMacCore/Messages/SpokenMessages.h"

namespace TarselMacCore::MessageRowRules {

using ZuzodozizOrir::Message;

QString senderName(const Message &message, const QString &teammateName)
{
    return SpokenMessages::writer(message, teammateName);
}

OptionsLine optionsLine(const Message &message)
{
    OptionsLine line;
    // Trimming only tests for blank text; the line keeps the original spacing.
    if (message.text && !message.text->trimmed().isEmpty())
        line.text = *message.text;
    else if (message.card && !message.card->title.trimmed().isEmpty())
        line.text = message.card->title;
    else
        line.text = QStringLiteral("Approval card");
    if (message.card && message.card->answered) {
        line.answered = true;
        line.symbol = QStringLiteral("checkmark.circle");
        // A blank answer still gets the check mark but adds no dash.
        if (!message.card->answered->trimmed().isEmpty())
            line.text += QStringLiteral(" \u2014 ") + message.card->answered->trimmed();
    } else {
        line.symbol = QStringLiteral("seal");
    }
    return line;
}

} // namespace TarselMacCore::MessageRowRules
