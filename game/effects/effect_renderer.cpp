// The effect material class (pass counts from its definition) and the construction of the
// EffectRenderer with its 32 projection batches.
#include "game/effects/effects.h"

using namespace gx;
using namespace fx;

GX_DECL(00040140);  // registered-type base constructor
GX_DECL(000401C0);  // registered-type base destructor
GX_DECL(00040790);  // registered-type base initialise (four words)
GX_DECL(00040420);  // registered-type base method
GX_DECL(0013E9F8);  // console runtime: float to integer, truncating, of the x87 top
GX_DECL(00011000);  // console runtime: array construction (address, size, count, constructor)
GX_DECL(0004F0E0);  // RenderTexture constructor
GX_DECL(0004B040);

namespace {
constexpr va kMaterialVtable = 0x2CD0F0, kLevelScale = 0x2CA1D8, kVectorCtor = 0x1ACF0;
constexpr u32 kBatches = 32, kBatchSize = 9472, kBatchesAt = 320, kBatchCount = 0x4A1C4;
constexpr u32 kTextures[3] = {0x4A1C8, 0x4A210, 0x4A258};
constexpr u32 mOpacity = 125;

// Every row of a Matrix4 as (0, 0, 0, 1).
void unit_rows(va m, u32 rows) {
  for (u32 r = 0; r < rows; r++) {
    stf(m + 16 * r, 0.0f);
    stf(m + 16 * r + 4, 0.0f);
    stf(m + 16 * r + 8, 0.0f);
    stf(m + 16 * r + 12, 1.0f);
  }
}
}  // namespace

GX_FN(0004B260, 0) {
  va m = f.self();
  f.thiscall<sub_00040140>(m);
  st<u32>(m, kMaterialVtable);
  f.ret(m);
}

GX_FN(0004B280, 0) {
  st<u32>(f.self(), kMaterialVtable);
  f.jump<sub_000401C0>();
}

// Initialise from a definition (a1..a4, a4 the definition record).
GX_FN(0004B290, 16) {
  va m = f.self(), def = f.arg(3);
  f.thiscall<sub_00040790>(m, f.arg(0), f.arg(1), f.arg(2), def);
  u32 flags = ld<u32>(m + mFlags);
  st<u32>(m + mPasses, (flags & 0x10) ? 2 : 1);
  if (flags & 8) {
    double c = ldf(kLevelScale);
    x87::push(x87::sub(c, x87::mul(c, ldf(def + 64))));
    st<u8>(m + mOpacity, static_cast<u8>(f.call<sub_0013E9F8>()));
  }
  u32 extra = (ld<u8>(kTwoPassLightMaps) || (flags & 4)) ? 1 : 0;
  st<u32>(m + mPassesLit, ld<u32>(m + mPasses) + extra);
}

GX_FN(0004B9B0, 0) {
  va m = f.self();
  f.thiscall<sub_00040420>(m);
  st<u32>(m + mPasses, 1);
  st<u32>(m + mPassesLit, 1);
  f.ret(1);
}

// EffectRenderer constructor.
GX_FN(0004B190, 0) {
  va e = f.self();
  unit_rows(e, 4);
  for (u32 i = 0; i < kBatches; i++) f.thiscall<sub_0004B040>(e + kBatchesAt + kBatchSize * i);
  for (u32 off : kTextures) f.thiscall<sub_0004F0E0>(e + off);
  st<u32>(e + kBatchCount, 0);
  f.ret(e);
}

// ProjectionBatch constructor.
GX_FN(0004B040, 0) {
  va b = f.self();
  for (u32 i = 0; i < 128; i++) f.stdcall<sub_00011000>(b + 4 + 72 * i, 16u, 4u, kVectorCtor);
  unit_rows(b + 9216, 4);
  unit_rows(b + 9280, 4);
  unit_rows(b + 9344, 4);
  unit_rows(b + 9408, 1);
  unit_rows(b + 9424, 1);
  f.ret(b);
}
