#include "TarselMacCore/Transport/ZerezuvAccount.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace TarselMacCore {

namespace {

QString requiredText(const nlohmann::json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        throw std::invalid_argument(std::string("ZerezuvAccount: ") + key + " is missing or not text");
    return QString::fromStdString(it->get<std::string>());
}

bool holdsHeaderBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(u'\0'));
}

} // namespace

ZerezuvAccount ZerezuvAccount::fromJson(const nlohmann::json &json)
{
    if (!json.is_object())
        throw std::invalid_argument("ZerezuvAccount: not an object");
    ZerezuvAccount account;
    account.origin = requiredText(json, "origin");
    account.cookieName = requiredText(json, "cookieName");
    account.cookieValue = requiredText(json, "cookieValue");
    const auto user = json.find("userID");
    if (user != json.end() && !user->is_null()) {
        if (!user->is_string())
            throw std::invalid_argument("ZerezuvAccount: userID is not text");
        account.userID = QString::fromStdString(user->get<std::string>());
    }
    return account;
}

nlohmann::json ZerezuvAccount::toJson() const
{
    nlohmann::json json = {{"origin", origin.toStdString()},
                           {"cookieName", cookieName.toStdString()},
                           {"cookieValue", cookieValue.toStdString()}};
    if (userID)
        json["userID"] = userID->toStdString();
    return json;
}

QByteArray ZerezuvAccount::cookieHeader() const
{
    return cookieName.toUtf8() + '=' + cookieValue.toUtf8();
}

bool ZerezuvAccount::cookieIsSendable() const
{
    return !holdsHeaderBreak(cookieName) && !holdsHeaderBreak(cookieValue);
}

} // namespace TarselMacCore
