// Render-texture handles: a reference-counted handle owning a holder of a lazily created render
// texture, the switch of the render target to it (with a clear on request) and back to the screen.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0002DA40);  // view object: the screen's surfaces back as render target
GX_DECL(0004F0E0);  // RenderTexture constructor
GX_DECL(0004F530);  // RenderTexture creation (width, height, flags, format, depth): AL = 1 on success
GX_DECL(00267720);  // SetRenderTarget (colour, depth), stdcall
GX_DECL(00269050);  // Clear (count, rects, flags, colour, depth, stencil), stdcall
GX_DECL(00052DD0);

namespace {
constexpr va kHandleVtable = 0x2CD364, kViewPtr = 0x30F948;
constexpr u32 kHolder = 4, kReferences = 8;
constexpr u32 kTexture = 0, kFlag = 4;
constexpr u32 kTexFlags = 16, kColour = 48, kDepth = 52;
constexpr i32 kHolderTag = 134, kTextureTag = 136;
constexpr u32 kClearAll = 0xF3;
}  // namespace

// Constructor: EAX = this.
GX_FN(00052E70, 0) {
  va h = f.self();
  st<u32>(h, kHandleVtable);
  st<u32>(h + kReferences, 1);
  va holder = scene::scene_new(f, 8, kHolderTag);
  if (holder) {
    st<u32>(holder + kTexture, 0);
    st<u8>(holder + kFlag, 0);
  }
  st<u32>(h + kHolder, holder);
  f.ret(h);
}

// Scalar deleting destructor (flags): the holder is not touched.
GX_FN(00052ED0, 4) {
  va h = f.self();
  st<u32>(h, kHandleVtable);
  if (f.arg(0) & 1) scene::game_delete(f, h);
  f.ret(h);
}

// Release: EAX = the references left; the last one gives up the texture, the holder and the handle.
GX_FN(00052F40, 0) {
  va h = f.self();
  u32 refs = ld<u32>(h + kReferences) - 1;
  st<u32>(h + kReferences, refs);
  if (refs) return f.ret(refs);
  va holder = ld<u32>(h + kHolder);
  if (holder && ld<u32>(holder + kTexture)) {
    f.vcall(ld<u32>(holder + kTexture), 0);
    st<u32>(holder + kTexture, 0);
  }
  scene::game_delete(f, holder);
  f.vcall(h, 0, 1u);
  f.ret(0);
}

// Holder creation (width, height, unused): AL = 1 when the holder has a texture afterwards.
GX_FN(00052DD0, 12) {
  va holder = f.self();
  if (!ld<u32>(holder + kTexture)) {
    va t = scene::scene_new(f, 72, kTextureTag);
    if (t) {
      f.thiscall<sub_0004F0E0>(t);
      st<u32>(holder + kTexture, t);
      if (!(f.thiscall<sub_0004F530>(t, f.arg(0), f.arg(1), 0u, 3u, 1u) & 0xFF)) {
        f.vcall(t, 0);
        st<u32>(holder + kTexture, 0);
      }
    }
  }
  f.ret(ld<u32>(holder + kTexture) ? 1 : 0);
}

// Creation (width, height, unused): AL = 1 when the handle has a texture. A handle without a holder
// has none.
GX_FN(00052F00, 12) {
  va holder = ld<u32>(f.self() + kHolder);
  if (!holder) return f.retb(0);
  if (!(f.thiscall<sub_00052DD0>(holder, f.arg(0), f.arg(1), f.arg(2)) & 0xFF)) return f.retb(0);
  va t = ld<u32>(holder + kTexture);
  st<u32>(t + kTexFlags, ld<u32>(t + kTexFlags) | 0x200);
  f.retb(1);
}

// Render target (clear): the texture's surfaces, cleared when asked.
GX_FN(00052FA0, 4) {
  va holder = ld<u32>(f.self() + kHolder);
  va t = holder ? ld<u32>(holder + kTexture) : 0;
  if (!t) return;
  f.stdcall<sub_00267720>(ld<u32>(t + kColour), ld<u32>(t + kDepth));
  if (f.arg(0) & 0xFF) f.stdcall<sub_00269050>(0u, 0u, kClearAll, 0u, 1.0f, 0u);
}

// The screen's surfaces back, on the view object.
GX_FN(00052FE0, 0) {
  f.r.ecx = ld<u32>(kViewPtr);
  f.jump<sub_0002DA40>();
}

// Holder flag on and off: EAX = the holder.
GX_FN(00052F80, 0) {
  va holder = ld<u32>(f.self() + kHolder);
  if (holder) st<u8>(holder + kFlag, 1);
  f.ret(holder);
}
GX_FN(00052F90, 0) {
  va holder = ld<u32>(f.self() + kHolder);
  if (holder) st<u8>(holder + kFlag, 0);
  f.ret(holder);
}

// The holder's texture (the first word of the block at +4), 0 when there is no holder.
GX_FN(00052FF0, 0) {
  va holder = ld<u32>(f.self() + kHolder);
  f.ret(holder ? ld<u32>(holder) : 0);
}
