// How a request path from the web view becomes a key of the asset store.
// The store is a flat map, so nothing here can reach the file system; the
// rules still refuse input that only a hostile or broken page would send
// (NUL bytes, broken escapes, dot segments, absurd lengths) rather than try
// to make sense of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "asset_store.hpp"
#include "result.hpp"

namespace velmo {

inline constexpr std::size_t kMaxRequestPath = 4096;
inline constexpr std::string_view kIndexKey = "/index.html";

// Drops the query and fragment and one trailing "/", then percent-decodes.
// An empty result names the index document.
Result<std::string> normalise_request_path(std::string_view raw);

Result<std::string> percent_decode(std::string_view encoded);

// The store key that answers a request: the path itself, then the path with
// ".html", then the path with "/index.html", then the index document, so the
// front end's router routes ("/login", "/settings") reload into the app.
Result<const AssetRecord*> resolve_request(const AssetStore& store, std::string_view raw);

}  // namespace velmo
