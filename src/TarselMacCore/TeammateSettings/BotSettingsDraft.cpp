/*
 * Turns a teammate record into an editable draft, checks the draft, and reduces it to the fields
 * that differ from the draft first opened. The checks and the diff are separate: changes does not
 * call problem, so a caller that wants only valid bodies must ask problem first. The same code
 * flattens engine instances into labelled engine and model routes, and recognises failover notes
 * in a transcript.
 */
#include "TarselMacCore/TeammateSettings/BotSettingsDraft.h"

#include "ZuzodozizOrir/Text/UnicodeText.h"

#include <QSet>

#include <nlohmann/json.hpp>

namespace TarselMacCore {

using ZuzodozizOrir::ModelSelection;
using ZuzodozizOrir::UnicodeText::graphemeCount;
using ZuzodozizOrir::UnicodeText::trimmed;

QStringList BotSettingsRules::colors()
{
    return {u"blue"_qs, u"red"_qs,    u"orange"_qs, u"purple"_qs, u"cyan"_qs,
            u"pink"_qs, u"yellow"_qs, u"teal"_qs,   u"coral"_qs,  u"green"_qs};
}

// The values are matched to the struct's fields by position, so reordering the fields without this
// list would silently swap settings of the same type. Flags the record lacks become false and a
// missing fallback list becomes empty, so changes later sees no difference between absent and
// false.
BotSettingsDraft BotSettingsDraft::fromBot(const ZuzodozizOrir::Bot &bot)
{
    return {bot.name,
            bot.title,
            bot.description,
            bot.color,
            bot.notifications,
            bot.pinned.value_or(false),
            bot.hidden.value_or(false),
            bot.speakReplies.value_or(false),
            bot.taskWorktrees.value_or(false),
            bot.modelSelection.instanceId,
            bot.modelSelection.model,
            bot.modelFallbacks.value_or(QList<ModelSelection>())};
}

std::optional<QString> BotSettingsDraft::problem() const
{
    // The name is judged trimmed because changes sends it trimmed; a name of spaces alone is
    // therefore empty. Title and description are measured and sent as typed.
    const QString trimmedName = trimmed(name);
    if (trimmedName.isEmpty())
        return QStringLiteral("Give this teammate a name.");
    // Lengths count graphemes, not UTF-16 units, so an emoji made of several code points counts
    // once. The limit itself passes: 100 is accepted, 101 is not.
    if (graphemeCount(trimmedName) > BotSettingsRules::nameMax)
        return QStringLiteral("Keep the name under %1 characters.").arg(BotSettingsRules::nameMax);
    if (graphemeCount(title) > BotSettingsRules::titleMax)
        return QStringLiteral("Keep the role under %1 characters.").arg(BotSettingsRules::titleMax);
    if (graphemeCount(description) > BotSettingsRules::descriptionMax)
        return QStringLiteral("Keep the description under %1 characters.")
            .arg(BotSettingsRules::descriptionMax);
    return fallbackProblem();
}

std::optional<QString> BotSettingsDraft::fallbackProblem() const
{
    if (fallbacks.size() > BotSettingsRules::fallbacksMax)
        return QStringLiteral("Keep fallbacks to %1 or fewer.").arg(BotSettingsRules::fallbacksMax);
    // The main selection is put in first, so one lookup catches both a fallback equal to the main
    // model and a repeated fallback. With main (a, m1) and fallbacks (b, m2), (a, m1), the second
    // fallback is refused.
    QList<ModelSelection> seen{ModelSelection{instanceId, model}};
    for (const ModelSelection &fallback : fallbacks) {
        // Only the engine id is required. An empty model is allowed, since routes can offer one
        // for an engine's default.
        if (fallback.instanceId.isEmpty())
            return QStringLiteral("Choose an engine for each fallback.");
        if (seen.contains(fallback))
            return QStringLiteral("Each fallback must differ from the main model and the other fallbacks.");
        seen.append(fallback);
    }
    return std::nullopt;
}

nlohmann::json BotSettingsDraft::changes(const BotSettingsDraft &opened) const
{
    // Starting from an object makes an unchanged draft give {} rather than null, which updateBot
    // would refuse.
    nlohmann::json body = nlohmann::json::object();
    const QString trimmedName = trimmed(name);
    // Adding only outer spaces to "Ana" sends nothing, because the trimmed text still equals the
    // opened name.
    if (trimmedName != opened.name)
        body["name"] = trimmedName.toStdString();
    const auto text = [&](const char *key, const QString &now, const QString &before) {
        if (now != before)
            body[key] = now.toStdString();
    };
    text("title", title, opened.title);
    text("description", description, opened.description);
    text("color", color, opened.color);
    const auto flag = [&](const char *key, bool now, bool before) {
        if (now != before)
            body[key] = now;
    };
    flag("notifications", notifications, opened.notifications);
    flag("pinned", pinned, opened.pinned);
    flag("hidden", hidden, opened.hidden);
    flag("speakReplies", speakReplies, opened.speakReplies);
    flag("taskWorktrees", taskWorktrees, opened.taskWorktrees);
    // Engine and model travel as a pair: changing either one sends both.
    if (instanceId != opened.instanceId || model != opened.model)
        body["modelSelection"] = ModelSelection{instanceId, model}.toJson();
    // The list is replaced whole, never patched by entry. A new order counts as a change, and
    // removing the last fallback sends an empty array.
    if (fallbacks != opened.fallbacks) {
        nlohmann::json list = nlohmann::json::array();
        for (const ModelSelection &fallback : fallbacks)
            list.push_back(fallback.toJson());
        body["modelFallbacks"] = std::move(list);
    }
    return body;
}

QList<BotModelChoice> BotModelChoice::from(const QList<ZuzodozizOrir::Instance> &instances)
{
    QList<BotModelChoice> choices;
    for (const auto &instance : instances) {
        choices.append({instance.instanceId, instance.displayName.value_or(instance.instanceId),
                        instance.snapshot.state == u"available", instance.models.options,
                        instance.models.defaultModel});
    }
    return choices;
}

QList<BotModelChoice::Route> BotModelChoice::routes(const QList<BotModelChoice> &choices)
{
    QList<Route> routes;
    for (const BotModelChoice &choice : choices) {
        QList<ZuzodozizOrir::ModelOption> models = choice.models;
        // An engine that lists no models still gets one route, so it stays pickable. With an empty
        // default model the route carries an empty model id and reads "Engine default" after the
        // engine's name.
        if (models.isEmpty()) {
            models.append({choice.defaultModel, choice.defaultModel.isEmpty()
                                                    ? QStringLiteral("Engine default")
                                                    : choice.defaultModel});
        }
        for (const auto &option : models) {
            QString label = choice.name + QStringLiteral(" \u00B7 ") + option.label;
            if (!choice.available)
                label += QStringLiteral(" (unavailable)");
            routes.append({ModelSelection{choice.instanceId, option.id}, label});
        }
    }
    return routes;
}

bool FailoverNote::isFailover(const ZuzodozizOrir::Message &message)
{
    // Detection rests on the start of the tool's name, compared with case, so a change to that
    // wording where notes are written must be matched here.
    return message.kind == ZuzodozizOrir::Message::Kind::activity && message.tool &&
           message.tool->name.startsWith(QStringLiteral("Answered by "));
}

} // namespace TarselMacCore
