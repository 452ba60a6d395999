#include "scheme_handler.hpp"

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/brotli_codec.hpp"
#include "core/content_type.hpp"
#include "core/http_status.hpp"
#include "core/request_path.hpp"
#include "glib_ptr.hpp"

namespace velmo::gtk {

namespace {

// Below this the thread hop costs more than the decompression itself.
constexpr std::size_t kInlineDecompressLimit = std::size_t{256} * 1024;
constexpr std::string_view kHost = "app";

struct PendingRequest {
    GObjectPtr<WebKitURISchemeRequest> request;
    const AppConfig* config;
    const AssetRecord* record;
};

// "velmo://app/a/b?c#d" -> host "app", raw path "/a/b?c#d".
bool split_uri(std::string_view uri, std::string_view& host, std::string_view& rest) {
    std::string prefix = std::string(kScheme) + "://";
    if (uri.size() < prefix.size() || g_ascii_strncasecmp(uri.data(), prefix.c_str(), prefix.size()) != 0) return false;
    uri.remove_prefix(prefix.size());
    std::size_t end = uri.find_first_of("/?#");
    host = uri.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : uri.substr(end);
    return true;
}

// Every response goes out with its status's standard phrase. A status
// without one would be the shell's own mistake; the page is answered all the
// same, with a 500.
void set_status(WebKitURISchemeResponse* response, int status) {
    auto reason = reason_phrase(status);
    if (!reason) {
        g_warning("%s", reason.error().message.c_str());
        status = static_cast<int>(Errc::failed);
        reason = reason_phrase(status);
    }
    std::string text(reason.ok() ? *reason : std::string_view());
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), text.c_str());
}

void finish_with_error(WebKitURISchemeRequest* request, const Failure& failure) {
    auto bytes = GBytesPtr(g_bytes_new(failure.message.data(), failure.message.size()));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(failure.message.size())));
    set_status(response.get(), static_cast<int>(failure.code));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", "text/plain; charset=utf-8");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void finish_with_asset(WebKitURISchemeRequest* request, const AppConfig& config, const AssetRecord& record,
                       GBytes* body) {
    gsize size = g_bytes_get_size(body);
    std::span head(static_cast<const std::uint8_t*>(g_bytes_get_data(body, nullptr)), std::min<gsize>(size, 16));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(body));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    set_status(response.get(), kHttpOk);
    // Once a header list is set the separate content type is ignored, so the
    // type goes into the list. No Access-Control-Allow-Origin: the page and
    // its assets share one origin and nothing else should read them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    std::string type(content_type_for(record.key, head));
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (const std::string* policy = config.policy_for(record.key)) {
        soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

using Buffer = std::vector<std::uint8_t>;

Result<GBytesPtr> decompress(const AssetRecord& record) {
    auto plain = brotli_decompress(record.brotli, record.plain_size);
    if (!plain) return plain.error();
    auto buffer = std::make_unique<Buffer>(std::move(plain).value());
    // The GBytes owns the vector, so the buffer is handed to WebKit without
    // another copy; its free function takes the vector back and drops it.
    // The view is taken before release(), since arguments are evaluated in
    // no fixed order.
    std::span<const std::uint8_t> bytes(*buffer);
    return GBytesPtr(g_bytes_new_with_free_func(bytes.data(), bytes.size(), destroy_owned<Buffer>, buffer.release()));
}

void decompress_on_worker(GTask* task, gpointer, gpointer task_data, GCancellable*) {
    auto* pending = static_cast<PendingRequest*>(task_data);
    auto body = decompress(*pending->record);
    if (!body) {
        g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", body.error().message.c_str());
        return;
    }
    g_task_return_pointer(task, body->release(), reinterpret_cast<GDestroyNotify>(g_bytes_unref));
}

void decompressed(GObject*, GAsyncResult* result, gpointer) {
    GTask* task = G_TASK(result);
    auto* pending = static_cast<PendingRequest*>(g_task_get_task_data(task));
    ErrorHandle error;
    GBytesPtr body(static_cast<GBytes*>(g_task_propagate_pointer(task, error.out())));
    if (!body) {
        finish_with_error(pending->request.get(), fail(Errc::failed, error.message()));
        return;
    }
    finish_with_asset(pending->request.get(), *pending->config, *pending->record, body.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto* config = static_cast<const AppConfig*>(user_data);
    std::string_view host;
    std::string_view raw_path;
    if (!split_uri(webkit_uri_scheme_request_get_uri(request), host, raw_path) || host != kHost) {
        finish_with_error(request, fail(Errc::not_found, "Unknown host"));
        return;
    }
    auto record = resolve_request(*config->store, raw_path);
    if (!record) {
        finish_with_error(request, record.error());
        return;
    }
    if ((*record)->plain_size <= kInlineDecompressLimit) {
        auto body = decompress(**record);
        if (!body) finish_with_error(request, body.error());
        else finish_with_asset(request, *config, **record, body->get());
        return;
    }
    // The task owns the pending request from here and drops it once the
    // request has been answered.
    auto pending = std::make_unique<PendingRequest>(PendingRequest{retain(request), config, *record});
    auto task = adopt(g_task_new(nullptr, nullptr, decompressed, nullptr));
    g_task_set_task_data(task.get(), pending.release(), destroy_owned<PendingRequest>);
    g_task_run_in_thread(task.get(), decompress_on_worker);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AppConfig& config) {
    std::string scheme(kScheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_request, const_cast<AppConfig*>(&config),
                                           nullptr);
    // Secure so the page is a secure context (Web Crypto, IndexedDB for the
    // E2EE stores); CORS-enabled so module scripts and fetch() work. Not
    // "local": that breaks fetch() and module imports.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmo::gtk
