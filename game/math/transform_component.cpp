// TransformComponent placement and facing: position, Euler orientation, look-at, horizontal facing
// and the smooth turn toward a point with banking.
#include "game/math/math_x87.h"

using namespace gx;
using namespace game::math;

namespace {
constexpr u32 kMatrix = 44, kRow1 = 60, kRow2 = 76, kPos = 92;
constexpr va kUp = 0x300EB8;
}  // namespace

GX_DECL(0001AF10);  // Euler rotation into the 3×3
GX_DECL(00037060);  // look-at matrix
GX_DECL(00116F10);  // angle of (a, b)

// Position (const Vec3* p).
GX_FN(00080A30, 4) {
  va self = f.self(), p = f.arg(0);
  for (u32 i = 0; i < 3; i++) st<u32>(self + kPos + 4 * i, ld<u32>(p + 4 * i));
}

// Orientation from an angle vector (const Vec3* angles).
GX_FN(00080A50, 4) {
  va a = f.arg(0);
  f.thiscall<sub_0001AF10>(f.self() + kMatrix, ld<u32>(a + 4), ld<u32>(a), ld<u32>(a + 8));
}

// Orientation from three angles (ax, ay, az).
GX_FN(00080A70, 12) { f.thiscall<sub_0001AF10>(f.self() + kMatrix, f.arg(1), f.arg(0), f.arg(2)); }

// Look at a point (const Vec3* target).
GX_FN(00080A90, 4) {
  va self = f.self(), t = f.arg(0);
  u32 esi = f.r.esi;
  push(esi);
  f.thiscall<sub_00037060>(self + kMatrix, ld<u32>(self + kPos), ld<u32>(self + kPos + 4), ld<u32>(self + kPos + 8),
                           ld<u32>(t), ld<u32>(t + 4), ld<u32>(t + 8), ld<u32>(kUp), ld<u32>(kUp + 4), ld<u32>(kUp + 8),
                           0u);
  f.r.esi = pop();
}

// Face a point in the horizontal plane (const Vec3* p).
GX_FN(00080AF0, 4) {
  va self = f.self(), p = f.arg(0);
  X87 x;
  va frame = f.local(8);
  stf(frame, static_cast<float>(x.sub(ldf(p), ldf(self + kPos))));
  stf(frame + 4, static_cast<float>(x.sub(ldf(p + 8), ldf(self + kPos + 8))));
  float thr = ldf(0x2CA77C);
  float adx = std::fabs(ldf(frame)), adz = std::fabs(ldf(frame + 4));
  if (adx < thr && adz < thr) return;
  f.call<sub_00116F10>(ld<u32>(frame), ld<u32>(frame + 4));
  float h = static_cast<float>(x87::pop());
  f.thiscall<sub_0001AF10>(self + kMatrix, h, 0u, 0u);
}

// Turn toward a point (const Vec3* target, fraction, bank): st(0) = [0x2C8738].
GX_FN(00080B80, 12) {
  va self = f.self(), target = f.arg(0);
  double fraction = f.argf(1), bank = f.argf(2);
  X87 x;
  auto F = X87::f;  // stored in the frame as a float
  const double Z = ldf(0x2C8738), K = ldf(0x2C87D4), EPS = ldf(0x2CA770), BANK_SCALE = ldf(0x2CB414);
  const double NEG_SIDE = ldf(0x2CBD70), W_BANK = ldf(0x2CD0AC), ALIGN = ldf(0x2D0F9C), W_PREV = ldf(0x2D0FE4);
  auto norm = [&](double q) { return x.div(K, x.sqrt(x.add(q, EPS))); };
  const double Ux = ldf(kUp), Uy = ldf(kUp + 4), Uz = ldf(kUp + 8);

  // 1. previous facing
  double fx = ldf(self + kRow2), fy = ldf(self + kRow2 + 4), fz = ldf(self + kRow2 + 8);
  // 2. direction to the target
  double dx = F(x.sub(ldf(target), ldf(self + kPos)));
  double dy = F(x.sub(ldf(target + 4), ldf(self + kPos + 4)));
  double dz = F(x.sub(ldf(target + 8), ldf(self + kPos + 8)));
  double nd = norm(x.add(x.add(x.mul(dx, dx), x.mul(dy, dy)), x.mul(dz, dz)));
  double ux = F(x.mul(dx, nd)), uy = F(x.mul(dy, nd)), uz = F(x.mul(dz, nd));
  // 3. facing cosine and bank term
  double c = x.add(x.mul(fx, ux), x.add(x.mul(fy, uy), x.mul(fz, uz)));
  bool banked = false;
  double B = 0;
  if (bank != Z) {
    B = F(x.mul(BANK_SCALE, x.mul(x.sub(c, K), bank)));
    banked = true;
  }
  // 4. early return when already facing the target closely enough
  u32 cb = fbits(static_cast<float>(c));
  if (static_cast<i32>(0x37000000u - (cb & 0x7F800000u)) >= 0) cb = 0;
  float T = static_cast<float>(x.sub(bitsf(cb), ALIGN));
  if (static_cast<i32>(fbits(T)) > 0) {
    f.retf(Z);
    return;
  }
  // 5. new facing
  double nfx, nfy, nfz;
  if (fraction >= K) {
    nfx = ux, nfy = uy, nfz = uz;
  } else {
    double px = F(x.mul(fraction, x.sub(ux, fx)));
    double gx_ = F(x.add(fx, px));
    double gy = F(x.add(fy, x.mul(fraction, x.sub(uy, fy))));
    double dzm = F(x.sub(uz, fz));
    double gz = x.add(fz, x.mul(fraction, dzm));
    double ng = norm(x.add(x.add(x.mul(gz, gz), x.mul(gy, gy)), x.mul(gx_, gx_)));
    nfx = F(x.mul(gx_, ng));
    nfy = F(x.mul(gy, ng));
    nfz = x.mul(gz, ng);
  }
  // 6. right axis from the reference up
  double rx = x.sub(x.mul(Uy, nfz), x.mul(Uz, nfy));
  double ry = F(x.sub(x.mul(Uz, nfx), x.mul(Ux, nfz)));
  double rz = F(x.sub(x.mul(Ux, nfy), x.mul(Uy, nfx)));
  double nr = F(norm(x.add(x.add(x.mul(rz, rz), x.mul(rx, rx)), x.mul(ry, ry))));
  double Xx = x.mul(rx, nr), Xy = F(x.mul(ry, nr)), Xz = F(x.mul(rz, nr));
  // 7. banking
  if (banked && B != Z) {
    double side = x.add(x.mul(Xy, x.sub(uy, nfy)), x.add(x.mul(Xz, x.sub(uz, nfz)), x.mul(Xx, x.sub(ux, nfx))));
    double sx = Xx, sy = Xy, sz = Xz;
    if (side < Z) {
      sx = x.mul(NEG_SIDE, Xx);
      sy = F(x.mul(NEG_SIDE, Xy));
      sz = F(x.mul(NEG_SIDE, Xz));
    }
    double tx = F(x.mul(W_BANK, x.mul(B, sx)));
    double up1x = F(x.add(Ux, tx));
    double up1y = F(x.add(Uy, x.mul(W_BANK, x.mul(B, sy))));
    double bsz = F(x.mul(B, sz));
    double up1z = x.add(Uz, x.mul(W_BANK, bsz));
    double nw = norm(x.add(x.add(x.mul(up1z, up1z), x.mul(up1x, up1x)), x.mul(up1y, up1y)));
    double wx = F(x.mul(up1x, nw)), wy = F(x.mul(up1y, nw)), wz = x.mul(up1z, nw);
    double px = ldf(self + kRow1), py = ldf(self + kRow1 + 4), pz = ldf(self + kRow1 + 8);
    double ax = F(x.mul(W_BANK, wx)), ay = F(x.mul(W_BANK, wy)), az = F(x.mul(W_BANK, wz));
    double bz = F(x.mul(W_PREV, pz));
    double bx = x.mul(W_PREV, px), by = x.mul(W_PREV, py);
    double up2x = F(x.add(ax, bx)), up2y = F(x.add(ay, by)), up2z = F(x.add(az, bz));
    double nv = norm(x.add(x.add(x.mul(up2z, up2z), x.mul(up2x, up2x)), x.mul(up2y, up2y)));
    double vx = x.mul(up2x, nv), vy = x.mul(up2y, nv), vz = x.mul(up2z, nv);
    double cx = F(x.sub(x.mul(vy, nfz), x.mul(nfy, vz)));
    double cy = F(x.sub(x.mul(nfx, vz), x.mul(nfz, vx)));
    double cz = F(x.sub(x.mul(vx, nfy), x.mul(nfx, vy)));
    double nx = F(norm(x.add(x.add(x.mul(cz, cz), x.mul(cx, cx)), x.mul(cy, cy))));
    Xx = x.mul(cx, nx);
    Xy = F(x.mul(cy, nx));
    Xz = F(x.mul(cz, nx));
  }
  // 8. Y axis
  double Yx = x.sub(x.mul(nfy, Xz), x.mul(Xy, nfz));
  double Yy = x.sub(x.mul(nfz, Xx), x.mul(nfx, Xz));
  double Yz = F(x.sub(x.mul(nfx, Xy), x.mul(nfy, Xx)));
  double ny = F(norm(x.add(x.add(x.mul(Yz, Yz), x.mul(Yx, Yx)), x.mul(Yy, Yy))));
  // 9. rows 0 to 2, w words 0
  const double rows[3][3] = {{Xx, Xy, Xz}, {x.mul(Yx, ny), x.mul(Yy, ny), x.mul(Yz, ny)}, {nfx, nfy, nfz}};
  for (u32 r = 0; r < 3; r++) {
    for (u32 i = 0; i < 3; i++) stf(self + kMatrix + 16 * r + 4 * i, static_cast<float>(rows[r][i]));
    st<u32>(self + kMatrix + 16 * r + 12, 0);
  }
  for (u32 r = 0; r < 3; r++) st<u32>(self + kMatrix + 16 * r + 12, 0);
  f.retf(Z);
}
