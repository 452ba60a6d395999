#include "http_status.hpp"

#include <string>

namespace velmo {

// The phrases of RFC 9110, section 15, for every status the shell answers
// with: 200 for an asset and one per Errc. Numbers, not Errc values, so that
// a failure code changed in result.hpp shows up as a missing phrase.
Result<std::string_view> reason_phrase(int status) {
    using namespace std::string_view_literals;
    switch (status) {
        case kHttpOk: return "OK"sv;
        case 400: return "Bad Request"sv;
        case 403: return "Forbidden"sv;
        case 404: return "Not Found"sv;
        case 500: return "Internal Server Error"sv;
        case 501: return "Not Implemented"sv;
        default: return fail(Errc::failed, "No reason phrase for HTTP status " + std::to_string(status));
    }
}

}  // namespace velmo
