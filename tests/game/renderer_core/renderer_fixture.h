// Shared set-up for the renderer-core tests: the recording Direct3D 8 fake, the float-to-integer
// conversion, a view object in test memory, and the image constants and tables the renderer reads,
// with values chosen by the tests.
#pragma once
#include "game/renderer_core/renderer_core.h"
#include "tests/game/core/core_fixture.h"
#include "tests/game/d3d8_fake.h"

namespace renderer_test {

using namespace game_test;
using namespace d3d8;
using namespace rc;

// Image constants the tests place (the values are the tests' own).
constexpr float kTestKx = 1.0f / 640.0f, kTestKy = 1.0f / 480.0f, kTestRx = 640.0f, kTestRy = 480.0f;
constexpr float kTestHalf = 0.5f, kTestOne = 1.0f, kTestColourScale = 1.0f / 128.0f, kTestK4 = 0.25f;
constexpr u32 kTestScreenVS = 0x00000144;

// Method word the tests place for simple render state n, and the dirty masks of the deferred states
// and stage types: distinct per entry, so a wrong index shows.
constexpr u32 method_of(u32 n) { return 0x00040000u | (0x100u + 4 * n); }
constexpr u32 rs_mask(u32 n) { return 0x10000u << (n % 8); }
constexpr u32 tss_mask(u32 t) { return 0x100u << (t - 12); }

class RendererTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    d3d.install(maker());
    install_ftol2(maker());
    r().fp_control_word = 0x007F;  // single precision, as the game runs
    for (u32 n = 0; n <= 91; n++) st<u32>(kSimpleMethods + 4 * n, method_of(n));
    for (u32 n = 92; n <= 135; n++) st<u32>(kDeferredMasks + 4 * n, rs_mask(n));
    for (u32 t = 12; t <= 21; t++) st<u32>(kTssMasks + 4 * t, tss_mask(t));
    // The jump tables with the labels of the image's bodies in their natural order.
    place_u32s(0x2FF70, {0x2FF13, 0x2FF1A, 0x2FF21, 0x2FF28, 0x2FF2F, 0x2FF36, 0x2FF3D, 0x2FF44});
    place_u32s(0x307B8, {0x30777, 0x3077E, 0x30785, 0x3078C});
    place_u32s(0x2FE70, {0x2FB41, 0x2FB8C, 0x2FBEA, 0x2FC8C, 0x2FD4B, 0x2FD97, 0x2FDC3, 0x2FDF3, 0x2FE37,
                         0x2FE46, 0x2FE67});
    stf(kFullScreen, 0.0f);
    stf(kUnitsToPxX, kTestKx);
    stf(kUnitsToPxY, kTestKy);
    stf(kPxToUnitsX, kTestRx);
    stf(kPxToUnitsY, kTestRy);
    stf(kTwoTo32, 4294967296.0f);
    stf(kHalf, kTestHalf);
    stf(0x2C87D4, kTestOne);
    stf(0x2CA8A8, kTestColourScale);
    stf(0x2CBA44, kTestK4);
    st<u32>(kScreenVertexShader, kTestScreenVS);
    for (u32 i = 0; i < 4; i++) stf(0x3771A8 + 20 * i, 1.0f);  // the identity matrix of the image
    view = alloc(kViewSize);
    st<u32>(kViewPtr, view);
  }

  D3D8Fake::Maker maker() {
    return [this](va a, u32 pops) -> Fake& { return fake(a, pops); };
  }

  // A screen record of w x h pixels, current, with the device present.
  va screen(u32 w, u32 h, u32 stencil = 0) {
    va s = alloc(56);
    st<u32>(s + sStencil, stencil);
    st<u32>(s + sColour, d3d.back_buffer);
    st<u32>(s + sDepth, d3d.depth_surface);
    st<u32>(s + sWidth, w);
    st<u32>(s + sHeight, h);
    st<u32>(view + kScreen, s);
    st<u32>(view + kWidth, w);
    st<u32>(view + kHeight, h);
    st<u32>(view + kDevice, d3d.device);
    return s;
  }

  u32 rs0(u32 n) { return ld<u32>(view + vRs(n)); }
  u32 tss0(u32 s, u32 t) { return ld<u32>(view + vTss(s, t)); }

  D3D8Fake d3d;
  va view = 0;
};

}  // namespace renderer_test
