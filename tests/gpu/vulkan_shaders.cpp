// HLSL to SPIR-V for the Vulkan device: glslang's HLSL front end with the device's register shifts
// and vertex-input locations.
#if !defined(_WIN32)
// Debian's glslang is built with its HLSL front end; its header declares the HLSL options only
// when told so.
#ifndef ENABLE_HLSL
#define ENABLE_HLSL 1
#endif
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstring>
#include <mutex>
#include <regex>

#include "tests/gpu/vulkan_device.h"

namespace gpu::vk {

namespace {
std::once_flag s_init;

// "float4 v3 : ATTR3;" -> "[[vk::location(3)]] float4 v3 : ATTR3;": the input layout names
// attribute n by semantic ATTR index n, so its location is n whatever inputs the shader declares.
std::string PlaceAttributes(const std::string& text) {
  static const std::regex attr(R"(([A-Za-z_][A-Za-z0-9_]*\s+[A-Za-z_][A-Za-z0-9_]*\s*:\s*ATTR([0-9]+)\s*;))");
  return std::regex_replace(text, attr, "[[vk::location($2)]] $1");
}
}  // namespace

std::vector<u8> CompileHlsl(const std::string& text, Stage stage, const char* entry, std::string* log) {
  std::call_once(s_init, [] { glslang::InitializeProcess(); });
  EShLanguage lang = stage == Stage::kVertex ? EShLangVertex : stage == Stage::kPixel ? EShLangFragment : EShLangGeometry;
  std::string src = stage == Stage::kVertex ? PlaceAttributes(text) : text;
  glslang::TShader shader(lang);
  const char* s = src.c_str();
  shader.setStrings(&s, 1);
  shader.setEntryPoint("main");
  shader.setSourceEntryPoint(entry);
  shader.setEnvInput(glslang::EShSourceHlsl, lang, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
  shader.setHlslIoMapping(true);
  shader.setShiftBinding(glslang::EResUbo, kCbvBinding);
  shader.setShiftBinding(glslang::EResTexture, kSrvBinding);
  shader.setShiftBinding(glslang::EResSampler, kSamplerBinding);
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
  if (!program.link(msgs) || !program.mapIO()) {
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
