// SHA-256 and Base64 for the build step, which writes script hashes in the
// "'sha256-<base64>'" form a Content-Security-Policy source list takes.
// Kept here rather than in a crypto library so the host tool and the core
// build with nothing beyond the compiler.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmo {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> data);
Sha256Digest sha256(std::string_view text);

std::string base64_encode(std::span<const std::uint8_t> data);
std::string hex_encode(std::span<const std::uint8_t> data);

// "'sha256-" + Base64 digest + "'"
std::string csp_hash_source(std::string_view script_text);

}  // namespace velmo
