// The front end compiled into the executable: one Brotli blob per file,
// addressed by its request path. The table is generated at build time and
// sorted by key so a lookup is a binary search over read-only data, safe to
// call from any thread without locking.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmo {

struct AssetRecord {
    std::string_view key;  // request path, always beginning with "/"
    std::span<const std::uint8_t> brotli;
    std::size_t plain_size;
};

// Hashes of the inline <script> bodies of one HTML document, already in the
// "'sha256-<base64>'" form a policy source expects.
struct DocumentScripts {
    std::string_view key;
    std::span<const std::string_view> inline_hashes;
};

struct AssetTable {
    std::span<const AssetRecord> records;             // sorted by key
    std::span<const std::string_view> script_hashes;  // every embedded script file
    std::span<const DocumentScripts> documents;       // sorted by key
};

class AssetStore {
public:
    explicit AssetStore(const AssetTable& table) : table_(table) {}

    const AssetRecord* find(std::string_view key) const;
    std::span<const std::string_view> inline_script_hashes(std::string_view key) const;
    std::span<const std::string_view> script_file_hashes() const { return table_.script_hashes; }
    std::span<const AssetRecord> records() const { return table_.records; }

private:
    AssetTable table_;
};

}  // namespace velmo
