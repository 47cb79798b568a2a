// The view object's creation on first request, its constructor and the records it embeds, the
// LightSet factory, and the release of screen records down to the device teardown.
#include "game/renderer_core/renderer_core.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace rc;

GX_DECL(00268400);  // SetTexture (stage, texture)
GX_DECL(00268640);  // SetIndices (buffer, base vertex)
GX_DECL(00266CB0);  // SetStreamSource (stream, buffer, stride)
GX_DECL(0026A970);  // resource: Release (resource)
GX_DECL(00267410);  // device: Release
GX_DECL(0013F0CE);  // console runtime: array construction (array, size, count, ctor, dtor)
GX_DECL(001A6CB0);  // heap 11: allocation record (record, tag)
GX_DECL(00041530);  // scene heap: allocation record (record, tag)
GX_DECL(0001A4F0);  // game heap: allocate (size, record)
GX_DECL(0001A510);  // game heap: free (block)
GX_DECL(00016D90);  // memory hook object
GX_DECL(00026770);  // world core: first part of the constructor
GX_DECL(0004F0E0);  // screen-copy render target constructor
GX_DECL(000495F0);  // effects object: reset
GX_DECL(000260C0);  // world core: teardown
GX_DECL(00026D60);  // world core: camera-manager entry release
GX_DECL(00033650);  // constructor (below)
GX_DECL(000331A0);  // final teardown (below)

namespace {
constexpr va kEffects = 0x313A80;
constexpr va kRecordCtor = 0x32CA0, kRecordDtor = 0x31410;

void identity(va m) {
  fill(m, 0, 64);
  for (u32 i = 0; i < 4; i++) stf(m + 20 * i, 1.0f);
}
void unit_w_vectors(va at, u32 n) {
  for (u32 i = 0; i < n; i++) {
    fill(at + 16 * i, 0, 12);
    stf(at + 16 * i + 12, 1.0f);
  }
}
}  // namespace

// The view object: the existing one, or a new one from heap 11 (tag 2); EAX = it or 0.
GX_FN(00034090, 0) {
  if (va v = ld<u32>(kViewPtr)) {
    f.ret(v);
    return;
  }
  va rec = f.local(8);
  f.call<sub_001A6CB0>(rec, 2u);
  va block = f.call<sub_0001A4F0>(kViewSize, rec);
  if (!block) {
    st<u32>(kViewPtr, 0);
    f.ret(0);
    return;
  }
  va v = f.thiscall<sub_00033650>(block);
  st<u32>(kViewPtr, v);
  f.ret(v);
}

// Constructor; EAX = this, also stored as the view object.
GX_FN(00033650, 0) {
  va self = f.self();
  f.frame();
  f.thiscall<sub_00026770>(self);
  fill(self + 504, 0, 24);
  unit_w_vectors(self + 528, 4);
  st<u32>(self + vVS, 0);
  for (u32 s = 0; s < 4; s++) st<u32>(self + vTex(s), 0);
  st<u32>(self + vLightSet, kLightSetVtable);
  st<u8>(self + vLightSet + lFlags, ld<u8>(self + vLightSet + lFlags) | 1);
  f.stdcall<sub_0013F0CE>(self + kRec0 + kRecSize, kRecSize, kSavedRecords, kRecordCtor, kRecordDtor);
  st<u32>(self + kDepth, 0);
  st<u8>(self + kBatchFlag, 0);
  st<u8>(self + kBatchFlag + 1, 0);
  st<u32>(self + kD3D, 0);
  st<u32>(self + kDevice, 0);
  st<u32>(self + kScreen, 0);
  st<u32>(self + kScreenCount, 0);
  st<u8>(self + kInFrame, 0);
  st<u32>(self + kCapTexOp, 0);
  st<u32>(self + kCapPs, 0);
  st<u32>(self + kCapClip, 0);
  st<u8>(self + 0x2E30, 0);
  st<u8>(self + 0x2E31, 0);
  for (u32 o : {0x2E34u, 0x2E38u, 0x2E3Cu}) st<u32>(self + o, 0);
  unit_w_vectors(self + 0x2E40, 20);
  unit_w_vectors(self + 0x2F98, 4);
  for (u32 o : {0x3008u, 0x300Cu, 0x3010u, 0x3014u}) st<u32>(self + o, 0);
  f.thiscall<sub_0004F0E0>(self + kScreenCopy);
  st<u32>(self + 0x3060, 0);
  st<u32>(self + kVertexShader, 0);
  st<u8>(self + kSixtyHz, 0);
  for (u32 t = 0; t < 10; t++) identity(self + vTransform(t));
  st<u32>(self + kOverlayColour, 0xFF7F7F7Fu);
  for (u32 i = 0; i < 3; i++) stf(self + 0x306C + 4 * i, 1.0f);
  st<u32>(kViewPtr, self);
  f.ret(self);
}

// RenderStateRecord constructor: only its LightSet's table pointer; EAX = this.
GX_FN(00032CA0, 0) {
  st<u32>(f.self() + rLightSet, kLightSetVtable);
  f.ret(f.self());
}

// LightSet factory: 328 bytes from the scene heap (tag 7), or 0.
GX_FN(00032C60, 0) {
  va rec = f.local(8);
  f.call<sub_00041530>(rec, 7u);
  va ls = f.call<sub_0001A4F0>(kLightSetSize, rec);
  if (ls) st<u32>(ls, kLightSetVtable);
  f.ret(ls);
}

// Release of a ScreenRecord; the last one tears the device down.
GX_FN(00033D90, 4) {
  va view = f.self(), r = f.arg(0);
  if (!r) return;
  st<u32>(view + kScreenCount, ld<u32>(view + kScreenCount) - 1);
  if (!ld<u32>(view + kScreenCount)) {
    for (u32 s = 0; s < 4; s++) {
      if (!ld<u32>(view + vTex(s))) continue;
      st<u32>(view + vTex(s), 0);
      f.stdcall<sub_00268400>(s, 0u);
    }
    f.vcall(view + kScreenCopy, 0);
    f.thiscall<sub_000495F0>(kEffects);
    f.stdcall<sub_00268640>(0u, 0u);
    f.stdcall<sub_00266CB0>(0u, 0u, 0u);
    f.thiscall<sub_000260C0>(view);
    if (va cb = ld<u32>(view + kTeardownCallback)) f.icall(cb);
    f.thiscall<sub_00026D60>(view);
  }
  for (u32 o : {sDepth, sColour}) {
    if (!ld<u32>(r + o)) continue;
    f.stdcall<sub_0026A970>(ld<u32>(r + o));
    st<u32>(r + o, 0);
  }
  if (!ld<u32>(view + kScreenCount)) f.thiscall<sub_000331A0>(view);
  if (ld<u32>(view + kScreen) == r) st<u32>(view + kScreen, 0);
  f.call<sub_0001A510>(r);
}

// Final teardown: the dynamic vertex ring and the device.
GX_FN(000331A0, 0) {
  va view = f.self();
  f.call<sub_00016D90>();
  if (va ring = ld<u32>(view + kRing)) {
    if (va vb = ld<u32>(ring)) {
      st<u8>(ring + 12, 0);
      f.stdcall<sub_0026A970>(vb);
    }
    f.call<sub_0001A510>(ring);
    st<u32>(view + kRing, 0);
  }
  f.call<sub_00016D90>();
  if (ld<u32>(view + kDevice)) {
    f.call<sub_00016D90>();
    f.stdcall<sub_00267410>();
    f.call<sub_00016D90>();
    st<u32>(view + kDevice, 0);
  }
  // The Direct3D object is never released by the renderer, so its word is still set here; the
  // teardown reports that once and returns instead of waiting for it to clear.
  static bool reported = false;
  if (ld<u32>(view + kD3D) && !reported) {
    reported = true;
    xbox_log(kLogWarn, "render", "device released while the Direct3D object 0x%08X is still held", ld<u32>(view + kD3D));
  }
}
