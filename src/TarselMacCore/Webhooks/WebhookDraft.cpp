/*
 * Checks a webhook draft for missing input and turns it into the request body; createBody checks
 * nothing itself, so problem() should have returned nothing first.
 */
#include "TarselMacCore/Webhooks/WebhookDraft.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

namespace TarselMacCore {

namespace UnicodeText = ZuzodozizOrir::UnicodeText;

std::optional<QString> WebhookDraft::problem() const
{
    // Tested in order, one problem at a time: with name and prompt both blank, the name is
    // reported.
    if (UnicodeText::isBlank(name))
        return QStringLiteral("Give the webhook a name.");
    if (UnicodeText::isBlank(prompt))
        return QStringLiteral("Say what the teammate should do when it’s called.");
    if (botId.isEmpty())
        return QStringLiteral("Choose a teammate.");
    return std::nullopt;
}

nlohmann::json WebhookDraft::createBody() const
{
    return {{"name", UnicodeText::trimmed(name).toStdString()},
            {"prompt", UnicodeText::trimmed(prompt).toStdString()},
            {"botId", botId.toStdString()},
            {"runOn", "agent"},
            {"enabled", true},
            {"verificationPending", false}};
}

} // namespace TarselMacCore
