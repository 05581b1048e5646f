#pragma once

#include "ZuzodozizOrir/Frames/Frame.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace ZuzodozizOrir {

// A frame with the server's sequence number, as the event stream hands it out.
struct StreamFrame {
    Frame frame;
    std::optional<qint64> seq; // absent when "seq" is missing or null

    // Reads the frame, then "seq" from the same object: a "seq" that is not a whole 64-bit number fails
    // the frame whatever its kind. Throws DecodingError.
    static StreamFrame fromJson(const nlohmann::json &json);
};

} // namespace ZuzodozizOrir
