// Every generated text compiles: random microcode programs, random pixel and fixed-function keys,
// each also through the single-quad rewrite and the line geometry shader. A failure prints its seed
// and text.
#include <gtest/gtest.h>

#include <random>

#include "gpu/shader_gen.h"
#include "tests/gpu/hlsl_compiler.h"
#include "tests/gpu/shader_random_keys.h"

using namespace gpu;
using hlsl_check::Kind;

namespace {

// The test's own reading of the fields: does an instruction that emits text read a direct constant
// of 192 or above, or a temporary of 13 to 15, in an operand its opcodes use?
bool ReadsPastTheRegisters(const std::vector<u32>& w) {
  for (size_t i = 0; i + 4 <= w.size(); i += 4) {
    u32 w1 = w[i + 1], w2 = w[i + 2], w3 = w[i + 3];
    u32 mac = (w1 >> 21) & 15, ilu = (w1 >> 25) & 7;
    bool reads[3] = {false, false, false};
    if (mac == 1 || mac == 13) reads[0] = true;
    if (mac == 2 || (mac >= 5 && mac <= 12)) reads[0] = reads[1] = true;
    if (mac == 3) reads[0] = reads[2] = true;
    if (mac == 4) reads[0] = reads[1] = reads[2] = true;
    if (ilu) reads[2] = true;
    u32 src[3] = {(w2 >> 26) & 3, (w2 >> 11) & 3, (w3 >> 28) & 3};
    u32 tmp[3] = {w2 >> 28, (w2 >> 13) & 15, ((w2 & 3) << 2) | (w3 >> 30)};
    bool relative = (w3 >> 1) & 1;
    u32 constant = (w1 >> 13) & 0xFF;
    for (int k = 0; k < 3; k++) {
      if (!reads[k]) continue;
      if (src[k] == 1 && tmp[k] > 12) return true;
      if (src[k] != 1 && src[k] != 2 && !relative && constant >= 192) return true;
    }
    if (w3 & 1) break;
  }
  return false;
}

std::string Numbered(const std::string& text) {
  std::string out;
  int line = 1;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += std::to_string(line++) + ": " + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

void ExpectCompiles(const std::string& text, Kind kind, const char* entry, u32 seed, const char* what) {
  hlsl_check::Result r = hlsl_check::Compile(text, kind, entry);
  EXPECT_TRUE(r.ok) << what << " seed " << seed << "\n" << r.log << "\n" << Numbered(text);
}

}  // namespace

TEST(ShaderCompile, RandomVertexProgramsCompileExceptThoseReadingPastTheRegisters) {
  int failures_expected = 0, compiled = 0;
  for (u32 seed = 1; seed <= 120; seed++) {
    std::mt19937 rng(seed);
    std::vector<u32> words = shader_rand::Program(rng);
    u16 mask = static_cast<u16>(rng());
    u64 types = shader_rand::InputTypes(rng);
    std::string text = VertexProgramHlsl(words, mask, types);
    bool bad = ReadsPastTheRegisters(words);
    EXPECT_EQ(VertexProgramReadsPastItsRegisters(words), bad) << "seed " << seed;
    hlsl_check::Result r = hlsl_check::Compile(text, Kind::kVertex);
    if (bad) {
      failures_expected++;
      EXPECT_FALSE(r.ok) << "seed " << seed << " reads past the registers yet compiles";
    } else {
      compiled += r.ok;
      EXPECT_TRUE(r.ok) << "seed " << seed << "\n" << r.log << "\n" << Numbered(text);
    }
    if (!bad) {
      ExpectCompiles(QuadHlsl(text, 0), Kind::kVertex, "main", seed, "quad vertex program");
      ExpectCompiles(LineGsHlsl(text), Kind::kGeometry, "gsline", seed, "line geometry shader");
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(failures_expected, 0);
  EXPECT_GT(compiled, 60);
}

TEST(ShaderCompile, RandomPixelKeysCompile) {
  for (u32 seed = 1; seed <= 150; seed++) {
    std::mt19937 rng(seed);
    PixelKey key = shader_rand::PixelKey(rng);
    ExpectCompiles(PixelHlsl(key), Kind::kPixel, "main", seed, key.combiners ? "combiners" : "stages");
    if (!key.quad) {
      PixelKey quad = key;
      quad.quad = 1;
      ExpectCompiles(PixelHlsl(quad), Kind::kPixel, "main", seed, "quad pixel");
    }
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ShaderCompile, RandomFixedFunctionKeysCompile) {
  for (u32 seed = 1; seed <= 120; seed++) {
    std::mt19937 rng(seed);
    FixedKey key = shader_rand::FixedKey(rng);
    u16 mask = static_cast<u16>(rng());
    bool pre = rng() % 4 == 0;
    u64 types = shader_rand::InputTypes(rng);
    std::string text = FixedVertexHlsl(mask, pre, types, key);
    ExpectCompiles(text, Kind::kVertex, "main", seed, pre ? "pretransformed" : "fixed function");
    {
      ExpectCompiles(QuadHlsl(text, 0), Kind::kVertex, "main", seed, "quad fixed function");
      ExpectCompiles(LineGsHlsl(text), Kind::kGeometry, "gsline", seed, "fixed-function lines");
    }
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(ShaderCompile, EveryStageOperationAndArgumentCompiles) {
  for (u32 op = 0; op < 28; op++) {
    PixelKey key{};
    key.stages[0] = {op < 2 ? 2 : op, 2, 0, 3, op, 2 | 32, 4 | 16, 5, 1};
    key.stages[1] = {op, 1, 2, 0, op, 2, 3, 4, 5};
    key.tex.stage[0].kind = 1;
    ExpectCompiles(PixelHlsl(key), Kind::kPixel, "main", op, "stage operation");
  }
  for (u32 arg = 0; arg < 64; arg++) {
    PixelKey key{};
    key.stages[0] = {24, arg, (arg + 21) % 64, (arg + 42) % 64, 24, arg, (arg + 7) % 64, (arg + 13) % 64, arg % 8};
    ExpectCompiles(PixelHlsl(key), Kind::kPixel, "main", arg, "stage argument");
  }
}

TEST(ShaderCompile, EveryTextureModeCompilesWhereTheConsoleAllowsIt) {
  // Modes that stand alone, at stage 1 after a fetched stage 0, on each texture kind.
  for (u32 mode = 0; mode <= 18; mode++) {
    if (mode == 9 || (mode >= 11 && mode <= 14)) continue;
    for (u8 kind = 0; kind < 4; kind++) {
      PixelKey key{};
      key.combiners = 1;
      key.texture_modes = 1 | mode << 5;
      key.tex.stage[0].kind = 1;
      key.tex.stage[1].kind = kind;
      ExpectCompiles(PixelHlsl(key), Kind::kPixel, "main", mode * 4 + kind, "texture mode");
    }
  }
  // The modes that complete dot products.
  const u32 chains[][4] = {{1, 17, 9, 0}, {1, 17, 17, 13}, {1, 17, 17, 14}, {1, 17, 11, 12}, {1, 17, 17, 12}};
  for (const auto& c : chains) {
    for (u8 kind = 0; kind < 4; kind++) {
      PixelKey key{};
      key.combiners = 1;
      key.texture_modes = c[0] | c[1] << 5 | c[2] << 10 | c[3] << 15;
      for (auto& s : key.tex.stage) s.kind = kind;
      ExpectCompiles(PixelHlsl(key), Kind::kPixel, "main", c[3] * 4 + kind, "dot-product chain");
    }
  }
}
