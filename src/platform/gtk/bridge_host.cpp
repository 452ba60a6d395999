/*
 * Connects page scripts to the desktop services. install_bridge registers a message handler that
 * can reply and adds the bridge's page script, and on_message answers each message with the result
 * of handle_bridge_message. The other two installers only add their page scripts. Every script
 * runs at document start in the top frame, in the order it was added.
 */
#include "bridge_host.hpp"

#include <string>

#include "core/page_scripts.hpp"
#include "glib_ptr.hpp"

namespace velmo::gtk {

namespace {

void add_document_start_script(WebKitUserContentManager* manager, std::string_view source) {
    // Copied so the source is NUL-terminated for the C API.
    std::string text(source);
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference, so this one is dropped.
    webkit_user_script_unref(script);
}

// Every message gets exactly one reply, a value or an error message, so no
// promise in the page is ever left pending.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    // data is the BridgeEndpoint given to install_bridge, so that endpoint must outlive the
    // content manager's signal.
    auto* endpoint = static_cast<BridgeEndpoint*>(data);
    if (!jsc_value_is_string(message)) {
        webkit_script_message_reply_return_error_message(reply, "Bridge messages must be JSON text");
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(message));
    // The observer sees the raw text before it is handled, including messages that then fail.
    if (endpoint->observer != nullptr) endpoint->observer->on_bridge_message(text.get());
    auto result = handle_bridge_message(*endpoint->services, text.get());
    if (!result) {
        webkit_script_message_reply_return_error_message(reply, result.error().message.c_str());
        return TRUE;
    }
    // The reply is a JavaScript string in the sender's context; adopt drops this code's reference
    // when value goes out of scope.
    auto value = adopt(jsc_value_new_string(jsc_value_get_context(message), result->c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, BridgeEndpoint& endpoint, std::string_view version) {
    std::string handler(kBridgeHandlerName);
    // Registered in the default script world (null world name).
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr);
    // The signal detail names this handler, so messages sent to other handlers never reach
    // on_message.
    std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &endpoint);
    add_document_start_script(manager, bridge_script(version));
}

void install_notification_script(WebKitUserContentManager* manager) {
    add_document_start_script(manager, notification_script());
}

void install_link_script(WebKitUserContentManager* manager) { add_document_start_script(manager, link_script()); }

}  // namespace velmo::gtk
