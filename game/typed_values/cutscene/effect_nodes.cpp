// Effect and material nodes of a cutscene: an effect node places a named world effect (on a model's
// part when its parent names one); a material node binds a named material to its parent's model.
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(001B6E80);  // kind-270 node constructor (record)
GX_DECL(001B6F90);  // kind-270: the followed part's transform (Matrix4*)
GX_DECL(001B5DF0);  // kind-274 node constructor (record)
GX_DECL(00052FF0);  // node kind
GX_DECL(001A6290);  // node time
GX_DECL(001B60B0);  // model node: render object (+100)
GX_DECL(00028670);  // model: find a named part (name, entry*, index*)
GX_DECL(00107D80);  // create a named world effect (name, out*, time, 0, 0)
GX_DECL(00107C60);  // effect: release
GX_DECL(00107C70);  // effect: release, second form
GX_DECL(00107E80);  // effect: start or update at a matrix
GX_DECL(00107C30);  // effect: scale
GX_DECL(00037840);  // Matrix4: rotation (three angles)
GX_DECL(00042A00);  // scene node: world matrix (out)
GX_DECL(00112030);  // the base's empty one-argument method
GX_DECL(0003A1D0);  // material manager
GX_DECL(0003B220);  // bind by model name (name, slot, value, empty text)
GX_DECL(0003B360);  // bind by model (model, slot, value, empty text)
GX_DECL(0003ACE0);  // unbind by model name (name, slot, empty text)
GX_DECL(0003ADB0);  // unbind by model (model, slot, empty text)

namespace {
constexpr va kEffectVtable = 0x2CF198, kMaterialVtable = 0x2CF148, kEmptyText = 0x2C81CC;
constexpr u32 kPos = 20, kAngles = 32, kScale = 44, kEffectWord = 52, kPlacement = 56, kSecond = 120, kPart = 184,
              kFollows = 188;
constexpr u32 kBound = 20;

void identity(va m) {
  for (u32 i = 0; i < 16; i++) stf(m + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
}

i32 kind_of(Fn& f, va node) { return static_cast<i32>(f.thiscall<sub_00052FF0>(node)); }

// The model of the model node whose record the parent's record refers to at `ref`, or 0.
va model_of(Fn& f, va parent, u32 ref) {
  va r = ld<u32>(ld<u32>(parent + 4) + ref);
  va node = r ? ld<u32>(r + 4) : 0;
  va ro = node ? f.thiscall<sub_001B60B0>(node) : 0;
  return ro ? ld<u32>(ro + 32) : 0;
}

va model_name(va model) { return ld<u32>(model + 212) ? ld<u32>(model + 212) : kEmptyText; }
}  // namespace

// ---- EffectNode ---------------------------------------------------------------------------------

GX_FN(00062E90, 4) {
  va n = f.self();
  f.thiscall<sub_001B6E80>(n, f.arg(0));
  st<u32>(n, kEffectVtable);
  st<u32>(n + kEffectWord, 0);
  for (u32 m : {kPlacement, kSecond})
    for (u32 row = 0; row < 4; row++) {
      for (u32 c = 0; c < 3; c++) stf(n + m + 16 * row + 4 * c, 0.0f);
      stf(n + m + 16 * row + 12, 1.0f);
    }
  st<u32>(n + kPart, 0);
  st<u32>(n + kFollows, 0);
  identity(n + kPlacement);
  f.ret(n);
}

// Attach (parent): follow the part the parent names; under kinds 271 and 281, create the effect.
GX_FN(000630C0, 4) {
  va n = f.self(), parent = f.arg(0);
  i32 kind = kind_of(f, parent);
  if (kind == kEffectFixed) {
    st<u32>(n + kFollows, 0);
  } else {
    st<u32>(n + kFollows, 1);
    if (va model = model_of(f, parent, 56)) f.thiscall<sub_00028670>(model, ld<u32>(parent + 4) + 24, n + kPart, 0u);
  }
  if ((kind == kEffectFixed || kind == kEffectPart) && !ld<u32>(n + kEffectWord))
    f.call<sub_00107D80>(ld<u32>(n + 4) + 268, n + kEffectWord, f.thiscall<sub_001A6290>(parent), 0u, 0u);
  f.thiscall<sub_00112030>(n, parent);
}

GX_FN(00063180, 4) {
  va n = f.self(), parent = f.arg(0);
  i32 kind = kind_of(f, parent);
  va eff = ld<u32>(n + kEffectWord);
  if ((kind == kEffectFixed || kind == kEffectPart) && eff) {
    if (ld<u32>(ld<u32>(n + 4) + 332) == 0) f.thiscall<sub_00107C60>(eff);
    else f.thiscall<sub_00107C70>(eff);
    st<u32>(n + kEffectWord, 0);
  }
  f.thiscall<sub_00112030>(n, parent);
}

// Update: the effect at the node's position, angles and scale (relative to the followed part).
GX_FN(00063030, 0) {
  va n = f.self();
  va eff = ld<u32>(n + kEffectWord);
  if (!eff) return;
  va m = n + kPlacement;
  identity(m);
  for (u32 i = 0; i < 3; i++) st<u32>(m + 48 + 4 * i, ld<u32>(n + kPos + 4 * i));
  f.thiscall<sub_00037840>(m, ldf(n + kAngles), ldf(n + kAngles + 4), ldf(n + kAngles + 8));
  if (ld<u32>(n + kFollows) == 1 && ld<u32>(n + kPart)) f.thiscall<sub_001B6F90>(n, m);
  f.thiscall<sub_00107E80>(eff, m);
  f.thiscall<sub_00107C30>(eff, ldf(n + kScale));
}

GX_FN(000631F0, 4) {
  va part = ld<u32>(f.self() + kPart), out = f.arg(0);
  if (!part) return;
  copy(out, f.thiscall<sub_00042A00>(part, out), 64);
}

GX_FN(00062F60, 4) { identity(f.self() + kPlacement); }

// ---- MaterialNode -------------------------------------------------------------------------------

GX_FN(00062C90, 4) {
  va n = f.self();
  f.thiscall<sub_001B5DF0>(n, f.arg(0));
  st<u32>(n, kMaterialVtable);
  st<u8>(n + kBound, 0);
  f.ret(n);
}

GX_FN(00062CB0, 4) {
  va n = f.self(), parent = f.arg(0);
  va rec = ld<u32>(n + 4);
  if (kind_of(f, parent) == kMaterialParent && ld<u8>(rec + 12)) {
    va model = model_of(f, parent, 88);
    va mgr = f.call<sub_0003A1D0>();
    if (model && (ld<u32>(model + 188) & 1))
      f.thiscall<sub_0003B220>(mgr, model_name(model), rec + 24, ld<u32>(rec + 72), kEmptyText);
    else
      f.thiscall<sub_0003B360>(mgr, model, rec + 24, ld<u32>(rec + 72), kEmptyText);
    st<u8>(n + kBound, 1);
  }
  f.thiscall<sub_00112030>(n, parent);
}

GX_FN(00062DB0, 4) {
  va n = f.self(), parent = f.arg(0);
  va rec = ld<u32>(n + 4);
  if (kind_of(f, parent) == kMaterialParent && ld<u8>(n + kBound)) {
    va model = model_of(f, parent, 88);
    if (ld<u8>(rec + 12)) {
      va mgr = f.call<sub_0003A1D0>();
      if (model && (ld<u32>(model + 188) & 1)) f.thiscall<sub_0003ACE0>(mgr, model_name(model), rec + 24, kEmptyText);
      else f.thiscall<sub_0003ADB0>(mgr, model, rec + 24, kEmptyText);
    }
    st<u8>(n + kBound, 0);
  }
  f.thiscall<sub_00112030>(n, parent);
}
