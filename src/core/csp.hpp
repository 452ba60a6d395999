// The Content-Security-Policy every HTML document is served with. Scripts
// may only come from the store itself: each embedded script file and each
// inline script of the document is allowed by its SHA-256 hash, which the
// build computed, so anything injected at run time is refused.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmo {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob: https:; media-src 'self' blob: https:; "
    "style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "connect-src 'self' https: wss:; font-src 'self' data:; base-uri 'self'; form-action 'self'; "
    "frame-ancestors 'none'; object-src 'none'";

// Appends the script-file hashes and then the document's own inline hashes
// to the policy's script-src directive; every other directive is untouched.
std::string assemble_policy(std::string_view policy, std::span<const std::string_view> script_file_hashes,
                            std::span<const std::string_view> document_hashes);

}  // namespace velmo
