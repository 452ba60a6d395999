/*
 * Looks up assets, and the inline script hashes of each document, in the build-time table by
 * binary search. It returns pointers and spans into that table rather than copies.
 */
#include "asset_store.hpp"

#include <algorithm>

namespace velmo {

namespace {

template <class Record>
const Record* find_sorted(std::span<const Record> records, std::string_view key) {
    // The table must be sorted ascending by key under string_view comparison; an unsorted table
    // makes lookups miss.
    auto it = std::lower_bound(records.begin(), records.end(), key,
                               [](const Record& r, std::string_view k) { return r.key < k; });
    if (it == records.end() || it->key != key) return nullptr;
    return &*it;
}

}  // namespace

const AssetRecord* AssetStore::find(std::string_view key) const { return find_sorted(table_.records, key); }

std::span<const std::string_view> AssetStore::inline_script_hashes(std::string_view key) const {
    const DocumentScripts* doc = find_sorted(table_.documents, key);
    if (doc == nullptr) return {};
    return doc->inline_hashes;
}

}  // namespace velmo
