#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace ZuzodozizOrir {

// The account's bot-file status: which teammates' files were changed on two devices.
struct BotFilesStatus {
    bool active = false;      // carried as received; nothing acts on it
    QList<QString> conflicts; // teammate ids, in the server's order

    bool operator==(const BotFilesStatus &) const = default;

    // Both keys required ("active" a boolean, "conflicts" an array of texts); other keys ignored.
    static BotFilesStatus fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
