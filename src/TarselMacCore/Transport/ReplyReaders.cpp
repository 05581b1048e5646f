/*
 * Holds the checks that need no template: flags whose false value becomes a DecodingError, and a
 * text list that is cut when too long.
 */
#include "TarselMacCore/Transport/ReplyReaders.h"

namespace TarselMacCore::ReplyReaders {

using namespace ZuzodozizOrir::Json;
using ZuzodozizOrir::DecodingError;

DecodingError tooMany()
{
    return DecodingError::dataCorrupted(QStringLiteral("The reply listed more elements than allowed."));
}

void confirmed(const nlohmann::json &json, std::string_view key)
{
    expectObject(json);
    if (!required<bool>(json, key))
        throw DecodingError::dataCorrupted(QStringLiteral("The server did not confirm the operation."));
}

void confirmedIfPresent(const nlohmann::json &json, std::string_view key)
{
    expectObject(json);
    // An optional without a value never equals false, so only an explicit false throws.
    if (optional<bool>(json, key) == false)
        throw DecodingError::dataCorrupted(QStringLiteral("The server did not confirm the operation."));
}

QList<QString> firstTexts(const nlohmann::json &json, std::string_view key, qsizetype limit)
{
    QList<QString> texts = under<QList<QString>>(json, key);
    // The list is read before it is cut, so the limit bounds what is kept, not what is decoded:
    // with 64, a list of 70 leaves the first 64.
    if (texts.size() > limit)
        texts.resize(limit);
    return texts;
}

} // namespace TarselMacCore::ReplyReaders
