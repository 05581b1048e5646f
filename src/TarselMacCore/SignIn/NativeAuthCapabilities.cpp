/*
 * Turns a server's capabilities reply into the sign-in methods to offer. Each member is judged on
 * its own, so a malformed one does not affect the others. The provider list puts Google before
 * Apple whatever the order in the reply.
 */
#include "TarselMacCore/SignIn/NativeAuthCapabilities.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

std::optional<NativeAuthCapabilities> NativeAuthCapabilities::parse(const QByteArray &body)
{
    const std::optional<nlohmann::json> parsed = ZuzodozizOrir::Json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const nlohmann::json &json = *parsed;

    const auto flag = [&json](const char *key) {
        const auto it = json.find(key);
        // JSON true, or the number 1 (some servers write flags as numbers).
        return it != json.end() &&
               ((it->is_boolean() && it->get<bool>()) || (it->is_number() && it->get<double>() == 1.0));
    };

    NativeAuthCapabilities capabilities;
    const auto social = json.find("socialProviders");
    if (social != json.end() && social->is_array()) {
        bool allText = true;
        bool google = false;
        for (const auto &name : *social) {
            // The type is tested first because get_ref throws on anything but a string. One such
            // entry voids the whole list: ["google", 5] offers no Google, while ["google",
            // "google"] adds it once.
            if (!name.is_string()) {
                allText = false;
                break;
            }
            google = google || name.get_ref<const std::string &>() == "google";
        }
        if (allText && google)
            capabilities.providers.append(NativeSignInProvider::google);
    }
    if (flag("appleSignIn"))
        capabilities.providers.append(NativeSignInProvider::apple);
    capabilities.emailCode = flag("emailOtp");
    capabilities.emailCodeDegraded = flag("emailOtpDegraded");
    capabilities.password = flag("passwordSignIn");
    return capabilities;
}

} // namespace TarselMacCore
