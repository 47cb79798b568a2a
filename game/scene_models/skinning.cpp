// Software skinning: every position and normal of a skinned mesh blended from up to four bone
// matrices of the model's palette, written into the mesh's vertex buffers (each shared element
// blended once and scattered to its vertices) or into the plain arrays of the skin record.
#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;

GX_DECL(00046310);  // MeshBufferSet: prepare for writing (flags)
GX_DECL(000463C0);  // MeshBufferSet: finish writing
GX_DECL(00028E60);
GX_DECL(00028EC0);
GX_DECL(000297F0);
GX_DECL(00029C30);
GX_DECL(0002A150);

namespace {
constexpr va kThreshold = 0x2CA77C, kTotal = 0x2C87D4;

// SkinStream fields.
constexpr u32 kPosCount = 8, kDirCount = 12, kPositions = 40, kNormals = 44, kWeights = 68, kBones = 72,
              kSecond = 76;

va palette(va model) { return ld<u32>(ld<u32>(model + mdl::kPose) + 12); }

u32 influence_count(va w) {
  float t = ldf(kThreshold);
  u32 k = 1;
  if (ldf(w + 4) > t) k = 2;
  if (ldf(w + 8) > t) k = 3;
  if (ldf(w + 12) > t) k = 4;
  return k;
}

struct V4 {
  float v[4];
};

// Point transform (row 3 enters) or direction transform of the element e by the matrix at m.
V4 xform(va m, const float e[3], bool point) {
  V4 r;
  for (u32 j = 0; j < 4; j++) {
    float a = ldf(m + 4 * j) * e[0];
    if (point) a = a + ldf(m + 48 + 4 * j);
    a = a + ldf(m + 16 + 4 * j) * e[1];
    r.v[j] = a + ldf(m + 32 + 4 * j) * e[2];
  }
  return r;
}
void madd(V4& acc, float w, const V4& x) {
  for (u32 j = 0; j < 4; j++) acc.v[j] = acc.v[j] + w * x.v[j];
}
V4 scaled(float w, const V4& x) {
  V4 r;
  for (u32 j = 0; j < 4; j++) r.v[j] = w * x.v[j];
  return r;
}
V4 sum(const V4& a, const V4& b) {
  V4 r;
  for (u32 j = 0; j < 4; j++) r.v[j] = a.v[j] + b.v[j];
  return r;
}

// Derived weight on the x87: S minus the weights given, stored as a float.
float derived(double given) { return static_cast<float>(x87::sub(ldf(kTotal), given)); }

// One element through the blend body `body` (0..3 for one to four matrices). Positions of four
// bones go through the weighted point accumulate; `res` is the 16-byte result in the frame and
// `uslot` the frame word of the derived weight.
void blend(Fn& f, u32 body, va pal, va w, va b, va elem, bool point, va res, va uslot) {
  float e[3] = {ldf(elem), ldf(elem + 4), ldf(elem + 8)};
  auto M = [&](u32 j) { return pal + 64 * ld<u8>(b + j); };
  V4 r;
  switch (body) {
    case 0:
      r = xform(M(0), e, point);
      break;
    case 1: {
      float u = derived(ldf(w));
      stf(uslot, u);
      r = sum(scaled(ldf(w), xform(M(0), e, point)), scaled(u, xform(M(1), e, point)));
      break;
    }
    case 2: {
      float u = derived(x87::add(ldf(w), ldf(w + 4)));
      stf(uslot, u);
      r = sum(sum(scaled(ldf(w), xform(M(0), e, point)), scaled(ldf(w + 4), xform(M(1), e, point))),
              scaled(u, xform(M(2), e, point)));
      break;
    }
    default:
      r = V4{{0, 0, 0, 1}};
      if (point) {
        for (u32 j = 0; j < 4; j++) st<float>(res + 4 * j, r.v[j]);
        for (u32 j = 0; j < 4; j++) f.call<sub_00028E60>(M(j), ldf(w + 4 * j), elem, res);
        return;
      }
      for (u32 j = 0; j < 4; j++) madd(r, ldf(w + 4 * j), xform(M(j), e, false));
      break;
  }
  for (u32 j = 0; j < 4; j++) stf(res + 4 * j, r.v[j]);
}

// ---- skinning into vertex buffers: frame of sub_00028EC0 ----
constexpr i32 kI = -4, kList = -8, kPass = -12, kRes = -32, kU = -36, kLocals = 36;
constexpr va kPosTable = 0x297CC, kDirTable = 0x297DC;
constexpr va kPosLabels[4] = {0x28FC5, 0x2901A, 0x290CE, 0x291CA};
constexpr va kDirLabels[4] = {0x29393, 0x293E1, 0x29487, 0x2956E};

va fr(va ebp, i32 off) { return ebp + static_cast<u32>(off); }

// Scatters the result of the current element to every vertex its run of the list names.
void scatter(va ebp, va buffers, u32 at) {
  va cur = ld<u32>(fr(ebp, kList));
  for (;;) {
    u32 e = ld<u32>(cur);
    cur += 4;
    va buf = ld<u32>(buffers + 4 * (e & 0x7FFF));
    va vtx = ld<u32>(buf + 120) + (e >> 16) * ld<u32>(buf + 124);
    copy(vtx + at, fr(ebp, kRes), 12);
    if (e & 0x8000) break;
  }
  st<u32>(fr(ebp, kList), cur);
}

// The element loops of sub_00028EC0 from the element in the frame on; `skip_first` resumes inside
// the two-matrix position blend of that element. Returns false when a jump table sent control to an
// unknown body.
bool buffer_passes(Fn& f, va ebp, bool skip_first) {
  va self = ld<u32>(fr(ebp, kPass) - 4);  // the model, kept beside the pass word
  va set = ld<u32>(ld<u32>(ebp + 16) + 44);
  va buffers = ld<u32>(set + 20);
  va pal = palette(self);
  for (u32 pass = ld<u32>(fr(ebp, kPass)); pass < 2; pass++) {
    st<u32>(fr(ebp, kPass), pass);
    bool point = pass == 0;
    va src = ld<u32>(ebp + (point ? 8 : 12));
    u32 n = ld<u32>(src + (point ? kPosCount : kDirCount));
    va elems = ld<u32>(src + (point ? kPositions : kNormals));
    for (u32 i = ld<u32>(fr(ebp, kI)); i < n; i++) {
      st<u32>(fr(ebp, kI), i);
      va w = ld<u32>(src + kWeights) + 16 * i, b = ld<u32>(src + kBones) + 4 * i;
      va elem = elems + 12 * i;
      if (skip_first) {
        skip_first = false;
        float e[3] = {ldf(elem), ldf(elem + 4), ldf(elem + 8)};
        V4 r = sum(scaled(ldf(w), xform(pal + 64 * ld<u8>(b), e, true)),
                   scaled(ldf(fr(ebp, kU)), xform(pal + 64 * ld<u8>(b + 1), e, true)));
        for (u32 j = 0; j < 4; j++) stf(fr(ebp, kRes) + 4 * j, r.v[j]);
      } else {
        u32 k = influence_count(w);
        int body = f.switch_label(point ? kPosTable : kDirTable, k - 1, point ? kPosLabels : kDirLabels, 4);
        if (body < 0) return false;
        blend(f, static_cast<u32>(body), pal, w, b, elem, point, fr(ebp, kRes), fr(ebp, kU));
      }
      scatter(ebp, buffers, point ? 0 : 12);
    }
    st<u32>(fr(ebp, kI), 0);
    if (point) st<u32>(fr(ebp, kList), ld<u32>(set + 44));
  }
  f.thiscall<sub_000463C0>(set);
  return true;
}

// Return of a further entry: through the frame of its routine, popping that routine's arguments.
void resume_return(Fn& f, u32 arg_bytes) {
  va ebp = f.r.ebp;
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + arg_bytes - f.esp0 - 4);
}
}  // namespace

GX_FN(00028E60, 0) {  // weighted point accumulate (matrix, weight, element, accumulator)
  va m = f.arg(0), p = f.arg(2), acc = f.arg(3);
  float w = f.argf(1);
  float x = ldf(p), y = ldf(p + 4), z = ldf(p + 8);
  for (u32 j = 0; j < 4; j++) {
    float s = ((ldf(m + 4 * j) * x + ldf(m + 48 + 4 * j)) + ldf(m + 16 + 4 * j) * y) + ldf(m + 32 + 4 * j) * z;
    stf(acc + 4 * j, ldf(acc + 4 * j) + s * w);
  }
}

GX_FN(00028EC0, 12) {  // skin into the mesh's vertex buffers (position source, direction source, mesh)
  va ebp = f.frame(kLocals + 4);
  va set = ld<u32>(f.arg(2) + 44);
  f.thiscall<sub_00046310>(set, 10u);
  st<u32>(fr(ebp, kI), 0);
  st<u32>(fr(ebp, kList), ld<u32>(set + 28));
  st<u32>(fr(ebp, kPass), 0);
  st<u32>(fr(ebp, kPass) - 4, f.self());
  buffer_passes(f, ebp, false);
}

GX_FN(00028F5B, 0) {  // further entry: top of the position loop, frame of sub_00028EC0 in EBP
  if (buffer_passes(f, f.r.ebp, false)) resume_return(f, 12);
}

GX_FN(00029060, 0) {  // further entry: inside the two-matrix position blend
  if (buffer_passes(f, f.r.ebp, true)) resume_return(f, 12);
}

// ---- skinning into the skin record's arrays ----

namespace {
constexpr va kArrPosTable = 0x29C10, kArrDirTable = 0x2A138;
constexpr va kArrPosLabels[4] = {0x298FB, 0x29950, 0x29A04, 0x29B00};
constexpr va kArrDirLabels[4] = {0x29D32, 0x29D80, 0x29E26, 0x29F0D};
constexpr i32 kAI = -4, kARes = -24, kAU = -28, kALocals = 28;

// The element loop of sub_00029C30 from the element in the frame on; `four_first` resumes inside
// the four-matrix blend of that element.
bool normal_loop(Fn& f, va ebp, va self, bool four_first) {
  va src = ld<u32>(ebp + 8), dst = ld<u32>(ebp + 12);
  va pal = palette(self);
  u32 n = ld<u32>(src + kDirCount);
  va out = ld<u32>(dst + kNormals);
  for (u32 i = ld<u32>(fr(ebp, kAI)); i < n; i++) {
    st<u32>(fr(ebp, kAI), i);
    va w = ld<u32>(src + kWeights) + 16 * i, b = ld<u32>(src + kBones) + 4 * i;
    va elem = ld<u32>(src + kNormals) + 12 * i;
    u32 body = 3;
    if (!four_first) {
      int l = f.switch_label(kArrDirTable, influence_count(w), kArrDirLabels, 4);
      if (l < 0) return false;
      body = static_cast<u32>(l);
    }
    four_first = false;
    blend(f, body, pal, w, b, elem, false, fr(ebp, kARes), fr(ebp, kAU));
    copy(out + 12 * i, fr(ebp, kARes), 12);
  }
  return true;
}
}  // namespace

GX_FN(000297F0, 8) {  // positions into the destination (position source, destination)
  va ebp = f.frame(kALocals);
  va src = f.arg(0), dst = f.arg(1);
  va pal = palette(f.self());
  u32 n = ld<u32>(src + kPosCount);
  va out = ld<u32>(dst + kPositions);
  for (u32 i = 0; i < n; i++) {
    va w = ld<u32>(src + kWeights) + 16 * i, b = ld<u32>(src + kBones) + 4 * i;
    int body = f.switch_label(kArrPosTable, influence_count(w), kArrPosLabels, 4);
    if (body < 0) return;
    blend(f, static_cast<u32>(body), pal, w, b, ld<u32>(src + kPositions) + 12 * i, true, fr(ebp, kARes),
          fr(ebp, kAU));
    copy(out + 12 * i, fr(ebp, kARes), 12);
  }
}

GX_FN(00029C30, 8) {  // normals into the destination (direction source, destination)
  va ebp = f.frame(kALocals + 4);
  st<u32>(fr(ebp, kAI), 0);
  st<u32>(fr(ebp, kAU) - 4, f.self());
  normal_loop(f, ebp, f.self(), false);
}

GX_FN(00029CA5, 0) {  // further entry: top of the element loop of sub_00029C30
  va ebp = f.r.ebp;
  if (normal_loop(f, ebp, ld<u32>(fr(ebp, kAU) - 4), false)) resume_return(f, 8);
}

GX_FN(0002A048, 0) {  // further entry: inside the four-matrix blend of sub_00029C30
  va ebp = f.r.ebp;
  if (normal_loop(f, ebp, ld<u32>(fr(ebp, kAU) - 4), true)) resume_return(f, 8);
}

GX_FN(0002A150, 8) {  // normals and second directions, sequential influences
  va src = f.arg(0), dst = f.arg(1);
  if (!ld<u32>(src + kSecond) || !ld<u32>(dst + kSecond)) {
    f.thiscall<sub_00029C30>(f.self(), src, dst);
    return;
  }
  va pal = palette(f.self());
  float t = ldf(kThreshold);
  u32 n = ld<u32>(src + kDirCount);
  for (u32 i = 0; i < n; i++) {
    va w = ld<u32>(src + kWeights) + 16 * i, b = ld<u32>(src + kBones) + 4 * i;
    va nv = ld<u32>(src + kNormals) + 12 * i, sv = ld<u32>(src + kSecond) + 12 * i;
    float ne[3] = {ldf(nv), ldf(nv + 4), ldf(nv + 8)}, se[3] = {ldf(sv), ldf(sv + 4), ldf(sv + 8)};
    V4 rN{{0, 0, 0, 1}}, rT{{0, 0, 0, 1}};
    for (u32 j = 0; j < 4; j++) {
      float wj = ldf(w + 4 * j);
      if (!(wj > t)) break;
      va M = pal + 64 * ld<u8>(b + j);
      madd(rN, wj, xform(M, ne, false));
      madd(rT, wj, xform(M, se, false));
    }
    va on = ld<u32>(dst + kNormals) + 12 * i, os = ld<u32>(dst + kSecond) + 12 * i;
    set3(on, rN.v[0], rN.v[1], rN.v[2]);
    set3(os, rT.v[0], rT.v[1], rT.v[2]);
  }
}

GX_FN(0002B8E0, 12) {  // skinning entry (record, with-directions flag, mesh)
  va rec = f.arg(0), mesh = f.arg(2);
  if (mesh) {
    f.thiscall<sub_00028EC0>(f.self(), ld<u32>(rec + 4), ld<u32>(rec + 8), mesh);
    return;
  }
  f.thiscall<sub_000297F0>(f.self(), ld<u32>(rec + 4), ld<u32>(rec + 12));
  if (f.arg(1) & 0xFF) f.thiscall<sub_0002A150>(f.self(), ld<u32>(rec + 8), ld<u32>(rec + 12));
}
