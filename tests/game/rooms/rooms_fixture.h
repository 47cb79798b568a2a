// Shared set-up of the room tests: single precision as the game runs, the image constants the
// rooms read, placed jump tables of the clip planes, and matrix helpers.
#pragma once
#include <cmath>
#include <vector>

#include "game/rooms/rooms.h"
#include "guest/testing.h"

namespace rooms_test {
using namespace gx;
using namespace gx::testing;

using M = std::vector<float>;

inline M identity() {
  M m(16, 0.0f);
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  return m;
}

class RoomsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;
    stf(0x2C8738, 0.0f);  // the near bound of clip z
    stf(0x2C87D4, 1.0f);
    // The clip planes' tables, as the image holds them.
    place_u32s(0x516E4, {0x51692, 0x516AA, 0x516B4, 0x516C1, 0x516CC});
    place_u32s(0x51668, {0x51581, 0x51596, 0x515A9, 0x515C1, 0x515D7});
  }
  va matrix(const M& m) {
    va a = alloc(64);
    put(a, m);
    return a;
  }
  void put(va a, const M& m) {
    for (size_t i = 0; i < m.size(); i++) stf(a + 4 * static_cast<u32>(i), m[i]);
  }
  va box(float x0, float y0, float z0, float x1, float y1, float z1) {
    return floats({x0, y0, z0, 1.0f, x1, y1, z1, 1.0f});
  }
  std::vector<float> at(va a, u32 n) {
    std::vector<float> v(n);
    for (u32 i = 0; i < n; i++) v[i] = ldf(a + 4 * i);
    return v;
  }
};

}  // namespace rooms_test
