#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// One page of a thread's history. Strict: one malformed message refuses the page. An absent `hasMore`
// (the computer did not say) is kept apart from false.
struct ThreadPage {
    QList<Message> messages;
    std::optional<bool> hasMore;

    bool operator==(const ThreadPage &) const = default;
    static ThreadPage fromJson(const nlohmann::json &value);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
