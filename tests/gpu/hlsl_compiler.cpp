#include "tests/gpu/hlsl_compiler.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/libspirv.hpp>

#include <mutex>

namespace hlsl_check {

namespace {
std::once_flag s_init;
}

Result Compile(const std::string& text, Kind kind, const char* entry) {
  std::call_once(s_init, [] { glslang::InitializeProcess(); });
  EShLanguage stage = kind == Kind::kVertex ? EShLangVertex : kind == Kind::kPixel ? EShLangFragment : EShLangGeometry;
  Result r;
  glslang::TShader shader(stage);
  const char* src = text.c_str();
  shader.setStrings(&src, 1);
  shader.setEntryPoint(entry);
  shader.setSourceEntryPoint(entry);
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  auto msgs = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslOffsets);
  if (!shader.parse(GetDefaultResources(), 100, false, msgs)) {
    r.log = std::string(shader.getInfoLog()) + shader.getInfoDebugLog();
    return r;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(msgs)) {
    r.log = std::string(program.getInfoLog()) + program.getInfoDebugLog();
    return r;
  }
  glslang::SpvOptions options;
  options.validate = false;
  options.disableOptimizer = true;
  options.optimizeSize = false;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(stage), r.spirv, &logger, &options);
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
  std::string vlog;
  tools.SetMessageConsumer([&](spv_message_level_t, const char*, const spv_position_t& pos, const char* m) {
    vlog += std::to_string(pos.index) + ": " + m + "\n";
  });
  if (!tools.Validate(r.spirv)) {
    r.log = "spirv-val: " + vlog + logger.getAllMessages();
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace hlsl_check
