// Vertex layouts and assembly: declarations, format codes, index lists, the direct and processor
// paths, the sparse thresholds and buffers outside guest memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gpu/vertex.h"
#include "guest/testing.h"

using namespace gpu;
using gx::va;

namespace {

constexpr u32 kStream = 0x1;       // Common word of a vertex-buffer resource
constexpr va kData0 = 0x80100000;  // vertex data in the contiguous window
constexpr va kData1 = 0x80400000;

u32 stream_tok(u32 s) { return 0x20000000u | s; }
u32 data_tok(u32 type, u32 reg) { return 0x40000000u | type << 16 | reg; }
u32 skip_tok(u32 n, bool bytes) { return 0x50000000u | (bytes ? 0x08000000u : 0) | n << 16; }
u32 const_tok(u32 count, u32 reg) { return 0x80000000u | count << 25 | reg; }
constexpr u32 kEnd = 0xFFFFFFFF;

class Vertex : public gx::testing::GuestTest {
 protected:
  // A vertex-buffer resource whose Data word is `data`.
  va buffer(u32 data) { return words({kStream, data, 0, 0, 0}); }
  // A state drawing with a programmable shader made from the declaration.
  State program(std::vector<u32> decl) {
    State s;
    auto vs = std::make_shared<VertexShader>();
    vs->handle = 0x00F80011;
    vs->declaration = std::move(decl);
    ParseDeclaration(*vs);
    s.vertex_shader = vs->handle;
    s.vs = vs;
    return s;
  }
};

// ---- layouts -------------------------------------------------------------------------------------------

TEST(Fvf, LayoutsInOrder) {
  struct In {
    u32 reg, offset, type;
  };
  struct Case {
    u32 fvf;
    std::vector<In> inputs;
    u32 stride;
  } cases[] = {
      {0x142, {{0, 0, 0x32}, {3, 12, 0x40}, {9, 16, 0x22}}, 24},
      {0x004, {{0, 0, 0x42}}, 16},
      {0x006, {{0, 0, 0x32}, {1, 12, 0x12}}, 16},
      {0x00C, {{0, 0, 0x32}, {1, 12, 0x42}}, 28},
      {0x0F2 | 4 << 8 | (1u << 16 | 2u << 18 | 3u << 20),
       {{0, 0, 0x32}, {2, 12, 0x32}, {6, 24, 0x12}, {3, 28, 0x40}, {4, 32, 0x40},
        {9, 36, 0x32}, {10, 48, 0x42}, {11, 64, 0x12}, {12, 68, 0x22}},
       76},
      {0x00E | 0x40, {{3, 0, 0x40}}, 4},  // no position for 14
      {0x000 | 7 << 8, {{9, 0, 0x22}, {10, 8, 0x22}, {11, 16, 0x22}, {12, 24, 0x22}}, 32},  // four sets at most
  };
  for (const Case& c : cases) {
    VertexShader vs;
    vs.inputs[5] = VertexInput{3, 3, 3};  // scratch contents are replaced
    vs.strides[2] = 9;
    FvfInputs(c.fvf, vs);
    u32 seen = 0;
    for (const In& in : c.inputs) {
      EXPECT_EQ(vs.inputs[in.reg].stream, 0) << std::hex << c.fvf << " v" << in.reg;
      EXPECT_EQ(vs.inputs[in.reg].offset, in.offset) << std::hex << c.fvf << " v" << in.reg;
      EXPECT_EQ(vs.inputs[in.reg].type, in.type) << std::hex << c.fvf << " v" << in.reg;
      seen |= 1u << in.reg;
    }
    for (u32 r = 0; r < 16; r++) {
      if (!(seen >> r & 1)) {
        EXPECT_EQ(vs.inputs[r].stream, -1) << std::hex << c.fvf << " v" << r;
      }
    }
    EXPECT_EQ(vs.strides[0], c.stride) << std::hex << c.fvf;
    for (u32 s = 1; s < 16; s++) EXPECT_EQ(vs.strides[s], 0u);
  }
}

TEST(Declaration, StreamsContinueWhereTheyStopped) {
  VertexShader vs;
  vs.declaration = {stream_tok(1), data_tok(0x32, 0), stream_tok(0), data_tok(0x40, 3), stream_tok(1),
                    data_tok(0x22, 9), kEnd};
  ParseDeclaration(vs);
  EXPECT_EQ(vs.inputs[0].stream, 1);
  EXPECT_EQ(vs.inputs[0].offset, 0u);
  EXPECT_EQ(vs.inputs[3].stream, 0);
  EXPECT_EQ(vs.inputs[9].stream, 1);
  EXPECT_EQ(vs.inputs[9].offset, 12u);
  EXPECT_EQ(vs.strides[0], 4u);
  EXPECT_EQ(vs.strides[1], 20u);
}

TEST(Declaration, SkipsNoDataTessellatorAndOtherTokens) {
  VertexShader vs;
  vs.declaration = {stream_tok(0),
                    skip_tok(2, true),    // 2 bytes
                    data_tok(0x11, 1),    // at 2, 2 bytes
                    skip_tok(2, false),   // 8 bytes
                    data_tok(0x02, 2),    // no data: nothing
                    data_tok(0x14, 4),    // at 12, 1 byte
                    data_tok(0x34, 5),    // at 13, 3 bytes
                    data_tok(0x72, 6),    // at 16, 12 bytes
                    data_tok(0x16, 7),    // at 28, 4 bytes
                    data_tok(0x45, 8),    // at 32, 8 bytes
                    data_tok(0x43, 10),   // unknown kind: 4 x n = 16 bytes at 40
                    stream_tok(3) | 1u << 28,  // tessellator stream: ignored
                    0x00000000,           // no-op
                    0x60000000,           // tessellator token
                    0xA0000000,           // extension
                    data_tok(0x12, 11),   // at 56, still stream 0
                    kEnd,
                    data_tok(0x42, 12)};  // after the end
  ParseDeclaration(vs);
  struct Want {
    u32 reg, offset, type;
  } want[] = {{1, 2, 0x11}, {4, 12, 0x14}, {5, 13, 0x34}, {6, 16, 0x72}, {7, 28, 0x16}, {8, 32, 0x45}, {10, 40, 0x43}, {11, 56, 0x12}};
  for (const Want& w : want) {
    EXPECT_EQ(vs.inputs[w.reg].stream, 0) << w.reg;
    EXPECT_EQ(vs.inputs[w.reg].offset, w.offset) << w.reg;
    EXPECT_EQ(vs.inputs[w.reg].type, w.type) << w.reg;
  }
  EXPECT_EQ(vs.inputs[2].stream, -1);
  EXPECT_EQ(vs.inputs[12].stream, -1);
  EXPECT_EQ(vs.strides[0], 60u);
  EXPECT_EQ(vs.strides[3], 0u);
}

TEST(Declaration, ConstantsAreLoadedWhileTheyFit) {
  VertexShader vs;
  vs.declaration = {const_tok(2, 10), 1, 2, 3, 4, 5, 6, 7, 8,  // two records at c10, c11
                    const_tok(0, 30),                          // count 0: skipped as one word
                    stream_tok(0), data_tok(0x12, 0),
                    const_tok(3, 96), 9, 10, 11, 12, 13, 14};  // second record does not fit
  ParseDeclaration(vs);
  ASSERT_EQ(vs.constants.size(), 3u);
  EXPECT_EQ(vs.constants[0].reg, 10u);
  EXPECT_EQ(vs.constants[0].words[0], 1u);
  EXPECT_EQ(vs.constants[0].words[3], 4u);
  EXPECT_EQ(vs.constants[1].reg, 11u);
  EXPECT_EQ(vs.constants[1].words[3], 8u);
  EXPECT_EQ(vs.constants[2].reg, 96u);
  EXPECT_EQ(vs.constants[2].words[0], 9u);
  EXPECT_EQ(vs.inputs[0].stream, 0);
  EXPECT_EQ(vs.strides[0], 4u);
}

// ---- index lists ---------------------------------------------------------------------------------------

// The primitives of a draw as a naive reference builds them, over positions 0..count-1.
std::vector<u32> reference_list(u32 prim, u32 n) {
  std::vector<u32> r;
  auto add = [&](std::initializer_list<u32> v) { r.insert(r.end(), v); };
  if (prim == kPointList)
    for (u32 i = 0; i < n; i++) add({i});
  if (prim == kLineList)
    for (u32 i = 0; 2 * i + 1 < n; i++) add({2 * i, 2 * i + 1});
  if (prim == kLineStrip || prim == kLineLoop) {
    for (u32 i = 1; i < n; i++) add({i - 1, i});
    if (prim == kLineLoop && n >= 3) add({n - 1, 0});
  }
  if (prim == kTriangleList)
    for (u32 t = 0; 3 * t + 2 < n; t++) add({3 * t, 3 * t + 1, 3 * t + 2});
  if (prim == kTriangleStrip)
    for (u32 t = 0; t + 2 < n; t++) {
      if (t % 2 == 0) add({t, t + 1, t + 2});
      else add({t + 1, t, t + 2});
    }
  if (prim == kTriangleFan || prim == kPolygon)
    for (u32 t = 1; t + 1 < n; t++) add({0, t, t + 1});
  if (prim == kQuadList)
    for (u32 q = 0; 4 * q + 3 < n; q++) add({4 * q, 4 * q + 1, 4 * q + 2, 4 * q, 4 * q + 2, 4 * q + 3});
  if (prim == kQuadStrip)
    for (u32 q = 0; 2 * q + 3 < n; q++) add({2 * q, 2 * q + 1, 2 * q + 2, 2 * q + 1, 2 * q + 3, 2 * q + 2});
  return r;
}

TEST_F(Vertex, IndexListsOfEveryPrimitiveType) {
  const u32 counts[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 12};
  std::vector<u16> idx = {40, 31, 33, 47, 30, 38, 35, 44, 39, 32, 41, 36};
  for (bool processor : {false, true}) {
    State s;
    if (processor) {
      s = program({stream_tok(0), data_tok(0x32, 0), data_tok(0x24, 1), kEnd});
      s.vs->inputs[1].offset = 13;  // an odd offset nothing reads directly
    } else {
      s.vertex_shader = 0x002;
    }
    s.streams[0] = {buffer(kData0), 16};
    s.base_vertex_index = 5;
    for (u32 prim = 1; prim <= 10; prim++)
      for (u32 n : counts)
        for (bool indexed : {false, true}) {
          const std::vector<u32> ref = reference_list(prim, n);
          Assembled a;
          const bool ok = Assemble(s, prim, 7, n, indexed ? idx.data() : nullptr, a);
          const u32 lo = indexed ? *std::min_element(idx.begin(), idx.begin() + n) : 0;
          auto number = [&](u32 p) { return indexed ? u32(idx[p] - lo) : p; };  // relative to the first vertex
          const bool listed = processor || !(prim == kPointList || prim == kLineList || prim == kLineStrip ||
                                             prim == kTriangleList || prim == kTriangleStrip);
          SCOPED_TRACE(testing::Message() << "prim " << prim << " count " << n << " indexed " << indexed
                                          << " processor " << processor);
          if (!listed) {
            const u32 need = prim == kPointList ? 1 : (prim <= kLineStrip ? 2 : 3);
            EXPECT_EQ(ok, n >= need);
            EXPECT_EQ(a.strip, (prim == kLineStrip || prim == kTriangleStrip) ? 1 : 0);
            if (indexed) {
              EXPECT_EQ(a.index_data, idx.data());
              EXPECT_EQ(a.index16, 1);
              EXPECT_EQ(a.index_count, n);
              EXPECT_EQ(a.base_vertex, -i32(lo));
            } else {
              EXPECT_EQ(a.index_data, nullptr);
              EXPECT_EQ(a.draw_count, n);
            }
            continue;
          }
          std::vector<u32> want;
          for (u32 p : ref) want.push_back(number(p));
          EXPECT_EQ(ok, !want.empty());
          EXPECT_EQ(a.indices, want);
          EXPECT_EQ(a.index16, 0);
          EXPECT_EQ(a.index_count, want.size());
          if (!want.empty()) {
            EXPECT_EQ(a.index_data, a.indices.data());
          }
          EXPECT_EQ(a.strip, 0);
          EXPECT_EQ(a.topology, prim == kPointList ? 0 : (prim <= kLineStrip ? 1 : 2));
        }
  }
}

TEST_F(Vertex, SmallDrawCases) {
  State s;
  s.vertex_shader = 0x002;
  s.streams[0] = {buffer(kData0), 12};
  Assembled a;
  EXPECT_FALSE(Assemble(s, kTriangleStrip, 0, 2, nullptr, a));
  ASSERT_TRUE(Assemble(s, kTriangleFan, 0, 5, nullptr, a));
  EXPECT_EQ(a.indices, (std::vector<u32>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
  ASSERT_TRUE(Assemble(s, kQuadStrip, 0, 6, nullptr, a));
  EXPECT_EQ(a.indices.size(), 12u);
  ASSERT_TRUE(Assemble(s, kLineLoop, 0, 2, nullptr, a));
  EXPECT_EQ(a.indices, (std::vector<u32>{0, 1}));
  ASSERT_TRUE(Assemble(s, kLineLoop, 0, 3, nullptr, a));
  EXPECT_EQ(a.indices, (std::vector<u32>{0, 1, 1, 2, 2, 0}));
  EXPECT_EQ(a.topology, 1);
}

TEST_F(Vertex, RefusedDraws) {
  State s;
  s.vertex_shader = 0x002;
  s.streams[0] = {buffer(kData0), 12};
  Assembled a;
  EXPECT_FALSE(Assemble(s, 0, 0, 3, nullptr, a));
  EXPECT_FALSE(Assemble(s, 11, 0, 3, nullptr, a));
  EXPECT_FALSE(Assemble(s, kTriangleList, 0, 0, nullptr, a));
  State unbound = s;
  unbound.streams[0].buffer = 0;
  EXPECT_FALSE(Assemble(unbound, kTriangleList, 0, 3, nullptr, a));  // no fed register
  State no_object = s;
  no_object.vertex_shader = 0x00F80001;
  EXPECT_FALSE(Assemble(no_object, kTriangleList, 0, 3, nullptr, a));
  State none = s;
  none.vertex_shader = 0;
  EXPECT_FALSE(Assemble(none, kTriangleList, 0, 3, nullptr, a));
  ASSERT_TRUE(Assemble(s, kTriangleList, 0, 3, nullptr, a));
}

TEST_F(Vertex, DirectPathDescribesGuestMemoryFromTheFirstVertex) {
  State s = program({stream_tok(0), data_tok(0x32, 0), stream_tok(1), data_tok(0x40, 3), data_tok(0x31, 5), kEnd});
  s.streams[0] = {buffer(0x00100000), 0};   // stride from the declaration (12); physical Data word
  s.streams[1] = {buffer(kData1), 16};
  s.base_vertex_index = 100;
  const u16 idx[] = {7, 3, 9, 5, 3, 4};
  Assembled a;
  ASSERT_TRUE(Assemble(s, kTriangleList, 0, 6, idx, a));
  EXPECT_EQ(a.used, 1u | 1u << 3 | 1u << 5);
  EXPECT_EQ(a.buffer_count, 2u);
  EXPECT_EQ(a.vertex_count, 7u);
  EXPECT_EQ(a.buffers[0].data, gx::hp(0x80100000 + 12 * 103));
  EXPECT_EQ(a.buffers[0].size, 12u * 7);
  EXPECT_EQ(a.buffers[0].stride, 12u);
  EXPECT_EQ(a.buffers[1].data, gx::hp(kData1 + 16 * 103));
  EXPECT_EQ(a.buffers[1].size, 16u * 7);
  EXPECT_EQ(a.attributes[0].format, 6);
  EXPECT_EQ(a.attributes[3].format, 87);
  EXPECT_EQ(a.attributes[3].buffer, 1);
  EXPECT_EQ(a.attributes[5].format, 13);
  EXPECT_EQ(a.attributes[5].offset, 4);
  EXPECT_EQ(a.fixup(5), u32(kFixW1));
  EXPECT_EQ(a.fixup(0), 0u);
  EXPECT_EQ(a.base_vertex, -3);
  EXPECT_EQ(a.pretransformed, 0);

  State t;
  t.vertex_shader = 0x004;  // pre-transformed position
  t.streams[0] = {buffer(kData0), 16};
  ASSERT_TRUE(Assemble(t, kPointList, 2, 1, nullptr, a));
  EXPECT_EQ(a.pretransformed, 1);
  EXPECT_EQ(a.buffers[0].data, gx::hp(kData0 + 32));
  EXPECT_EQ(a.draw_count, 1u);
}

TEST_F(Vertex, OddInputsSendTheWholeDrawToTheProcessor) {
  // A one-byte type is readable at any offset, but not at a stride of 6.
  State s = program({stream_tok(0), data_tok(0x14, 0), data_tok(0x12, 1), kEnd});
  s.streams[0] = {buffer(kData0), 6};
  for (u32 i = 0; i < 4; i++) {
    gx::st<u8>(kData0 + 6 * i, u8(51 * i));
    gx::st<float>(kData0 + 6 * i + 1, 10.0f + float(i));
  }
  Assembled a;
  ASSERT_TRUE(Assemble(s, kPointList, 1, 3, nullptr, a));
  ASSERT_EQ(a.buffer_count, 1u);
  EXPECT_EQ(a.buffers[0].stride, 32u);
  EXPECT_EQ(a.attributes[0].format, 2);
  EXPECT_EQ(a.attributes[1].offset, 16);
  EXPECT_EQ(a.fixups, 0u);
  ASSERT_EQ(a.vertices.size(), 3u * 8);
  for (u32 i = 0; i < 3; i++) {
    EXPECT_FLOAT_EQ(a.vertices[8 * i], float(51 * (i + 1)) / 255.0f);
    EXPECT_FLOAT_EQ(a.vertices[8 * i + 1], 0.0f);
    EXPECT_FLOAT_EQ(a.vertices[8 * i + 3], 1.0f);
    EXPECT_FLOAT_EQ(a.vertices[8 * i + 4], 11.0f + float(i));
  }
  EXPECT_EQ(a.indices, (std::vector<u32>{0, 1, 2}));
}

// ---- the two paths agree -------------------------------------------------------------------------------

// What the host's input assembler and the vertex shader's fix-up make of an attribute.
void read_described(const Assembled& a, u32 reg, u32 vertex, float out[4]) {
  const Attribute& at = a.attributes[reg];
  const VertexBuffer& b = a.buffers[at.buffer];
  const u8* p = b.data + size_t(vertex) * b.stride + at.offset;
  float v[4] = {0, 0, 0, 1};
  auto s16 = [&](int i) { return float(int16_t(p[2 * i] | p[2 * i + 1] << 8)); };
  auto snorm = [&](int i) { return std::max(-1.0f, s16(i) / 32767.0f); };
  auto f32 = [&](int i) {
    float f;
    std::memcpy(&f, p + 4 * i, 4);
    return f;
  };
  int comps = 0;
  switch (at.format) {
    case 58: comps = 1; for (int i = 0; i < 1; i++) v[i] = snorm(i); break;
    case 37: comps = 2; for (int i = 0; i < 2; i++) v[i] = snorm(i); break;
    case 13: comps = 4; for (int i = 0; i < 4; i++) v[i] = snorm(i); break;
    case 41: comps = 1; for (int i = 0; i < 1; i++) v[i] = f32(i); break;
    case 16: comps = 2; for (int i = 0; i < 2; i++) v[i] = f32(i); break;
    case 6: comps = 3; for (int i = 0; i < 3; i++) v[i] = f32(i); break;
    case 2: comps = 4; for (int i = 0; i < 4; i++) v[i] = f32(i); break;
    case 61: comps = 1; for (int i = 0; i < 1; i++) v[i] = p[i] / 255.0f; break;
    case 49: comps = 2; for (int i = 0; i < 2; i++) v[i] = p[i] / 255.0f; break;
    case 28: comps = 4; for (int i = 0; i < 4; i++) v[i] = p[i] / 255.0f; break;
    case 59: comps = 1; for (int i = 0; i < 1; i++) v[i] = s16(i); break;
    case 38: comps = 2; for (int i = 0; i < 2; i++) v[i] = s16(i); break;
    case 14: comps = 4; for (int i = 0; i < 4; i++) v[i] = s16(i); break;
    case 87: comps = 4; v[0] = p[2] / 255.0f; v[1] = p[1] / 255.0f; v[2] = p[0] / 255.0f; v[3] = p[3] / 255.0f; break;
    case 42: {
      comps = 1;
      u32 w;
      std::memcpy(&w, p, 4);
      int x = int(w & 0x7FF), y = int((w >> 11) & 0x7FF), z = int(w >> 22);
      if (x >= 1024) x -= 2048;
      if (y >= 1024) y -= 2048;
      if (z >= 512) z -= 1024;
      EXPECT_EQ(a.fixup(reg), u32(kFixNormal));
      out[0] = std::max(-1.0f, x / 1023.0f);
      out[1] = std::max(-1.0f, y / 1023.0f);
      out[2] = std::max(-1.0f, z / 511.0f);
      out[3] = 1.0f;
      return;
    }
    default: ADD_FAILURE() << "format " << int(at.format); return;
  }
  (void)comps;
  const u32 fix = a.fixup(reg);
  if (fix == kFixW1 || fix == kFixIntW1) v[3] = 1.0f;
  if (fix == kFixHomogeneous) {
    v[3] = v[2];
    v[2] = 0.0f;
  }
  std::memcpy(out, v, sizeof v);
}

TEST_F(Vertex, DirectAndProcessorPathsAgreeForEveryType) {
  const u32 types[] = {0x11, 0x12, 0x14, 0x15, 0x16, 0x21, 0x22, 0x24, 0x25, 0x31,
                       0x32, 0x34, 0x35, 0x40, 0x41, 0x42, 0x44, 0x45, 0x72};
  std::mt19937 rng(99);
  const u32 stride = 20, nv = 12;
  for (u32 type : types) {
    // Random element bytes; float types get finite values, one 16-bit pattern is the most negative.
    for (u32 i = 0; i < stride * nv; i++) gx::st<u8>(kData0 + i, u8(rng()));
    if ((type & 15) == 2)
      for (u32 v = 0; v < nv; v++)
        for (u32 c = 0; c < 4; c++) gx::st<float>(kData0 + v * stride + 4 * c, float(int(rng() % 2001) - 1000) / 8.0f);
    if ((type & 15) == 1) gx::st<u16>(kData0 + stride, 0x8000);
    const u16 idx[] = {3, 9, 4, 4, 11, 2};

    State direct = program({stream_tok(0), data_tok(type, 0), kEnd});
    direct.streams[0] = {buffer(kData0), stride};
    State cpu = program({stream_tok(0), data_tok(type, 0), data_tok(0x24, 1), kEnd});
    cpu.vs->inputs[1].offset = 1;  // an odd offset forces the processor path
    cpu.streams[0] = {buffer(kData0), stride};

    Assembled a, b;
    ASSERT_TRUE(Assemble(direct, kTriangleList, 0, 6, idx, a)) << std::hex << type;
    ASSERT_TRUE(Assemble(cpu, kTriangleList, 0, 6, idx, b)) << std::hex << type;
    ASSERT_TRUE(a.vertices.empty()) << std::hex << type;
    ASSERT_FALSE(b.vertices.empty()) << std::hex << type;
    for (u32 p = 0; p < 6; p++) {
      float want[4];
      read_described(a, 0, u32(idx[p] - 2), want);           // direct buffers start at the lowest index
      const float* got = &b.vertices[size_t(b.indices[p]) * 8];  // two float4 per converted vertex
      for (int c = 0; c < 4; c++)
        EXPECT_FLOAT_EQ(got[c], want[c]) << std::hex << "type " << type << " position " << p << " component " << c;
    }
  }
}

// ---- sparse draws --------------------------------------------------------------------------------------

TEST_F(Vertex, DirectPathSparseThreshold) {
  State s;
  s.vertex_shader = 0x002;
  s.streams[0] = {buffer(kData0), 12};
  for (u32 v = 0; v < 1100; v++) gx::st<u32>(kData0 + 12 * v, v);
  // Three vertices: sparse once the span exceeds 4 x 3 + 1024 = 1036.
  const u16 dense[] = {0, 1, 1035};
  const u16 sparse[] = {0, 1, 1036};
  Assembled a;
  ASSERT_TRUE(Assemble(s, kTriangleList, 0, 3, dense, a));
  EXPECT_EQ(a.vertex_count, 1036u);
  EXPECT_EQ(a.index16, 1);
  EXPECT_TRUE(a.gathered[0].empty());
  ASSERT_TRUE(Assemble(s, kTriangleList, 0, 3, sparse, a));
  EXPECT_EQ(a.vertex_count, 3u);
  EXPECT_EQ(a.index_data, nullptr);
  EXPECT_EQ(a.draw_count, 3u);
  ASSERT_EQ(a.gathered[0].size(), 36u);
  EXPECT_EQ(a.buffers[0].data, a.gathered[0].data());
  EXPECT_EQ(a.buffers[0].size, 36u);
  for (u32 p = 0; p < 3; p++) EXPECT_EQ(gx::ld<u32>(kData0 + 12 * sparse[p]), *reinterpret_cast<const u32*>(&a.gathered[0][12 * p]));
  // A fan over sparse indices lists positions.
  const u16 fan[] = {1100, 0, 1, 2};  // span 1101 > 4 x 4 + 1024
  ASSERT_TRUE(Assemble(s, kTriangleFan, 0, 4, fan, a));
  EXPECT_EQ(a.indices, (std::vector<u32>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(a.vertex_count, 4u);
}

TEST_F(Vertex, ProcessorPathSparseThreshold) {
  State s = program({stream_tok(0), data_tok(0x12, 0), data_tok(0x24, 1), kEnd});
  s.vs->inputs[1].offset = 1;
  s.streams[0] = {buffer(kData0), 8};
  for (u32 v = 0; v < 100; v++) gx::st<float>(kData0 + 8 * v, float(v));
  // Three vertices: sparse once the span exceeds 2 x 3 + 64 = 70.
  const u16 dense[] = {4, 5, 73};
  const u16 sparse[] = {4, 5, 74};
  Assembled a;
  ASSERT_TRUE(Assemble(s, kTriangleList, 0, 3, dense, a));
  EXPECT_EQ(a.vertex_count, 70u);
  EXPECT_EQ(a.indices, (std::vector<u32>{0, 1, 69}));
  EXPECT_FLOAT_EQ(a.vertices[69 * 8], 73.0f);
  ASSERT_TRUE(Assemble(s, kTriangleList, 0, 3, sparse, a));
  EXPECT_EQ(a.vertex_count, 3u);
  EXPECT_EQ(a.indices, (std::vector<u32>{0, 1, 2}));
  EXPECT_FLOAT_EQ(a.vertices[2 * 8], 74.0f);
}

TEST_F(Vertex, WideIndexSpanIsGatheredPerStream) {
  State s = program({stream_tok(0), data_tok(0x32, 0), stream_tok(1), data_tok(0x40, 3), kEnd});
  s.streams[0] = {buffer(kData0), 12};
  s.streams[1] = {buffer(kData1), 4};
  std::vector<u16> idx(300);
  for (u32 i = 0; i < 300; i++) idx[i] = u16(i % 3 == 2 ? 60000 + i : i * 7);
  s.base_vertex_index = 40000;  // indices + base span about 60,000 vertices
  Assembled a;
  ASSERT_TRUE(Assemble(s, kTriangleList, 0, 300, idx.data(), a));
  EXPECT_EQ(a.index_data, nullptr);
  EXPECT_EQ(a.draw_count, 300u);
  EXPECT_EQ(a.gathered[0].size(), 300u * 12);
  EXPECT_EQ(a.gathered[1].size(), 300u * 4);
  EXPECT_EQ(a.buffer_count, 2u);
}

// ---- guest memory ----------------------------------------------------------------------------------------

TEST_F(Vertex, BuffersOutsideGuestMemoryFailTheDraw) {
  struct Case {
    u32 data;
    u32 stride;
    u32 start;
    u32 count;
    bool ok;
  } cases[] = {
      {0x83FFFF00, 16, 0, 16, true},          // ends exactly at the window's end
      {0x83FFFF00, 16, 0, 17, false},         // one vertex past it
      {0x83FFFF00, 16, 0x10000000, 3, false},  // stride x first beyond 32 bits
      {0x00000100, 16, 0, 3, true},           // physical: the window's start
      {0x03FFFFF0, 16, 0, 1, true},           // the window's last 16 bytes
      {0x03FFFFF0, 16, 1, 1, false},
      {0x7FFFFFF0, 16, 0, 1, false},          // neither RAM nor window
      {0x84000000, 16, 0, 1, false},          // just past the window
  };
  for (const Case& c : cases) {
    State s;
    s.vertex_shader = 0x042;  // position and colour: 16 bytes
    s.streams[0] = {buffer(c.data), c.stride};
    Assembled a;
    EXPECT_EQ(Assemble(s, kPointList, c.start, c.count, nullptr, a), c.ok)
        << std::hex << c.data << " start " << c.start << " count " << c.count;
  }
  // An element offset far past the vertex (a layout built by hand) reaches outside as well.
  {
    State far = program({stream_tok(0), data_tok(0x12, 0), kEnd});
    far.vs->inputs[0].offset = 0xFFFFFFFEu;  // plus the element's 4 bytes passes 32 bits
    far.streams[0] = {buffer(kData0), 16};
    Assembled a;
    EXPECT_FALSE(Assemble(far, kPointList, 0, 1, nullptr, a));
  }
  // A header that is not in guest memory.
  State s;
  s.vertex_shader = 0x002;
  s.streams[0] = {0x7FFFFFF0, 12};
  Assembled a;
  EXPECT_FALSE(Assemble(s, kPointList, 0, 1, nullptr, a));
}

}  // namespace
