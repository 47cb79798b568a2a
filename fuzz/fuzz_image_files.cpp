// Fuzz target: the image files the D3DX loaders read (BMP, TGA, DDS) on arbitrary bytes. A file is
// either refused or gives exactly width x height pixels within the size limit, and the size-only
// read agrees with the full one.
#include <cstddef>
#include <cstdint>

#include "console/graphics/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cgfx::Image full, head;
  const bool ok = cgfx::DecodeImage(data, size, full, true);
  const bool ok_head = cgfx::DecodeImage(data, size, head, false);
  if (ok != ok_head) __builtin_trap();
  if (!ok) return 0;
  if (!full.width || !full.height || full.width > cgfx::kMaxImageSide || full.height > cgfx::kMaxImageSide)
    __builtin_trap();
  if (full.argb.size() != uint64_t(full.width) * full.height) __builtin_trap();
  if (head.width != full.width || head.height != full.height || !head.argb.empty()) __builtin_trap();
  return 0;
}
