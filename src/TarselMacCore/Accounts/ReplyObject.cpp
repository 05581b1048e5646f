/*
 * Reads single fields from a reply body without throwing over a missing or wrongly typed one.
 */
#include "TarselMacCore/Accounts/ReplyObject.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore::ReplyObject {

std::optional<nlohmann::json> parse(const QByteArray &data)
{
    std::optional<nlohmann::json> value = ZuzodozizOrir::Json::parse(data);
    if (!value || !value->is_object())
        return std::nullopt;
    return value;
}

bool isTrue(const nlohmann::json &reply, const char *key)
{
    const auto found = reply.find(key);
    if (found == reply.end())
        return false;
    if (found->is_boolean())
        return found->get<bool>();
    // 1 and 1.0 count as true; 2 and the string "1" do not.
    return found->is_number() && found->get<double>() == 1.0;
}

// Takes the result of parse as it is, so an unusable body simply has no error text.
std::optional<QString> errorText(const std::optional<nlohmann::json> &reply)
{
    if (!reply)
        return std::nullopt;
    const auto found = reply->find("error");
    if (found == reply->end() || !found->is_string())
        return std::nullopt;
    return QString::fromStdString(found->get<std::string>());
}

} // namespace TarselMacCore::ReplyObject
