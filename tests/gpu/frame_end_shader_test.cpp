// The occlusion shader text compiles, with and without multisampled depth, for every entry point.
#include <gtest/gtest.h>

#include <string>

#include "gpu/present.h"
#include "tests/gpu/hlsl_compiler.h"

namespace frame_end_shader_test {
namespace {

TEST(OcclusionShader, EveryEntryCompilesWithAndWithoutMultisampling) {
  for (bool ms : {false, true}) {
    std::string text = std::string(ms ? "#define MS 1\n" : "") + "#define NOSTENCIL 1\n" + gpu::OcclusionHlslText();
    auto vs = hlsl_check::Compile(text, hlsl_check::Kind::kVertex, "vs");
    EXPECT_TRUE(vs.ok) << vs.log;
    for (const char* entry : {"occlusion", "gtao", "occlusion_blur", "occlusion_apply"}) {
      auto r = hlsl_check::Compile(text, hlsl_check::Kind::kPixel, entry);
      EXPECT_TRUE(r.ok) << entry << (ms ? " (MS)" : "") << ": " << r.log;
    }
  }
}

}  // namespace
}  // namespace frame_end_shader_test
