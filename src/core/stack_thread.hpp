// Runs one piece of start-up work on its own thread with a stack of a chosen
// size and waits for it. std::thread cannot set a stack size, so this goes
// through pthread attributes directly.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "result.hpp"

namespace velmo {

inline constexpr std::size_t kConfigThreadStack = std::size_t{8} * 1024 * 1024;

template <class T>
Result<T> run_with_stack(std::size_t stack_size, std::function<T()> work) {
    struct Job {
        std::function<T()> work;
        std::optional<T> value;
        std::string error;
    } job{std::move(work), std::nullopt, {}};

    auto entry = [](void* raw) -> void* {
        auto* j = static_cast<Job*>(raw);
        try {
            j->value.emplace(j->work());
        } catch (const std::exception& e) {
            j->error = e.what();
        } catch (...) {
            j->error = "unknown failure";
        }
        return nullptr;
    };

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return fail(Errc::failed, "Cannot prepare the configuration thread");
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (rc == 0) rc = pthread_create(&thread, &attr, entry, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return fail(Errc::failed, "Cannot start the configuration thread");
    pthread_join(thread, nullptr);

    if (!job.value) return fail(Errc::failed, "Building the configuration failed: " + job.error);
    return std::move(*job.value);
}

}  // namespace velmo
