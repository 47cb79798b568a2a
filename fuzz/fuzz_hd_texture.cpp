// Fuzz target: replacement-picture files and their names. The first byte chooses what the rest is:
// a `.bgra` file image (a header that claims more than the bytes must be refused before anything is
// allocated) or a file name for the index's pattern.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gpu/hd_textures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    gpu::Picture p;
    if (gpu::ParseHdFile(data + 1, size - 1, p)) {
      if (p.bgra.size() != size_t(p.width) * p.height * 4 || p.bgra.size() > size) __builtin_trap();
      if (p.width <= 64 && p.height <= 64) {
        auto mips = gpu::MipChain(p);
        if (mips.back().width != 1 || mips.back().height != 1) __builtin_trap();
      }
    }
  } else {
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    uint32_t f, w, h;
    uint64_t x;
    gpu::ParseHdName(name, f, w, h, x);
  }
  return 0;
}
