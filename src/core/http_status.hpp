// The status line of the asset scheme's responses. Failures carry their
// HTTP status in their Errc (result.hpp); a served asset is 200.
#pragma once

#include <string_view>

#include "result.hpp"

namespace velmo {

inline constexpr int kHttpOk = 200;

// The standard reason phrase of a status the shell sends. Any other status
// is an error, so a new failure code cannot go out under a wrong phrase.
Result<std::string_view> reason_phrase(int status);

}  // namespace velmo
