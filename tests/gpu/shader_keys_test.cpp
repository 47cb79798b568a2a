// Shader keys and the 64-bit hash: keys and hashes name files on disk, so they are checked against
// an independent reference, frozen values and the derivation rules one table at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gpu/shader_keys.h"

using namespace gpu;

namespace {

// Reference hash: 128-bit products from the compiler, loads byte by byte.
u64 ref_fold(u64 a, u64 b) {
  unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<u64>(p >> 64) ^ static_cast<u64>(p);
}
u64 ref_load(const std::vector<u8>& d, size_t o, size_t n) {
  u64 v = 0;
  for (size_t i = 0; i < n; i++) v |= u64(d[o + i]) << (8 * i);
  return v;
}
u64 ref_hash(const std::vector<u8>& d, u64 seed) {
  const u64 g = 0x9E3779B97F4A7C15ull, x = 0xE7037ED1A0B428DBull;
  u64 h = seed ^ g;
  size_t o = 0;
  for (; o + 16 <= d.size(); o += 16) {
    h ^= ref_load(d, o + 8, 8);
    h = ref_fold(h, ref_load(d, o, 8) ^ x);
  }
  size_t r = d.size() - o;
  if (r) {
    u64 a = r >= 8 ? ref_load(d, o, 8) : ref_load(d, o, r);
    u64 b = r >= 8 ? ref_load(d, d.size() - 8, 8) : 0;
    h ^= r ^ b;
    h = ref_fold(h, a ^ x);
  }
  h ^= g;
  return ref_fold(h, u64(d.size()) ^ x);
}

TEST(Hash, MatchesTheReferenceOverRandomLengthsAndSeeds) {
  std::mt19937_64 rng(1234);
  for (int i = 0; i < 2000; i++) {
    size_t n = rng() % 101;
    std::vector<u8> d(n);
    for (u8& b : d) b = u8(rng());
    u64 seed = rng();
    // An exact-size heap block: a read past its end shows under the address sanitizer.
    std::unique_ptr<u8[]> exact(new u8[n ? n : 1]);
    if (n) std::memcpy(exact.get(), d.data(), n);
    ASSERT_EQ(Hash(exact.get(), n, seed), ref_hash(d, seed)) << "length " << n << " seed " << seed;
  }
}

TEST(Hash, FrozenValues) {
  std::vector<u8> d(100);
  for (size_t i = 0; i < d.size(); i++) d[i] = u8(i);
  struct Case {
    size_t n;
    u64 hash;
  } cases[] = {
      {0, 0x65C9BAFF1F964C07ULL},  {1, 0x9133808A22C31E90ULL},  {7, 0x495EE3C3B16EAFD0ULL},
      {8, 0x7A9D881F9C91CC66ULL},  {9, 0xBAAE533F6D2BF5D5ULL},  {15, 0x1E5F6E8F85078EF4ULL},
      {16, 0x47EE096AA2C09E92ULL}, {17, 0xA151594822D73EE0ULL}, {31, 0xB81C0DA6F0D5BBA1ULL},
      {32, 0x9E1D40BF315BEFE7ULL}, {100, 0x331C4C3CCAB3C8E9ULL},
  };
  for (const Case& c : cases) EXPECT_EQ(Hash(d.data(), c.n, kShaderSeed), c.hash) << "length " << c.n;
  EXPECT_EQ(Hash("kestr", 5, 0), 0x130085C89F970FCBULL);
  EXPECT_EQ(Hash("kestr", 5, 1), 0xC1EAE29DD89ACD83ULL);
}

TEST(Hash, EmptyInputIsTheSeedFoldedAndReadsNothing) {
  for (u64 seed : {u64(0), u64(1), kShaderSeed, ~u64(0)})
    EXPECT_EQ(Hash(nullptr, 0, seed), ref_fold(seed, 0xE7037ED1A0B428DBull)) << seed;
}

TEST(Hash, NineToFifteenBytesReadFirstAndLastEight) {
  // Changing only a middle byte that both overlapping loads cover changes the hash; so does the
  // last byte, which only the second load covers.
  std::vector<u8> d(12, 0x11);
  u64 h0 = Hash(d.data(), 12, 0);
  d[11] = 0x12;
  EXPECT_NE(Hash(d.data(), 12, 0), h0);
  EXPECT_EQ(Hash(d.data(), 12, 0), ref_hash(d, 0));
}

// ---- keys ----------------------------------------------------------------------------------------

State junk_state(u32 fill) {
  State s;
  std::memset(s.nv2a, 0xA5, sizeof s.nv2a);
  for (u32& v : s.render_states) v = fill;
  for (auto& st : s.stage_states)
    for (u32& v : st) v = fill;
  return s;
}

TexInfo no_textures() { return TexInfo{}; }

TEST(PixelKey, FixedFunctionLeavesTheCombinerHalfZeroOverAJunkState) {
  State s = junk_state(0xDEADBEEF);
  TexInfo t = no_textures();
  PixelKey k = MakePixelKey(s, &t);
  const u8* b = reinterpret_cast<const u8*>(&k);
  for (size_t i = 0; i < 160; i++) ASSERT_EQ(b[i], 0) << "byte " << i;
  EXPECT_EQ(k.quad, 0u);
  // Colour operation 0xDEADBEEF is not a disable: every stage is copied.
  EXPECT_EQ(k.stages[3].color_op, 0xDEADBEEFu);
}

TEST(PixelKey, PixelShaderLeavesTheStagesAndProjectedZeroOverAJunkState) {
  State s = junk_state(0xFFFFFFFF);
  s.vertex_shader = 1;
  s.vs = std::make_shared<VertexShader>();
  s.vs->program = {1, 2, 3, 4};
  s.ps = std::make_shared<PixelShader>();
  std::memset(static_cast<void*>(&s.ps->def), 0x5A, sizeof s.ps->def);
  TexInfo t = no_textures();
  PixelKey k = MakePixelKey(s, &t);
  const u8* b = reinterpret_cast<const u8*>(&k);
  for (size_t i = 160; i < 304; i++) ASSERT_EQ(b[i], 0) << "byte " << i;
  EXPECT_EQ(k.projected, 0u);
  EXPECT_EQ(k.combiners, 1u);
  EXPECT_EQ(k.combiner_count, 0x5A5A5A5Au);
  EXPECT_EQ(k.final_efg, 0x5A5A5A5Au);
}

TEST(PixelKey, CopiesTheDefinitionFieldsByName) {
  State s;
  auto ps = std::make_shared<PixelShader>();
  ps->handle = 0x1234;
  PixelShaderDef& d = ps->def;
  for (u32 i = 0; i < 8; i++) {
    d.alpha_inputs[i] = 0x100 + i;
    d.alpha_outputs[i] = 0x200 + i;
    d.rgb_inputs[i] = 0x300 + i;
    d.rgb_outputs[i] = 0x400 + i;
    d.constant0[i] = 0x999;
  }
  d.final_abcd = 0x11;
  d.final_efg = 0x22;
  d.compare_mode = 0x33;
  d.combiner_count = 0x10103;
  d.texture_modes = 0x7FFF;  // not used: modes come from the render state
  d.dot_mapping = 0x44;
  d.input_texture = 0x550000;
  s.ps = ps;
  TexInfo t = no_textures();
  PixelKey k = MakePixelKey(s, &t);
  for (u32 i = 0; i < 8; i++) {
    EXPECT_EQ(k.alpha_inputs[i], 0x100 + i);
    EXPECT_EQ(k.alpha_outputs[i], 0x200 + i);
    EXPECT_EQ(k.rgb_inputs[i], 0x300 + i);
    EXPECT_EQ(k.rgb_outputs[i], 0x400 + i);
  }
  EXPECT_EQ(k.final_abcd, 0x11u);
  EXPECT_EQ(k.final_efg, 0x22u);
  EXPECT_EQ(k.compare_mode, 0x33u);
  EXPECT_EQ(k.combiner_count, 0x10103u);
  EXPECT_EQ(k.texture_modes, 0u);
  EXPECT_EQ(k.dot_mapping, 0x44u);
  EXPECT_EQ(k.input_texture, 0x550000u);
}

TEST(PixelKey, TextureModesByTextureKind) {
  struct Case {
    u32 mode;
    TexStage tex;
    u32 expect;
  } cases[] = {
      {1, {0, 0, 0, 0}, 0},  {2, {0, 0, 0, 0}, 0},  {3, {0, 0, 0, 0}, 0},  {6, {0, 0, 0, 0}, 0},
      {0, {0, 0, 0, 0}, 0},  {4, {0, 0, 0, 0}, 4},  {5, {0, 0, 0, 0}, 5},  {10, {0, 0, 0, 0}, 10},
      {17, {0, 0, 0, 0}, 17}, {13, {0, 0, 0, 0}, 0}, {1, {3, 0, 0, 0}, 3},  {1, {2, 0, 0, 0}, 2},
      {3, {1, 0, 1, 0}, 2},  {2, {1, 0, 0, 0}, 1},  {3, {1, 0, 0, 0}, 1},  {13, {3, 0, 0, 0}, 14},
      {14, {1, 0, 0, 0}, 13}, {14, {2, 0, 0, 0}, 13}, {6, {1, 0, 0, 0}, 6}, {17, {1, 0, 0, 0}, 17},
  };
  for (const Case& c : cases) {
    for (u32 stage = 0; stage < 4; stage++) {
      State s;
      s.ps = std::make_shared<PixelShader>();
      s.render_states[rs::kTextureModes] = c.mode << (5 * stage);
      TexInfo t{};
      t.stage[stage] = c.tex;
      PixelKey k = MakePixelKey(s, &t);
      EXPECT_EQ(k.texture_modes, c.expect << (5 * stage))
          << "mode " << c.mode << " kind " << int(c.tex.kind) << " stage " << stage;
    }
  }
}

TEST(PixelKey, StageCopyStopsAfterTheFirstDisabledStage) {
  struct Case {
    u32 ops[4];
    int copied;
  } cases[] = {
      {{1, 4, 4, 4}, 1}, {{0, 4, 4, 4}, 1}, {{4, 1, 4, 4}, 2}, {{4, 4, 0, 4}, 3}, {{4, 4, 4, 4}, 4}, {{4, 4, 4, 1}, 4},
  };
  for (const Case& c : cases) {
    State s;
    for (u32 n = 0; n < 4; n++) {
      u32* t = s.stage_states[n];
      t[tss::kColorOp] = c.ops[n];
      t[tss::kColorArg1] = 0x10 + n;
      t[tss::kColorArg2] = 0x20 + n;
      t[tss::kColorArg0] = 0x30 + n;
      t[tss::kAlphaOp] = 0x40 + n;
      t[tss::kAlphaArg1] = 0x50 + n;
      t[tss::kAlphaArg2] = 0x60 + n;
      t[tss::kAlphaArg0] = 0x70 + n;
      t[tss::kResultArg] = 0x80 + n;
    }
    TexInfo t{};
    PixelKey k = MakePixelKey(s, &t);
    for (int n = 0; n < 4; n++) {
      const FixedStage& st = k.stages[n];
      if (n < c.copied) {
        EXPECT_EQ(st.color_op, c.ops[n]);
        EXPECT_EQ(st.color_arg1, 0x10u + n);
        EXPECT_EQ(st.color_arg2, 0x20u + n);
        EXPECT_EQ(st.color_arg0, 0x30u + n);
        EXPECT_EQ(st.alpha_op, 0x40u + n);
        EXPECT_EQ(st.alpha_arg1, 0x50u + n);
        EXPECT_EQ(st.alpha_arg2, 0x60u + n);
        EXPECT_EQ(st.alpha_arg0, 0x70u + n);
        EXPECT_EQ(st.result_arg, 0x80u + n);
      } else {
        FixedStage zero{};
        EXPECT_EQ(std::memcmp(&st, &zero, sizeof st), 0) << "stage " << n << " should stay zero, copied " << c.copied;
      }
    }
  }
}

TEST(PixelKey, ProjectedBits) {
  struct Case {
    bool program;   // a vertex shader object with microcode
    u32 flags[4];   // texture-transform flags per stage
    u32 ops[4];
    u32 expect;
  } cases[] = {
      {false, {256, 0, 256, 256}, {4, 4, 4, 4}, 0b1101},
      {false, {256, 256, 256, 256}, {4, 1, 4, 4}, 0b0011},  // stages after the disabled one are not copied
      {false, {0x103, 3, 0, 0}, {4, 4, 4, 4}, 0b0001},
      {true, {0, 0, 0, 0}, {4, 4, 4, 4}, 0b1111},
      {true, {0, 0, 0, 0}, {4, 4, 1, 4}, 0b0111},
      {true, {0, 0, 0, 0}, {1, 4, 4, 4}, 0b0001},
  };
  for (const Case& c : cases) {
    State s;
    if (c.program) {
      s.vertex_shader = 0x00F80001;
      s.vs = std::make_shared<VertexShader>();
      s.vs->program = {0, 0, 0, 0};
    }
    for (u32 n = 0; n < 4; n++) {
      s.stage_states[n][tss::kTransformFlags] = c.flags[n];
      s.stage_states[n][tss::kColorOp] = c.ops[n];
    }
    TexInfo t{};
    EXPECT_EQ(MakePixelKey(s, &t).projected, c.expect) << "program " << c.program << " expect " << c.expect;
  }
  // A programmable handle whose object has no microcode falls back to the flags.
  State s;
  s.vertex_shader = 0x00F80001;
  s.vs = std::make_shared<VertexShader>();
  for (u32 n = 0; n < 4; n++) s.stage_states[n][tss::kColorOp] = 4;
  s.stage_states[1][tss::kTransformFlags] = 256;
  TexInfo t{};
  EXPECT_EQ(MakePixelKey(s, &t).projected, 0b0010u);
}

TEST(PixelKey, SharedFields) {
  State s;
  s.render_states[rs::kZEnable] = 2;
  s.stage_states[0][tss::kAlphaKill] = 4;
  s.stage_states[2][tss::kAlphaKill] = 4;
  s.stage_states[3][tss::kAlphaKill] = 1;
  s.nv2a[0x37C >> 2] = 0x1D00;
  s.render_states[rs::kTwoSided] = 7;
  TexInfo t{};
  t.stage[1] = {3, 1, 2, 0x41};
  PixelKey k = MakePixelKey(s, &t);
  EXPECT_EQ(k.wbuffer, 1u);
  EXPECT_TRUE(WBuffered(s));
  EXPECT_EQ(k.alpha_kill, 0b0101u);
  EXPECT_EQ(k.flat, 1u);
  EXPECT_EQ(k.two_sided, 1u);
  EXPECT_EQ(std::memcmp(&k.tex, &t, 16), 0);

  s.render_states[rs::kZEnable] = 1;
  s.nv2a[0x37C >> 2] = 0x1D01;
  s.render_states[rs::kTwoSided] = 0;
  PixelKey k2 = MakePixelKey(s, &t);
  EXPECT_EQ(k2.wbuffer, 0u);
  EXPECT_FALSE(WBuffered(s));
  EXPECT_EQ(k2.flat, 0u);
  EXPECT_EQ(k2.two_sided, 0u);
}

TEST(PixelKey, FlatAloneChangesKeyAndHash) {
  State s;
  TexInfo t{};
  PixelKey smooth = MakePixelKey(s, &t);
  s.nv2a[0x37C >> 2] = 0x1D00;
  PixelKey flat = MakePixelKey(s, &t);
  EXPECT_FALSE(smooth == flat);
  EXPECT_NE(Hash(&smooth, sizeof smooth, kShaderSeed), Hash(&flat, sizeof flat, kShaderSeed));
  PixelKey again = MakePixelKey(s, &t);
  EXPECT_TRUE(flat == again);
  flat.wbuffer = 1;  // no field is skipped by the comparison
  EXPECT_FALSE(flat == again);
}

// ---- fixed-function key ----------------------------------------------------------------------------

TEST(FixedKey, LightingOffLeavesLightingAndLightsZero) {
  State s = junk_state(0);
  s.render_states[rs::kSpecular] = 1;
  s.render_states[rs::kColorVertex] = 1;
  s.render_states[rs::kDiffuseSource] = 1;
  s.light_enable = 0xFF;
  for (Light& l : s.lights) l.type = 3;
  FixedKey k = MakeFixedKey(s);
  EXPECT_EQ(k.lighting, 0u);
  EXPECT_EQ(k.lights, 0u);
}

TEST(FixedKey, LightingWordsByRule) {
  struct Case {
    u32 specular, local, normalize, color_vertex, diffuse, specular_src, ambient, emissive;
    u32 expect;
  } cases[] = {
      {0, 0, 0, 0, 1, 2, 1, 2, 0x1},
      {1, 0, 0, 0, 0, 0, 0, 0, 0x3},
      {0, 1, 0, 0, 0, 0, 0, 0, 0x5},
      {0, 0, 1, 0, 0, 0, 0, 0, 0x9},
      {1, 1, 1, 1, 1, 2, 1, 2, 0xF | 1 << 8 | 2 << 10 | 1 << 12 | 2 << 14},
      {0, 0, 0, 1, 0x7, 0x6, 0x5, 0x4, 0x1 | 3 << 8 | 2 << 10 | 1 << 12 | 0 << 14},  // two bits each
  };
  for (const Case& c : cases) {
    State s;
    u32* r = s.render_states;
    r[rs::kLighting] = 1;
    r[rs::kSpecular] = c.specular;
    r[rs::kLocalViewer] = c.local;
    r[rs::kNormalize] = c.normalize;
    r[rs::kColorVertex] = c.color_vertex;
    r[rs::kDiffuseSource] = c.diffuse;
    r[rs::kSpecularSource] = c.specular_src;
    r[rs::kAmbientSource] = c.ambient;
    r[rs::kEmissiveSource] = c.emissive;
    EXPECT_EQ(MakeFixedKey(s).lighting, c.expect) << std::hex << c.expect;
  }
  State s;
  s.render_states[rs::kLighting] = 1;
  s.light_enable = 0b10100101;
  s.lights[0].type = 1;
  s.lights[1].type = 3;  // not enabled
  s.lights[2].type = 2;
  s.lights[5].type = 3;
  s.lights[7].type = 7;  // two bits of it
  EXPECT_EQ(MakeFixedKey(s).lights, 1u | 2u << 4 | 3u << 10 | 3u << 14);
}

TEST(FixedKey, TexgenWordFromFlagsAndIndex) {
  State s;
  s.vertex_shader = 0x142 | (1u << 18);  // coordinate set 1 has three components
  s.stage_states[0][tss::kTransformFlags] = 0x102;
  s.stage_states[0][tss::kTexCoordIndex] = 0x30001;  // generation 3, set 1
  s.stage_states[1][tss::kTransformFlags] = 0xFF;    // only the low three bits count
  s.stage_states[1][tss::kTexCoordIndex] = 0x7;      // set 3
  FixedKey k = MakeFixedKey(s);
  EXPECT_EQ(k.texgen[0], 1u | 3u << 4 | 2u << 8 | 1u << 11 | 3u << 12);
  EXPECT_EQ(k.texgen[1], 3u | 7u << 8 | 2u << 12);
  EXPECT_EQ(k.texgen[2], 2u << 12);
}

TEST(FixedKey, TexgenComponentCounts) {
  // Flexible vertex format: two bits per coordinate set.
  struct FvfCase {
    u32 bits;
    u32 expect;
  } fvf[] = {{0, 2}, {1, 3}, {2, 4}, {3, 1}};
  for (const FvfCase& c : fvf) {
    for (u32 set = 0; set < 4; set++) {
      State s;
      s.vertex_shader = 0x002 | c.bits << (16 + 2 * set);
      s.stage_states[0][tss::kTexCoordIndex] = set;
      EXPECT_EQ((MakeFixedKey(s).texgen[0] >> 12) & 7, c.expect) << "bits " << c.bits << " set " << set;
    }
  }
  // A vertex shader object: the declared type of register 9 + set.
  struct DeclCase {
    u32 type;
    u32 expect;
  } decl[] = {{0x16, 3}, {0x50, 3}, {0x72, 3}, {0xF2, 3}, {0x12, 1}, {0x22, 2}, {0x34, 3},
              {0x40, 4}, {0x45, 4}, {0x0F, 2}, {0x02, 2}, {0x00, 2}};
  for (const DeclCase& c : decl) {
    State s;
    s.vertex_shader = 0x00F80001;
    s.vs = std::make_shared<VertexShader>();
    s.vs->declaration = {0x20000000, 0xFFFFFFFF};
    s.vs->inputs[11] = VertexInput{0, 0, c.type};
    s.stage_states[2][tss::kTexCoordIndex] = 2;
    EXPECT_EQ((MakeFixedKey(s).texgen[2] >> 12) & 7, c.expect) << std::hex << "type " << c.type;
  }
  // An odd handle without an object reads the handle's format bits.
  State s;
  s.vertex_shader = 0x1 | 2u << 16;
  EXPECT_EQ((MakeFixedKey(s).texgen[0] >> 12) & 7, 4u);
}

TEST(FixedKey, UnusedBitsStayZeroOverAJunkState) {
  State s = junk_state(0xFFFFFFFF);
  s.light_enable = 0xFFFFFFFF;
  for (Light& l : s.lights) l.type = 0xFFFFFFFF;
  s.vertex_shader = 0xFFFFFFFE;
  FixedKey k = MakeFixedKey(s);
  EXPECT_EQ(k.lighting, 0xFF0Fu);
  EXPECT_EQ(k.lights, 0xFFFFu);
  for (u32 n = 0; n < 4; n++) EXPECT_EQ(k.texgen[n] & ~0x7F73u, 0u) << n;
}

}  // namespace
