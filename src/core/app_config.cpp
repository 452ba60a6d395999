/*
 * Builds the shell's configuration from an asset store. It keeps a pointer to the store, so the
 * store must outlive the result, and it precomputes one policy for each key ending in ".html" so
 * that policy_for is only a lookup.
 */
#include "app_config.hpp"

#include "bridge.hpp"
#include "csp.hpp"

namespace velmo {

const std::string* AppConfig::policy_for(std::string_view key) const {
    auto it = document_policies.find(key);
    return it == document_policies.end() ? nullptr : &it->second;
}

AppConfig build_app_config(const AssetStore& store) {
    AppConfig config;
    config.store = &store;
    config.bridge_operations = bridge_operations();
    for (const AssetRecord& record : store.records()) {
        // Keys ending in ".htm" get no policy.
        if (!record.key.ends_with(".html")) continue;
        config.document_policies.emplace(std::string(record.key),
                                         assemble_policy(kContentSecurityPolicy, store.script_file_hashes(),
                                                         store.inline_script_hashes(record.key)));
    }
    return config;
}

}  // namespace velmo
