// Shared set-up for the material animation tests: the image constants, the two case tables placed
// with the labels of their case bodies, a MaterialTables record with filled wave tables and a
// placed noise table, and the texture manager's get-or-create as a recording fake.
#pragma once
#include <cmath>
#include <string>

#include "tests/game/scene/scene_fixture.h"

GX_DECL(000534A0);

namespace material_test {
using namespace scene_test;

constexpr double kPi = 3.14159265358979323846;

class MaterialTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x2CBD70, -1.0f);
    stf(0x2CBEA4, 512.0f);          // one period per unit of time
    stf(0x2CC330, 1.0f / 512);      // ramp step
    stf(0x2CD370, 1.0f / 512);      // sine: i / 512 * 2 * pi
    stf(0x2CD36C, 2.0f);
    stf(0x2CD368, static_cast<float>(kPi));
    stf(0x2CD374, 1.0f / 128);      // triangle step
    stf(0x2CD378, 256.0f / 65536);  // index draw scale
    stf(0x2CD37C, 1.0f / 65536);    // value draw scale
    stf(0x2C87F8, 0.5f);
    stf(0x2CD394, 512.0f);          // rotation: whole turns
    // Waveform shapes 1..6 in table order: sine, triangle, square, ascending, the other ramp, noise.
    place_u32s(0x537C8, {0xDEAD, 0x536F5, 0x53710, 0x53728, 0x53740, 0x53758, 0x53770});
    // Modifier kinds 0..10: translate, scroll, scale, stretch, stretch s, stretch t, affine,
    // rotate, wave-rotate, no-op, stop.
    place_u32s(0x53FD0, {0x53F68, 0x53F71, 0x53F7A, 0x53F82, 0x53F8B, 0x53F94, 0x53F9D, 0x53FA5, 0x53FAE,
                         0x53FB5, 0x53FC6});
    mt = alloc(16);
    waves = alloc(10240);
    noise = alloc(2052);
    st<u32>(mt + 8, noise);
    st<u32>(mt + 12, waves);
    // A noise table whose indices are the identity and whose values are i / 256.
    for (u32 i = 0; i < 256; i++) {
      stf(noise + 4 + 4 * i, static_cast<float>(i) / 256);
      st<u32>(noise + 1028 + 4 * i, i);
    }
    tables_fake = &fake(0x39A40, 0, 0);
    tables_fake->result = mt;
    call_this(sub_000534A0, waves);
    manager = alloc(16);
    st<u32>(0x3113E8, manager);
    get_or_create = &fake(0x3D450, 8, 2);
    get_or_create->body = [this](Fake&, FakeCall& c) {
      EXPECT_EQ(c.ecx, manager);
      std::string name = ldstr(c.arg(0));
      regs().eax = name == "missing" ? 0u : texture_for(name);
    };
  }
  // One texture object per name, with a vtable whose slot 0 records its calls.
  va texture_for(const std::string& name) {
    auto it = textures.find(name);
    if (it != textures.end()) return it->second;
    if (!notify) {
      notify = &fake(0x00ABC000, 0, 0);
      notify_vtbl = vtable({0x00ABC000});
    }
    va t = object(notify_vtbl, 44);
    textures[name] = t;
    return t;
  }
  void set_clock(float t) { stf(mt, t); }
  // A Waveform at w.
  void wave(va w, i32 shape, float base, float amp, float phase, float freq, float mn, float mx) {
    st<i32>(w, shape);
    const float v[6] = {base, amp, phase, freq, mn, mx};
    for (u32 i = 0; i < 6; i++) stf(w + 4 + 4 * i, v[i]);
  }
  va mt = 0, waves = 0, noise = 0, manager = 0, notify_vtbl = 0;
  Fake* tables_fake = nullptr;
  Fake* get_or_create = nullptr;
  Fake* notify = nullptr;
  std::map<std::string, va> textures;
};

}  // namespace material_test
