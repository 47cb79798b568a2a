// The Linux shader compiler: glslang's HLSL front end to SPIR-V (for the Vulkan device). SPIR-V has
// no checksum of its own: the code is named by two hashes of its words.
#ifndef _WIN32
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <cstring>
#include <mutex>

#include "gpu/pipelines.h"
#include "gpu/shader_keys.h"

namespace gpu {

namespace {

std::once_flag g_glslang_once;

class GlslangCompiler final : public ShaderCompiler {
 public:
  bool Compile(const std::string& text, const char* entry, const char* target, std::vector<u8>& code,
               std::string& error) override {
    std::call_once(g_glslang_once, [] { glslang::InitializeProcess(); });
    EShLanguage stage;
    if (std::strncmp(target, "vs_", 3) == 0) {
      stage = EShLangVertex;
    } else if (std::strncmp(target, "ps_", 3) == 0) {
      stage = EShLangFragment;
    } else if (std::strncmp(target, "gs_", 3) == 0) {
      stage = EShLangGeometry;
    } else {
      error = std::string("unknown target ") + target;
      return false;
    }
    glslang::TShader shader(stage);
    const char* src = text.c_str();
    int length = int(text.size());
    shader.setStringsWithLengths(&src, &length, 1);
    shader.setEntryPoint(entry);
    shader.setSourceEntryPoint(entry);
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_1);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_3);
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    auto msgs = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslOffsets);
    if (!shader.parse(GetDefaultResources(), 100, false, msgs)) {
      error = shader.getInfoLog();
      return false;
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(msgs)) {
      error = program.getInfoLog();
      return false;
    }
    std::vector<unsigned> words;
    glslang::SpvOptions options;
    options.disableOptimizer = true;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(stage), words, &logger, &options);
    if (words.empty()) {
      error = logger.getAllMessages();
      return false;
    }
    code.resize(words.size() * 4);
    std::memcpy(code.data(), words.data(), code.size());
    return true;
  }
  void Checksum(const std::vector<u8>& code, u8 out[16]) override {
    u64 a = Hash(code.data(), code.size(), 0x243f6a8885a308d3ull);
    u64 b = Hash(code.data(), code.size(), a ^ 0x13198a2e03707344ull);
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
  }
};

}  // namespace

std::unique_ptr<ShaderCompiler> CreatePlatformShaderCompiler() { return std::make_unique<GlslangCompiler>(); }

}  // namespace gpu
#endif  // _WIN32
