/*
 * Prints the message to stderr every time. Then, only when a dialog is asked for and a display is
 * open, shows it in a modal error dialog and blocks until that dialog is closed.
 */
#include "startup_error.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

namespace velmo::gtk {

void report_startup_error(std::string_view message, bool with_dialog) {
    std::string text(message);
    std::fprintf(stderr, "velmo-chat: %s\n", text.c_str());
    // Without a default display there is nowhere to show a dialog.
    if (!with_dialog || gdk_display_get_default() == nullptr) return;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                               "Velmo Chat could not start");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Velmo Chat");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace velmo::gtk
