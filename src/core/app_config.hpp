// Everything the shell decides before it opens its window: identity, the one
// window's settings, the asset store with each document's assembled policy,
// and the bridge operations the page may call.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "asset_store.hpp"

namespace velmo {

inline constexpr std::string_view kProductName = "Velmo Chat";
inline constexpr std::string_view kVersion = "0.9.0";
inline constexpr std::string_view kAppId = "com.velmo.chat";
// The page's origin is velmo://app, so 'self' in the policy is the store.
inline constexpr std::string_view kScheme = "velmo";
inline constexpr std::string_view kOrigin = "velmo://app";
inline constexpr std::string_view kStartUri = "velmo://app/index.html";

struct WindowConfig {
    std::string label = "main";
    std::string title{kProductName};
    int width = 1200;
    int height = 800;
    int min_width = 760;
    int min_height = 560;
};

struct AppConfig {
    std::string product_name{kProductName};
    std::string version{kVersion};
    std::string app_id{kAppId};
    WindowConfig window;
    const AssetStore* store = nullptr;
    // Content-Security-Policy per HTML document key, assembled once here so
    // that serving a document is a lookup.
    std::map<std::string, std::string, std::less<>> document_policies;
    std::span<const std::string_view> bridge_operations;

    // The policy to send with key, or nullptr for anything but a document.
    const std::string* policy_for(std::string_view key) const;
};

AppConfig build_app_config(const AssetStore& store);

}  // namespace velmo
