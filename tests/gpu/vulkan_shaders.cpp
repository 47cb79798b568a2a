// HLSL to SPIR-V for the Vulkan device's tests: glslang's HLSL front end as the renderer's Linux
// shader compiler runs it (registers as bindings, inputs numbered in order); the device moves
// bindings and attribute locations itself.
#if !defined(_WIN32)
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstring>
#include <mutex>

#include "tests/gpu/vulkan_device.h"

namespace gpu::vk {

namespace {
std::once_flag s_init;
}  // namespace

std::vector<u8> CompileHlsl(const std::string& text, Stage stage, const char* entry, std::string* log) {
  std::call_once(s_init, [] { glslang::InitializeProcess(); });
  EShLanguage lang = stage == Stage::kVertex ? EShLangVertex : stage == Stage::kPixel ? EShLangFragment : EShLangGeometry;
  const std::string& src = text;
  glslang::TShader shader(lang);
  const char* s = src.c_str();
  shader.setStrings(&s, 1);
  shader.setEntryPoint(entry);
  shader.setSourceEntryPoint(entry);
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  shader.setAutoMapBindings(true);
  shader.setAutoMapLocations(true);
  auto msgs = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslOffsets);
  std::vector<u8> out;
  if (!shader.parse(GetDefaultResources(), 100, false, msgs)) {
    if (log) *log = std::string(shader.getInfoLog()) + shader.getInfoDebugLog();
    return out;
  }
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(msgs)) {
    if (log) *log = std::string(program.getInfoLog()) + program.getInfoDebugLog();
    return out;
  }
  std::vector<unsigned> words;
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  spv::SpvBuildLogger logger;
  glslang::GlslangToSpv(*program.getIntermediate(lang), words, &logger, &options);
  out.resize(words.size() * 4);
  std::memcpy(out.data(), words.data(), out.size());
  return out;
}

}  // namespace gpu::vk
#endif
