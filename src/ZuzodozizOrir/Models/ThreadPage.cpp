/*
 * Reads and writes one page of messages, where the list is required even if it is empty and the
 * flag may be absent.
 */
#include "ZuzodozizOrir/Models/ThreadPage.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"
#include "ZuzodozizOrir/Json/JsonWriters.h"

namespace ZuzodozizOrir {

ThreadPage ThreadPage::fromJson(const nlohmann::json &value)
{
    Json::expectObject(value);
    ThreadPage page;
    page.messages = Json::required<QList<Message>>(value, "messages");
    page.hasMore = Json::optional<bool>(value, "hasMore");
    return page;
}

nlohmann::json ThreadPage::toJson() const
{
    nlohmann::json object = nlohmann::json::object();
    Json::put(object, "messages", messages);
    // Leaving the key out when the flag is unset keeps "not said" distinct from false.
    Json::putIfPresent(object, "hasMore", hasMore);
    return object;
}

} // namespace ZuzodozizOrir
