#include "web_engine_tuning.hpp"

#include <system_error>

namespace velmo {

bool has_gpu_device(const std::filesystem::path& dev_dir) {
    std::error_code error;
    if (std::filesystem::exists(dev_dir / "nvidiactl", error)) return true;
    // Stepped with an error code: a device folder that cannot be read means
    // no device, never an exception.
    for (std::filesystem::directory_iterator it(dev_dir / "dri", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace velmo
