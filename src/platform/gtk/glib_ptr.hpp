// Owning handles for GLib-family objects, so every early return and error
// path releases what it took.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <string>

namespace velmo::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes over a reference the caller already owns (a "transfer full" return).
template <class T>
GObjectPtr<T> adopt(T* object) {
    return GObjectPtr<T>(object);
}

// Adds a reference to an object the caller does not own.
template <class T>
GObjectPtr<T> retain(T* object) {
    return GObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

// Pass out() to a GLib call that reports through GError**; the error is
// freed when the handle goes out of scope.
class ErrorHandle {
public:
    ErrorHandle() = default;
    // GLib writes to the address out() gave it, so a handle stays put.
    ErrorHandle(const ErrorHandle&) = delete;
    ErrorHandle& operator=(const ErrorHandle&) = delete;
    ErrorHandle(ErrorHandle&&) = delete;
    ErrorHandle& operator=(ErrorHandle&&) = delete;
    ~ErrorHandle() { g_clear_error(&error_); }

    GError** out() {
        g_clear_error(&error_);
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    std::string message(const char* fallback = "unknown error") const {
        return error_ != nullptr ? std::string(error_->message) : std::string(fallback);
    }

private:
    GError* error_ = nullptr;
};

// The destroy function for an object handed to GLib with
// std::unique_ptr::release(): ownership comes back and the object goes.
template <class T>
void destroy_owned(gpointer data) {
    const std::unique_ptr<T> owned(static_cast<T*>(data));
}

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFree>;

struct GBytesUnref {
    void operator()(GBytes* b) const {
        if (b != nullptr) g_bytes_unref(b);
    }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

struct GVariantUnref {
    void operator()(GVariant* v) const {
        if (v != nullptr) g_variant_unref(v);
    }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace velmo::gtk
