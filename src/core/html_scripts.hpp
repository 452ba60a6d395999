// Finds the inline <script> bodies of an HTML document, byte for byte as the
// browser hashes them for the policy check. Scripts with a src attribute are
// files and are covered by the script-file hashes instead.
#pragma once

#include <string_view>
#include <vector>

namespace velmo {

std::vector<std::string_view> inline_script_bodies(std::string_view html);

}  // namespace velmo
