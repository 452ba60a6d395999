// Which Content-Type an asset goes out with. The web view is strict where it
// matters: a module script needs a script type and streaming WebAssembly
// compilation needs "application/wasm", so the type comes from the bytes
// themselves wherever the format has a signature, and from the extension
// otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace velmo {

inline constexpr std::string_view kFallbackContentType = "application/octet-stream";

std::string_view content_type_for(std::string_view key, std::span<const std::uint8_t> head);

}  // namespace velmo
