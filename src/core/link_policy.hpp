// Which addresses the shell hands to the system's default handler. Only web
// pages, mail and phone addresses leave the app: a "file:" or "javascript:"
// address from page content must never reach the desktop's launcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmo {

// The address's scheme in lower case, or nothing when it has none (a
// relative reference) or a malformed one.
std::optional<std::string> uri_scheme(std::string_view uri);

bool is_external_link_allowed(std::string_view uri);

}  // namespace velmo
