// Every drawn frame: frame begin and end (with the stencil shadow darkening), the present with its
// screen overlay, letterbox bars and one-frame fence, and screenshots written as TGA files.
#include "console/crt.h"
#include "game/renderer_core/renderer_core.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace rc;

GX_DECL(002679A0);  // GetBackBuffer2 (index)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(00265720);  // SetTextureState_TexCoordIndex (stage, value)
GX_DECL(00267090);  // SetVertexShader (handle)
GX_DECL(00266CB0);  // SetStreamSource (stream, buffer, stride)
GX_DECL(00269780);  // DrawVertices (primitive, start, count)
GX_DECL(002694D0);  // DrawVerticesUP (primitive, count, vertices, stride)
GX_DECL(00267A60);  // CopyRects (source, rects, count, destination, points)
GX_DECL(0026A610);  // Swap (flags)
GX_DECL(00267550);  // InsertFence
GX_DECL(00267460);  // BlockOnFence (fence)
GX_DECL(002679F0);  // GetRasterStatus (status)
GX_DECL(0026A970);  // resource: Release (resource)
GX_DECL(0026ABD0);  // texture: level surface (texture, level)
GX_DECL(00269030);  // surface: LockRect (surface, locked, rect, flags)
GX_DECL(00269010);  // surface: GetDesc (surface, description)
GX_DECL(00195000);  // four-field record setter (record, left, top, right, bottom)
GX_DECL(0013F73E);  // malloc
GX_DECL(0013F693);  // free
GX_DECL(0013F680);  // fopen
GX_DECL(0013F5D8);  // fwrite
GX_DECL(0013F470);  // fclose
GX_DECL(00026A00);  // world core: frame start
GX_DECL(00026A50);  // world core: frame drawing (word, 1)
GX_DECL(00027330);  // world core: pending list
GX_DECL(0002DE10);  // re-send record 0
GX_DECL(0002D200);  // cached SetRenderState
GX_DECL(00033E80);  // pop
GX_DECL(00030380);  // shadow darkening (below)
GX_DECL(00034110);  // screen overlay (below)
GX_DECL(00032B90);  // screenshot capture (below)
GX_DECL(000301E0);  // convert and write (below)
GX_DECL(00030090);  // TGA writer (below)

namespace {
constexpr va kCopyCount = 0x30F94C, kCopyCountMax = 0x30F950, kFence = 0x30FB20, kShotCounter = 0x30FB1C;
constexpr va kDebugByte0 = 0x30F954, kDebugByte1 = 0x30F955;
constexpr va kNamedShot = 0x2CBA5C, kNumberedShot = 0x2CBA48, kFileMode = 0x2CA8A4;
constexpr va kK4 = 0x2CBA44;
constexpr u32 kVertexSize = 28;
}  // namespace

// ---- frame begin and end -----------------------------------------------------------------------------

// Frame begin: counters, the back buffer into the screen record, record 0 to the device again.
GX_FN(00031530, 0) {
  va view = f.self();
  st<u32>(kCopyCount, 0);
  f.thiscall<sub_00026A00>(view);
  st<u8>(view + kInFrame, 1);
  va S = ld<u32>(view + kScreen);
  va surface = f.stdcall<sub_002679A0>(0u);
  st<u32>(S + sColour, surface);
  copy(S + sHeader, surface, 20);
  st<u32>(S + sHeader, (ld<u32>(S + sHeader) & ~0x30000u) | 0x40000u);
  f.thiscall<sub_0002DE10>(view);
}

// Frame end (shadows flag, extra flag).
GX_FN(000315A0, 8) {
  va view = f.self();
  va dbg = ld<u32>(view + kDebugTexture);
  if (dbg && ld<u8>(kDebugByte0) && ld<u8>(kDebugByte1)) {
    va rect = f.local(16);
    va point = f.local(8);
    st<u32>(point, 0);
    st<u32>(point + 4, 0);
    f.stdcall<sub_00195000>(rect, 0u, 0u, 256u, 256u);
    va level = f.stdcall<sub_0026ABD0>(dbg, 0u);
    f.stdcall<sub_00267A60>(level, rect, 1u, ld<u32>(ld<u32>(view + kScreen) + sColour), point);
    f.stdcall<sub_0026A970>(level);
  }
  if ((f.arg(0) & 0xFF) && ld<u32>(view + kShadowMode) == 2) f.thiscall<sub_00030380>(view);
  f.thiscall<sub_00026A50>(view, f.arg(0), 1u);
  va v2 = ld<u32>(kViewPtr);
  for (u32 s = 0; s < 4; s++) {
    if (!ld<u32>(v2 + vTex(s))) continue;
    st<u32>(v2 + vTex(s), 0);
    f.stdcall<sub_00268400>(s, 0u);
  }
  if (f.arg(1) & 0xFF) f.call<sub_00027330>();
  st<u8>(view + kInFrame, 0);
}

// Stencil shadow darkening: a blended quad over the stencilled pixels; AL = 1.
GX_FN(00030380, 0) {
  va view = f.self();
  st<u32>(view + kShadowSaved, rs(view, 143));
  st<u32>(view + kShadowSaved + 4, rs(view, 92));
  st<u32>(view + kShadowSaved + 8, rs(view, 59));
  st<u32>(view + kShadowSaved + 12, rs(view, 147));
  complex_rs(f, view, 144, 1);
  simple_rs(f, view, 66, 0x4037C, 0x1D00);
  complex_rs(f, view, 143, 0);
  deferred_rs(view, 92, 0, 0x2000);
  complex_rs(f, view, 147, 0);
  simple_rs(f, view, 59, 0x40304, 1);
  simple_rs(f, view, 62, 0x40344, 0x302);
  simple_rs(f, view, 63, 0x40348, 0x303);
  if (ld<u32>(view + vTex(0))) {
    st<u32>(view + vTex(0), 0);
    f.stdcall<sub_00268400>(0u, 0u);
  }
  static constexpr u32 stages[8][3] = {{0, 14, 2}, {0, 15, 0}, {0, 12, 4}, {0, 18, 2},
                                       {0, 19, 0}, {0, 16, 4}, {1, 12, 1}, {1, 16, 1}};
  for (auto& s : stages) deferred_tss(view, s[0], s[1], s[2], 0x800);
  simple_rs(f, view, 71, 0x40368, 1);
  simple_rs(f, view, 72, 0x4036C, 0xFFFFFFFF);
  simple_rs(f, view, 73, 0x40360, 0xFFFFFFFF);
  simple_rs(f, view, 70, 0x40364, 0x203);
  simple_rs(f, view, 69, 0x40378, 0x1E00);
  if (ld<u32>(view + vVS) != 0x44) {
    st<u32>(view + vVS, 0x44);
    f.stdcall<sub_00267090>(0x44u);
  }
  f.stdcall<sub_00266CB0>(0u, ld<u32>(view + kShadowQuad), 20u);
  f.stdcall<sub_00269780>(6u, 0u, 4u);
  complex_rs(f, view, 144, 0);
  f.thiscall<sub_0002D200>(view, 66u, 0x1D01u);
  f.thiscall<sub_0002D200>(view, 143u, ld<u32>(view + kShadowSaved));
  f.thiscall<sub_0002D200>(view, 92u, ld<u32>(view + kShadowSaved + 4));
  f.thiscall<sub_0002D200>(view, 59u, ld<u32>(view + kShadowSaved + 8));
  complex_rs(f, view, 147, ld<u32>(view + kShadowSaved + 12));
  f.retb(1);
}

// ---- present and screen overlay ------------------------------------------------------------------------

// Present (a word not read): fence, two swaps around the overlay, back-buffer release, screenshot.
GX_FN(000345B0, 4) {
  va view = f.self();
  if (ld<u32>(kCopyCount) > ld<u32>(kCopyCountMax)) st<u32>(kCopyCountMax, ld<u32>(kCopyCount));
  if (u32 fence = ld<u32>(kFence)) f.stdcall<sub_00267460>(fence);
  f.stdcall<sub_0026A610>(2u);
  f.thiscall<sub_00034110>(view);
  f.stdcall<sub_0026A610>(4u);
  st<u32>(kFence, f.stdcall<sub_00267550>());
  f.stdcall<sub_0026A970>(ld<u32>(ld<u32>(view + kScreen) + sColour));
  if (!ld<u8>(view + kShotRequest)) return;
  va name = f.local(128);
  va arg = f.local(4);
  u32 len;
  if (va text = ld<u32>(view + kShotName)) {
    st<u32>(arg, text);
    len = crt::format(name, 128, kNamedShot, arg);
  } else {
    u32 n = ld<u32>(kShotCounter);
    st<u32>(arg, n);
    len = crt::format(name, 128, kNumberedShot, arg);
    st<u32>(kShotCounter, n + 1);
  }
  if (len >= 128) {
    xbox_log(kLogWarn, "render", "screenshot name of %u characters does not fit 127: no screenshot written", len);
  } else {
    f.thiscall<sub_00032B90>(view, name, 0u);
  }
  st<u8>(view + kShotRequest, 0);
}

// Screen overlay: the overlay colour over the whole screen, letterbox bars when switched on.
GX_FN(00034110, 0) {
  va view = f.self();
  stack_push(view);
  double W = fild_i32(ld<i32>(view + kWidth)), H = fild_i32(ld<i32>(view + kHeight));
  double k1 = ldf(kFullScreen), k2 = ldf(kUnitsToPxX), k3 = ldf(kUnitsToPxY), k4 = ldf(kK4), k5 = ldf(kHalf);
  double k1w = x87::mul(k1, W), k1h = x87::mul(k1, H);
  float left = static_cast<float>(x87::sub(k1w, k5));
  float right = static_cast<float>(x87::sub(x87::add(k1w, x87::mul(x87::mul(W, W), k2)), k5));
  bool letterbox = ld<u8>(kLetterbox) != 0;
  float top, bottom, E = 0, P = 0;
  double A = x87::mul(x87::mul(H, H), k3);
  if (!letterbox) {
    top = static_cast<float>(x87::sub(k1h, k5));
    bottom = static_cast<float>(x87::sub(x87::add(A, k1h), k5));
  } else {
    double Q = x87::sub(A, x87::mul(k4, A));
    P = static_cast<float>(x87::mul(k5, Q));
    E = static_cast<float>(x87::add(x87::sub(A, Q), x87::add(P, k1h)));
    top = static_cast<float>(x87::sub(x87::add(P, k1h), k5));
    bottom = static_cast<float>(x87::sub(E, k5));
  }
  float z = ldf(view + kQuadZ);
  u32 colour = ld<u32>(view + kOverlayColour);
  va v = f.local(4 * kVertexSize);
  const float xs[4] = {left, right, left, right};
  const float ys[4] = {top, top, bottom, bottom};
  const float us[4] = {0, static_cast<float>(W), 0, static_cast<float>(W)};
  const float vs[4] = {0, 0, static_cast<float>(H), static_cast<float>(H)};
  for (u32 i = 0; i < 4; i++) {
    va p = v + i * kVertexSize;
    stf(p, xs[i]);
    stf(p + 4, ys[i]);
    stf(p + 8, z);
    stf(p + 12, 1.0f);
    st<u32>(p + 16, colour);
    stf(p + 20, us[i]);
    stf(p + 24, vs[i]);
  }
  complex_rs(f, view, 143, 0);
  simple_rs(f, view, 64, 0x4035C, 0);
  simple_rs(f, view, 60, 0x40300, 0);
  simple_rs(f, view, 59, 0x40304, 1);
  simple_rs(f, view, 62, 0x40344, 0x302);
  simple_rs(f, view, 63, 0x40348, 0x303);
  static constexpr u32 stage0[6][2] = {{14, 2}, {15, 0}, {12, 5}, {18, 2}, {19, 0}, {16, 3}};
  for (auto& s : stage0) deferred_tss(view, 0, s[0], s[1], 0x800);
  if (tss(view, 0, 28) != 0) {
    st<u32>(view + vTss(0, 28), 0);
    f.stdcall<sub_00265720>(0u, 0u);
  }
  deferred_tss(view, 0, 0, 3, 1);
  deferred_tss(view, 0, 1, 3, 1);
  deferred_tss(view, 1, 12, 1, 0x800);
  deferred_rs(view, 102, 0, 0x1200);
  u32 vsh = ld<u32>(kScreenVertexShader);
  if (vsh != ld<u32>(view + vVS)) {
    st<u32>(view + vVS, vsh);
    f.stdcall<sub_00267090>(vsh);
  }
  if (ld<u8>(view + kWireframe) && ld<u32>(view + kDevice)) {
    complex_rs(f, view, 139, 0x1B02);
    st<u8>(view + kWireframe, 0);
  }
  f.stdcall<sub_002694D0>(6u, 4u, v, kVertexSize);
  if (letterbox) {
    simple_rs(f, view, 59, 0x40304, 0);
    deferred_tss(view, 0, 12, 3, 0x800);
    for (u32 i = 0; i < 4; i++) {
      st<u32>(v + i * kVertexSize + 16, 0);
      stf(v + i * kVertexSize + 20, 0.0f);
    }
    auto bar = [&](float y0, float y1) {
      for (u32 i = 0; i < 4; i++) stf(v + i * kVertexSize + 4, i < 2 ? y0 : y1);
      f.stdcall<sub_002694D0>(6u, 4u, v, kVertexSize);
    };
    bar(static_cast<float>(x87::sub(E, k5)), static_cast<float>(x87::sub(x87::add(E, P), k5)));
    bar(-0.5f, static_cast<float>(x87::sub(P, k5)));
  }
  f.thiscall<sub_00033E80>(view);
}

// ---- screenshots ---------------------------------------------------------------------------------------------

// Capture (file name, unused word): waits for the vertical blank, then the back buffer to a file.
GX_FN(00032B90, 8) {
  va view = f.self();
  if (!ld<u8>(kShotSwitch)) return;
  va status = f.local(8);
  do {
    f.stdcall<sub_002679F0>(status);
  } while (!ld<u32>(status));
  va surface = f.stdcall<sub_002679A0>(0u);
  f.thiscall<sub_000301E0>(view, f.arg(0), surface);
  f.stdcall<sub_0026A970>(surface);
}

// Convert and write (file name, surface): the pixels into a bottom-up 32-bit buffer, then the file.
GX_FN(000301E0, 8) {
  va view = f.self(), surface = f.arg(1);
  va locked = f.local(8);
  va desc = f.local(28);
  f.stdcall<sub_00269030>(surface, locked, 0u, 0x80u);
  f.stdcall<sub_00269010>(surface, desc);
  u32 format = ld<u32>(desc), w = ld<u32>(desc + 20), h = ld<u32>(desc + 24);
  u32 pitch = ld<u32>(locked);
  va bits = ld<u32>(locked + 4);
  u64 size = static_cast<u64>(w) * h * 4;
  va buf = size <= 0xFFFFFFFFu ? f.call<sub_0013F73E>(static_cast<u32>(size)) : 0;
  if (!buf) {
    xbox_log(kLogWarn, "render", "no memory for a %ux%u screenshot: nothing written", w, h);
    return;
  }
  // The formats 2 to 7: 1-5-5-5 (2, 3), 4-4-4-4 (4, not converted), 5-6-5 (5), 32-bit (6, 7).
  va out = buf;
  if (format == 2 || format == 3 || format == 5) {
    for (u32 row = h; row-- > 0;) {
      va src = bits + row * pitch;
      for (u32 x = 0; x < w; x++, out += 4) {
        u32 p = ld<u16>(src + 2 * x);
        u32 c = format == 5 ? ((((p << 3) & 0x7C000) | (p & 0x7E0)) << 2 | (p & 0x1F)) << 3
                            : ((((p & 0x7C00) << 3) | (p & 0x3E0)) << 3 | (p & 0x1F)) << 3;
        st<u32>(out, c);
      }
    }
  } else if (format == 6 || format == 7) {
    for (u32 k = 0; k < h; k++) copy(buf + (h - k - 1) * w * 4, bits + k * pitch, w * 4);
  }
  f.thiscall<sub_00030090>(view, f.arg(0), desc, buf);
  f.call<sub_0013F693>(buf);
}

namespace {
// The TGA writer's frame: the file at EBP-12 and the header fields from EBP-48; its arguments
// (name, description, buffer) at EBP+8.
constexpr i32 kFileSlot = -12, kHeader = -48;
struct Field {
  u32 offset, size;
};
constexpr Field kFields[12] = {{0, 1},  {1, 1},  {2, 1},  {4, 2},  {6, 2},  {8, 1},
                               {10, 2}, {12, 2}, {14, 2}, {16, 2}, {18, 1}, {19, 1}};
constexpr u32 kHeightField = 9;

// From the write of field `from` on: the rest of the header, the rows, fclose; AL = 1.
void tga_rest(Fn& f, u32 from) {
  va ebp = f.r.ebp;
  va file = ld<u32>(ebp + kFileSlot);
  va hdr = ebp + kHeader;
  for (u32 i = from; i < 12; i++) f.call<sub_0013F5D8>(hdr + kFields[i].offset, kFields[i].size, 1u, file);
  va desc = ld<u32>(ebp + 12), buf = ld<u32>(ebp + 16);
  u32 w = ld<u32>(desc + 20), h = ld<u32>(desc + 24);
  for (u32 i = 0; i < h; i++) f.call<sub_0013F5D8>(buf + i * w * 4, w * 4, 1u, file);
  f.call<sub_0013F470>(file);
  f.retb(1);
}
}  // namespace

// TGA writer (file name, description, 32-bit pixels): AL = 1 written, EAX = 0 when the file could not
// be opened.
GX_FN(00030090, 12) {
  va ebp = resumable_frame(f, 48 - 8);
  va file = f.call<sub_0013F680>(f.arg(0), kFileMode);
  st<u32>(ebp + kFileSlot, file);
  if (!file) {
    f.ret(0);
    resumable_epilogue(f);
    return;
  }
  va hdr = ebp + kHeader, desc = f.arg(1);
  fill(hdr, 0, 20);
  st<u8>(hdr + 2, 2);
  st<u16>(hdr + 14, ld<u32>(desc + 20));
  st<u16>(hdr + 16, ld<u32>(desc + 24));
  st<u8>(hdr + 18, 32);
  for (u32 i = 0; i < kHeightField; i++) f.call<sub_0013F5D8>(hdr + kFields[i].offset, kFields[i].size, 1u, file);
  tga_rest(f, kHeightField);
  resumable_epilogue(f);
}

// Second entry into the writer at the write of the height field, with its frame in EBP.
GX_FN(00030172, 0) {
  tga_rest(f, kHeightField);
  resume_return(f, 12);
}
