/*
 * Turns a role, id, text and time into a message by writing wire JSON and decoding it again. Both
 * public builders share one path, which turns a decoder exception into an empty result.
 */
#include "TarselMacCore/Demo/WireMessageFactory.h"

#include "ZuzodozizOrir/Json/DecodingError.h"
#include "ZuzodozizOrir/Json/JsonReaders.h"

#include <nlohmann/json.hpp>

namespace TarselMacCore::WireMessageFactory {

namespace {

std::optional<ZuzodozizOrir::Message> build(ZuzodozizOrir::Message::Role role, const QString &id,
                                            const QString &text, double at)
{
    try {
        // The JSON is also built inside the try, so a failure there ends as an empty result too.
        return ZuzodozizOrir::Json::decode<ZuzodozizOrir::Message>(wireJson(role, id, text, at));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

QByteArray wireJson(ZuzodozizOrir::Message::Role role, const QString &id, const QString &text, double at)
{
    // ordered_json keeps the members in the order the wire format lists them; dump() escapes quotation
    // marks, reverse solidi and every control character.
    nlohmann::ordered_json object;
    object["id"] = id.toStdString();
    // Any role other than user is written as "bot".
    object["role"] = role == ZuzodozizOrir::Message::Role::user ? "user" : "bot";
    object["kind"] = "text";
    object["at"] = at;
    object["text"] = text.toStdString();
    // The replace handler substitutes invalid UTF-8 instead of throwing; -1 keeps the output on
    // one line, and false leaves non-ASCII text unescaped.
    const std::string dumped = object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QByteArray::fromStdString(dumped);
}

std::optional<ZuzodozizOrir::Message> user(const QString &id, const QString &text, double at)
{
    return build(ZuzodozizOrir::Message::Role::user, id, text, at);
}

std::optional<ZuzodozizOrir::Message> bot(const QString &id, const QString &text, double at)
{
    return build(ZuzodozizOrir::Message::Role::bot, id, text, at);
}

} // namespace TarselMacCore::WireMessageFactory
