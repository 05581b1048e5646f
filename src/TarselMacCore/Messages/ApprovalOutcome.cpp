/*
 * Reads the server's answer to an approval response, checking that it is a JSON object before
 * taking its fields.
 */
#include "TarselMacCore/Messages/ApprovalOutcome.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

ApprovalOutcome ApprovalOutcome::fromJson(const nlohmann::json &json)
{
    using namespace ZuzodozizOrir::Json;
    expectObject(json);
    return {required<bool>(json, "ok"), optional<QString>(json, "outcome")};
}

} // namespace TarselMacCore
