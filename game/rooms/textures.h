// The game's texture object: layout and the console library routines its creators call.
#pragma once
#include "game/rooms/rooms.h"

GX_DECL(0004EDA0);  // power of two at or above (value)
GX_DECL(0004EDF0);  // Direct3D format of (game code, linear)
GX_DECL(0004EF10);  // bits per pixel of (game code)
GX_DECL(0004EF70);  // game code of (Direct3D format), AL
GX_DECL(0004F020);  // bytes per row of (width, format)
GX_DECL(0004FAE0);  // TextureObject: byte size
GX_DECL(0004FBF0);  // TextureObject: destructor
GX_DECL(0004F120);  // TextureObject: create from an image file (image, size)
GX_DECL(0004F360);  // TextureObject: create empty (ignored, w, h, flags, code, levels)
GX_DECL(0004F430);  // TextureObject: header over pixels (ignored, w, h, flags, code, levels, pixels)
GX_DECL(0004FD00);  // TextureObject: load a packed resource image (image, size)

GX_DECL(00016D90);  // the console library's busy record (result unused)
GX_DECL(0001A4F0);  // game heap allocate (size, descriptor)
GX_DECL(0001A510);  // game heap free (block)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(00054230);  // resource base constructor
GX_DECL(00054260);  // resource base: unregister
GX_DECL(00054320);  // resource base destructor
GX_DECL(000543C0);  // resource base: fixed name and flags
GX_DECL(000543F0);  // resource base: register
GX_DECL(000541F0);  // resource file path (name, kind, buffer, size)
GX_DECL(0026A970);  // Direct3D resource release (resource)
GX_DECL(0026AA80);  // Direct3D wait until not busy (resource)
GX_DECL(0026ABB0);  // texture level count (texture)
GX_DECL(0026ABC0);  // texture level description (texture, level, desc)
GX_DECL(0026ABD0);  // texture level surface (texture, level)
GX_DECL(0026AC20);  // texture level lock (texture, level, locked, rect, flags)
GX_DECL(00268F80);  // depth surface creation (width, height, 0, format)
GX_DECL(0026AA50);  // resource registration (header, data)
GX_DECL(00279064);  // D3DX texture creation (device, w, h, levels, usage, format, pool, out)
GX_DECL(002797AC);  // D3DX texture from a file image (device, data, size, out)
GX_DECL(00278C9B);  // D3DX surface load from memory
GX_DECL(00278A20);  // D3DX result text (result, buffer, size)
GX_DECL(0029D2A8);  // XGraphics texture header set-up
GX_DECL(00194F14);  // debug output (text)

namespace rooms {
// TextureObject.
constexpr va kTextureVtable = 0x2CD1D0;
constexpr u32 kTexRefs = 4, kTexHeap = 8, kTexFlags = 16, kTexImage = 20, kTexKind = 24, kTexName = 28,
              kTexTexture = 44, kTexSurface = 48, kTexDepth = 52, kTexPalette = 56, kTexWidth = 60,
              kTexHeight = 64, kTexSpare = 68;
constexpr u32 kFlagLinear = 0x2000, kFlagImageNotOwned = 0x4000, kFlagHeaderOverImage = 0x40000;
constexpr u32 kDeviceInView = 11724;
constexpr va kInPlaceCount = 0x35FEA8, kCreatedCount = 0x35FEAC, kCreatedBytes = 0x35FEB0,
             kInPlaceBytes = 0x35FEB4, kLastCreateResult = 0x35FEB8;

inline va device() { return ld<u32>(ld<u32>(kViewObject) + kDeviceInView); }
inline void add_to(va word, u32 v) { st<u32>(word, ld<u32>(word) + v); }
// The game code of a format into bits 0-4 of the flags word.
inline void set_code(va tex, u32 code) {
  st<u32>(tex + kTexFlags, (ld<u32>(tex + kTexFlags) & ~31u) | (code & 31));
}
}  // namespace rooms
