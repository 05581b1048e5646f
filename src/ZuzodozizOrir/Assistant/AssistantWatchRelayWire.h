#pragma once

namespace ZuzodozizOrir::AssistantWatchRelayWire {

// The keys under which the phone and the Watch carry the relay's messages on their link. The
// acknowledgement of an invalidation has a key but no message type of its own.
inline constexpr char requestKey[] = "tarsel.assistant.watch.request.v1";
inline constexpr char responseKey[] = "tarsel.assistant.watch.response.v1";
inline constexpr char invalidateKey[] = "tarsel.assistant.watch.invalidate.v1";
inline constexpr char invalidateAcknowledgementKey[] = "tarsel.assistant.watch.invalidate-ack.v1";

} // namespace ZuzodozizOrir::AssistantWatchRelayWire
