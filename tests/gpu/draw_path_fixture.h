// A Direct3D 12 backend on the recording device over test-placed guest memory, with the draw
// path's answers (settings, screen state, clock) set by the test.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/d3d12_backend.h"
#include "gpu/draw_host.h"
#include "guest/testing.h"
#include "tests/support/recording_device.h"

namespace gpu::draw_testing {

struct Answers {
  bool hd = false, kbm = false, hide_save_icon = false, smooth = false;
  unsigned aspect = 1, bloom = 100, aniso = 0;
  uint64_t now = 100000;
  bool in_game = false, game_screen = false, cutscene_screen = false, inventory = false, paused = false,
       legal = false, map = false, menu_movie = false, cutscene = false;
};
inline Answers g_answers;

inline DrawHost TestDrawHost() {
  DrawHost h = DefaultDrawHost();
  h.hd_textures = [] { return g_answers.hd; };
  h.prompts_kbm = [] { return g_answers.kbm; };
  h.boot_aspect = [] { return g_answers.aspect; };
  h.hide_save_icon = [] { return g_answers.hide_save_icon; };
  h.game_bloom = [] { return g_answers.bloom; };
  h.smooth_textures = [] { return g_answers.smooth; };
  h.anisotropic = [] { return g_answers.aniso; };
  h.ticks_ms = [] { return g_answers.now; };
  h.in_game = [] { return g_answers.in_game; };
  h.game_screen = [] { return g_answers.game_screen; };
  h.cutscene_screen = [] { return g_answers.cutscene_screen; };
  h.inventory = [] { return g_answers.inventory; };
  h.paused = [] { return g_answers.paused; };
  h.legal_screen = [] { return g_answers.legal; };
  h.map_screen = [] { return g_answers.map; };
  h.menu_movie = [] { return g_answers.menu_movie; };
  h.cutscene = [] { return g_answers.cutscene; };
  return h;
}

// Format word of a swizzled or compressed texture header.
inline u32 FormatWord(u32 fmt, u32 lw, u32 lh, u32 levels, bool cube = false) {
  return (cube ? 4u : 0u) | 2u << 4 | fmt << 8 | levels << 16 | lw << 20 | lh << 24;
}

class DrawPathTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_answers = Answers{};
    saved_host_ = Draws();
    Draws() = TestDrawHost();
    gpu_ = std::make_shared<gpu::testing::GpuControl>();
    b_ = std::make_unique<D3D12Backend>(std::make_unique<gpu::testing::RecordingDevice>(gpu_));
    b_->host.window = [] { return static_cast<void*>(nullptr); };
    b_->host.client_size = [](void*, u32& w, u32& h) {
      w = 640;
      h = 480;
      return true;
    };
    b_->host.msaa = [] { return 0u; };
    b_->host.async_shaders = [] { return true; };
    b_->host.vsync = [] { return true; };
    b_->host.render_scale = [](u32) { return 1.0f; };
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(b_->Init(640, 480));
    ::testing::internal::GetCapturedStderr();
  }
  void TearDown() override {
    if (b_) b_->Submit(true);
    b_.reset();
    Draws() = saved_host_;
    GuestTest::TearDown();
  }
  // A texture header over `bytes` bytes of texels filled by `fill(i)`; returns the header address.
  // The data address given back is the contiguous-window one.
  template <class Fn>
  gx::va Texture(u32 format_word, u32 bytes, Fn fill, gx::va* data_out = nullptr) {
    // Texel data lives in the contiguous window, where the renderer looks for it.
    gx::va data = alloc(bytes, 128) + 0x80000000u;
    for (u32 i = 0; i < bytes; i++) gx::hp(data)[i] = u8(fill(i));
    if (data_out) *data_out = data;
    return words({0x40000u, data, 0, format_word, 0});
  }
  gx::va Texture(u32 format_word, u32 bytes, gx::va* data_out = nullptr) {
    return Texture(format_word, bytes, [](u32 i) { return i * 7 + 3; }, data_out);
  }
  TextureDesc Desc(gx::va header) {
    TextureDesc d;
    EXPECT_TRUE(Describe(header, d));
    return d;
  }
  DevHandle Bind(gx::va header, DrawTextures& t, u32 stage = 0, u32 palette = 0) {
    TextureDesc d = Desc(header);
    ResetStage(t, stage);
    return b_->BindGuestTexture(stage, d, Format(d.format), t, palette);
  }
  // The frame turn of a present: submit, then the next frame context.
  void Frame() {
    b_->Submit(false);
    b_->NextFrame();
  }
  size_t Uploads() { return gpu_->Count("CopyBufferToImage"); }
  DrawHost saved_host_;
  std::shared_ptr<gpu::testing::GpuControl> gpu_;
  std::unique_ptr<D3D12Backend> b_;
};

}  // namespace gpu::draw_testing
