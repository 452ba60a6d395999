// Reads a fixture file from disk, so tests compare the store against the
// files it was built from instead of against copied literals.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace velmo::testing {

inline std::string fixture_file(std::string_view key) {
    std::ifstream in(std::string(VELMO_FIXTURE_DIR) + std::string(key), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace velmo::testing
