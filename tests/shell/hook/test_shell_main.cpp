// The shell with the test hook attached when the test environment asks for
// it; without VELMO_SHELL_TEST_SCRIPT it behaves like velmo-chat.
#include "platform/gtk/app.hpp"
#include "test_hook.hpp"

int main() {
    auto hook = velmo::testhook::TestHook::from_environment();
    return velmo::gtk::run_shell(hook ? &*hook : nullptr);
}
