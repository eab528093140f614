// Which OpenGL renderers count as drawing in software: the names real drivers
// report, including GPUs whose name mentions their LLVM shader compiler.
#include "app/reader/SceneGraphBackend.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(SceneGraphBackend, TellsSoftwareRenderersFromGPUs) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"Mesa DRI swrast", true},
        {"Google SwiftShader", true},
        {"Microsoft Basic Render Driver", true},
        {"AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
        {"virgl (Intel(R) Iris(R) Xe Graphics)", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SceneGraphBackend::drawsInSoftware(c.renderer), c.software) << c.renderer;
    }
}

} // namespace
} // namespace qp
