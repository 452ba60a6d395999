#include "downloads.hpp"

#include <string>

#include "core/navigation_policy.hpp"
#include "core/result.hpp"
#include "glib_ptr.hpp"

namespace velmo::gtk {

namespace {

// Past this many taken names something is wrong with the folder.
constexpr unsigned kMaxAlternatives = 1000;
constexpr const char* kFailureKey = "velmo-download-failure";

std::string downloads_folder() {
    // GLib reads XDG_DOWNLOAD_DIR from user-dirs.dirs; without one, the
    // conventional folder in the home directory.
    if (const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
    GCharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
    return fallback.get();
}

bool taken(const std::string& path) {
    // A dangling link counts as taken: writing through it would land
    // wherever it points.
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS) || g_file_test(path.c_str(), G_FILE_TEST_IS_SYMLINK);
}

// The first free name in the folder: the safe form of what the page
// suggested, then "name (1).ext" and so on. WebKit is told not to
// overwrite, so a file that appears in between fails the download instead
// of being replaced.
Result<std::string> destination_for(const char* suggested) {
    std::string folder = downloads_folder();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        return fail(Errc::failed, "Cannot create the downloads folder " + folder);
    }
    std::string name = safe_download_name(suggested != nullptr ? suggested : "");
    for (unsigned n = 0; n < kMaxAlternatives; ++n) {
        std::string candidate = n == 0 ? name : numbered_download_name(name, n);
        GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
        if (!taken(path.get())) return std::string(path.get());
    }
    return fail(Errc::failed, "No free name for " + name + " in " + folder);
}

const char* download_uri(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
    auto path = destination_for(suggested);
    if (!path) {
        g_warning("Download not saved: %s", path.error().message.c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    ErrorHandle error;
    GCharPtr uri(g_filename_to_uri(path->c_str(), nullptr, error.out()));
    if (!uri) {
        g_warning("Download not saved: %s", error.message().c_str());
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

// "failed" comes before "finished"; the reason is kept until then so that
// each download is reported once.
void on_failed(WebKitDownload* download, GError* error, gpointer) {
    g_object_set_data_full(G_OBJECT(download), kFailureKey, g_strdup(error != nullptr ? error->message : "failed"),
                           g_free);
}

void on_finished(WebKitDownload* download, gpointer data) {
    auto* observer = static_cast<ShellObserver*>(data);
    const auto* failure = static_cast<const char*>(g_object_get_data(G_OBJECT(download), kFailureKey));
    const char* destination = webkit_download_get_destination(download);
    if (failure != nullptr) {
        g_warning("Download of %.80s failed: %s", download_uri(download), failure);
    } else {
        g_message("Downloaded to %s", destination != nullptr ? destination : "(unknown)");
    }
    if (observer != nullptr) {
        observer->on_download_ended(download_uri(download),
                                    failure == nullptr && destination != nullptr ? destination : "",
                                    failure != nullptr ? failure : "");
    }
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* observer = static_cast<ShellObserver*>(data);
    const char* uri = download_uri(download);
    // WebKit does not say which frame a download came from; sub-frames hold
    // only the app's own documents.
    auto verdict = decide_navigation(Navigation{uri, NavigationType::other, NavigationFrame::main, true});
    if (observer != nullptr) observer->on_navigation_decided("download", uri, verdict);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), observer);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), observer);
    if (verdict != NavigationVerdict::download) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), observer);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, ShellObserver* observer) {
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), observer);
}

}  // namespace velmo::gtk
