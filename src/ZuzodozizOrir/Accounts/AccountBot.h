#pragma once

#include <QHashFunctions>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The model a teammate is shown with in the account's bot index.
struct AccountBotModel {
    QString provider; // the model instance; "unknown" when the teammate has none
    QString id;       // the model id; "default" when the teammate has none

    bool operator==(const AccountBotModel &) const = default;

    // Both keys are required text; whether they may be empty is the enclosing record's rule.
    static AccountBotModel fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

size_t qHash(const AccountBotModel &model, size_t seed = 0);

// One record of the account's bot index: the small public face of a teammate, through which the user's
// other devices learn which teammates live where. It travels exactly as written here, in both directions.
//
// Reading is strict and refuses, in this order: a missing or non-text "schemaVersion" / "type"; another
// version or type ("not a bot-index-record this build reads", at "type"); a missing or mistyped field;
// an empty required text or a present but empty avatar ("empty required field", at "botId"). Text of
// spaces only is not empty. Keys outside the record are ignored.
//
// A record with `deleted` set is a deleted record: it stays in the index, hides the teammate on every
// device and keeps this computer from publishing that id again.
struct AccountBot {
    static constexpr const char *schemaVersion = "0.1";
    static constexpr const char *recordType = "bot-index-record";

    QString botId;
    QString name;
    std::optional<QString> avatar;
    AccountBotModel model;
    std::optional<bool> needsComputer;
    QString updatedAt; // kept as the text it was; never parsed
    bool deleted = false;

    bool operator==(const AccountBot &) const = default;

    static AccountBot fromJson(const nlohmann::json &value);
    // Exactly the keys of the record; "avatar" and "needsComputer" only when present.
    nlohmann::json toJson() const;
};

size_t qHash(const AccountBot &bot, size_t seed = 0);

} // namespace ZuzodozizOrir
