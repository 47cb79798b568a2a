// The console vertex-shader assembler: assembly text ("xvs.1.1", "vs.1.1", ...) to the vertex
// unit's microcode, four words an instruction, as CreateVertexShader takes it after its header
// word.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cgfx {

// Program types of the header word's low 16 bits.
constexpr uint32_t kVertexProgram = 0x2078, kWriteProgram = 0x7778, kStateProgram = 0x7378;

// The most instructions the vertex unit holds.
constexpr uint32_t kMaxShaderInstructions = 136;

struct AssembledShader {
  bool ok = false;
  std::string error;             // "<name>(<line>) : error: <what>" when !ok
  uint32_t type = kVertexProgram;
  std::vector<uint32_t> words;   // four an instruction; the last one has the final bit
  std::vector<uint32_t> constants;  // declaration tokens loading the "def" constants
  // The compiled block: header word (instruction count << 16 | type) and the words.
  std::vector<uint32_t> Block() const;
};

// Assembles `text`; `name` only names the source in the error text.
AssembledShader AssembleVertexShader(std::string_view text, std::string_view name);

}  // namespace cgfx
