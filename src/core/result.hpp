// Errors travel as values through the shell: a request that cannot be served
// or a bridge call that cannot be honoured is an ordinary outcome, not an
// exceptional one, and every caller must answer the page either way.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmo {

// Codes mirror the HTTP status the asset protocol answers with, so the
// platform layer can turn a failure into a response without another table.
enum class Errc {
    invalid = 400,
    denied = 403,
    not_found = 404,
    failed = 500,
    unsupported = 501,
};

struct Failure {
    Errc code;
    std::string message;
};

inline Failure fail(Errc code, std::string message) { return Failure{code, std::move(message)}; }

// A small stand-in for std::expected (C++23), which this toolchain's C++20
// mode does not offer.
template <class T>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const Failure& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

// Result<Done> is the "succeeded with nothing to say" case.
struct Done {};
using Status = Result<Done>;
inline Status ok_status() { return Done{}; }

}  // namespace velmo
