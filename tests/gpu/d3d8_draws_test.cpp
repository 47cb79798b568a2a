// Streams and index buffers, draws and their preparation, the user-vertex ring with its fences,
// clears, the immediate mode and the HUD trace.
#include <cstring>
#include <string>
#include <vector>

#include "tests/gpu/d3d8_fixture.h"

namespace d3dtest {
namespace {

class Draws : public D3D {
 protected:
  void SetUp() override {
    D3D::SetUp();
    device();
    log().calls.clear();
  }
  // Vertex data: `count` vertices of `stride` bytes, word i = base + i.
  va vertices(u32 count, u32 stride, u32 base = 0x1000) {
    const va v = alloc(count * stride);
    for (u32 i = 0; i < count * stride / 4; i++) st<u32>(v + 4 * i, base + i);
    return v;
  }
  const RecordedCall* last_draw() {
    auto d = log().of(Op::kDraw);
    return d.empty() ? nullptr : d.back();
  }
  u32 ring_at(u32 offset) { return ld<u32>(d3d::UpRing() + offset); }
};

TEST_F(Draws, StreamsAndIndicesHoldReferences) {
  const va a = resource(0x00000001, 0x00100000), b = resource(0x00000001, 0x00110000);
  dcall(0x00266CB0, 12, {17, a, 24});
  EXPECT_EQ(ld<u32>(a), 0x00080001u);
  EXPECT_EQ(ld<u32>(d3d::cw::kStreamBuffer + 12), a);
  EXPECT_EQ(ld<u32>(d3d::cw::kStreamStride + 12), 24u);
  EXPECT_EQ(state().streams[1].buffer, a);
  EXPECT_EQ(state().streams[1].stride, 24u);
  dcall(0x00266CB0, 12, {1, b, 32});
  EXPECT_EQ(ld<u32>(a), 0x00000001u);
  EXPECT_EQ(ld<u32>(b), 0x00080001u);
  EXPECT_EQ(destroy->count(), 0u);

  const va ib = resource(0x00000001, 0x00120000), ib2 = resource(0x00000000, 0x00130000);
  dcall(0x00268640, 8, {ib2, 7});
  dcall(0x00268640, 8, {ib, 12});
  EXPECT_EQ(ld<u32>(d3d::cw::kIndexBuffer), ib);
  EXPECT_EQ(ld<u32>(d3d::cw::kIndexData), 0x00120000u);
  EXPECT_EQ(ld<u32>(d3d::cw::kBaseVertex), 12u);
  EXPECT_EQ(state().index_buffer, ib);
  EXPECT_EQ(state().index_buffer_data, 0x00120000u);
  EXPECT_EQ(state().base_vertex_index, 12u);
  ASSERT_EQ(destroy->count(), 1u) << "the old buffer had only the binding's reference";
  EXPECT_EQ(destroy->calls[0].arg(0), ib2);
  dcall(0x00268640, 8, {0, 0});
  EXPECT_EQ(ld<u32>(d3d::cw::kIndexData), 0u);
  EXPECT_EQ(state().index_buffer_data, 0u);
}

TEST_F(Draws, DrawsCopyTheDeferredStatesFirst) {
  st<u32>(d3d::cw::kRenderStates + 4 * 92, 0x92);
  st<u32>(d3d::cw::kRenderStates + 4 * 135, 0x135);
  st<u32>(d3d::cw::kRenderStates + 4 * 136, 0x136);
  st<u32>(d3d::cw::kStageStates + 128 * 3 + 4 * 21, 0x321);
  st<u32>(d3d::cw::kStageStates + 128 * 3 + 4 * 22, 0x322);
  dcall(0x00269780, 12, {5, 10, 30});
  const RecordedCall* d = last_draw();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->args, (std::vector<u32>{5, 10, 30, 0}));
  EXPECT_EQ(d->state->render_states[92], 0x92u);
  EXPECT_EQ(d->state->render_states[135], 0x135u);
  EXPECT_EQ(d->state->render_states[136], 0u) << "complex states come from their setters";
  EXPECT_EQ(d->state->stage_states[3][21], 0x321u);
  EXPECT_EQ(d->state->stage_states[3][22], 0u);

  const va idx = alloc(8);
  place_u32s(idx, {0x00020001, 0x00040003});
  dcall(0x00269820, 12, {4, 4, idx});
  d = last_draw();
  EXPECT_EQ(d->args, (std::vector<u32>{4, 0, 4, 1}));
  EXPECT_EQ(d->bytes, (std::vector<u8>{1, 0, 2, 0, 3, 0, 4, 0}));
  dcall(0x00269820, 12, {4, 6, 0});
  EXPECT_EQ(last_draw()->args[3], 0u);
  // Indices outside guest memory: nothing is drawn.
  const size_t draws = log().count(Op::kDraw);
  ::testing::internal::CaptureStderr();
  dcall(0x00269820, 12, {4, 0x40000000, idx});
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log().count(Op::kDraw), draws);
}

TEST_F(Draws, DrawsBeforeTheRendererAreIgnored) {
  d3d::ResetForTests();
  EXPECT_TRUE(log().destroyed);
  log().calls.clear();
  const va v = vertices(3, 24);
  dcall(0x00269780, 12, {5, 0, 3});
  dcall(0x002694D0, 16, {5, 3, v, 24});
  dcall(0x00269050, 24, {0, 0, 0xF1, 0, 0, 0});
  EXPECT_TRUE(log().calls.empty());
  EXPECT_EQ(d3d::UpRing(), 0u);
}

TEST_F(Draws, UserVerticesGoThroughTheRingAsStreamZero) {
  const va keep = resource(1, 0x00100000);
  dcall(0x00266CB0, 12, {0, keep, 40});
  log().calls.clear();
  const va v = vertices(3, 24);
  dcall(0x002694D0, 16, {5, 3, v, 24});
  const RecordedCall* d = last_draw();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->args, (std::vector<u32>{5, 0, 3, 0}));
  EXPECT_EQ(d->state->streams[0].buffer, d3d::UpHeader());
  EXPECT_EQ(d->state->streams[0].stride, 24u);
  EXPECT_EQ(state().streams[0].buffer, keep) << "restored after the draw";
  EXPECT_EQ(state().streams[0].stride, 40u);
  EXPECT_EQ(d3d::UpPos(), 128u) << "72 bytes take 128";
  EXPECT_EQ(std::memcmp(hp(d3d::UpRing()), hp(v), 72), 0);
  EXPECT_EQ(ld<u32>(d3d::UpHeader()), 1u);
  EXPECT_EQ(ld<u32>(d3d::UpHeader() + 4), d3d::UpRing() - 0x80000000u);
  dcall(0x002694D0, 16, {5, 3, v, 24});
  EXPECT_EQ(d3d::UpPos(), 256u);
  EXPECT_EQ(ld<u32>(d3d::UpHeader() + 4), d3d::UpRing() + 128 - 0x80000000u);
  // No count or no stride: nothing drawn.
  const size_t draws = log().count(Op::kDraw);
  dcall(0x002694D0, 16, {5, 0, v, 24});
  dcall(0x002694D0, 16, {5, 3, v, 0});
  EXPECT_EQ(log().count(Op::kDraw), draws);
}

TEST_F(Draws, RingHalvesAreFenced) {
  // A fresh ring: a fence for half 1, a wait for half 0's (none yet).
  const u32 big = 0x1FFF80;
  const va src = alloc(big);
  dcall(0x002694D0, 16, {5, big / 64, src, 64});
  EXPECT_EQ(log().ops(), (std::vector<Op>{Op::kFence, Op::kWaitFence, Op::kDraw}));
  EXPECT_EQ(log().calls[1].arg(0), 0u);
  const u32 fence_half1 = log().calls[0].arg(0);
  // Up to the 2 MB mark exactly: no fence.
  log().calls.clear();
  const va v = vertices(3, 24);
  dcall(0x002694D0, 16, {5, 3, v, 24});
  EXPECT_EQ(log().ops(), (std::vector<Op>{Op::kDraw}));
  EXPECT_EQ(d3d::UpPos(), 0x200000u);
  // Past the mark: half 0 gets a fence, half 1's is waited for.
  log().calls.clear();
  dcall(0x002694D0, 16, {5, 3, v, 24});
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kFence, Op::kWaitFence, Op::kDraw}));
  const u32 fence_half0 = log().calls[0].arg(0);
  EXPECT_EQ(log().calls[1].arg(0), fence_half1);
  // Fill to near the end, then wrap: leaving half 1, entering half 0.
  log().calls.clear();
  dcall(0x002694D0, 16, {5, 0x1FFF40 / 64, src, 64});  // 0x200080 + 0x1FFF40 = 0x3FFFC0
  EXPECT_EQ(d3d::UpPos(), 0x3FFFC0u);
  EXPECT_EQ(log().ops(), (std::vector<Op>{Op::kDraw})) << "inside half 1";
  log().calls.clear();
  dcall(0x002694D0, 16, {5, 3, v, 24});
  ASSERT_EQ(log().ops(), (std::vector<Op>{Op::kFence, Op::kWaitFence, Op::kDraw}));
  EXPECT_EQ(log().calls[1].arg(0), fence_half0);
  EXPECT_EQ(d3d::UpPos(), 128u);
  EXPECT_EQ(std::memcmp(hp(d3d::UpRing()), hp(v), 72), 0);
}

TEST_F(Draws, LongUserDrawsAreSkippedWithALine) {
  const va v = vertices(4, 16);
  struct Case {
    u32 count, stride;
  } cases[] = {{0x10001, 32}, {0x80000000, 2}, {0xFFFFFFFF, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    dcall(0x002694D0, 16, {5, c.count, v, c.stride});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("exceed the 2 MB ring window, draw skipped"), std::string::npos) << c.count;
  }
  EXPECT_EQ(log().count(Op::kDraw), 0u);
  EXPECT_EQ(d3d::UpPos(), 0u);
}

TEST_F(Draws, IndexedUserVerticesCopyUpToTheLargestIndex) {
  const va v = vertices(8, 16);
  const va idx = alloc(6);
  st<u16>(idx, 0);
  st<u16>(idx + 2, 7);
  st<u16>(idx + 4, 3);
  dcall(0x00269640, 20, {5, 3, idx, v, 16});
  const RecordedCall* d = last_draw();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->args, (std::vector<u32>{5, 0, 3, 1}));
  EXPECT_EQ(d->bytes, (std::vector<u8>{0, 0, 7, 0, 3, 0}));
  EXPECT_EQ(d3d::UpPos(), 128u) << "8 vertices of 16 bytes";
  EXPECT_EQ(std::memcmp(hp(d3d::UpRing()), hp(v), 128), 0);
  dcall(0x00269640, 20, {5, 3, 0, v, 16});
  EXPECT_EQ(log().count(Op::kDraw), 1u) << "no indices: nothing drawn";
}

TEST_F(Draws, ClearPassesRectanglesAndBlacksOutTheTitleColour) {
  const va rects = words({1, 2, 3, 4, 5, 6, 7, 8});
  dcall(0x00269050, 24, {2, rects, 0xF1, 0xFF808080, 0x3F800000, 5});
  auto c = log().of(Op::kClear);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]->args, (std::vector<u32>{2, 0xF1, 0xFF808080, 0x3F800000, 5, 1}));
  EXPECT_EQ(c[0]->bytes.size(), 32u);
  EXPECT_EQ(c[0]->bytes[16], 5u);
  dcall(0x00269050, 24, {2, 0, 0xF0, 0xFF808080, 0, 0});
  EXPECT_EQ(log().of(Op::kClear)[1]->args[5], 0u) << "no rectangles";

  // Called from 0x00031505: opaque black.
  recomp_fn fn = recomp_lookup(0x00269050);
  const u32 esp = regs().esp;
  for (u32 w : {0u, 0u, 0x3F800000u, 0xFF808080u, 0xF0u, 0u, 0u}) push(w);  // z, colour, flags, rects, count
  push(0x00031505);
  fn();
  EXPECT_EQ(regs().esp, esp - 4);
  regs().esp = esp;
  EXPECT_EQ(log().of(Op::kClear)[2]->args[2], 0xFF000000u);
  EXPECT_EQ(log().of(Op::kClear)[2]->args[1], 0xF0u);
}

TEST_F(Draws, ImmediateRegistersAndVertices) {
  const u32 one = 0x3F800000, two = 0x40000000;
  dcall(0x00269A80, 12, {0, one, two});  // outside a batch: no vertex
  d3d::ImmediateView im = d3d::Immediate();
  EXPECT_EQ(im.vertices, 0u);
  EXPECT_EQ(im.registers[0][0], 1.0f);
  EXPECT_EQ(im.registers[0][1], 2.0f);
  EXPECT_EQ(im.registers[0][2], 0.0f);
  EXPECT_EQ(im.registers[0][3], 1.0f);
  dcall(0x00269B20, 4, {5});
  dcall(0x00269AC0, 20, {3, one, one, one, one});
  EXPECT_EQ(d3d::Immediate().vertices, 0u) << "other registers never emit";
  dcall(0x00269A80, 12, {0xFFFFFFFF, two, one});  // register -1 is register 0
  dcall(0x00269AC0, 20, {0, one, two, one, two});
  dcall(0x00269AC0, 20, {16, one, one, one, one});  // no such register
  im = d3d::Immediate();
  EXPECT_TRUE(im.inside);
  EXPECT_EQ(im.primitive, 5u);
  EXPECT_EQ(im.vertices, 2u);
  EXPECT_EQ(im.registers[3][0], 1.0f);
  for (int i = 0; i < 4100; i++) dcall(0x00269A80, 12, {0, one, one});
  EXPECT_EQ(d3d::Immediate().vertices, 4096u) << "a batch holds 4096 vertices";
}

TEST_F(Draws, EndPacksTheFormatAndDrawsFromTheRing) {
  dcall(0x00267090, 4, {0x142});
  dcall(0x00269B20, 4, {6});
  const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {2, -1, 0.5f, 1}};
  for (int i = 0; i < 3; i++) {
    dcall(0x00269AC0, 20, {3, fbits(colours[i][0]), fbits(colours[i][1]), fbits(colours[i][2]), fbits(colours[i][3])});
    dcall(0x00269A80, 12, {9, fbits(0.25f * i), fbits(0.5f)});
    dcall(0x00269AC0, 20, {0, fbits(float(i)), fbits(10.0f), fbits(20.0f), fbits(1.0f)});
  }
  ::testing::internal::CaptureStderr();
  dcall(0x00269B60, 0, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[QRVT] d3d: immediate prim 6, 3 vertices, fvf 142, t0 00000000, from 0BADC0DE; v0 pos 0 10 20 1 "
                     "diffuse FFFF0000 uv 0 0.5\n"),
            std::string::npos)
      << err;
  const RecordedCall* d = last_draw();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->args, (std::vector<u32>{6, 0, 3, 0}));
  EXPECT_EQ(d->state->streams[0].stride, 24u) << "6 words per vertex";
  EXPECT_EQ(d->state->streams[0].buffer, d3d::UpHeader());
  EXPECT_EQ(state().streams[0].buffer, 0u);
  const u32 expect[3][6] = {
      {fbits(0.0f), fbits(10.0f), fbits(20.0f), 0xFFFF0000u, fbits(0.0f), fbits(0.5f)},
      {fbits(1.0f), fbits(10.0f), fbits(20.0f), 0x8000FF00u, fbits(0.25f), fbits(0.5f)},
      {fbits(2.0f), fbits(10.0f), fbits(20.0f), 0xFFFF0080u, fbits(0.5f), fbits(0.5f)},
  };
  for (u32 v = 0; v < 3; v++)
    for (u32 w = 0; w < 6; w++) EXPECT_EQ(ring_at(24 * v + 4 * w), expect[v][w]) << v << " " << w;
  EXPECT_FALSE(d3d::Immediate().inside);
  EXPECT_EQ(d3d::Immediate().vertices, 3u) << "kept until the next Begin";
}

TEST_F(Draws, EndPacksWeightsNormalsPointSizeAndCoordinateSizes) {
  // xyzb5 (0xE), normal, point size, diffuse, specular, three sets: sizes 1 (3 floats), 3 (1), 2 (4).
  const u32 fvf = 0xE | 0x10 | 0x20 | 0x40 | 0x80 | 3 << 8 | (1u << 16 | 3u << 18 | 2u << 20);
  dcall(0x00267090, 4, {fvf});
  dcall(0x00269B20, 4, {1});
  for (u32 r = 1; r < 16; r++)
    dcall(0x00269AC0, 20, {r, fbits(r * 10.0f + 1), fbits(r * 10.0f + 2), fbits(r * 10.0f + 3), fbits(r * 10.0f + 4)});
  dcall(0x00269AC0, 20, {0, fbits(1.0f), fbits(2.0f), fbits(3.0f), fbits(4.0f)});
  dcall(0x00269B60, 0, {});
  const RecordedCall* d = last_draw();
  ASSERT_NE(d, nullptr);
  const std::vector<float> floats = {1, 2, 3,                     // position
                                     11, 12, 13, 14, 21,          // five weights: register 1, then 2's first
                                     21, 22, 23,                  // normal
                                     1.0f};                       // point size
  for (u32 i = 0; i < floats.size(); i++) EXPECT_EQ(ring_at(4 * i), fbits(floats[i])) << i;
  EXPECT_EQ(ring_at(4 * 12), 0xFFFFFFFFu) << "colours clamp to 0..1";
  EXPECT_EQ(ring_at(4 * 13), 0xFFFFFFFFu);
  const std::vector<float> coords = {91, 92, 93, 101, 111, 112, 113, 114};
  for (u32 i = 0; i < coords.size(); i++) EXPECT_EQ(ring_at(4 * (14 + i)), fbits(coords[i])) << i;
  EXPECT_EQ(d->state->streams[0].stride, 4u * 22);
}

TEST_F(Draws, ImmediateWithAProgrammableShaderIsNotDrawn) {
  const va out = alloc(4);
  dcall(0x00266A90, 16, {0, 0, out, 0});
  dcall(0x00267090, 4, {ld<u32>(out)});
  dcall(0x00269B20, 4, {5});
  dcall(0x00269A80, 12, {0, 0, 0});
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 6; i++) dcall(0x00269B60, 0, {});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log().count(Op::kDraw), 0u);
  int n = 0;
  for (size_t at = err.find("is not drawn"); at != std::string::npos; at = err.find("is not drawn", at + 1)) n++;
  EXPECT_EQ(n, 4);
}

TEST_F(Draws, HudTraceListsSmallDrawsWithoutDepthTest) {
  const va v = vertices(40, 24);
  for (u32 i = 0; i < 4; i++) {
    stf(v + 24 * i, float(i) * 10.0f);
    stf(v + 24 * i + 4, 100.0f - float(i));
  }
  d3d::SetHud(true);
  ::testing::internal::CaptureStderr();
  dcall(0x002694D0, 16, {5, 40, v, 24});
  state().render_states[143] = 1;
  dcall(0x002694D0, 16, {5, 4, v, 24});
  state().render_states[143] = 0;
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("[HUD]"), std::string::npos) << err;
  ::testing::internal::CaptureStderr();
  dcall(0x002694D0, 16, {5, 4, v, 24});
  err = ::testing::internal::GetCapturedStderr();
  char want[160];
  snprintf(want, sizeof want, "[HUD] 0000 prim 5 count 4 vs %08X tex 00000000 rect 0.0 97.0 30.0 100.0 rets v0 %08X %08X %08X",
           state().vertex_shader, 0x1002u, 0x1003u, 0x1004u);
  EXPECT_EQ(err.rfind(want, 0), 0u) << err;
  EXPECT_NE(err.find(" tss0 cop "), std::string::npos);
}

}  // namespace
}  // namespace d3dtest
