// Compiles generated HLSL with glslang's HLSL front end to SPIR-V and validates the result with
// the SPIR-V tools, in this process. No compiler of the shipping target runs on Linux; this one
// checks that a text is well-formed HLSL that a compiler accepts.
#pragma once
#include <string>
#include <vector>

namespace hlsl_check {

enum class Kind { kVertex, kPixel, kGeometry };

struct Result {
  bool ok = false;
  std::string log;               // compiler or validator messages when !ok
  std::vector<unsigned> spirv;   // the module when ok
};

// Compiles `text` as the given kind of shader with entry point `entry` and validates the module.
Result Compile(const std::string& text, Kind kind, const char* entry = "main");

}  // namespace hlsl_check
