#pragma once

#include "ZuzodozizOrir/Models/Message.h"

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// The server's reply to a welcome answer, a status check or a start request: the confirmed card message
// and, once the card carries a receipt, the user's answer message. Read only.
struct SeedCardResult {
    bool ok = false;
    std::optional<QString> outcome; // "recorded", "already-recorded", "starting", "already-requested"
    Message cardMessage;
    std::optional<Message> userMessage; // the key is required; null reads as absent

    // The reply proves what it claims: a canonical card and, with a receipt, the very answer message.
    bool isValid() const;

    // Strict. Throws DecodingError: "Missing welcome user message" without the "userMessage" key,
    // "Invalid welcome answer response" when the reply is read but not valid, the ordinary reader
    // errors otherwise (a card that is not an object, an explicit null "answered").
    static SeedCardResult fromJson(const nlohmann::json &value);
};

} // namespace ZuzodozizOrir
