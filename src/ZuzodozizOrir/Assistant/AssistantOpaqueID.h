#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>
#include <QStringView>

namespace ZuzodozizOrir {

// The text form of an event, thread or segment id of the encrypted assistant history: 16 random bytes
// as unpadded base64url, 22 characters. Only the canonical text of 16 bytes is an id, so one id has
// exactly one text (the last character's spare bits are zero). Ids read from JSON are checked but come
// from outside: they name what an envelope claims, nothing more.
struct AssistantOpaqueID {
    QString rawValue;

    bool operator==(const AssistantOpaqueID &) const = default;

    static bool isCanonical(QStringView text);
    // A JSON string that is a canonical id; anything else throws DecodingError.
    static AssistantOpaqueID fromJson(const nlohmann::json &json);
    nlohmann::json toJson() const;
};

} // namespace ZuzodozizOrir
