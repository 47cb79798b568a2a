// Small renderer routines other code calls one at a time: colour and vector helpers, the in-place
// matrix inverse, the overlay alpha, text print, the sprite texture, screen images loaded from image
// files, object factories; light set editing; destructor and release helpers; and the destructors of
// the animation-set holders.
#include "game/renderer_core/render_objects.h"

using namespace gx;
using namespace rc;

GX_DECL(0001A4F0);  // game heap: allocate (size, record)
GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(00016D90);  // static record getter (result unused)
GX_DECL(00116C00);  // matrix decomposition (matrix), cdecl: AL = 0 when singular
GX_DECL(00116C30);  // inverse from the last decomposition (result), cdecl
GX_DECL(000647B0);  // first word of an object
GX_DECL(00037BA0);  // text object: draw text (font, x, y, text, colour pointer, scale, flag)
GX_DECL(00269010);  // surface GetDesc (surface, description)
GX_DECL(00268F80);  // image surface creation (width, height, 0, format)
GX_DECL(0013A020);  // file system: read a file whole (path, record, data out, size out, 0, 0), cdecl
GX_DECL(002790DE);  // D3DX: load a surface from an image file in memory (nine arguments)
GX_DECL(00278A20);  // D3DX: error text (result, buffer, size)
GX_DECL(0026A970);  // resource Release (resource)
GX_DECL(0004F0E0);  // render-target object constructor
GX_DECL(00050230);  // room object constructor
GX_DECL(00051260);  // rooms code: room item factory
GX_DECL(00026D90);  // world core routine continued by a jump
GX_DECL(00129780);  // owned pointer cell release
GX_DECL(0012A2A0);  // animation set destructor
GX_DECL(0013E998);  // console runtime: array destruction (array, size, count, destructor)
GX_DECL(0002D8E0);
GX_DECL(000361F0);
GX_DECL(00036240);

namespace {
constexpr va kColourScale = 0x2CA1D8, kPointScale = 0x2CA774, kSpriteTexture = 0x30F958;
constexpr va kHolderTable = 0x2CBBB4, kSlotTable = 0x2CBBD4, kFactoryHandler = 0x24C571;
constexpr u32 kTextObject = 0xB0, kSlotSize = 72;

u32 light_count(va set) { return ld<u8>(set + lPoints) + ld<u8>(set + lDirs); }

// Allocation from the scene heap under an exception frame, constructed when it succeeded.
void factory(Fn& f, u32 size, u32 tag, fn_t ctor) {
  f.frame();
  f.seh_push(kFactoryHandler, 0, -1);
  va p = scene_alloc(f, size, tag);
  f.seh_level(0);
  if (p) {
    f.r.ecx = p;
    push(f.addr);
    ctor();
  }
  f.seh_pop();
  f.ret(p);
}
}  // namespace

// ---- small routines --------------------------------------------------------------------------------

// Colour word to HalfColour (word): each colour byte halved, alpha kept.
GX_FN(0002CE40, 4) {
  va self = f.self();
  u32 w = f.arg(0);
  st<u8>(self, (w >> 17) & 0x7F);
  st<u8>(self + 1, (w >> 9) & 0x7F);
  st<u8>(self + 2, (w >> 1) & 0x7F);
  st<u8>(self + 3, w >> 24);
  f.ret(self);
}

// Vector scale (out, a, s), cdecl: all four inputs are read before the first result is written.
GX_FN(0002CE80, 0) {
  va out = f.arg(0), a = f.arg(1);
  float s = f.argf(2);
  float in[4] = {ldf(a), ldf(a + 4), ldf(a + 8), ldf(a + 12)};
  for (u32 k = 0; k < 4; k++) stf(out + 4 * k, static_cast<float>(x87::mul(in[k], s)));
  f.ret(out);
}

// In-place inverse: AL = 0 and the matrix untouched when it is singular.
GX_FN(0002CF40, 0) {
  va self = f.self();
  va m = f.local(64);
  if (!(f.call<sub_00116C00>(self) & 0xFF)) {
    f.retb(0);
    return;
  }
  copy(self, f.call<sub_00116C30>(m), 64);
  f.retb(1);
}

// Overlay alpha (alpha): the truncated byte, wrapping.
GX_FN(00031360, 4) {
  i32 v = trunc_x87(f, x87::mul(f.argf(0), ldf(kColourScale)));
  st<u8>(ld<u32>(kViewPtr) + kOverlayColour + 3, static_cast<u8>(v));
}

// Print text (x, y, text, colour) through the view's text object.
GX_FN(00031B00, 16) {
  va t = ld<u32>(f.self() + kTextObject);
  if (!t) return;
  u32 font = f.thiscall<sub_000647B0>(t);
  f.thiscall<sub_00037BA0>(t, font, f.arg(0), f.arg(1), f.arg(2), f.arg_va(3), 1.0f, 0u);
}

// Sprite texture (unused, texture object).
GX_FN(0002F740, 8) { st<u32>(kSpriteTexture, f.arg(1)); }

// ScreenImage load (path): a screen-sized surface filled from an image file.
GX_FN(0002D7A0, 4) {
  va self = f.self(), view = ld<u32>(kViewPtr);
  va desc = f.local(28), rec = f.local(8), buf = f.local(4), size = f.local(4), info = f.local(32);
  f.stdcall<sub_00269010>(ld<u32>(ld<u32>(view + kScreen) + sColour), desc);
  st<u32>(self + 8, ld<u32>(view + kWidth));
  st<u32>(self + 12, ld<u32>(view + kHeight));
  f.call<sub_00016D90>();
  va surface = f.stdcall<sub_00268F80>(ld<u32>(self + 8), ld<u32>(self + 12), 0u, ld<u32>(desc));
  st<u32>(self + 4, surface);
  i32 hr = surface ? 0 : static_cast<i32>(0x8007000Eu);
  f.call<sub_00016D90>();
  if (hr < 0) {
    f.retb(0);
    return;
  }
  st<u32>(buf, 0);
  st<u32>(size, 0);
  f.call<sub_00041530>(rec, 118u);
  hr = static_cast<i32>(f.call<sub_0013A020>(f.arg(0), rec, buf, size, 0u, 0u));
  if (hr >= 0)
    hr = static_cast<i32>(f.stdcall<sub_002790DE>(ld<u32>(self + 4), 0u, 0u, ld<u32>(buf), ld<u32>(size), 0u, 3u,
                                                  0u, info));
  f.call<sub_0001A510>(ld<u32>(buf));
  if (hr >= 0) {
    f.retb(1);
    return;
  }
  va text = f.local(256);
  f.stdcall<sub_00278A20>(static_cast<u32>(hr), text, 256u);
  f.retb(0);
}

GX_FN(0002DA60, 0) { factory(f, 72, 24, sub_0004F0E0); }
GX_FN(0002DAD0, 0) { factory(f, 172, 95, sub_00050230); }
GX_FN(0002DB40, 0) { f.jump<sub_00051260>(); }

// ---- light set editing -------------------------------------------------------------------------------

// Reset (rgb): no lights, ambient from the colour (rounded bytes, 255 above), material white.
GX_FN(0002D520, 4) {
  va self = f.self(), rgb = f.arg(0);
  st<u16>(self + lFlags, 0);
  st<u8>(self + lDirs, 0);
  st<u8>(self + lPoints, 0);
  u32 c[3];
  for (u32 k = 0; k < 3; k++) {
    float p = static_cast<float>(x87::mul(ldf(rgb + 4 * k), ldf(kColourScale)));
    c[k] = static_cast<u32>(x87::fist32(p));
    if (c[k] >= 256) c[k] = 255;
  }
  st<u32>(self + lAmbient, 0xFF000000u | (c[0] << 16) | (c[1] << 8) | c[2]);
  st<u32>(self + lMaterial, 0xFFFFFFFFu);
}

// Directional light (colour, direction): AL = 0 when three lights are already set.
GX_FN(0002D5D0, 8) {
  va self = f.self(), colour = f.arg(0), dir = f.arg(1);
  u32 n = light_count(self);
  if (n >= 3) {
    f.retb(0);
    return;
  }
  va l = self + lLights + kLightSize * n;
  fill(l, 0, kLightSize);
  st<u32>(l, 3);
  copy(l + 4, colour, 12);
  copy(l + 20, colour, 12);
  copy(l + 64, dir, 12);
  st<u8>(self + lDirs, ld<u8>(self + lDirs) + 1);
  f.retb(1);
}

// Point light (colour, position, intensity): AL = 0 when three lights are already set.
GX_FN(0002D670, 12) {
  va self = f.self(), colour = f.arg(0), pos = f.arg(1);
  u32 n = light_count(self);
  if (n >= 3) {
    f.retb(0);
    return;
  }
  double s = x87::mul(f.argf(2), ldf(kPointScale));
  va l = self + lLights + kLightSize * n;
  fill(l, 0, kLightSize);
  st<u32>(l, 1);
  for (u32 k = 0; k < 3; k++) {
    float v = static_cast<float>(x87::mul(ldf(colour + 4 * k), s));
    stf(l + 4 + 4 * k, v);
    stf(l + 20 + 4 * k, v);
  }
  copy(l + 52, pos, 12);
  stf(l + 76, 10000.0f);
  stf(l + 84, 0.0f);
  stf(l + 88, 1.0f);
  stf(l + 92, 0.0f);
  st<u8>(self + lPoints, ld<u8>(self + lPoints) + 1);
  f.retb(1);
}

// Material colour word from a HalfColour: each colour byte doubled less one, alpha kept.
GX_FN(0002D730, 4) {
  va c = f.arg(0);
  auto dbl = [](u8 b) -> u32 { return b ? static_cast<u8>(2 * b - 1) : 0u; };
  st<u32>(f.self() + lMaterial, (static_cast<u32>(ld<u8>(c + 3)) << 24) | (dbl(ld<u8>(c + 2)) << 16) |
                                    (dbl(ld<u8>(c + 1)) << 8) | dbl(ld<u8>(c)));
}

// LightSet scalar deleting destructor (flags).
GX_FN(0002D080, 4) {
  va self = f.self();
  st<u32>(self, kLightSetBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

// ---- destructor and release helpers --------------------------------------------------------------------

GX_FN(00031420, 0) {
  st<u32>(f.self(), kLightSetVtable);
  f.ret(f.self());
}
GX_FN(0002D8E0, 0) { st<u32>(f.self(), kLightSetBaseVtable); }
GX_FN(00031430, 4) {
  va self = f.self();
  f.thiscall<sub_0002D8E0>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
GX_FN(00031410, 0) { st<u32>(f.self() + rLightSet, kLightSetBaseVtable); }

// ScreenImage surface release: one Release of the held surface.
GX_FN(0002D8A0, 0) {
  va self = f.self();
  f.call<sub_00016D90>();
  if (u32 s = ld<u32>(self + 4)) f.stdcall<sub_0026A970>(s);
  f.call<sub_00016D90>();
  st<u32>(self + 4, 0);
}

GX_FN(0002D8D0, 0) { f.jump<sub_00026D90>(); }

// ---- animation-set holders --------------------------------------------------------------------------

// OwnedRecordArray destructor: each record's owned block and the record, then the array block.
GX_FN(000361F0, 0) {
  va self = f.self();
  for (u32 i = 0; i < ld<u32>(self + 8); i++) {
    va rec = ld<u32>(ld<u32>(self + 4) + 4 * i);
    if (!rec) continue;
    f.thiscall<sub_00129780>(rec + 12);
    f.call<sub_0001A510>(rec);
  }
  f.call<sub_0001A510>(ld<u32>(self + 4));
}

// AnimSetHolder destructor: the members in reverse order.
GX_FN(00036240, 0) {
  va self = f.self();
  st<u32>(self, kHolderTable);
  f.thiscall<sub_000361F0>(self + 44);
  f.thiscall<sub_0012A2A0>(self + 20);
  f.thiscall<sub_00129780>(self + 4);
  f.ret(self);
}

GX_FN(000362A0, 4) {
  va self = f.self();
  f.thiscall<sub_00036240>(self);
  if (f.arg(0) & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}

GX_FN(000362D0, 0) {
  st<u32>(f.self(), kSlotTable);
  f.thiscall<sub_00036240>(f.self());
  f.ret(f.self());
}

// AnimSetSlot vector deleting destructor (flags): bit 1 the array form with its count word before it.
GX_FN(000362E0, 4) {
  va self = f.self();
  u32 flags = f.arg(0);
  if (flags & 2) {
    f.stdcall<sub_0013E998>(self, kSlotSize, ld<u32>(self - 4), 0x362D0u);
    if (flags & 1) f.call<sub_0001A510>(self - 4);
    f.ret(self - 4);
    return;
  }
  st<u32>(self, kSlotTable);
  f.thiscall<sub_00036240>(self);
  if (flags & 1) f.call<sub_0001A510>(self);
  f.ret(self);
}
