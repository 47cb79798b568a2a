// The console graphics helpers: a texture header over caller memory, the swizzle of a rectangle
// of linear texels into a swizzled texture, and the vertex-shader assembler with its buffers.
#include <cstdio>
#include <string>
#include <vector>

#include "console/graphics/graphics.h"
#include "console/graphics/shader_assembler.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace cgfx;

namespace cgfx {

// Header words of a texture of `width` x `height`, `levels` levels (0: the full chain) in `format`
// with rows of `pitch` bytes when the format is linear.
void TextureHeader(va t, u32 width, u32 height, u32 levels, u32 format, u32 data, u32 pitch) {
  if (!width) width = 1;
  if (!height) height = 1;
  st<u32>(t + kCommon, kTexture << kTypeShift | 1);
  st<u32>(t + kData, data);
  st<u32>(t + kLock, 0);
  if (Linear(format)) {
    if (!pitch) pitch = ((width * Bits(format) / 8) + 63) & ~63u;
    st<u32>(t + kFormat, (format & 0xFF) << 8 | 0x00010000 | kFormatBase);
    st<u32>(t + kSize, (width - 1) | (height - 1) << 12 | ((pitch / 64 ? pitch / 64 : 1) - 1) << 24);
    return;
  }
  const u32 lw = Log2Up(width), lh = Log2Up(height);
  const u32 most = (lw > lh ? lw : lh) + 1;
  if (!levels || levels > most) levels = most;
  if (levels > 15) levels = 15;
  st<u32>(t + kFormat, (format & 0xFF) << 8 | levels << 16 | lw << 20 | lh << 24 | kFormatBase);
  st<u32>(t + kSize, 0);
}

}  // namespace cgfx

// XGSetTextureHeader (width, height, levels, usage, format, pool, texture, data, pitch).
GX_FN(0029D2A8, 36) {
  TextureHeader(f.arg(6), f.arg(0), f.arg(1), f.arg(2), f.arg(4), f.arg(7), f.arg(8));
  f.ret(0);
}

// XGSwizzleRect (source, source pitch or 0 for packed rows, source rectangle or 0 for the whole
// texture, destination, texture width, texture height, destination point or 0, bytes per texel).
GX_FN(0029E2B0, 32) {
  const va src = f.arg(0), rect = f.arg(2), dst = f.arg(3), point = f.arg(6);
  const u32 width = f.arg(4), height = f.arg(5), bpp = f.arg(7);
  u32 pitch = f.arg(1);
  if (!pitch) pitch = width * bpp;
  i32 left = 0, top = 0, right = static_cast<i32>(width), bottom = static_cast<i32>(height);
  if (rect) {
    left = ld<i32>(rect);
    top = ld<i32>(rect + 4);
    right = ld<i32>(rect + 8);
    bottom = ld<i32>(rect + 12);
  }
  const u32 px = point ? ld<u32>(point) : 0, py = point ? ld<u32>(point + 4) : 0;
  const Masks m = MakeMasks(width, height);
  for (i32 y = top; y < bottom; y++) {
    const u32 ty = py + static_cast<u32>(y - top);
    if (ty >= height) break;
    const u32 oy = Deposit(ty, m.y);
    for (i32 x = left; x < right; x++) {
      const u32 tx = px + static_cast<u32>(x - left);
      if (tx >= width) break;
      const va from = src + static_cast<u32>(y) * pitch + static_cast<u32>(x) * bpp;
      const va to = dst + (Deposit(tx, m.x) | oy) * bpp;
      for (u32 b = 0; b < bpp; b++) st<u8>(to + b, ld<u8>(from + b));
    }
  }
  f.ret(0);
}

// ---- the shader assembler -------------------------------------------------------------------------

namespace {

// XGBuffer: references, data address, size; the data follows the 16-byte head in the same block.
constexpr u32 kBufferRefs = 0, kBufferData = 4, kBufferSize = 8, kBufferHead = 16;
constexpr u32 kFail = 0x80004005;
// Longest source text read.
constexpr u32 kMaxSource = 1u << 20;

// A buffer of `size` bytes, one reference; 0 when the heap is out of room.
va NewBuffer(u32 size) {
  const va b = xbox_HeapAlloc(kBufferHead + size, 16);
  if (!b) return 0;
  st<u32>(b + kBufferRefs, 1);
  st<u32>(b + kBufferData, b + kBufferHead);
  st<u32>(b + kBufferSize, size);
  return b;
}

va WordBuffer(const std::vector<u32>& words) {
  const va b = NewBuffer(static_cast<u32>(words.size() * 4));
  if (b)
    for (size_t i = 0; i < words.size(); i++) st<u32>(b + kBufferHead + 4 * static_cast<u32>(i), words[i]);
  return b;
}

va TextBuffer(const std::string& text) {
  const u32 size = static_cast<u32>(text.size() + 1);
  const va b = NewBuffer(size);
  if (b)
    for (u32 i = 0; i < size; i++) st<u8>(b + kBufferHead + i, i < text.size() ? static_cast<u8>(text[i]) : 0);
  return b;
}

std::string GuestText(va at, u32 max) {
  std::string s;
  if (!at) return s;
  for (u32 i = 0; i < max; i++) {
    const char ch = static_cast<char>(ld<u8>(at + i));
    if (!ch) break;
    s += ch;
  }
  return s;
}

}  // namespace

// XGAssembleShader (source name, text, length, flags, constants out, compiled out, error log out,
// listing out, include callback, its context, shader type out). The compiled buffer holds the
// header word and the microcode; the constants buffer the declaration tokens of the "def"
// constants; the error log the error line. No listing is made (its out is set to 0) and include
// directives are refused. E_FAIL for text that does not assemble.
GX_FN(0029D050, 44) {
  const va name = f.arg(0), text = f.arg(1), constants_out = f.arg(4), compiled_out = f.arg(5),
           errors_out = f.arg(6), listing_out = f.arg(7), type_out = f.arg(10);
  const u32 length = f.arg(2);
  for (va out : {constants_out, compiled_out, errors_out, listing_out})
    if (out) st<u32>(out, 0);
  AssembledShader r;
  if (!text || length > kMaxSource) {
    r.error = "shader(0) : error: no source text";
  } else {
    std::string src(length, '\0');
    for (u32 i = 0; i < length; i++) src[i] = static_cast<char>(ld<u8>(text + i));
    const size_t nul = src.find('\0');
    if (nul != std::string::npos) src.resize(nul);
    r = AssembleVertexShader(src, GuestText(name, 260));
  }
  if (!r.ok) {
    fprintf(stderr, "[QRVT] xgraphics: %s\n", r.error.c_str());
    if (errors_out) st<u32>(errors_out, TextBuffer(r.error + "\n"));
    f.ret(kFail);
    return;
  }
  const va compiled = WordBuffer(r.Block());
  const va constants = constants_out ? WordBuffer(r.constants) : 0;
  if (!compiled || (constants_out && !constants)) {
    if (compiled) xbox_HeapFree(compiled);
    if (constants) xbox_HeapFree(constants);
    f.ret(kOutOfMemory);
    return;
  }
  if (compiled_out)
    st<u32>(compiled_out, compiled);
  else
    xbox_HeapFree(compiled);
  if (constants_out) st<u32>(constants_out, constants);
  if (type_out) st<u32>(type_out, r.type);
  f.ret(kOk);
}

// XGBuffer Release (buffer): the new reference count; the buffer is freed at 0.
GX_FN(0029900D, 4) {
  const va b = f.arg(0);
  const u32 refs = ld<u32>(b + kBufferRefs);
  if (!refs) {
    f.ret(0);
    return;
  }
  st<u32>(b + kBufferRefs, refs - 1);
  if (refs == 1) xbox_HeapFree(b);
  f.ret(refs - 1);
}
