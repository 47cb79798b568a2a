// The effect material class (pass counts from its definition) and the construction of the
// EffectRenderer with its 32 projection batches.
#include <cstdio>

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

// ---- render textures ------------------------------------------------------------------------------------

GX_DECL(0004F530);  // RenderTexture: create (width, height, flags, format, depth byte)

namespace {
constexpr u32 kRampDrawn = 0x4A2A4, kTextureFormat = 9;
bool g_texture_failure_reported = false;
}  // namespace

// Create the three textures with the screen: EAX 1. A creation that fails is reported once.
GX_FN(00049590, 0) {
  va e = f.self();
  const u32 sizes[3][2] = {{256, 256}, {32, 32}, {16, 32}};
  bool failed = false;
  for (u32 i = 0; i < 3; i++) {
    u32 ok = f.thiscall<sub_0004F530>(e + kTextures[i], sizes[i][0], sizes[i][1], 0u, kTextureFormat, 0u);
    if (!(ok & 0xFF)) failed = true;
  }
  if (failed && !g_texture_failure_reported) {
    g_texture_failure_reported = true;
    std::fprintf(stderr, "effects: a shadow render texture could not be created; projected shadows are off\n");
  }
  st<u8>(e + kRampDrawn, 0);
  f.ret(1);
}

// Release them with the screen: virtual slot 0 of each, the last call ending the routine.
GX_FN(000495F0, 0) {
  va e = f.self();
  f.vcall(e + kTextures[0], 0);
  f.vcall(e + kTextures[1], 0);
  f.r.ecx = e + kTextures[2];
  f.jump(ld<u32>(ld<u32>(e + kTextures[2])));
}

// ---- view axis and effect objects -------------------------------------------------------------------------

GX_DECL(001AD2D0);  // empty routine
GX_DECL(00040440);  // registered-type tear-down of the effect holders

namespace {
constexpr va kAxis = 0x2FA880, kAxisCopy = 0x31392C;
constexpr va kColourObjects[4] = {0x312AF0, 0x312AEC, 0x312AE8, 0x312AE4};
}  // namespace

// Capture the view's depth axis (matrix): cdecl.
GX_FN(00047040, 0) {
  va m = f.arg(0);
  const u32 offs[4] = {8, 24, 40, 44};
  for (u32 i = 0; i < 4; i++) st<u32>(kAxis + 4 * i, ld<u32>(m + offs[i]));
  for (u32 i = 0; i < 3; i++) st<u32>(kAxisCopy + 4 * i, ld<u32>(m + offs[i]));
}

// Tear down the scene's colour objects, then the effect holders.
GX_FN(00046C70, 0) {
  for (va w : kColourObjects)
    if (va o = ld<u32>(w)) f.vcall(o, 0, 1u);
  f.call<sub_001AD2D0>();
  f.jump<sub_00040440>();
}
