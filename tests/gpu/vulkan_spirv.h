// What the Vulkan device changes in the SPIR-V that glslang's HLSL front end makes of the
// renderer's shaders. glslang gives a resource the binding of its register number, whatever its
// class (b1, t1 and s1 are all binding 1), and numbers vertex inputs in declaration order; the
// device binds one push-descriptor set with the classes apart (b n -> kCbvBinding + n,
// t n -> kSrvBinding + n, s n -> kSamplerBinding + n) and feeds vertex attribute n (semantic
// `ATTRn`, which the renderer's shaders declare as a variable named `v<n>`) at location n.
#pragma once
#include <string>
#include <vector>

#include "gpu/state.h"

namespace gpu::vk {

struct SpirvPatch {
  bool ok = false;
  std::vector<u32> words;
  std::string entry;  // the module's entry point name
};

// Moves the module's bindings to the device's classes and, for a vertex shader, attribute inputs
// to their attribute numbers. Not a SPIR-V module (or a truncated one): ok false.
SpirvPatch PatchSpirv(const std::vector<u8>& code, bool vertex, u32 cbv_base, u32 srv_base, u32 sampler_base);

}  // namespace gpu::vk
