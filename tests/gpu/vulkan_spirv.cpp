// The Vulkan device's SPIR-V changes (see vulkan_spirv.h).
#if !defined(_WIN32)
#include "tests/gpu/vulkan_spirv.h"

#include <cstring>
#include <map>

namespace gpu::vk {
namespace {

constexpr u32 kMagic = 0x07230203;
enum : u32 {
  kOpName = 5, kOpEntryPoint = 15, kOpTypeImage = 25, kOpTypeSampler = 26, kOpTypeSampledImage = 27,
  kOpTypeArray = 28, kOpTypeRuntimeArray = 29, kOpTypeStruct = 30, kOpTypePointer = 32, kOpVariable = 59,
  kOpDecorate = 71,
};
enum : u32 { kDecLocation = 30, kDecBinding = 33 };
enum : u32 { kStorageInput = 1, kStorageUniform = 2 };

std::string Literal(const std::vector<u32>& w, size_t at, size_t end) {
  std::string s;
  for (size_t i = at; i < end; i++)
    for (int b = 0; b < 4; b++) {
      char c = char((w[i] >> (8 * b)) & 0xFF);
      if (!c) return s;
      s += c;
    }
  return s;
}

// The attribute number of an input named "v<n>" or "<struct>.v<n>"; -1 otherwise.
int AttributeOf(const std::string& name) {
  size_t dot = name.rfind('.');
  std::string last = dot == std::string::npos ? name : name.substr(dot + 1);
  if (last.size() < 2 || last.size() > 3 || last[0] != 'v') return -1;
  int n = 0;
  for (size_t i = 1; i < last.size(); i++) {
    if (last[i] < '0' || last[i] > '9') return -1;
    n = n * 10 + (last[i] - '0');
  }
  return n < 16 ? n : -1;
}

}  // namespace

SpirvPatch PatchSpirv(const std::vector<u8>& code, bool vertex, u32 cbv_base, u32 srv_base, u32 sampler_base) {
  SpirvPatch out;
  if (code.size() < 20 || code.size() % 4) return out;
  std::vector<u32>& w = out.words;
  w.resize(code.size() / 4);
  std::memcpy(w.data(), code.data(), code.size());
  if (w[0] != kMagic) return out;
  std::map<u32, std::string> names;
  std::map<u32, size_t> binding_at, location_at;  // id -> index of the decoration's literal
  std::map<u32, std::pair<u32, u32>> pointers;    // pointer type -> storage class, pointee
  std::map<u32, u32> element;                     // array type -> element type
  std::map<u32, u32> kind;                        // type -> its opcode
  std::map<u32, std::pair<u32, u32>> variables;   // variable -> pointer type, storage class
  for (size_t i = 5; i < w.size();) {
    u32 count = w[i] >> 16, op = w[i] & 0xFFFF;
    if (count == 0 || i + count > w.size()) return out;
    switch (op) {
      case kOpName: names[w[i + 1]] = Literal(w, i + 2, i + count); break;
      case kOpEntryPoint:
        if (out.entry.empty() && count > 3) out.entry = Literal(w, i + 3, i + count);
        break;
      case kOpDecorate:
        if (count >= 4 && w[i + 2] == kDecBinding) binding_at[w[i + 1]] = i + 3;
        if (count >= 4 && w[i + 2] == kDecLocation) location_at[w[i + 1]] = i + 3;
        break;
      case kOpTypeImage: case kOpTypeSampler: case kOpTypeSampledImage: case kOpTypeStruct:
        if (count >= 2) kind[w[i + 1]] = op;
        break;
      case kOpTypeArray: case kOpTypeRuntimeArray:
        if (count >= 3) element[w[i + 1]] = w[i + 2];
        break;
      case kOpTypePointer:
        if (count >= 4) pointers[w[i + 1]] = {w[i + 2], w[i + 3]};
        break;
      case kOpVariable:
        if (count >= 4) variables[w[i + 2]] = {w[i + 1], w[i + 3]};
        break;
      default: break;
    }
    i += count;
  }
  for (const auto& [id, at] : binding_at) {
    auto v = variables.find(id);
    if (v == variables.end()) continue;
    auto ptr = pointers.find(v->second.first);
    if (ptr == pointers.end()) continue;
    u32 type = ptr->second.second;
    for (int depth = 0; element.count(type) && depth < 8; depth++) type = element[type];
    u32 k = kind.count(type) ? kind[type] : 0;
    if (k == kOpTypeStruct && v->second.second == kStorageUniform) w[at] += cbv_base;
    else if (k == kOpTypeImage || k == kOpTypeSampledImage) w[at] += srv_base;
    else if (k == kOpTypeSampler) w[at] += sampler_base;
  }
  if (vertex)
    for (const auto& [id, at] : location_at) {
      auto v = variables.find(id);
      if (v == variables.end() || v->second.second != kStorageInput) continue;
      int n = names.count(id) ? AttributeOf(names[id]) : -1;
      if (n >= 0) w[at] = u32(n);
    }
  if (out.entry.empty()) out.entry = "main";
  out.ok = true;
  return out;
}

}  // namespace gpu::vk
#endif
