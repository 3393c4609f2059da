#pragma once

#include <string_view>

namespace kestrune::sttwire {

// What the client and the service's stand-in in the tests agree on.

// Where speech-to-text goes when the API base is empty or names the chat proxy, which carries no
// WebSocket route.
inline constexpr std::string_view publicOrigin = "https://api.vez.ai";
// A base whose lower-cased text contains this names the chat proxy.
inline constexpr std::string_view chatProxyLabel = "chat-proxy";
// The service's end-of-utterance silence, in milliseconds: the fifth query item.
inline constexpr std::string_view endpointingName = "utterance_end_ms";
inline constexpr int endpointingValue = 400;
inline constexpr int sampleRate = 16000;
// The one text frame the client sends: the audio has ended.
inline constexpr std::string_view audioDoneFrame = R"({"type":"audio.done"})";

} // namespace kestrune::sttwire
