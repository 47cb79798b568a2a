// The console D3DX routines the game calls: the orthographic projection, the text of a result code
// and texture creation.
#include <cstring>

#include <cstdio>

#include "console/graphics/graphics.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace cgfx;

// D3DXMatrixOrthoOffCenterLH (out, left, right, bottom, top, near, far): the whole 4 x 4 matrix in
// rows, single precision; returns out.
GX_FN(002797D5, 28) {
  const va out = f.arg(0);
  const float l = f.argf(1), r = f.argf(2), b = f.argf(3), t = f.argf(4), zn = f.argf(5), zf = f.argf(6);
  const float m[16] = {2.0f / (r - l), 0, 0, 0,  //
                       0, 2.0f / (t - b), 0, 0,  //
                       0, 0, 1.0f / (zf - zn), 0,
                       (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1.0f};
  for (u32 i = 0; i < 16; i++) stf(out + 4 * i, m[i]);
  f.ret(out);
}

namespace {
struct Text {
  u32 code;
  const char* text;
};
constexpr Text kTexts[] = {
    {0x00000000, "D3D_OK"},
    {0x8876017C, "D3DERR_OUTOFVIDEOMEMORY"},
    {0x88760818, "D3DERR_WRONGTEXTUREFORMAT"},
    {0x88760819, "D3DERR_UNSUPPORTEDCOLOROPERATION"},
    {0x8876081A, "D3DERR_UNSUPPORTEDCOLORARG"},
    {0x8876081B, "D3DERR_UNSUPPORTEDALPHAOPERATION"},
    {0x8876081C, "D3DERR_UNSUPPORTEDALPHAARG"},
    {0x8876081D, "D3DERR_TOOMANYOPERATIONS"},
    {0x8876081E, "D3DERR_CONFLICTINGTEXTUREFILTER"},
    {0x8876081F, "D3DERR_UNSUPPORTEDFACTORVALUE"},
    {0x88760821, "D3DERR_CONFLICTINGRENDERSTATE"},
    {0x88760822, "D3DERR_UNSUPPORTEDTEXTUREFILTER"},
    {0x88760826, "D3DERR_CONFLICTINGTEXTUREPALETTE"},
    {0x88760827, "D3DERR_DRIVERINTERNALERROR"},
    {0x88760866, "D3DERR_NOTFOUND"},
    {0x88760867, "D3DERR_MOREDATA"},
    {0x88760868, "D3DERR_DEVICELOST"},
    {0x88760869, "D3DERR_DEVICENOTRESET"},
    {0x8876086A, "D3DERR_NOTAVAILABLE"},
    {0x8876086B, "D3DERR_INVALIDDEVICE"},
    {0x8876086C, "D3DERR_INVALIDCALL"},
    {0x8876086D, "D3DERR_DRIVERINVALIDCALL"},
    {0x88760B54, "D3DXERR_INVALIDDATA"},
    {0x80004001, "E_NOTIMPL"},
    {0x80004005, "E_FAIL"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x80070057, "E_INVALIDARG"},
};
}  // namespace

// The text of a result code (code, buffer, buffer length): its name, or "Unknown error" with the
// code; always terminated within the buffer. Fails with E_INVALIDARG without a buffer.
GX_FN(00278A20, 12) {
  const u32 code = f.arg(0);
  const va buf = f.arg(1);
  const u32 len = f.arg(2);
  if (!buf || !len) return f.ret(0x80070057);
  char text[64];
  const char* s = nullptr;
  for (const Text& t : kTexts)
    if (t.code == code) s = t.text;
  if (!s) {
    snprintf(text, sizeof text, "Unknown error (0x%08X)", code);
    s = text;
  }
  const u32 n = static_cast<u32>(strlen(s)) < len - 1 ? static_cast<u32>(strlen(s)) : len - 1;
  for (u32 i = 0; i < n; i++) st<u8>(buf + i, static_cast<u8>(s[i]));
  st<u8>(buf + n, 0);
  f.ret(0);
}

// D3DXCreateTexture (device, width, height, levels or 0 for the full chain, usage, format, pool,
// texture out): swizzled formats round the size up to powers of two; E_OUTOFMEMORY without memory,
// D3DERR_INVALIDCALL without an out address or for a size beyond 4096.
GX_FN(00279064, 32) {
  u32 w = f.arg(1) ? f.arg(1) : 1, h = f.arg(2) ? f.arg(2) : 1;
  const u32 levels = f.arg(3), format = f.arg(5) & 0xFF;
  const va out = f.arg(7);
  if (!out || w > 4096 || h > 4096) return f.ret(kInvalidCall);
  st<u32>(out, 0);
  if (!Linear(format)) {
    w = 1u << Log2Up(w);
    h = 1u << Log2Up(h);
  }
  va t = NewResource(kTexture, 24, 0, 0);
  if (!t) return f.ret(kOutOfMemory);
  TextureHeader(t, w, h, levels, format, 0, 0);
  Shape s = ShapeOf(t);
  u32 bytes = 0;
  for (u32 l = 0; l < s.levels; l++) bytes += LevelBytes(s, l);
  const u32 data = xbox_ContiguousAlloc(bytes, 0x1000);
  if (!data) {
    xbox_HeapFree(t);
    return f.ret(kOutOfMemory);
  }
  st<u32>(t + kCommon, kTexture << kTypeShift | kCreated | 1);
  st<u32>(t + kData, Physical(data));
  st<u32>(out, t);
  f.ret(kOk);
}
