/*
 * Builds the main window around a web view that already exists. It sets the process-wide default
 * icons from PNGs embedded in the executable, and sizes the window and its minimum size from the
 * window config. It also keeps the window title in step with the page's document title.
 */
#include "window.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string>

#include "core/asset_store.hpp"
#include "core/brotli_codec.hpp"
#include "glib_ptr.hpp"
#include "shell_icons.hpp"

namespace velmo::gtk {

namespace {

// Returns null at any failed step (unknown key, failed decompression, loader or PNG decoding), so
// a bad icon is simply left out of the list.
GObjectPtr<GdkPixbuf> embedded_icon(const AssetStore& icons, std::string_view key) {
    const AssetRecord* record = icons.find(key);
    if (record == nullptr) return nullptr;
    auto png = brotli_decompress(record->brotli, record->plain_size);
    if (!png) return nullptr;
    auto loader = adopt(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return nullptr;
    bool written = gdk_pixbuf_loader_write(loader.get(), png->data(), png->size(), nullptr) != FALSE;
    bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr) != FALSE;
    if (!written || !closed) return nullptr;
    // The pixbuf belongs to the loader, which is released on return, so a reference of its own is
    // taken.
    return retain(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

// The icon comes from the executable itself, so it shows even when the app
// runs uninstalled; an installed theme icon of the same name still wins in
// the desktop's launcher.
void set_default_icons(std::string_view app_id) {
    // Static, so the embedded icon store is built only once, on the first window.
    static const AssetStore icons(shell_icons());
    GList* list = nullptr;
    for (const char* key : {"/velmo-32.png", "/velmo-128.png", "/velmo-256.png"}) {
        // release() hands the pixbuf's reference to the list.
        if (auto pixbuf = embedded_icon(icons, key)) list = g_list_append(list, pixbuf.release());
    }
    if (list != nullptr) gtk_window_set_default_icon_list(list);
    // Frees the list and drops each reference put into it, whether or not any icon loaded.
    g_list_free_full(list, g_object_unref);
    gtk_window_set_default_icon_name(std::string(app_id).c_str());
}

void follow_document_title(WebKitWebView* web_view, GParamSpec*, gpointer data) {
    auto* window = static_cast<GtkWindow*>(data);
    const gchar* title = webkit_web_view_get_title(web_view);
    // An empty or missing page title falls back to the product name.
    gtk_window_set_title(window, (title != nullptr && *title != '\0') ? title : std::string(kProductName).c_str());
}

}  // namespace

GtkWindow* create_main_window(GtkApplication* app, const WindowConfig& config, WebKitWebView* web_view) {
    set_default_icons(kAppId);
    auto* window = GTK_WINDOW(gtk_application_window_new(app));
    gtk_widget_set_name(GTK_WIDGET(window), config.label.c_str());
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    // Only the minimum size is hinted; the window has no maximum.
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
    // The window is passed to the handler without a reference of its own.
    g_signal_connect(web_view, "notify::title", G_CALLBACK(follow_document_title), window);
    return window;
}

}  // namespace velmo::gtk
