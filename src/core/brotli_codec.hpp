// Decompression of the embedded assets. The largest (the E2EE WebAssembly
// module) takes around 100 ms, so callers run this off the UI thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "result.hpp"

namespace velmo {

// expected_size is the size recorded at build time; the output must match
// it exactly, which also catches a truncated or corrupted blob.
Result<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> compressed,
                                                    std::size_t expected_size);

}  // namespace velmo
