// The console Direct3D 8 library outside the host replacements: the Direct3D object and its
// queries, resource creation, locks, descriptions, references and destruction, and the device's
// default state.
#include <cstdio>
#include <cstring>

#include "console/graphics/graphics.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace cgfx;

// Replaced setters and waits the library calls.
GX_DECL(00264EE0);  // SetRenderState (state, value)
GX_DECL(00265720);  // SetTextureStageState for the texture-coordinate index (stage, value)
GX_DECL(00265920);  // SetTextureStageState (stage, type, value)
GX_DECL(002672C0);  // SetTransform (type, matrix)
GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(002685B0);  // SetPalette (stage, palette)
GX_DECL(00268AE0);  // SetScreenSpaceOffset (x, y)
GX_DECL(0026C870);  // resource wait: the GPU done with it, its memory marked as written
GX_DECL(0026C8F0);  // second resource wait: the GPU done with it
GX_DECL(0026DA30);  // texture lock (replaced: late sync, then the routine below)
GX_DECL(0026A810);  // destroy
GX_DECL(0026A970);  // Release

namespace {

constexpr va kDeviceDepth = 0x00277A10;  // the device's depth surface
constexpr u32 kHeaderBytes = 24;
constexpr u32 kDescBytes = 28;

bool g_underflow_told = false;

// D3DRESOURCETYPE of a description.
constexpr u32 kRtSurface = 1, kRtTexture = 3, kRtCubeTexture = 5;
constexpr u32 kUsageDepthStencil = 2;

void write_desc(va out, u32 format, u32 type, u32 bytes, u32 width, u32 height) {
  st<u32>(out + 0, format);
  st<u32>(out + 4, type);
  st<u32>(out + 8, Depth(format) ? kUsageDepthStencil : 0);
  st<u32>(out + 12, bytes);
  st<u32>(out + 16, 0);  // no multisampling
  st<u32>(out + 20, width);
  st<u32>(out + 24, height);
}

// Pitch and address of a level (and face) of a texture or surface, `rect` applied to linear rows.
void locked_rect(va r, u32 face, u32 level, va out, va rect) {
  if (!r || !out) return;
  Shape s = ShapeOf(r);
  if (level >= s.levels) level = s.levels - 1;
  u32 pitch = s.pitch;
  if (!s.linear) {
    const u32 w = s.width >> level ? s.width >> level : 1;
    pitch = Compressed(s.format) ? ((w + 3) / 4) * Bits(s.format) : w * Bits(s.format) / 8;
  }
  u32 face_bytes = 0;
  if (ld<u32>(r + kFormat) & 4) {  // cube map: faces on 128-byte boundaries
    for (u32 l = 0; l < s.levels; l++) face_bytes += LevelBytes(s, l);
    face_bytes = (face_bytes + 127) & ~127u;
  }
  u32 bits = DataAddress(ld<u32>(r + kData)) + face * face_bytes + LevelOffset(s, level);
  if (rect && s.linear) bits += ld<u32>(rect + 4) * pitch + ld<u32>(rect) * (Bits(s.format) / 8);
  st<u32>(out, pitch);
  st<u32>(out + 4, bits);
}

}  // namespace

// ---- the Direct3D object -----------------------------------------------------------------------------

// Direct3DCreate8 (SDK version): the Direct3D object, a small block of its own.
GX_FN(00264C80, 4) {
  va obj = xbox_HeapAlloc(16, 16);
  if (obj) {
    for (u32 i = 0; i < 16; i += 4) st<u32>(obj + i, 0);
    st<u32>(obj, 1);
  }
  f.ret(obj);
}

// GetAdapterIdentifier (adapter, flags, identifier): the 1068-byte record with empty driver and
// description texts and the graphics processor's vendor and device numbers.
GX_FN(00264C90, 12) {
  va rec = f.arg(2);
  for (u32 i = 0; i < 1068; i += 4) st<u32>(rec + i, 0);
  st<u32>(rec + 1032, 0x10DE);  // VendorId
  st<u32>(rec + 1036, 0x02A0);  // DeviceId
  f.ret(kOk);
}

namespace {
// The 212-byte capabilities record: the device's limits.
void fill_caps(va caps) {
  for (u32 i = 0; i < 212; i += 4) st<u32>(caps + i, 0);
  st<u32>(caps + 0, 1);          // DeviceType: hardware
  st<u32>(caps + 20, 0x8000000F);  // PresentationIntervals: immediate, one to three
  st<u32>(caps + 88, 4096);      // MaxTextureWidth
  st<u32>(caps + 92, 4096);      // MaxTextureHeight
  st<u32>(caps + 96, 512);       // MaxVolumeExtent
  st<u32>(caps + 100, 8192);     // MaxTextureRepeat
  st<u32>(caps + 104, 8192);     // MaxTextureAspectRatio
  st<u32>(caps + 108, 4);        // MaxAnisotropy
  stf(caps + 112, 1.0e10f);      // MaxVertexW
  st<u32>(caps + 148, 4);        // MaxTextureBlendStages
  st<u32>(caps + 152, 4);        // MaxSimultaneousTextures
  st<u32>(caps + 160, 8);        // MaxActiveLights
  st<u32>(caps + 164, 0);        // MaxUserClipPlanes
  st<u32>(caps + 168, 4);        // MaxVertexBlendMatrices
  stf(caps + 176, 64.0f);        // MaxPointSize
  st<u32>(caps + 180, 0xFFFFF);  // MaxPrimitiveCount
  st<u32>(caps + 184, 0xFFFFF);  // MaxVertexIndex
  st<u32>(caps + 188, 16);       // MaxStreams
  st<u32>(caps + 192, 255);      // MaxStreamStride
  st<u32>(caps + 196, 0xFFFE0101);  // VertexShaderVersion 1.1
  st<u32>(caps + 200, 192);      // MaxVertexShaderConst
  st<u32>(caps + 204, 0xFFFF0101);  // PixelShaderVersion 1.1
  stf(caps + 208, 1.0f);         // MaxPixelShaderValue
}
}  // namespace

// GetDeviceCaps (adapter, device type, caps).
GX_FN(00264CC0, 12) {
  fill_caps(f.arg(2));
  f.ret(kOk);
}
// The device's GetDeviceCaps (caps).
GX_FN(00267210, 4) {
  fill_caps(f.arg(0));
  f.ret(kOk);
}

// CheckDeviceFormat (adapter, device type, adapter format, usage, resource type, format): any
// known format; with the depth-stencil usage only depth formats.
GX_FN(00264CF0, 24) {
  const u32 usage = f.arg(3), format = f.arg(5);
  bool ok = Known(format) && (!(usage & kUsageDepthStencil) || Depth(format));
  f.ret(ok ? kOk : kNotAvailable);
}

// CheckDepthStencilMatch (adapter, device type, adapter format, render-target format, depth format).
GX_FN(00264D70, 20) {
  const u32 target = f.arg(3), depth = f.arg(4);
  f.ret(Known(target) && !Depth(target) && Depth(depth) ? kOk : kNotAvailable);
}

// The device's Release: the device lives as long as the process.
GX_FN(00267410, 0) { f.ret(0); }

// ---- the device's default state -------------------------------------------------------------------------

// Sets the library's defaults through the setters: lighting on with the local viewer and the vertex
// colours (diffuse from colour 1, specular from colour 2, ambient and emissive from the material),
// depth test on when the device has a depth surface, stage 0 modulating texture by current colour
// and taking texture alpha, every other stage off, stage n reading coordinate set n, identity
// transforms, no textures or palettes, no screen-space offset.
GX_FN(0026B180, 0) {
  struct Rs {
    u32 state, value;
  };
  const Rs rs[] = {{102, 1}, {103, 0}, {104, 1}, {105, 1}, {110, 2}, {111, 1}, {112, 0},
                   {113, 0}, {141, 0}, {142, 0}, {143, ld<u32>(kDeviceDepth) ? 1u : 0u}, {149, 0}};
  for (const Rs& s : rs) f.stdcall<sub_00264EE0>(s.state, s.value);
  constexpr u32 kDisable = 1, kSelectArg1 = 2, kModulate = 4, kCurrent = 1, kTexture = 2;
  for (u32 stage = 0; stage < 4; stage++) {
    const u32 tss[][2] = {{12, stage ? kDisable : kModulate},
                          {13, kCurrent},
                          {14, kTexture},
                          {15, kCurrent},
                          {16, stage ? kDisable : kSelectArg1},
                          {17, kCurrent},
                          {18, kTexture},
                          {19, kCurrent},
                          {20, kCurrent},
                          {21, 0},
                          {11, 0}};
    for (const auto& t : tss) f.stdcall<sub_00265920>(stage, t[0], t[1]);
    f.stdcall<sub_00265720>(stage, stage);
    f.stdcall<sub_00268400>(stage, 0u);
    f.stdcall<sub_002685B0>(stage, 0u);
  }
  va m = xbox_HeapAlloc(64, 16);
  if (m) {
    for (u32 i = 0; i < 16; i++) stf(m + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
    for (u32 type = 0; type < 10; type++) f.stdcall<sub_002672C0>(type, m);
    xbox_HeapFree(m);
  }
  f.stdcall<sub_00268AE0>(0u, 0u);
  f.ret(0);
}

// ---- references -------------------------------------------------------------------------------------------

// AddRef (resource): the new public count.
GX_FN(0026A930, 4) {
  va r = f.arg(0);
  if (!r) return f.ret(0);
  u32 c = ld<u32>(r + kCommon);
  if ((c & kRefMask) != kRefMask) c++;
  st<u32>(r + kCommon, c);
  f.ret(c & kRefMask);
}

// Release (resource): the new public count; a resource left without references is destroyed. A
// release without a public reference is refused (reported once) rather than wrapping the count.
GX_FN(0026A970, 4) {
  va r = f.arg(0);
  if (!r) return f.ret(0);
  u32 c = ld<u32>(r + kCommon);
  if (!(c & kRefMask)) {
    if (!g_underflow_told) {
      g_underflow_told = true;
      fprintf(stderr, "[QRVT] d3d: Release of resource %08X without a public reference ignored\n", r);
    }
    return f.ret(0);
  }
  c--;
  st<u32>(r + kCommon, c);
  if (!(c & kLiveMask)) f.stdcall<sub_0026A810>(r);
  f.ret(c & kRefMask);
}

// Destroy (resource): waits until the graphics processor no longer uses the resource, then frees
// the memory the library made for it and the header; a level surface drops its texture.
GX_FN(0026A810, 4) {
  va r = f.arg(0);
  if (!r) return f.ret(0);
  f.stdcall<sub_0026C8F0>(r);
  const u32 c = ld<u32>(r + kCommon), data = ld<u32>(r + kData);
  // A level surface views its texture's memory.
  const va parent = TypeOf(c) == kSurface ? ld<u32>(r + kParent) : 0;
  if ((c & kCreated) && data && !parent) xbox_ContiguousFree(DataAddress(data));
  {
    if (parent) {
      u32 pc = ld<u32>(parent + kCommon);
      if (pc & (0xFu << 19)) {
        pc -= kInternalRef;
        st<u32>(parent + kCommon, pc);
        if (!(pc & kLiveMask)) f.stdcall<sub_0026A810>(parent);
      }
    }
  }
  if (c & kCreated) xbox_HeapFree(r);
  f.ret(0);
}

// Register (resource, base): adds the base's physical address to the resource's Data word.
GX_FN(0026AA50, 8) {
  va r = f.arg(0);
  st<u32>(r + kData, ld<u32>(r + kData) + Physical(f.arg(1)));
  f.ret(0);
}

// ---- buffers and palettes ---------------------------------------------------------------------------------

// CreateIndexBuffer (length in bytes): the buffer, or 0 without memory.
GX_FN(00268D80, 4) { f.ret(NewResource(kIndexBuffer, 12, f.arg(0) ? f.arg(0) : 4, 16)); }

// CreateVertexBuffer (length in bytes): the buffer, or 0 without memory.
GX_FN(00268DC0, 4) { f.ret(NewResource(kVertexBuffer, 12, f.arg(0) ? f.arg(0) : 4, 16)); }

// Vertex-buffer lock (buffer, flags): the buffer's memory; without no-overwrite the caller waits
// until the graphics processor is done with the buffer.
GX_FN(00268E10, 8) {
  va vb = f.arg(0);
  if (!(f.arg(1) & kLockNoOverwrite)) f.stdcall<sub_0026C870>(vb);
  f.ret(ld<u32>(vb + kData) | 0x80000000u);
}

// CreatePalette (size code 0..3: 256, 128, 64 or 32 entries).
GX_FN(00268E60, 4) {
  const u32 code = f.arg(0) & 3;
  va p = NewResource(kPalette, 12, (256u >> code) * 4, 64);
  if (p) st<u32>(p + kCommon, ld<u32>(p + kCommon) | code << kPaletteSizeShift);
  f.ret(p);
}

// Palette lock (palette, flags): its entries; without no-overwrite after the graphics processor.
GX_FN(00268EC0, 8) {
  va p = f.arg(0);
  if (!(f.arg(1) & kLockNoOverwrite)) f.stdcall<sub_0026C870>(p);
  f.ret(DataAddress(ld<u32>(p + kData)));
}

// ---- surfaces and textures ----------------------------------------------------------------------------------

// CreateImageSurface (width, height, multisample, format): a linear surface with rows of a multiple
// of 64 bytes (the linear twin of a swizzled format), or 0.
GX_FN(00268F80, 16) {
  const u32 w = f.arg(0) ? f.arg(0) : 1, h = f.arg(1) ? f.arg(1) : 1;
  u32 format = f.arg(3);
  if (w > 4096 || h > 4096) return f.ret(0);
  const u32 pitch = ((w * Bits(format) / 8) + 63) & ~63u;
  va s = NewResource(kSurface, kHeaderBytes, pitch * h, 0x1000);
  if (!s) return f.ret(0);
  st<u32>(s + kFormat, format << 8 | 0x00010000 | kFormatBase);
  st<u32>(s + kSize, (w - 1) | (h - 1) << 12 | (pitch / 64 - 1) << 24);
  f.ret(s);
}

// Surface GetDesc (surface, description): format, type, usage, size, multisample, width, height.
GX_FN(00269010, 8) {
  va s = f.arg(0);
  Shape sh = ShapeOf(s);
  write_desc(f.arg(1), sh.format, kRtSurface, LevelBytes(sh, 0), sh.width, sh.height);
  f.ret(kOk);
}

// Surface LockRect (surface, locked rectangle {pitch, bits}, rectangle or 0, flags).
GX_FN(00269030, 16) {
  va s = f.arg(0);
  if (!(f.arg(3) & kLockNoOverwrite)) f.stdcall<sub_0026C870>(s);
  locked_rect(s, 0, 0, f.arg(1), f.arg(2));
  f.ret(kOk);
}

// GetLevelCount (texture).
GX_FN(0026ABB0, 4) { f.ret(ShapeOf(f.arg(0)).levels); }

// GetLevelDesc (texture, level, description).
GX_FN(0026ABC0, 12) {
  va t = f.arg(0);
  Shape s = ShapeOf(t);
  const u32 level = f.arg(1) < s.levels ? f.arg(1) : s.levels - 1;
  const u32 w = s.linear ? s.width : (s.width >> level ? s.width >> level : 1);
  const u32 h = s.linear ? s.height : (s.height >> level ? s.height >> level : 1);
  const u32 type = ld<u32>(t + kFormat) & 4 ? kRtCubeTexture : kRtTexture;
  write_desc(f.arg(2), s.format, type, LevelBytes(s, level), w, h);
  f.ret(kOk);
}

// GetSurfaceLevel (texture, level): a new surface over that level, holding a reference on the
// texture until it is destroyed; 0 without memory.
GX_FN(0026ABD0, 8) {
  va t = f.arg(0);
  Shape s = ShapeOf(t);
  const u32 level = f.arg(1) < s.levels ? f.arg(1) : s.levels - 1;
  va h = xbox_HeapAlloc(kHeaderBytes, 16);
  if (!h) return f.ret(0);
  const u32 fw = ld<u32>(t + kFormat);
  st<u32>(h + kCommon, kSurface << kTypeShift | kCreated | 1);
  st<u32>(h + kData, ld<u32>(t + kData) + LevelOffset(s, level));
  st<u32>(h + kLock, 0);
  u32 format = (fw & 0xFF00) | 0x00010000 | (fw & 0xF3);  // one level, no cube
  if (!s.linear) {
    const u32 lw = (fw >> 20 & 0xF) > level ? (fw >> 20 & 0xF) - level : 0;
    const u32 lh = (fw >> 24 & 0xF) > level ? (fw >> 24 & 0xF) - level : 0;
    format |= lw << 20 | lh << 24;
  }
  st<u32>(h + kFormat, format);
  st<u32>(h + kSize, ld<u32>(t + kSize));
  st<u32>(h + kParent, t);
  st<u32>(t + kCommon, ld<u32>(t + kCommon) + kInternalRef);
  f.ret(h);
}

// Level LockRect (texture, level, locked rectangle, rectangle or 0, flags): through the texture
// lock with face 0.
GX_FN(0026AC20, 20) {
  f.stdcall<sub_0026DA30>(f.arg(0), 0u, f.arg(1), f.arg(2), f.arg(3), f.arg(4));
  f.ret(kOk);
}

// The texture lock (texture, face, level, locked rectangle, rectangle or 0, flags).
GX_FN_GEN(0026DA30, 24) {
  va t = f.arg(0);
  if (!(f.arg(5) & kLockNoOverwrite)) f.stdcall<sub_0026C870>(t);
  locked_rect(t, f.arg(1), f.arg(2), f.arg(3), f.arg(4));
  f.ret(kOk);
}

// SetLight and LightEnable after the host captured them: the library's own copy of the lights is
// read by nothing on the host, so they pop their arguments and succeed.
GX_FN_GEN(00267FE0, 8) { f.ret(kOk); }
GX_FN_GEN(002682A0, 8) { f.ret(kOk); }
