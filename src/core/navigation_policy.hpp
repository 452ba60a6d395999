// Where the window may go. It shows the app's own documents and nothing
// else: a document from anywhere else would get the bridge the shell places
// in the top frame, but none of the content security policy the app's
// documents are served with. Local content the page made (a blob: or data:
// address) is saved as a file when the page asks for a file, and otherwise
// refused; web, mail and phone addresses a user clicks go to the system.
#pragma once

#include <string>
#include <string_view>

namespace velmo {

// What started a navigation, as the web engine reports it.
enum class NavigationType { link_clicked, form_submitted, back_forward, reload, form_resubmitted, other };

enum class NavigationFrame {
    main,
    sub,
    // target="_blank" or window.open(): the app never opens a second window.
    new_window,
};

enum class NavigationVerdict {
    allow,
    // Saved as a file in the user's downloads folder; never shown.
    download,
    // Handed to the system's handler (browser, mail, phone); not shown here.
    open_outside,
    ignore,
};

struct Navigation {
    std::string_view uri;
    NavigationType type = NavigationType::other;
    NavigationFrame frame = NavigationFrame::main;
    // The page asked for a file, not a document: a link with a download
    // attribute, or a response the engine marks as an attachment.
    bool as_download = false;
};

NavigationVerdict decide_navigation(const Navigation& navigation);

// WebKitGTK 4.1 asks about a navigation before it names the frame, and it
// shows a link's download attribute only by turning a navigation it was
// allowed to start into a download. A request is therefore judged as the
// main frame's, except that local content the page made goes on: WebKit then
// either downloads it (and the download is judged with as_download) or comes
// back with its response, which is judged with the frame known and refused
// as a document. Sub-frames hold nothing but the app's own documents (the
// policy's default-src keeps any other out), so the main frame's rule for a
// clicked external link is also right for them.
NavigationVerdict decide_navigation_request(std::string_view uri, NavigationType type);

const char* verdict_name(NavigationVerdict verdict);

// The name a download is saved under, inside the downloads folder: only the
// last path segment of what the page suggested, without control or
// direction-changing characters, without leading dots (no hidden files, no
// "." or ".."), at most kMaxFileNameBytes bytes of UTF-8; "download" when
// nothing is left.
inline constexpr std::size_t kMaxFileNameBytes = 255;
std::string safe_download_name(std::string_view suggested);

// The n-th alternative when name is taken: "report (1).pdf", "notes (2)".
std::string numbered_download_name(std::string_view name, unsigned number);

}  // namespace velmo
