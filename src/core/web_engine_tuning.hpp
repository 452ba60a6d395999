// How the web engine is set up for a client that stays open all day, on
// machines with and without a graphics processor. Engine-neutral: the
// platform layer applies what these decide.
#pragma once

#include <array>
#include <filesystem>
#include <string_view>

namespace velmo {

// Whether a graphics processor can be driven from this machine: a DRM render
// node (dev/dri/renderD*) or NVIDIA's control device (its driver may offer no
// render node). Without either, GL here is a software rasteriser: compositing
// the page through it costs seconds of processor time on every start and
// about 100 MiB, against painting the page directly.
bool has_gpu_device(const std::filesystem::path& dev_dir = "/dev");

struct EnvSetting {
    std::string_view name;
    std::string_view value;
};

// Handed to the web process through its environment, each only when the
// environment does not already name it. JavaScriptCore sizes the growth of
// its heap between collections by the machine's memory: on a desktop with
// many GiB the heap doubles between collections, and the pages a peak
// touched stay resident afterwards. A large account's page holds about
// 100 MiB of live objects, so it peaked at 300-450 MiB of heap. Sized for
// 384 MiB, the heap grows by a half between collections once past 96 MiB and
// peaks near 150 MiB: 130 MiB less per web process at 1,000 rooms. Smaller
// sizes saved nothing more and collected more often.
inline constexpr std::array<EnvSetting, 1> kWebProcessEnvironment{{
    {"JSC_forceRAMSize", "402653184"},
}};

// Set before the toolkit starts, only where no graphics processor is found
// and the environment does not already name them; web processes inherit them.
// The page is then painted without GL compositing, yet:
// - GTK probes the display's GL visuals as it starts, loading the software
//   rasteriser and its LLVM for a GL the window never uses;
// - WebKit's DMA-BUF renderer, which only carries composited frames, opens an
//   EGL display in the shell before its web and network processes start.
// Without them the web engine's processes started about 90 and 95 ms sooner,
// and the page began 120 ms sooner (median of 10 starts each).
inline constexpr std::array<EnvSetting, 2> kNoGpuEnvironment{{
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
}};

// When the network process hands memory back. It holds no memory cache of
// ours (the document-viewer cache model), yet IndexedDB's bulk reads and
// writes at a large account's start (the saved sync, the crypto store) leave
// SQLite page caches and freed malloc pages behind: about 30 MiB that a
// machine with memory to spare never asks back. Past the strict share of
// this limit the process releases them, once per crossing; what it drops is
// only read again from disk.
struct MemoryPressure {
    unsigned limit_mib;
    double conservative;  // shares of the limit
    double strict;
    double poll_seconds;
};
inline constexpr MemoryPressure kNetworkProcessMemoryPressure{100, 0.33, 0.5, 5.0};
// WebKit refuses thresholds out of this order and keeps its defaults.
static_assert(0 < kNetworkProcessMemoryPressure.conservative &&
              kNetworkProcessMemoryPressure.conservative < kNetworkProcessMemoryPressure.strict &&
              kNetworkProcessMemoryPressure.strict < 1 && kNetworkProcessMemoryPressure.poll_seconds > 0);

}  // namespace velmo
