#pragma once

// The pieces of an OpenAI-format streamed chat reply, for scripting a model provider on the loopback test
// server.

#include <QByteArray>

#include <nlohmann/json.hpp>

namespace EndToEnd {

// One server-sent event of a streamed chat completion carrying `delta`.
inline QByteArray chatEvent(const nlohmann::json &delta)
{
    const nlohmann::json chunk = {{"choices", nlohmann::json::array({{{"index", 0}, {"delta", delta}}})}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

} // namespace EndToEnd
