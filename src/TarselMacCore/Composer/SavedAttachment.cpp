/*
 * Reads an upload reply into a SavedAttachment; the values follow the struct's declaration order,
 * so its fields cannot be reordered without changing this list.
 */
#include "TarselMacCore/Composer/AttachmentUploadTransport.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace TarselMacCore {

SavedAttachment SavedAttachment::fromJson(const nlohmann::json &json)
{
    namespace Json = ZuzodozizOrir::Json;
    return {Json::required<QString>(json, "path"), Json::required<QString>(json, "name"),
            Json::required<qint64>(json, "size")};
}

} // namespace TarselMacCore
