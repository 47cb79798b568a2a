// The projected-texture passes: a draw item drawn with up to four texture layers laid over it, the
// console texture stages programmed directly against the view object's mirrors; the per-layer stage
// set-up (coordinate source, texture matrix, blend, fade factor, animation frame); and the second
// pass the effects code uses with an object's opacity.
//
// The texture-stage block has four stages: a stage index above 3 (a set whose counts pass four
// stages) is never programmed; such layers are left out with a report.
#include "game/light_nodes/layer_script.h"

using namespace gx;
using namespace scene;
using layer_script::identity;

GX_DECL(00264EB0);  // D3D: render state by push-buffer method (ECX method, EDX value)
GX_DECL(00265370);  // D3D: texture factor (colour)
GX_DECL(00265720);  // D3D: texture coordinate index (stage, value)
GX_DECL(00268400);  // D3D: SetTexture (stage, texture)
GX_DECL(0002D0B0);  // view: bind a texture object (stage, object)
GX_DECL(0002F280);  // view: draw a geometry (geometry)
GX_DECL(00033220);  // view: vertex shader for a geometry (geometry)
GX_DECL(0002F600);  // view: texture matrix (matrix, stage)
GX_DECL(0002F820);  // view: copy the world matrix (out)
GX_DECL(0002F860);  // view: copy the view matrix (out)
GX_DECL(0002FA90);  // view: address modes (flags, stage)
GX_DECL(0004BD80);  // surface: global effect overrides (pass, flag)
GX_DECL(0004BEC0);  // console material with an alpha (alpha, colour), cdecl
GX_DECL(000537F0);  // TextureLayer: visible now -> EAX
GX_DECL(00039B10);  // layer transform (layer, out, parameter)
GX_DECL(00039C90);  // layer fade level (layer, binding, ticks, k) -> AL
GX_DECL(00036F20);  // Matrix4: rigid inverse in place
GX_DECL(0001ADC0);  // Matrix4 product (ECX = left; out, right)
GX_DECL(0013DEA6);  // runtime: sprintf
GX_DECL(0005A270);
GX_DECL(00058D00);
GX_DECL(00059B00);
GX_DECL(00059F00);
GX_DECL(00058FB0);
GX_DECL(0005A4B0);
GX_DECL(0005A402);
GX_DECL(0005A404);
GX_DECL(0005A40A);
GX_DECL(0005A40F);
GX_DECL(0005A415);
GX_DECL(0005A41A);
GX_DECL(0005A42F);
GX_DECL(0005A498);
GX_DECL(00059406);
GX_DECL(000596C9);
GX_DECL(0005A4D0);
GX_DECL(0005A501);

namespace {
// Console state blocks.
constexpr va kStageBlock = 0x275B50, kRenderBlock = 0x275D50, kDirty = 0x275B48;
// View object mirrors.
constexpr u32 kVTextures = 1240, kVStages = 1256, kVRender = 1768, kVFactor = 2360;
// Texture-stage slots.
constexpr u32 kAddrU = 0, kAddrV = 1, kColourOp = 12, kColourArg0 = 13, kColourArg1 = 14, kColourArg2 = 15;
constexpr u32 kAlphaOp = 16, kAlphaArg1 = 18, kAlphaArg2 = 19, kTransformFlags = 21, kCoordIndex = 28;
// Render states and their push-buffer methods.
constexpr u32 kRsBlend = 59, kRsAlphaTest = 60, kRsSrcBlend = 62, kRsDstBlend = 63, kRsLighting = 102, kRsVertexColour = 105;
constexpr u32 kMBlend = 0x304, kMAlphaTest = 0x300, kMSrcBlend = 0x344, kMDstBlend = 0x348;
constexpr u32 kOne = 1, kSrcAlpha = 770, kInvSrcAlpha = 771;
constexpr u32 kCameraSpace = 0x20000, kProjected3 = 0x103;
// Globals of the batch drawing.
constexpr va kBaseOverride = 0x3118A0, kStageObject = 0x31188C, kVertexColourByte = 0x311890;
constexpr va kNoSecondary = 0x3118A4, kLayerAlphaOp = 0x35DDDC, kPassObjectPtr = 0x3112BC;
// TextureLayerSet, TextureLayer, LayerBinding, DrawSurface.
constexpr u32 kLayerSize = 432, kSetCount = 1728, kSetProjecting = 1732, kMaxLayers = 4, kMaxStage = 3;
constexpr u32 kLFrames = 64, kLDuration = 68, kLSteps = 72, kLFrame = 76, kLBlend = 80, kLOffsetObj = 84;
constexpr u32 kLOrigin = 88, kLFrameRecs = 128, kLFrameRecSize = 24, kLAddress = 400, kLAxes = 408;
constexpr u32 kLFlags = 412, kLLevel1 = 420, kLLevel2 = 424;
constexpr u32 kBEnable = 32, kBFade = 36, kBParam = 52, kBSet = 72, kBKey = 76, kBNext = 88;
constexpr u32 kSSecondary = 8, kSBase = 12, kSFlags = 32;
constexpr u32 kItemGeometry = 36, kGeoFormat = 16;
constexpr u32 kObjFlags = 184, kObjOpacity = 276;
// Transform cache of the stage set-up.
constexpr va kCacheTick = 0x3631C4, kCacheLayer = 0x3631C8, kCacheMatrix = 0x3631D0, kCacheGuard = 0x363210;
constexpr va kZero = 0x2C8738, kBadModeFormat = 0x2CD5A0;

va view() { return ld<u32>(kViewPtr); }

// Cached stage write: mirror, dirty bits and the stage block, only when the value changes.
void stage(u32 s, u32 slot, u32 v) {
  if (s > kMaxStage) return;
  const va mirror = view() + kVStages + 128 * s + 4 * slot;
  if (ld<u32>(mirror) == v) return;
  st<u32>(mirror, v);
  u32 bits = 0;
  if (slot <= kAddrV) bits = 1u << s;
  else if (slot == kTransformFlags) bits = 0x400;
  else if (slot >= kColourOp && slot <= kAlphaArg2) bits = 0x800;
  st<u32>(kDirty, ld<u32>(kDirty) | bits);
  st<u32>(kStageBlock + 128 * s + 4 * slot, v);
}
// The coordinate index: the mirror, then the library's setter.
void coord_index(Fn& f, u32 s, u32 v) {
  if (s > kMaxStage) return;
  const va mirror = view() + kVStages + 128 * s + 4 * kCoordIndex;
  if (ld<u32>(mirror) == v) return;
  st<u32>(mirror, v);
  f.stdcall<sub_00265720>(s, v);
}
// Cached render-state write through its push-buffer method.
void render(Fn& f, u32 n, u32 method, u32 v) {
  const va mirror = view() + kVRender + 4 * n;
  if (ld<u32>(mirror) == v) return;
  st<u32>(mirror, v);
  f.r.ecx = 0x40000 | method;
  f.r.edx = v;
  f.call<sub_00264EB0>();
  st<u32>(kRenderBlock + 4 * n, v);
}
// Lighting and vertex-colour enable: written into the block directly with their dirty bits.
void render_direct(u32 n, u32 dirty, u32 v) {
  const va mirror = view() + kVRender + 4 * n;
  if (ld<u32>(mirror) == v) return;
  st<u32>(mirror, v);
  st<u32>(kDirty, ld<u32>(kDirty) | dirty);
  st<u32>(kRenderBlock + 4 * n, v);
}

bool stage_object_bit() { return (ld<u8>(ld<u32>(kStageObject) + 6) & 1) != 0; }
bool visible(Fn& f, va layer) { return f.thiscall<sub_000537F0>(layer) != 0; }

// Projector search over the binding chain.
struct Search {
  va proj_set = 0, proj_binding = 0, plain_set = 0, plain_binding = 0;
  bool counts() const { return proj_set && plain_set; }
};
// One binding of the search.
void consider(Fn& f, Search& s, va b) {
  const va set = ld<u32>(b + kBSet);
  if (!set) return;
  if ((ld<u32>(b + kBEnable) & 1) && visible(f, set) && ld<u32>(set + kLFrames)) {
    s.proj_set = set;
    s.proj_binding = b;
  } else {
    s.plain_set = set;
    s.plain_binding = b;
  }
}
Search search(Fn& f, va first) {
  Search s;
  if (!first) return s;
  const u32 key = ld<u32>(first + kBKey);
  for (va b = first; b; b = ld<u32>(b + kBNext))
    if (ld<u32>(b + kBKey) == key) consider(f, s, b);
  return s;
}

u32 secondary_of(va set) { return ld<u32>(set + kSetProjecting) == ld<u32>(set + kSetCount) ? 1 : 0; }

// Stage set-up arguments shared by the programmes.
struct Layers {
  va self, surface, set, binding, matrix;
  va proj_set = 0, proj_binding = 0;  // stage set-up of i = 0 with the projector's (second programme)
};

// Steps 3 to 6 of the programmes: the layer stages from `first`, then the stages left free.
u32 layer_loop(Fn& f, const Layers& l, u32 count, u32 pass, u32 first) {
  u32 stop = 0, skipped = 0;
  for (u32 i = first; i < count; i++) {
    const u32 k = i - first;
    const va layer = l.set + kLayerSize * k;
    bool used = i >= pass && !stop && (ld<u32>(l.binding + kBEnable) >> (k & 31) & 1) && k < kMaxLayers;
    if (used && i - skipped > kMaxStage) {
      SCENE_REPORT_ONCE("projected texture: layer %u would need stage %u; it is left out", k, i - skipped);
      used = false;
    }
    if (used) used = visible(f, layer);
    if (!used) {
      skipped++;
      continue;
    }
    const u32 s = i - skipped;
    coord_index(f, s, 0);
    stage(s, kColourArg1, 2);
    stage(s, kColourArg2, 1);
    stage(s, kAlphaOp, ld<u32>(kLayerAlphaOp));
    const bool proj = i == 0 && l.proj_set;
    const u32 fade = f.thiscall<sub_00058FB0>(l.self, k, s, l.surface, proj ? l.proj_set : l.set,
                                              proj ? l.proj_binding : l.binding, l.matrix);
    if ((fade & 0xFF) && i + 1 < count) stop = i + 1;
  }
  if (skipped) stage(count - skipped, kColourOp, 1);
  for (u32 s = count - skipped; s <= kMaxStage; s++) {
    const va mirror = view() + kVTextures + 4 * s;
    if (!ld<u32>(mirror)) continue;
    st<u32>(mirror, 0);
    f.stdcall<sub_00268400>(s, 0u);
  }
  return skipped < count ? stop : count;
}

// The secondary texture of a surface, none when the global switch is set.
va secondary_texture(va surface) { return ld<u8>(kNoSecondary) ? 0 : ld<u32>(surface + kSSecondary); }

// The closing stage reset of the first pass; its frame keeps the count and the stage.
constexpr u32 kRCount = 4, kRStage = 8, kRLocals = 8;
enum ResetStep { kResetArg1, kResetArg2, kResetLoopInit, kResetLoopHead, kResetLoopTest };
void reset_from(Fn& f, va ebp, ResetStep step) {
  if (step <= kResetArg1) stage(0, kColourArg1, 2);
  if (step <= kResetArg2) stage(0, kColourArg2, 0);
  if (step <= kResetLoopInit) {
    st<u32>(ebp - kRStage, 0);
    if (!ld<u32>(ebp - kRCount)) return;
  }
  bool test_first = step == kResetLoopTest;
  for (;;) {
    if (!test_first) {
      const u32 s = ld<u32>(ebp - kRStage);
      if (s <= kMaxStage) {
        stage(s, kTransformFlags, 0);
        if (s) stage(s, kColourOp, 1);
        f.thiscall<sub_0002FA90>(view(), 0u, s);
      }
    }
    test_first = false;
    st<u32>(ebp - kRStage, ld<u32>(ebp - kRStage) + 1);
    if (ld<u32>(ebp - kRStage) >= ld<u32>(ebp - kRCount)) return;
  }
}
void resume_reset(Fn& f, ResetStep step) {
  reset_from(f, f.r.ebp, step);
  leave_frame(f, 20);
}
}  // namespace

// ---- the first pass ------------------------------------------------------------------------------

// Pass (set, binding, surface, draw item, object matrix).
GX_FN(0005A270, 20) {
  const va ebp = f.frame(kRLocals);
  const va self = f.self(), set = f.arg(0), binding = f.arg(1), surface = f.arg(2), item = f.arg(3), matrix = f.arg(4);
  const Search found = search(f, binding);
  const va geometry = ld<u32>(item + kItemGeometry);
  const u32 base = ld<u32>(kBaseOverride) || (ld<u32>(surface + kSFlags) & 2) ? 1 : 0;
  const u32 secondary = secondary_of(set);
  u32 count = base + secondary + ld<u32>(set + kSetCount);
  f.thiscall<sub_00033220>(view(), geometry);
  u32 pass = 0, next;
  do {
    f.thiscall<sub_00058D00>(self, pass, 0u, surface);
    if (base) {
      const u32 coords = ((ld<u32>(geometry + kGeoFormat) >> 8) & 7) - 1;
      next = f.thiscall<sub_00059B00>(self, count, pass, ld<u32>(kBaseOverride), coords, surface, set, binding, matrix,
                                      secondary);
    } else {
      if (found.counts()) count = ld<u32>(found.plain_set + kSetCount) + secondary;
      next = f.thiscall<sub_00059F00>(self, count, pass, surface, set, binding, matrix, secondary);
    }
    if (next < count) f.thiscall<sub_0002F280>(view(), geometry);
    pass = next;
  } while (next && next < count);
  st<u32>(ebp - kRCount, count);
  reset_from(f, ebp, kResetArg1);
}

// Second entries inside the closing stage reset.
GX_FN(0005A402, 0) { resume_reset(f, kResetArg1); }
GX_FN(0005A404, 0) { f.jump<sub_0005A402>(); }
GX_FN(0005A40A, 0) { resume_reset(f, kResetArg1); }
GX_FN(0005A40F, 0) { resume_reset(f, kResetArg2); }
GX_FN(0005A415, 0) { resume_reset(f, kResetArg2); }
GX_FN(0005A41A, 0) { resume_reset(f, kResetLoopInit); }
GX_FN(0005A42F, 0) { resume_reset(f, kResetLoopHead); }
GX_FN(0005A498, 0) { resume_reset(f, kResetLoopTest); }

// Per-pass states (pass, flags, surface).
GX_FN(00058D00, 12) {
  const u32 pass = f.arg(0), flags = f.arg(1);
  const va surface = f.arg(2);
  f.thiscall<sub_0004BD80>(surface, pass, 1u);
  if (!pass) {
    render_direct(kRsLighting, 0x1200, stage_object_bit() ? 0 : 1);
    render_direct(kRsVertexColour, 0x1000, ld<u8>(kVertexColourByte));
    stage(0, kAlphaArg1, 2);
    stage(0, kAlphaArg2, 1);
    stage(0, kAlphaOp, 4);
  }
  stage(0, kAddrU, 1);
  stage(0, kAddrV, 1);
  const u32 sflags = ld<u32>(surface + kSFlags);
  if (flags & 0xA00) {
    render(f, kRsBlend, kMBlend, 1);
    const bool additive = ((flags | sflags) & 0x200) != 0;
    render(f, kRsSrcBlend, kMSrcBlend, additive ? kOne : kSrcAlpha);
    render(f, kRsDstBlend, kMDstBlend, additive ? kOne : kInvSrcAlpha);
  } else {
    render(f, kRsBlend, kMBlend, pass ? 1 : 0);
    if (pass) {
      render(f, kRsSrcBlend, kMSrcBlend, kOne);
      render(f, kRsDstBlend, kMDstBlend, kOne);
    }
  }
  render(f, kRsAlphaTest, kMAlphaTest, (sflags & 0x400) ? 1 : 0);
}

// Base-texture programme (count, pass, base override, coordinate index, surface, set, binding,
// object matrix, secondary) -> the next pass's start.
GX_FN(00059B00, 36) {
  const u32 count = f.arg(0), pass = f.arg(1), coords = f.arg(3);
  const va override_surface = f.arg(2), surface = f.arg(4);
  const bool secondary = (f.arg(8) & 0xFF) != 0;
  f.thiscall<sub_0002D0B0>(view(), 0u, ld<u32>((override_surface ? override_surface : surface) + kSBase));
  coord_index(f, 0, coords);
  stage(0, kColourArg1, 2);
  stage(0, kColourArg2, 0);
  stage(0, kColourOp, stage_object_bit() ? 2 : 7);
  render_direct(kRsVertexColour, 0x1000, 0);
  stage(0, kAlphaOp, 3);
  u32 first = 1;
  if (secondary) {
    coord_index(f, 1, 0);
    stage(1, kColourArg1, 2);
    stage(1, kColourArg2, 1);
    stage(1, kColourOp, 5);
    stage(1, kAlphaOp, ld<u32>(kLayerAlphaOp));
    f.thiscall<sub_0002D0B0>(view(), 1u, secondary_texture(surface));
    first = 2;
  }
  const Layers l{f.self(), surface, f.arg(5), f.arg(6), f.arg(7)};
  f.ret(layer_loop(f, l, count, pass, first));
}

// Programme without a base texture (count, pass, surface, set, binding, object matrix, secondary)
// -> the next pass's start.
GX_FN(00059F00, 28) {
  const u32 count = f.arg(0), pass = f.arg(1);
  const va surface = f.arg(2);
  const bool secondary = (f.arg(6) & 0xFF) != 0;
  Layers l{f.self(), surface, f.arg(3), f.arg(4), f.arg(5)};
  const Search found = search(f, l.binding);
  if (found.counts()) {
    l.set = found.plain_set;
    l.binding = found.plain_binding;
    l.proj_set = found.proj_set;
    l.proj_binding = found.proj_binding;
  }
  u32 first = 0;
  if (secondary) {
    coord_index(f, 0, 0);
    stage(0, kColourArg1, 2);
    stage(0, kColourArg2, 1);
    stage(0, kColourOp, 5);
    f.thiscall<sub_0002D0B0>(view(), 0u, secondary_texture(surface));
    first = 1;
  }
  f.ret(layer_loop(f, l, count, pass, first));
}

// ---- the stage set-up of one layer ---------------------------------------------------------------

namespace {
// Frame of the set-up: the result, the shared colour operation, the matrices.
constexpr u32 kFResult = 4, kFOp = 8, kFP1 = 72, kFP2 = 136, kFM = 200, kFN = 264, kFT = 328, kFThis = 332;
constexpr u32 kFLocals = 332;
enum SetupStep { kSetupStart, kSetupAfterViewInverse, kSetupSharedOp };

struct Setup {
  Fn& f;
  va ebp;
  u32 arg(u32 i) const { return ld<u32>(ebp + 8 + 4 * i); }
  u32 k() const { return arg(0); }
  u32 s() const { return arg(1); }
  va surface() const { return arg(2); }
  va set() const { return arg(3); }
  va binding() const { return arg(4); }
  va matrix() const { return arg(5); }
  va self() const { return ld<u32>(ebp - kFThis); }
  va layer() const { return set() + kLayerSize * k(); }
  bool projects() const { return ld<u32>(layer() + kLFlags) & 1; }
  va m(u32 off) const { return ebp - off; }

  void product(va out, va left, va right) { f.thiscall<sub_0001ADC0>(left, out, right); }

  void run(SetupStep step) {
    const va layer_ = layer();
    switch (step) {
      case kSetupStart:
        coordinates();
        layer_transform();
        offset();
        if (!projects()) {
          product(m(kFT), m(kFN), m(kFM));
          f.thiscall<sub_0002F600>(view(), m(kFT), s());
          if (!colour_ops()) break;
          return finish();
        }
        f.thiscall<sub_0002F860>(view(), m(kFP1));
        f.thiscall<sub_00036F20>(m(kFP1));
        [[fallthrough]];
      case kSetupAfterViewInverse:
        f.thiscall<sub_0002F820>(view(), m(kFP2));
        f.thiscall<sub_00036F20>(m(kFP2));
        product(m(kFT), m(kFP1), m(kFP2));
        product(m(kFT), m(kFT), matrix());
        product(m(kFT), m(kFT), m(kFN));
        product(m(kFT), m(kFT), layer_);
        product(m(kFT), m(kFT), m(kFM));
        f.thiscall<sub_0002F600>(view(), m(kFT), s());
        if (!colour_ops()) break;
        return finish();
      case kSetupSharedOp:
        break;
    }
    // Modes 2 and 3: the colour operation kept in the frame, then the alpha operation.
    stage(s(), kColourOp, ld<u32>(m(kFOp)));
    stage(s(), kAlphaOp, 3);
    finish();
  }

  void coordinates() {
    const va layer_ = layer();
    if (projects()) {
      coord_index(f, s(), kCameraSpace);
      stage(s(), kTransformFlags, kProjected3);
    } else {
      stage(s(), kTransformFlags, ld<u32>(layer_ + kLSteps) || ld<u32>(layer_ + kLOffsetObj) ? 2 : 0);
    }
  }
  void layer_transform() {
    const va layer_ = layer();
    if (guard_once(kCacheGuard)) default_rows(kCacheMatrix);
    if (!ld<u32>(layer_ + kLSteps)) {
      identity(m(kFM));
      return;
    }
    const u32 tick = ld<u32>(self() + 4);
    if (ld<u32>(kCacheLayer) != layer_ || ld<u32>(kCacheTick) != tick) {
      f.thiscall<sub_00039B10>(self(), layer_, kCacheMatrix, ld<u32>(binding() + kBParam + 4 * k()));
      st<u32>(kCacheTick, tick);
      st<u32>(kCacheLayer, layer_);
    }
    copy(m(kFM), kCacheMatrix, 64);
  }
  void offset() {
    const va layer_ = layer(), n = m(kFN);
    identity(n);
    const va obj = ld<u32>(layer_ + kLOffsetObj);
    if (!obj) return;
    const va node = ld<u32>(obj + 216);
    game::math::X87 x;
    float d[3];
    for (u32 i = 0; i < 3; i++)
      d[i] = static_cast<float>(x.sub(ldf(node + kLocal + 48 + 4 * i), ldf(layer_ + kLOrigin + 4 * i)));
    const u32 axes = ld<u32>(layer_ + kLAxes);
    if (!(axes & 1)) d[0] = 0.0f;
    if (!(axes & 2)) d[1] = 0.0f;
    if (!(axes & 4)) d[2] = ldf(kZero);
    for (u32 i = 0; i < 3; i++) stf(n + 48 + 4 * i, -d[i]);
    st<u32>(n + 60, kOneBits);
  }
  // Step 5; false when the shared colour-operation write of modes 2 and 3 follows.
  bool colour_ops() {
    const va layer_ = layer();
    const u32 s_ = s();
    if (k() == 0 && !projects()) {
      stage(s_, kColourOp, 5);
      return true;
    }
    switch (ld<u32>(layer_ + kLBlend)) {
      case 0:
        stage(s_, kColourOp, projects() ? 7 : 14);
        stage(s_, kAlphaOp, projects() ? 8 : 3);
        return true;
      case 1:
        stage(s_, kColourOp, 7);
        stage(s_, kAlphaOp, 3);
        return true;
      case 2:
        stage(s_, kColourArg2, 1);
        st<u32>(m(kFOp), 14);
        return false;
      case 3:
        stage(s_, kColourArg1, 1);
        stage(s_, kColourArg2, 2);
        st<u32>(m(kFOp), 10);
        return false;
      default: {
        const va text = f.local(64);
        f.call<sub_0013DEA6>(text, kBadModeFormat, ld<u32>(layer_ + kLBlend));
        return true;
      }
    }
  }
  void finish() {
    const va layer_ = layer();
    const u32 s_ = s();
    u32 result = 0;
    const float zero = ldf(kZero);
    if (ldf(layer_ + kLLevel1) > zero || ldf(layer_ + kLLevel2) > zero) {
      u32 factor = 0xFFFFFF;
      if (ld<u32>(binding() + kBFade + 4 * k())) {
        const u32 g = f.thiscall<sub_00039C90>(self(), layer_, binding(), ld<u32>(self() + 4), k()) & 0xFF;
        factor = g * 0x10101;
      }
      if (ld<u32>(view() + kVFactor) != factor) {
        st<u32>(view() + kVFactor, factor);
        f.stdcall<sub_00265370>(factor);
      }
      stage(s_, kColourArg1, 2);
      stage(s_, kColourArg2, 3);
      if (s_) {
        stage(s_, kColourArg0, 1);
        stage(s_, kColourOp, 23);
      } else {
        stage(s_, kColourOp, 4);
      }
      render(f, kRsSrcBlend, kMSrcBlend, kOne);
      render(f, kRsDstBlend, kMDstBlend, kOne);
      result = 1;
    }
    const u32 frames = ld<u32>(layer_ + kLFrames);
    va texture;
    if (frames) {
      if (frames > 1) {
        // Frame counts above four and a duration of 0 are refused by the layer script; a layer
        // that still carries them keeps its frame.
        const u32 duration = ld<u32>(layer_ + kLDuration);
        if (duration && frames <= kMaxLayers)
          st<u32>(layer_ + kLFrame, (ld<u32>(ld<u32>(kPassObjectPtr) + 4) / duration) % frames);
      }
      const u32 frame = ld<u32>(layer_ + kLFrame) < kMaxLayers ? ld<u32>(layer_ + kLFrame) : 0;
      texture = ld<u32>(layer_ + kLFrameRecs + kLFrameRecSize * frame);
    } else {
      texture = secondary_texture(surface());
    }
    f.thiscall<sub_0002D0B0>(view(), s_, texture);
    f.thiscall<sub_0002FA90>(view(), ld<u32>(layer_ + kLAddress), s_);
    st<u32>(m(kFResult), result);
    f.retb(static_cast<u8>(result));
  }
};
}  // namespace

// Stage set-up (k, stage, surface, set, binding, object matrix) -> AL 1 when the layer switched to
// additive blending.
GX_FN(00058FB0, 24) {
  const va ebp = f.frame(kFLocals);
  st<u32>(ebp - kFThis, f.self());
  if (f.arg(1) > kMaxStage) {
    SCENE_REPORT_ONCE("projected texture: stage %u is beyond the four stages", f.arg(1));
    return f.retb(0);
  }
  Setup{f, ebp}.run(kSetupStart);
}

// Second entries inside the set-up: after the view matrix's inverse, and the colour operation
// shared by blend modes 2 and 3.
GX_FN(00059406, 0) {
  Setup{f, f.r.ebp}.run(kSetupAfterViewInverse);
  leave_frame(f, 24);
}
GX_FN(000596C9, 0) {
  Setup{f, f.r.ebp}.run(kSetupSharedOp);
  leave_frame(f, 24);
}

// ---- the second pass -----------------------------------------------------------------------------

namespace {
// Frame of the second pass: the chain walk's state, then the count.
constexpr u32 kWChain = 4, kWKey = 8, kWProjSet = 12, kWProjBinding = 16, kWPlainSet = 20, kWPlainBinding = 24;
constexpr u32 kWThis = 28, kWLocals = 28;

struct SecondPass {
  Fn& f;
  va ebp;
  u32 arg(u32 i) const { return ld<u32>(ebp + 8 + 4 * i); }
  u32 get(u32 off) const { return ld<u32>(ebp - off); }
  void put(u32 off, u32 v) const { st<u32>(ebp - off, v); }

  // The chain walk from its head (at_test: from its end test) to the end of the pass.
  void run(bool at_test) {
    for (;;) {
      if (!at_test) {
        const va b = get(kWChain);
        if (ld<u32>(b + kBKey) == get(kWKey)) {
          Search s{get(kWProjSet), get(kWProjBinding), get(kWPlainSet), get(kWPlainBinding)};
          consider(f, s, b);
          put(kWProjSet, s.proj_set);
          put(kWProjBinding, s.proj_binding);
          put(kWPlainSet, s.plain_set);
          put(kWPlainBinding, s.plain_binding);
        }
        put(kWChain, ld<u32>(b + kBNext));
      }
      at_test = false;
      if (!get(kWChain)) break;
    }
    draw();
  }

  void draw() {
    const va self = get(kWThis), set = arg(0), binding = arg(1), surface = arg(2), item = arg(3), obj = arg(4);
    const va matrix = arg(7);
    const bool counts = get(kWProjSet) && get(kWPlainSet);
    const u32 secondary = secondary_of(set);
    const u32 count = secondary + ld<u32>((counts ? get(kWPlainSet) : set) + kSetCount);
    const va geometry = ld<u32>(item + kItemGeometry);
    f.thiscall<sub_00033220>(view(), geometry);
    const bool opacity = (ld<u32>(obj + kObjFlags) & 0x4000) != 0;
    if (opacity) f.call<sub_0004BEC0>(ld<u32>(obj + kObjOpacity), 0u);
    u32 pass = 0, next;
    do {
      f.thiscall<sub_00058D00>(self, pass, 0x800u, surface);
      next = f.thiscall<sub_00059F00>(self, count, pass, surface, set, binding, matrix, secondary);
      if (next < count) f.thiscall<sub_0002F280>(view(), geometry);
      pass = next;
    } while (next && next < count);
    if (opacity) f.call<sub_0004BEC0>(kOneBits, 0u);
    for (u32 s = 0; s < count && s <= kMaxStage; s++) {
      stage(s, kTransformFlags, 0);
      if (s) stage(s, kColourOp, 1);
      f.thiscall<sub_0002FA90>(view(), 0u, s);
    }
  }
};
}  // namespace

// Second pass (set, binding, surface, draw item, world object, two unread words, object matrix).
GX_FN(0005A4B0, 32) {
  const va ebp = f.frame(kWLocals);
  SecondPass p{f, ebp};
  p.put(kWThis, f.self());
  for (u32 o : {kWProjSet, kWProjBinding, kWPlainSet, kWPlainBinding}) p.put(o, 0);
  const va binding = f.arg(1);
  p.put(kWChain, binding);
  p.put(kWKey, binding ? ld<u32>(binding + kBKey) : 0);
  if (!binding) return p.draw();
  p.run(false);
}

// Second entries: the head of the chain walk and its end test.
GX_FN(0005A4D0, 0) {
  SecondPass{f, f.r.ebp}.run(false);
  leave_frame(f, 32);
}
GX_FN(0005A501, 0) {
  SecondPass{f, f.r.ebp}.run(true);
  leave_frame(f, 32);
}
