// Shared fixture of the numerical routines' tests: single precision selected, the image constants
// most routines read placed with known values, and the game's new and delete as fakes over test
// memory with a switch that makes allocations fail.
#pragma once
#include <array>
#include <cmath>
#include <vector>

#include "guest/testing.h"

namespace numerics_test {
using namespace gx;
using namespace gx::testing;

constexpr float kPi = 3.14159265f, kTurn = 6.28318531f;

class NumericsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;  // 24-bit precision, as the game runs
    stf(0x2C8738, 0.0f);
    stf(0x2C87D4, 1.0f);
    stf(0x2CA770, 1.0e-20f);
    stf(0x2CBD70, -1.0f);
    place_floats(0x3770FC, {0.0f, 0.0f, 0.0f});
  }
  // The game's new and delete: blocks from test memory; after `fail_after` successful allocations
  // every further one answers 0.
  void heap() {
    Fake& n = fake(0x0001A4F0, 0, 2);
    n.body = [this](Fake&, FakeCall& c) {
      sizes.push_back(c.arg(0));
      heap_refs.push_back(c.arg(1));
      heap_words.push_back({ld<u32>(c.arg(1)), ld<u32>(c.arg(1) + 4)});
      regs().eax = sizes.size() > fail_after ? 0u : alloc(c.arg(0) ? c.arg(0) : 1);
    };
    Fake& d = fake(0x0001A510, 0, 1);
    d.body = [this](Fake&, FakeCall& c) { freed.push_back(c.arg(0)); };
  }
  va vec(float x, float y, float z) { return floats({x, y, z}); }
  float F(va a) { return ldf(a); }

  std::vector<u32> sizes, heap_refs, freed;
  std::vector<std::array<u32, 2>> heap_words;  // the HeapRef {heap, tag} of each allocation
  size_t fail_after = ~size_t{0};
};
}  // namespace numerics_test
