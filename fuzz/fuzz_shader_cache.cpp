// Fuzz target: the shader-cache readers on arbitrary file contents. Input: one byte choosing the
// pipeline description size (0 to 255), then the file. The shader-file indexer and the pipeline-list
// reader must stay inside the data, every indexed entry must lie inside the valid part and carry
// its check value, and the list reader must return a record boundary.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "gpu/pipeline_cache.h"

using namespace gpu;
using namespace gpu::cache;

namespace {
void check(bool ok) {
  if (!ok) abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  u32 d = data[0];
  std::vector<u8> file(data + 1, data + size);

  ShaderIndex index;
  size_t added = 0;
  size_t valid = 0;
  if (ShaderHeaderOk(file.data(), file.size())) {
    valid = IndexShaders(file, 0, file.size(), true, false, index, &added);
    check(valid >= 8 && valid <= file.size());
    for (auto& [key, e] : index) {
      check(e.offset >= 32 && e.offset + e.size <= valid);
      u32 stored;
      std::memcpy(&stored, file.data() + e.offset - 4, 4);
      check(stored == static_cast<u32>(Hash(file.data() + e.offset, e.size, kShaderSeed)));
    }
    // Indexed again behind a prefix, without replacement: the same keys, none added twice.
    std::vector<u8> shifted(5, 0xCC);
    shifted.insert(shifted.end(), file.begin(), file.end());
    ShaderIndex again;
    size_t added_again = 0;
    check(IndexShaders(shifted, 5, shifted.size(), false, true, again, &added_again) == valid);
    check(again.size() == index.size() && added_again == again.size());
  }

  std::unordered_set<u64> keys;
  std::vector<std::vector<u8>> list;
  size_t end = ReadList(file.data(), file.size(), d, keys, list);
  if (end) {
    check(end >= 12 && end <= file.size() && (end - 12) % (8 + d) == 0);
    check(keys.size() == list.size());
    for (const auto& desc : list) check(desc.size() == d);
  } else {
    check(list.empty());
  }
  return 0;
}
