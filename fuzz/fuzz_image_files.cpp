// Fuzz target: the inputs of the D3DX loaders and the shader assembler on arbitrary bytes.
// - Image files (BMP, TGA, PNG, JPEG, DDS): a file is either refused or gives exactly width x
//   height pixels within the size limit, and a file that decodes has the same size in the
//   size-only read.
// - Vertex-shader text: either refused with an error line and no words, or a program of whole
//   instructions within the unit's limit, only the last one ending it, reading no register past
//   the register files, whose translation ends in the vertex shader's output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/graphics/image_file.h"
#include "console/graphics/shader_assembler.h"
#include "gpu/shader_gen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cgfx::Image full, head;
  const bool ok = cgfx::DecodeImage(data, size, full, true);
  const bool ok_head = cgfx::DecodeImage(data, size, head, false);
  if (ok && !ok_head) __builtin_trap();
  if (ok) {
    if (!full.width || !full.height || full.width > cgfx::kMaxImageSide || full.height > cgfx::kMaxImageSide)
      __builtin_trap();
    if (full.argb.size() != uint64_t(full.width) * full.height) __builtin_trap();
    if (head.width != full.width || head.height != full.height || !head.argb.empty()) __builtin_trap();
  }

  const cgfx::AssembledShader r =
      cgfx::AssembleVertexShader(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz");
  if (!r.ok) {
    if (r.error.rfind("fuzz(", 0) != 0 || !r.words.empty()) __builtin_trap();
    return 0;
  }
  const size_t n = r.words.size() / 4;
  if (r.words.size() % 4 || n > cgfx::kMaxShaderInstructions) __builtin_trap();
  for (size_t i = 0; i < n; i++)
    if ((r.words[4 * i + 3] & 1) != (i + 1 == n ? 1u : 0u)) __builtin_trap();
  if (gpu::VertexProgramReadsPastItsRegisters(r.words)) __builtin_trap();
  const std::string text = gpu::VertexProgramHlsl(r.words, 0xFFFF, 0);
  if (text.find("VOut main(") == std::string::npos) __builtin_trap();
  return 0;
}
