// HLSL text generated from console vertex programs, register combiners and fixed-function state.
// Every generator is a pure text function: it keeps no state, so any thread may call it.
//
// The text is a contract with the renderer, which parses it:
// - vertex-program output writes are lines that begin with eight spaces and the output name, and a
//   plain move from input register n reads "precise float4 mr = ((i.v" n ").xyzw);" followed by
//   "        oT0.xyzw = mr.xyzw;";
// - `QuadHlsl` and the log-depth wrapper find markers in the other generators' output.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gpu/shader_keys.h"

namespace gpu {

// The text of a console vertex program (four words an instruction, no header). Bit n of `mask`
// says input register n is supplied; `types` holds four bits of declaration code per register.
std::string VertexProgramHlsl(const std::vector<u32>& words, u16 mask, u64 types);
// The fixed-function vertex shader of a draw.
std::string FixedVertexHlsl(u16 mask, bool pretransformed, u64 types, const FixedKey& key);
// The pixel shader of a draw.
std::string PixelHlsl(const PixelKey& key);
// The single-quad rewrite of a vertex or pixel text; bit n of `mask`: stage n is in texels.
std::string QuadHlsl(std::string text, u32 mask);
// The text followed by the line geometry shader (entry point `gsline`).
std::string LineGsHlsl(std::string text);

// True when the program reads a direct constant of 192 or above or a temporary of 13 to 15 in an
// operand its instructions use: such a text does not compile.
bool VertexProgramReadsPastItsRegisters(const std::vector<u32>& words);

// Building blocks shared by the generators.

// printf-style formatting of any length.
std::string F(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// One microcode instruction (W0 is not read).
struct Tok {
  u32 w[4];
};
// The text of operand A (0), B (1) or C (2).
std::string Src(const Tok& t, int operand, u16 mask);
// The input structures and the head of the vertex shader's `main`.
std::string VsInputs(u16 mask, u64 types);
// `VOut` and the two constant buffers, at the top of every generated shader.
const char* ShaderHeader();
// The helper functions of every vertex shader.
const char* VertexHelpers();
// The register locals of every vertex shader.
const char* VertexLocals();
// The vertex-program epilogue (also that of pretransformed fixed-function shaders).
const char* ScreenEpilogue();

// The lines that compute texel register t<stage> on the combiner path.
std::string TexFetch(const PixelKey& key, int stage);
// One fixed-function stage argument and operation.
std::string FfArg(u32 arg, int stage, bool alpha);
std::string FfOp(u32 op, const std::string& a1, const std::string& a2, const std::string& a0, int stage,
                 bool alpha);

// The bodies of the two pixel paths, each ending by defining `outc`: the general and final
// combiners (after the texture fetches), and the fixed-function texture stages.
std::string CombinerBody(const PixelKey& key);
std::string StageBody(const PixelKey& key);

// The register-combiner text builder.
class Ps {
 public:
  struct In {
    u32 reg;      // bits 0-3
    bool alpha;   // bit 4
    u32 mapping;  // bits 5-7
  };
  explicit Ps(const PixelKey& key) : key_(key) {}
  static In Decode(u32 byte) { return In{byte & 15, ((byte >> 4) & 1) != 0, (byte >> 5) & 7}; }
  std::string Input(In in, bool alpha) const;
  static std::string Map(const std::string& text, u32 mapping);
  // Appends one portion's statements to text() and returns its register writes.
  std::string Stage(u32 input, u32 output, bool alpha);

  int stage = 0;  // 0-7, 8 for the final combiner
  // The final combiner's E and F texts; zero until the final combiner formats them.
  std::string e = "float3(0, 0, 0)", f = "float3(0, 0, 0)";
  bool clamp_sum = false, not_v1 = false, not_r0 = false;
  std::string& text() { return text_; }

 private:
  const PixelKey& key_;
  std::string text_;
};

}  // namespace gpu
