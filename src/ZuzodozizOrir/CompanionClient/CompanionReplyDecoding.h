#pragma once

// The body of CompanionClient::decodeReply. It lives apart from CompanionClient.h so that the headers which
// only name the client (the endpoint families, the link session) do not bring the JSON readers to every
// source that includes them; the sources that decode replies include this.

#include "ZuzodozizOrir/CompanionClient/CompanionClient.h"
#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace ZuzodozizOrir {

template <typename T> T CompanionClient::decodeReply(const QByteArray &body)
{
    try {
        return Json::decode<T>(body);
    } catch (const DecodingError &) {
        throw unreadableReply();
    } catch (const nlohmann::json::exception &) {
        throw unreadableReply();
    }
}

} // namespace ZuzodozizOrir
