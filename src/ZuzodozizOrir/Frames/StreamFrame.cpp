/*
 * Reads the frame first and the sequence number second, so an error in the frame is the one
 * reported.
 */
#include "ZuzodozizOrir/Frames/StreamFrame.h"

#include "ZuzodozizOrir/Json/JsonReaders.h"

namespace ZuzodozizOrir {

StreamFrame StreamFrame::fromJson(const nlohmann::json &json)
{
    StreamFrame result{Frame::fromJson(json), std::nullopt};
    result.seq = Json::optional<qint64>(json, "seq");
    return result;
}

} // namespace ZuzodozizOrir
