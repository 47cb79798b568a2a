// Planar reflections: the reflection object with its shared render target and draw hook, and the
// camera mirrored about the object's plane that draws into that target.
#include "game/core/resume.h"
#include "game/render_targets/render_targets.h"

using namespace gx;
using namespace rt;

GX_DECL(0001A4F0);  // game heap: allocate (size, descriptor)
GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00041530);  // scene-heap descriptor (out, tag)
GX_DECL(0004F0E0);  // TextureObject: constructor
GX_DECL(0004F530);  // TextureObject: create a render target (w, h, flags, code, depth) -> AL
GX_DECL(00036340);  // RenderObject: base constructor (owner argument)
GX_DECL(00036450);  // RenderObject: draw order (byte)
GX_DECL(00036480);  // RenderObject: unlink and delete
GX_DECL(0001AD60);  // Matrix4: assignment (source)
GX_DECL(00036F20);  // Matrix4: rigid inverse in place
GX_DECL(0002F860);  // ViewObject: view matrix into (out)
GX_DECL(0002F420);  // ViewObject: matrix as the view transform
GX_DECL(0002A5C0);  // current view from the ViewObject
GX_DECL(00267720);  // SetRenderTarget (colour, depth)
GX_DECL(00269050);  // Clear (count, rects, flags, colour, z, stencil)
GX_DECL(0020DA90);
GX_DECL(0020D7E0);
GX_DECL(0020DE20);
GX_DECL(0020D910);
GX_DECL(0020DB30);
GX_DECL(0020DC56);

namespace {
constexpr u32 kHookSize = 28, kHookOrder = 13, kTextureSize = 72, kTargetCode = 3;
constexpr u32 kOneBits = 0x3F800000, kOpacityBits = 0x3ECCCCCD;
constexpr u32 kDefaultPoint[3] = {0xC3D28000, 0x43600000, 0x43B59333};

va scene_alloc(Fn& f, u32 size, u32 tag) {
  va desc = f.local(8);
  return f.call<sub_0001A4F0>(size, f.call<sub_00041530>(desc, tag));
}
}  // namespace

// ---- the object ---------------------------------------------------------------------------------------

// Creation (script value): cdecl; EAX = the object or 0.
GX_FN(0020E190, 0) {
  va mem = scene_alloc(f, kReflSize, kReflTag);
  if (!mem) return f.ret(0);
  f.ret(f.thiscall<sub_0020DE20>(mem, f.arg(0)));
}

// Constructor (unused argument).
GX_FN(0020DE20, 4) {
  va o = f.self();
  st<u32>(o, kReflVtable);
  for (u32 row = 0; row < 4; row++) {
    fill(o + fSavedView + 16 * row, 0, 12);
    st<u32>(o + fSavedView + 16 * row + 12, kOneBits);
  }
  fill(o + fPoint, 0, 24);
  st<u32>(o + fOpacity, kOpacityBits);
  st<u8>(o + fEnabled, 1);
  st<i32>(kReflCount, ld<i32>(kReflCount) + 1);
  f.call<sub_0020DA90>();
  for (u32 c = 0; c < 3; c++) st<u32>(o + fPoint + 4 * c, kDefaultPoint[c]);
  st<u32>(o + fNormal, 0);
  st<u32>(o + fNormal + 4, 0);
  st<u32>(o + fNormal + 8, kOneBits);
  st<u32>(o + fGroupCount, 0);
  for (u32 k = 0; k < kMaxGroups; k++) {
    va g = o + fGroups + kGroupSize * k;
    fill(g, 0, 32);
    st<u8>(g + grHide, 0);
    st<u8>(g + grActive, 0);
    st<u8>(g + grForce, 0);
  }
  st<u32>(o + fNext, ld<u32>(kReflHead));
  st<u32>(kReflHead, o);
  f.call<sub_0020D7E0>();
  f.ret(o);
}

// The shared draw hook, made once.
GX_FN(0020DA90, 0) {
  if (ld<u32>(kReflHook)) return;
  va mem = scene_alloc(f, kHookSize, kReflTag);
  if (!mem) return;
  f.thiscall<sub_00036340>(mem, 0u);
  st<u32>(mem, kHookVtable);
  st<u32>(kReflHook, mem);
  f.thiscall<sub_00036450>(mem, kHookOrder);
}

// The shared render target, made by the first instance.
GX_FN(0020D7E0, 0) {
  if (ld<i32>(kReflCount) != 1) return;
  va mem = scene_alloc(f, kTextureSize, kReflTag);
  va tex = mem ? f.thiscall<sub_0004F0E0>(mem) : 0;
  st<u32>(kReflTexture, tex);
  if (!tex) return;
  if (!(f.thiscall<sub_0004F530>(tex, 256u, 256u, 0u, kTargetCode, 1u) & 0xFF)) {
    f.vcall(tex, 0);
    st<u32>(kReflTexture, 0);
  }
}

// Destructor: the last instance releases the hook, then the texture.
GX_FN(0020D910, 0) {
  va o = f.self();
  st<u32>(o, kReflVtable);
  i32 n = ld<i32>(kReflCount) - 1;
  st<i32>(kReflCount, n);
  if (n == 0) {
    if (va hook = ld<u32>(kReflHook)) {
      f.thiscall<sub_00036480>(hook);
      st<u32>(kReflHook, 0);
    }
    if (va tex = ld<u32>(kReflTexture)) {
      f.vcall(tex, 0);
      st<u32>(kReflTexture, 0);
    }
  }
  if (ld<u32>(kReflHead) == o) {
    st<u32>(kReflHead, ld<u32>(o + fNext));
  } else {
    for (va p = ld<u32>(kReflHead); p; p = ld<u32>(p + fNext)) {
      if (ld<u32>(p + fNext) == o) {
        st<u32>(p + fNext, ld<u32>(o + fNext));
        break;
      }
    }
  }
  st<u32>(o, kReflBaseVtable);
}

// Scalar deleting destructor (flags).
GX_FN(0020DF70, 4) {
  va o = f.self();
  f.thiscall<sub_0020D910>(o);
  if (f.arg(0) & 1) f.call<sub_0001A510>(o);
  f.ret(o);
}

// Destroy: slot 5 with 1, when there is an object.
GX_FN(0020D5E0, 0) {
  if (f.self()) f.vcall(f.self(), 5 * 4, 1u);
}

// ReflectionInterface: destructor body and scalar deleting destructor.
GX_FN(0020D5A0, 0) { st<u32>(f.self(), kReflBaseVtable); }
GX_FN(0020D5B0, 4) {
  va o = f.self();
  st<u32>(o, kReflBaseVtable);
  if (f.arg(0) & 1) f.call<sub_0001A510>(o);
  f.ret(o);
}

// RenderObject base: destructor body.
GX_FN(0020DB20, 0) { st<u32>(f.self(), kRenderObjectVtable); }

// ---- the mirrored camera -------------------------------------------------------------------------------

namespace {
// The set-up's frame (EBP-based; EBX, ESI and EDI saved below the locals; ESI = the object).
constexpr u32 kLocals = 200;
constexpr i32 mM1 = -64, mM2 = -128, mDistance = -132, mR = -144;

va at(va ebp, i32 off) { return ebp + static_cast<u32>(off); }

// Steps from the y store of the mirrored position on: the x87 top holds r.y.
void mirror_tail(Fn& f, va ebp) {
  va o = f.r.esi;
  stf(at(ebp, mR) + 4, static_cast<float>(x87::pop()));
  va m1 = at(ebp, mM1), m2 = at(ebp, mM2), r = at(ebp, mR);
  double d = ldf(at(ebp, mDistance));
  double nz = ldf(o + fNormal + 8);
  double pz = ldf(m1 + 56);
  stf(r + 8, static_cast<float>(x87::sub(pz, x87::add(x87::mul(nz, d), x87::mul(nz, d)))));

  V3 n = ld3(o + fNormal);
  V3 axes[3];
  for (u32 row = 0; row < 3; row++) {
    V3 a = ld3(m1 + 16 * row);
    double e = x87::add(x87::mul(n.x, a.x), x87::add(x87::mul(n.y, a.y), x87::mul(n.z, a.z)));
    axes[row] = f32({x87::sub(a.x, x87::add(x87::mul(n.x, e), x87::mul(n.x, e))),
                     x87::sub(a.y, x87::add(x87::mul(n.y, e), x87::mul(n.y, e))),
                     x87::sub(a.z, x87::add(x87::mul(n.z, e), x87::mul(n.z, e)))});
  }
  f.thiscall<sub_0001AD60>(m2, m1);
  for (u32 row = 0; row < 3; row++) {
    st3(m2 + 16 * row, axes[row]);
    st<u32>(m2 + 16 * row + 12, 0);
  }
  copy(m2 + 48, r, 12);
  st<u32>(m2 + 60, kOneBits);
  f.thiscall<sub_00036F20>(m2);
  f.thiscall<sub_0002F420>(ld<u32>(kViewPtr), m2);
  f.call<sub_0002A5C0>();
}

void restore_saved(Fn& f, va ebp) { game::restore_saved(f, ebp, kLocals); }
}  // namespace

// Point the renderer at the shared texture (cleared once a frame) from the mirrored camera.
GX_FN(0020DB30, 0) {
  va o = f.self();
  va ebp = game::enter_saving(f, kLocals);
  f.r.esi = o;
  u8 clear = ld<u8>(kReflClearPending);
  if (va tex = ld<u32>(kReflTexture)) {
    f.stdcall<sub_00267720>(ld<u32>(tex + 48), ld<u32>(tex + 52));
    if (clear) f.stdcall<sub_00269050>(0u, 0u, 0xF3u, 0u, 1.0f, 0u);
  }
  st<u8>(kReflClearPending, 0);
  va view = ld<u32>(kViewPtr);
  f.thiscall<sub_0002F860>(view, o + fSavedView);
  va m1 = at(ebp, mM1);
  f.thiscall<sub_0001AD60>(m1, o + fSavedView);
  f.thiscall<sub_00036F20>(m1);
  V3 p = ld3(m1 + 48), P = ld3(o + fPoint), n = ld3(o + fNormal);
  double d = x87::add(x87::add(x87::mul(n.z, x87::sub(p.z, P.z)), x87::mul(n.y, x87::sub(p.y, P.y))),
                      x87::mul(n.x, x87::sub(p.x, P.x)));
  stf(at(ebp, mDistance), static_cast<float>(d));
  d = ldf(at(ebp, mDistance));
  va r = at(ebp, mR);
  stf(r, static_cast<float>(x87::sub(p.x, x87::add(x87::mul(n.x, d), x87::mul(n.x, d)))));
  x87::push(x87::sub(p.y, x87::add(x87::mul(n.y, d), x87::mul(n.y, d))));
  mirror_tail(f, ebp);
  restore_saved(f, ebp);
}

// Second entry at the y store of the mirrored position, on the set-up's frame.
GX_FN(0020DC56, 0) {
  va ebp = f.r.ebp;
  mirror_tail(f, ebp);
  restore_saved(f, ebp);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 - f.esp0 - 4);
}
