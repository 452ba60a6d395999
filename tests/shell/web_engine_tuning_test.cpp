// Whether the machine has a graphics processor decides how the page is
// composited; a wrong "yes" costs seconds per start, a wrong "no" only speed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/web_engine_tuning.hpp"

namespace velmo {
namespace {

class GpuDevice : public ::testing::Test {
protected:
    void SetUp() override {
        dev_ = std::filesystem::temp_directory_path() /
               ("velmo-dev-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dev_);
        std::filesystem::create_directories(dev_);
    }
    void TearDown() override { std::filesystem::remove_all(dev_); }
    void touch(const std::string& name) {
        std::filesystem::create_directories((dev_ / name).parent_path());
        std::ofstream(dev_ / name).put('\n');
    }
    std::filesystem::path dev_;
};

TEST_F(GpuDevice, NoneWithoutDevices) {
    EXPECT_FALSE(has_gpu_device(dev_));
    EXPECT_FALSE(has_gpu_device(dev_ / "missing"));
}

TEST_F(GpuDevice, DisplayOnlyNodesAreNotEnough) {
    // A card node alone (a virtual machine's display) drives no GL of its own.
    touch("dri/card0");
    EXPECT_FALSE(has_gpu_device(dev_));
}

TEST_F(GpuDevice, ARenderNodeIsOne) {
    touch("dri/card0");
    touch("dri/renderD128");
    EXPECT_TRUE(has_gpu_device(dev_));
}

TEST_F(GpuDevice, NvidiasControlDeviceIsOne) {
    touch("nvidiactl");
    EXPECT_TRUE(has_gpu_device(dev_));
}

}  // namespace
}  // namespace velmo
