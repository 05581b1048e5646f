/*
 * Converts one bot-index record and its nested model between JSON and value types, and hashes
 * both. Reading checks the version and type first, then takes each field by key, reading the model
 * through its own fromJson, and looks for empty texts last. Writing puts the same keys back, so a
 * record that was read can be written again, without any keys the reader ignored. A refusal made
 * here is thrown as a DecodingError, which AccountRoster::fromJson catches to drop that one
 * record.
 */
#include "ZuzodozizOrir/Accounts/AccountBot.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

AccountBotModel AccountBotModel::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    return AccountBotModel{Json::required<QString>(value, "provider"), Json::required<QString>(value, "id")};
}

nlohmann::json AccountBotModel::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "provider", provider);
    Json::put(object, "id", id);
    return object;
}

AccountBot AccountBot::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    const QString version = Json::required<QString>(value, "schemaVersion");
    const QString type = Json::required<QString>(value, "type");
    // Tested before the other fields are read, so a record of another version is refused as such
    // even when its remaining fields have a different shape.
    if (version != QLatin1String(schemaVersion) || type != QLatin1String(recordType))
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("not a bot-index-record this build reads"),
                            QStringLiteral("type"));

    AccountBot bot;
    bot.botId = Json::required<QString>(value, "botId");
    bot.name = Json::required<QString>(value, "name");
    bot.avatar = Json::optional<QString>(value, "avatar");
    bot.model = Json::required<AccountBotModel>(value, "model");
    bot.needsComputer = Json::optional<bool>(value, "needsComputer");
    bot.updatedAt = Json::required<QString>(value, "updatedAt");
    bot.deleted = Json::required<bool>(value, "deleted");

    // The model's texts are checked here because AccountBotModel::fromJson accepts empty ones. The
    // avatar is tested for presence before it is dereferenced; an absent avatar passes.
    if (bot.botId.isEmpty() || bot.name.isEmpty() || bot.model.provider.isEmpty() || bot.model.id.isEmpty() ||
        bot.updatedAt.isEmpty() || (bot.avatar && bot.avatar->isEmpty()))
        throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("empty required field"),
                            QStringLiteral("botId"));
    return bot;
}

nlohmann::json AccountBot::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    object["schemaVersion"] = schemaVersion;
    object["type"] = recordType;
    Json::put(object, "botId", botId);
    Json::put(object, "name", name);
    Json::putIfPresent(object, "avatar", avatar);
    Json::put(object, "model", model);
    Json::putIfPresent(object, "needsComputer", needsComputer);
    Json::put(object, "updatedAt", updatedAt);
    Json::put(object, "deleted", deleted);
    return object;
}

size_t qHash(const AccountBotModel &model, size_t seed)
{
    return qHashMulti(seed, model.provider, model.id);
}

size_t qHash(const AccountBot &bot, size_t seed)
{
    // Presence is hashed next to the value because equality tells an absent avatar from an empty
    // one, and an absent needsComputer from false, while value_or alone would give both the same
    // input.
    return qHashMulti(seed, bot.botId, bot.name, bot.avatar.has_value(), bot.avatar.value_or(QString()),
                      bot.model, bot.needsComputer.has_value(), bot.needsComputer.value_or(false),
                      bot.updatedAt, bot.deleted);
}

} // namespace ZuzodozizOrir
