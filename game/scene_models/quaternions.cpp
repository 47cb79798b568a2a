// Rotations held as quaternions (w, x, y, z): the look rotation of a direction, the rotated z axis
// and spherical interpolation with extra spins.
#include "game/scene_models/scene_models.h"

#include <cmath>

using namespace gx;
using namespace sm;

GX_DECL(0013EF14);  // console runtime: arc cosine of ST0

namespace {
constexpr va kK5 = 0x2C87F8, kK6 = 0x2CA774, kK7 = 0x2C8738, kK8 = 0x2CA778, kK9 = 0x2CA77C,
             kK10 = 0x2CA5D8;
using x87::add;
using x87::div;
using x87::mul;
using x87::sub;
float sf(double v) { return static_cast<float>(v); }
}  // namespace

GX_FN(00027090, 0) {  // look rotation (out, direction, up)
  va out = f.arg(0), d = f.arg(1), u = f.arg(2);
  float Dx = ldf(d), Dy = ldf(d + 4), Dz = ldf(d + 8);
  float Ux = ldf(u), Uy = ldf(u + 4), Uz = ldf(u + 8);
  float Sx = sf(sub(mul(Uy, Dz), mul(Dy, Uz)));
  float Sy = sf(sub(mul(Dx, Uz), mul(Ux, Dz)));
  float Sz = sf(sub(mul(Dy, Ux), mul(Uy, Dx)));
  float Nx = sf(sub(mul(Dy, Sz), mul(Dz, Sy)));
  float Ny = sf(sub(mul(Dz, Sx), mul(Dx, Sz)));
  float Nz = sf(sub(mul(Dx, Sy), mul(Dy, Sx)));
  double k0 = ldf(kOne);
  double s = x87::sqrt(add(add(add(Sx, Ny), Dz), k0));
  double w = mul(s, ldf(kK5));
  double inv = (w == static_cast<double>(ldf(kK7))) ? k0 : div(k0, w);
  double k6 = ldf(kK6);
  stf(out, sf(w));
  stf(out + 4, sf(mul(mul(sub(Nz, Dy), inv), k6)));
  stf(out + 8, sf(mul(mul(sub(Dx, Sz), inv), k6)));
  stf(out + 12, sf(mul(mul(sub(Sy, Nx), inv), k6)));
}

GX_FN(00027180, 4) {  // rotated z axis of the quaternion in ECX
  va q = f.self(), out = f.arg(0);
  double w = ldf(q), x = ldf(q + 4), y = ldf(q + 8), z = ldf(q + 12);
  double n = add(add(add(mul(w, w), mul(x, x)), mul(y, y)), mul(z, z));
  float neg = sf(-n);
  double s = (fbits(neg) & 0x80000000u) ? div(ldf(kK8), n) : static_cast<double>(ldf(kK7));
  float ys = sf(mul(y, s)), zs = sf(mul(z, s)), wxs = sf(mul(w, mul(x, s)));
  stf(out, sf(add(mul(w, ys), mul(x, zs))));
  stf(out + 4, sf(sub(mul(y, zs), wxs)));
  stf(out + 8, sf(sub(ldf(kOne), add(mul(x, mul(x, s)), mul(y, mul(y, s))))));
  f.ret(out);
}

GX_FN(00027230, 0) {  // interpolation (out, A, B, t, spins)
  va out = f.arg(0), A = f.arg(1), B = f.arg(2);
  double t = f.argf(3);
  i32 spins = f.argi(4);
  float fl = 1.0f;
  auto c4 = [](va q, int i) { return static_cast<double>(ldf(q + 4 * i)); };
  float c = sf(add(add(add(mul(c4(A, 2), c4(B, 2)), mul(c4(A, 1), c4(B, 1))), mul(c4(A, 3), c4(B, 3))),
                   mul(c4(A, 0), c4(B, 0))));
  if (fbits(c) & 0x80000000u) {
    c = -c;
    fl = -1.0f;
  }
  double k0 = ldf(kOne);
  float k = sf(sub(sub(k0, c), ldf(kK9)));
  double a, b;
  if (fbits(k) & 0x80000000u) {
    a = sub(k0, t);
    b = mul(t, fl);
  } else {
    x87::push(c);
    f.call<sub_0013EF14>();
    double th = x87::pop();
    float r = sf(div(k0, std::sin(th)));
    double phi = add(th, mul(fild_i32(spins), ldf(kK10)));
    float tau = sf(mul(t, phi));
    a = mul(std::sin(sub(th, tau)), r);
    b = sf(mul(mul(std::sin(static_cast<double>(tau)), r), fl));
  }
  double o[4];
  for (int i = 0; i < 4; i++) o[i] = add(mul(a, c4(A, i)), mul(b, c4(B, i)));
  for (int i = 0; i < 4; i++) stf(out + 4 * i, sf(o[i]));
}
