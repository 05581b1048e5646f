#pragma once

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

// The value itself when it is a JSON object; anything else (an array included, which the shared
// expectObject lets through) refuses the record.
inline const nlohmann::json &recordObject(const nlohmann::json &json)
{
    if (!json.is_object())
        throw ZuzodozizOrir::DecodingError::typeMismatch(QStringLiteral("an object"),
                                                         ZuzodozizOrir::Json::describeType(json));
    return json;
}

} // namespace TarselMacCore
