// The base part of the view object: its construction and owned resources, the scene set-up and
// release, the deferred draw list sorted by distance, frame begin/end with frame timing, and the
// small projection and float helpers.
#include "game/scene_models/scene_models.h"
#include "kernel/kernel_log.h"

using namespace gx;
using namespace sm;

GX_DECL(001A7670);  // game core: performance-counter ticks per millisecond
GX_DECL(001A7610);  // game core: 64-bit ticks since the first reading (EDX:EAX)
GX_DECL(0001AD60);  // Matrix4 assignment (dst in ECX, src)
GX_DECL(00026030);  // Matrix4: row vector times matrix (in, out)
GX_DECL(00025FD0);  // Matrix4: point transform in place (v)
GX_DECL(00038980);  // render-resource holder: constructor
GX_DECL(00038330);  // render-resource holder: release of its contents
GX_DECL(0002F860);  // view object: copy of the view matrix (out)
GX_DECL(0002F9A0);  // view object: texture-state mode A
GX_DECL(0002F910);  // view object: texture-state mode B
GX_DECL(0002FB20);  // view object: render-state preset
GX_DECL(000307D0);  // view object: depth writes on/off
GX_DECL(00016D90);  // game core: static record (result unused)
GX_DECL(0003CCA0);  // object types: render object maker (cdecl)
GX_DECL(00036430);  // render object: hand to the render-object list
GX_DECL(00036480);  // render object: release
GX_DECL(00042530);  // scene node: bit 1 of the word at +88
GX_DECL(0002BF70);  // scene models: housekeeping pass
GX_DECL(00040440);  // object types: release of the two start-up objects
GX_DECL(0013EC90);  // console runtime: qsort
GX_DECL(001AD2D0);  // the empty routine
GX_DECL(00044CE0);  // view object: timed level transition
GX_DECL(00043B50);  // three floats at 0x2FA820 to 0.3
GX_DECL(0013E2B0);  // console runtime: 64-bit multiply
GX_DECL(0013E630);  // console runtime: unsigned 64-bit divide
GX_DECL(00026480);
GX_DECL(00026D60);
GX_DECL(000261E0);

namespace {
// ViewBase fields.
constexpr u32 kStats = 16, kCopy = 52, kCount = 100, kItems = 108, kDir4 = 112, kDir3 = 128,
              kCallback = 144, kBetween = 164, kHolder = 176, kPool = 184, kPoolNext = 188,
              kTicksPerMs = 200, kEye = 204, kDefaultObject = 208, kViewFlags = 220, kFrame = 228,
              kProj = 232, kScreenMat = 296, kRamp = 488, kGains = 492;
constexpr u32 kMaxItems = 2048, kPoolSize = 0x20000;
constexpr va kIdentity = 0x377160, kRenderList = 0x3119B0;
constexpr va kRing = 0x30F4D0, kRingSum = 0x30F510, kRingIndex = 0x30F514, kRingCount = 0x30F518;
constexpr va kSkip = 0x2FA4E0, kFileSystem = 0x3832E0, kFrameBlocks = 0x311854;
constexpr va kKa = 0x2CA5D0, kKb = 0x2CA5CC, kKc = 0x2C87A0;

double as_unsigned(u32 n) {  // the console's unsigned-to-float: signed load, plus Kc when negative
  double v = static_cast<double>(static_cast<i32>(n));
  if (static_cast<i32>(n) < 0) v = x87::add(v, ldf(kKc));
  return v;
}
}  // namespace

GX_FN(00026770, 0) {  // constructor
  va v = f.self();
  st<u8>(v + 96, 1);
  st<u8>(v + 97, 1);
  fill(v + 0, 0, 16);
  st<u8>(v + 88, 0);
  st<u8>(v + 90, 0);
  st<u32>(v + 92, 0);
  st<u32>(v + kItems, scene_new(f, kMaxItems * 4, 0));
  set3(v + kDir4, 0, 0, 0);
  stf(v + kDir4 + 12, 1.0f);
  set3(v + kDir3, 0, 0, 0);
  fill(v + 144, 0, 12);
  st<u32>(v + 160, 0);
  st<u8>(v + kBetween, 0);
  st<u32>(v + 168, 0);
  stf(v + 172, 1.0f);
  st<u32>(v + kHolder, 0);
  st<u32>(v + 180, 0);
  st<u32>(v + 192, 2);
  st<u32>(v + 196, 0);
  st<u8>(v + 212, 0);
  st<u32>(v + 216, 0);
  st<u32>(v + kViewFlags, 0);
  st<u8>(v + 224, 0);
  for (u32 m = 0; m < 4; m++) f.thiscall<sub_0001AD60>(v + kProj + 64 * m, kIdentity);
  st<u8>(v + kRamp, 0);
  set3(v + kGains, 0, 0, 0);
  fill(v + kStats, 0, 36);
  fill(v + kCopy, 0, 36);
  st<u32>(v + kPool, scene_new(f, kPoolSize, 0));
  st<u32>(v + kCount, 0);
  st<u32>(v + kPoolNext, ld<u32>(v + kPool));
  st<u32>(v + kTicksPerMs, f.call<sub_001A7670>());
  st<u32>(v + kDefaultObject, 0);
  st<u32>(v + kEye, 0);
  st<u32>(v + kFrame, 0);
  f.ret(v);
}

GX_FN(00026D90, 0) {  // destructor
  va v = f.self();
  if (ld<u32>(v + kPool)) game_delete(f, ld<u32>(v + kPool));
  if (ld<u32>(v + kItems)) game_delete(f, ld<u32>(v + kItems));
  f.thiscall<sub_00026D60>(v);
}

GX_FN(00026480, 0) {  // creates the render-resource holder
  va v = f.self();
  va h = scene_new(f, 28, 0);
  if (h) h = f.thiscall<sub_00038980>(h);
  st<u32>(v + kHolder, h);
}

GX_FN(00026D60, 0) {  // releases the render-resource holder
  va v = f.self();
  va h = ld<u32>(v + kHolder);
  if (!h) return;
  f.thiscall<sub_00038330>(h);
  game_delete(f, h);
  st<u32>(v + kHolder, 0);
}

GX_FN(00026540, 4) { st<u32>(f.self() + kEye, f.arg(0)); }

GX_FN(000260F0, 0) {  // view direction from the view matrix
  va v = f.self();
  va m = f.local(64);
  fill(m, 0, 64);
  for (u32 i = 0; i < 4; i++) stf(m + 20 * i, 1.0f);
  f.thiscall<sub_0002F860>(v, m);
  auto e = [&](u32 row, u32 col) { return ldf(m + 16 * row + 4 * col); };
  stf(v + kDir4, e(0, 2));
  stf(v + kDir4 + 4, e(1, 2));
  stf(v + kDir4 + 8, e(2, 2));
  stf(v + kDir4 + 12, e(2, 3));
  stf(v + kDir3, e(0, 2));
  stf(v + kDir3 + 4, e(1, 2));
  stf(v + kDir3 + 8, e(2, 2));
}

GX_FN(00026920, 0) {  // scene set-up
  va v = f.self();
  va view = ld<u32>(kViewPtr);
  f.thiscall<sub_0002F9A0>(view, 1u);
  f.thiscall<sub_0002F910>(view, 2u);
  f.thiscall<sub_00026480>(v);
  if (ld<u32>(v + kDefaultObject) == 0) {
    f.call<sub_00016D90>();
    va down = f.local(12), two = f.local(12), ones = f.local(16);
    set3(down, 0.0f, -1.0f, 0.0f);
    set3(two, 2.0f, 2.0f, 2.0f);
    set3(ones, 1.0f, 1.0f, 1.0f);
    stf(ones + 12, 1.0f);
    va obj = f.call<sub_0003CCA0>(down, two, ones, 16u);
    st<u32>(v + kDefaultObject, obj);
    if (obj) {
      f.thiscall<sub_00036430>(obj);
      va node = ld<u32>(ld<u32>(obj + 32) + 216);
      f.thiscall<sub_00042530>(node, 1u);
    }
    f.call<sub_00016D90>();
  }
  va cb = ld<u32>(v + kCallback);
  if (cb) f.icall(cb);
  f.retb(1);
}

GX_FN(000260C0, 0) {  // scene release
  va v = f.self();
  f.call<sub_00016D90>();
  va obj = ld<u32>(v + kDefaultObject);
  if (obj) f.thiscall<sub_00036480>(obj);
  st<u32>(v + kDefaultObject, 0);  // released: the next set-up makes a new one
  f.call<sub_00016D90>();
  f.call<sub_0002BF70>();
  f.jump<sub_00040440>();
}

// ---- the deferred draw list ----

GX_FN(000263B0, 4) {  // allocate from the per-frame pool
  va v = f.self();
  u32 size = (f.arg(0) + 15) & 0xFFFFFFF0u;
  u32 old = ld<u32>(v + kPoolNext);
  u32 end = old + size;
  if (end < ld<u32>(v + kPool) + kPoolSize) {
    st<u32>(v + kPoolNext, end);
    f.ret(old);
  } else {
    f.ret(0);
  }
}

GX_FN(00026390, 4) {  // add an item
  va v = f.self();
  i32 n = ld<i32>(v + kCount);
  if (n < 0 || static_cast<u32>(n) >= kMaxItems || !ld<u32>(v + kItems)) {
    xbox_log(kLogWarn, "SCENE", "draw list full: item 0x%08X refused", f.arg(0));
    return;
  }
  st<u32>(ld<u32>(v + kItems) + 4 * n, f.arg(0));
  st<i32>(v + kCount, n + 1);
}

GX_FN(000263F0, 8) {  // distance of a point from the eye
  va v = ld<u32>(kViewPtr);
  va eye = ld<u32>(v + kEye) + 64;
  va pt = f.arg(0), m = f.arg(1);
  double p[3] = {ldf(pt), ldf(pt + 4), ldf(pt + 8)};
  if (m) {
    va loc = f.local(64);
    copy(loc, m, 64);
    for (u32 i = 0; i < 3; i++) p[i] = x87::add(p[i], ldf(loc + 48 + 4 * i));
  }
  float dx = static_cast<float>(x87::sub(p[0], ldf(eye)));
  float dy = static_cast<float>(x87::sub(p[1], ldf(eye + 4)));
  float dz = static_cast<float>(x87::sub(p[2], ldf(eye + 8)));
  double yz = x87::add(x87::mul(dy, dy), x87::mul(dz, dz));
  f.retf(x87::sqrt(x87::add(x87::mul(dx, dx), yz)));
}

GX_FN(000261E0, 0) {  // qsort comparison: larger keys first
  float a = ldf(ld<u32>(f.arg(0)) + 4), b = ldf(ld<u32>(f.arg(1)) + 4);
  if (a < b) f.reti(1);
  else if (a == b) f.reti(0);
  else f.reti(-1);
}

GX_FN(00026240, 0) {  // flush: sort farthest first and draw
  va v = f.self();
  i32 n = ld<i32>(v + kCount);
  if (n == 0) return;
  st<u32>(v + 48, ld<u32>(v + 48) + static_cast<u32>(n));
  u32 used = ld<u32>(v + kPoolNext) - ld<u32>(v + kPool);
  if (used > ld<u32>(v + 44)) st<u32>(v + 44, used);
  if (!(ld<u32>(v + kViewFlags) & 4)) {
    va buf = f.local(kMaxItems * 4);
    f.thiscall<sub_0002FB20>(v, 2u);
    f.thiscall<sub_000307D0>(v, 0u);
    u32 count = static_cast<u32>(n) > kMaxItems ? kMaxItems : static_cast<u32>(n);
    copy(buf, ld<u32>(v + kItems), 4 * count);
    f.call<sub_0013EC90>(buf, count, 4u, 0x261E0u);
    for (u32 i = 0; i < static_cast<u32>(ld<i32>(v + kCount)) && i < kMaxItems; i++) {
      f.thiscall<sub_000307D0>(v, 0u);
      f.vcall(ld<u32>(buf + 4 * i), 0);
    }
    f.thiscall<sub_001AD2D0>(kRenderList);
    f.thiscall<sub_0002FB20>(v, 0u);
    f.thiscall<sub_000307D0>(v, 1u);
  }
  st<u32>(v + kCount, 0);
  st<u32>(v + kPoolNext, ld<u32>(v + kPool));
}

GX_FN(00026220, 0) {  // discard
  va v = f.self();
  st<u32>(v + kCount, 0);
  st<u32>(v + kPoolNext, ld<u32>(v + kPool));
}

// ---- frame begin and end ----

GX_FN(00026A50, 0) {  // frame begin with timing
  va v = f.self();
  f.thiscall<sub_00044CE0>(v);
  st<u32>(v + kPoolNext, ld<u32>(v + kPool));
  st<u32>(v + kFrame, ld<u32>(v + kFrame) + 1);
  st<u32>(v + kCount, 0);
  st<u8>(v + kBetween, 0);
  copy(v + kCopy, v + kStats, 36);
  f.call<sub_001A7610>();
  u64 now = (static_cast<u64>(f.r.edx) << 32) | f.r.eax;
  u64 elapsed = now - ld<u64>(v + 0);
  if (ld<u8>(kSkip) == 0) {
    u64 per = ld<u32>(v + kTicksPerMs);
    f.stdcall<sub_0013E2B0>(elapsed, u64{100});
    u64 prod = (static_cast<u64>(f.r.edx) << 32) | f.r.eax;
    f.stdcall<sub_0013E630>(prod, per);
    u32 t100 = f.r.eax;
    float ft = static_cast<float>(x87::mul(as_unsigned(t100), ldf(kKa)));
    stf(v + kCopy + 12, ft);
    f.stdcall<sub_0013E630>(elapsed, per);
    u32 tms = f.r.eax;
    stf(v + kCopy + 8, static_cast<float>(x87::div(ldf(kKb), as_unsigned(tms))));
    u32 idx = ld<u32>(kRingIndex), cnt = ld<u32>(kRingCount);
    float sum = static_cast<float>(x87::add(ft, x87::sub(ldf(kRingSum), ldf(kRing + 4 * (idx & 15)))));
    stf(kRing + 4 * (idx & 15), ft);
    if (cnt <= 15) cnt++;
    idx++;
    if (idx > 15) idx = 0;
    stf(kRingSum, sum);
    st<u32>(kRingIndex, idx);
    st<u32>(kRingCount, cnt);
    stf(v + kCopy + 16, static_cast<float>(x87::div(sum, as_unsigned(cnt))));
    float lo = bitsf(0x7F7FFFFFu), hi = 0.0f;
    for (u32 i = 0; i < 16; i++) {
      float e = ldf(kRing + 4 * i);
      if (e < lo) lo = e;
      if (e > hi) hi = e;
    }
    stf(v + kCopy + 20, lo);
    stf(v + kCopy + 24, hi);
  }
  st<u64>(v + 0, now);
  st<u8>(kSkip, 0);
  st<u8>(ld<u32>(kFileSystem) + 8, 0);
}

GX_FN(00026A00, 0) {  // frame end
  va v = f.self();
  st<u8>(ld<u32>(kFileSystem) + 8, 1);
  f.call<sub_00043B50>();
  fill(v + kStats, 0, 36);
  st<u8>(v + kBetween, 1);
  va rec = ld<u32>(kFrameBlocks);
  st<u32>(rec + 4, ld<u32>(rec + 0));
}

// ---- projection and small helpers ----

GX_FN(00026550, 8) {  // project a point through the two projection matrices
  va v = f.self();
  va out = f.arg(0), in = f.arg(1);
  va p = f.local(16);
  copy(p, in, 12);
  stf(p + 12, 1.0f);
  f.thiscall<sub_00026030>(v + kProj, p, p);
  float w = ldf(p + 12);
  if (w != w || w < ldf(0x2CA5BC)) return;
  double r = x87::div(ldf(kOne), w);
  for (u32 i = 0; i < 3; i++) stf(p + 4 * i, static_cast<float>(x87::mul(ldf(p + 4 * i), r)));
  f.thiscall<sub_00025FD0>(v + kScreenMat, p);
  copy(out, p, 12);
}

GX_FN(000264F0, 8) {  // aspect scale
  va v = ld<u32>(kViewPtr);
  double x = x87::mul(f.argf(0), ldf(0x2CA5B4));
  double y = x87::mul(f.argf(1), ldf(0x2CA5B0));
  double s = x > y ? x87::div(x, y) : static_cast<double>(ldf(kOne));
  f.retf(x87::mul(s, ldf(ld<u32>(v + 11796) + 52)));
}

GX_FN(00026E10, 0) {  // flush tiny floats to +0
  u32 u = f.arg(0);
  i32 mask = static_cast<i32>(0x37000000u - (u & 0x7F800000u)) >> 31;
  u32 res = u & static_cast<u32>(mask);
  st<u32>(f.arg_va(0), res);
  f.retf(bitsf(res));
}

GX_FN(00026DE0, 4) {  // deleting destructor of the data-less class
  va o = f.self();
  st<u32>(o, 0x2CA768u);
  if (f.arg(0) & 1) game_delete(f, o);
  f.ret(o);
}

// ---- colour-ramp overlay ----

GX_DECL(00032010);  // view object: textured screen rectangle
GX_DECL(00032270);  // view object: textured screen triangle

GX_FN(000265F0, 0) {
  va v = f.self();
  if (!ld<u8>(v + kRamp)) return;
  u32 tex = ld<u32>(0x31189C);
  f.thiscall<sub_00032010>(v, 0.0f, 0.0f, 640.0f, 480.0f, 0xFF3F3F3Fu, tex, 0.0f, 0.0f, 1.0f, 1.0f);
  for (u32 i = 0; i <= 255; i++) {
    double t = x87::mul(fild_u32(i), ldf(0x2CA5C8));
    double r = x87::mul(t, ldf(v + kGains));
    float g = static_cast<float>(x87::mul(t, ldf(v + kGains + 4)));
    float b = static_cast<float>(x87::mul(t, ldf(v + kGains + 8)));
    double x1u = x87::add(x87::mul(t, ldf(0x2C87F4)), ldf(0x2CA5C4));
    float x1 = static_cast<float>(x1u);
    float x2 = static_cast<float>(x87::add(x1u, ldf(0x2CA5C0)));
    double ke = ldf(0x2CA59C);
    u32 R = static_cast<u32>(ftoi(x87::mul(r, ke))) & 0xFF;
    u32 G = static_cast<u32>(ftoi(x87::mul(g, ke))) & 0xFF;
    u32 B = static_cast<u32>(ftoi(x87::mul(b, ke))) & 0xFF;
    u32 colour = 0xFF000000u + (R << 16) + (G << 8) + B;
    f.thiscall<sub_00032270>(v, x1, 120.0f, x2, 120.0f, x2, 360.0f, colour, tex, 0.0f, 0.0f, 1.0f,
                             0.0f, 1.0f, 1.0f, 0u);
    f.thiscall<sub_00032270>(v, x1, 120.0f, x2, 360.0f, x1, 360.0f, colour, tex, 0.0f, 0.0f, 1.0f,
                             1.0f, 0.0f, 1.0f, 0u);
  }
}
