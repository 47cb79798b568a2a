// Shared set-up of the render-target tests: single precision as the game runs, the image floats
// the code reads, a scene heap that hands out test memory, and an ordered log of recorded calls.
#pragma once
#include <cmath>
#include <string>
#include <vector>

#include "game/render_targets/render_targets.h"
#include "guest/testing.h"

namespace render_targets_test {
using namespace gx;
using namespace gx::testing;

struct Logged {
  std::string name;
  FakeCall call;
};

class RenderTargetsTest : public GuestTest {
 protected:
  std::vector<Logged> log;
  Fake *heap_alloc = nullptr, *heap_free = nullptr, *descriptor = nullptr;
  u32 alloc_fail_at = ~0u;  // index of the allocation that yields 0
  std::vector<va> allocated;  // every block the heap handed out

  void SetUp() override {
    GuestTest::SetUp();
    r().fp_control_word = 0x007F;
    stf(rt::kOne, 1.0f);
    stf(rt::kEpsilon, 0.0f);
    stf(rt::kHalf, 0.5f);
    stf(rt::kZero, 0.0f);
    stf(rt::kTwoTo32, 4294967296.0f);
    descriptor = &fake(0x41530, 0, 2);
    descriptor->body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    heap_alloc = &fake(0x1A4F0, 0, 2);
    heap_alloc->body = [this](Fake& fk, FakeCall& c) {
      regs().eax = fk.count() == alloc_fail_at ? 0 : alloc(c.arg(0));
      allocated.push_back(regs().eax);
      c.args.push_back(ld<u32>(c.arg(1) + 4));  // the tag, as the descriptor carried it
    };
    heap_free = &fake(0x1A510, 0, 1);
    heap_free->body = [this](Fake&, FakeCall& c) { log.push_back({"free", c}); };
  }

  // A fake that also writes its call into the ordered log.
  Fake& logged(va addr, u32 pops, const std::string& name, std::function<void(FakeCall&)> body = nullptr) {
    Fake& fk = fake(addr, pops);
    fk.body = [this, name, body](Fake&, FakeCall& c) {
      if (body) body(c);
      log.push_back({name, c});
    };
    return fk;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const auto& l : log) v.push_back(l.name);
    return v;
  }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& l : log) n += l.name == name;
    return n;
  }
  std::vector<float> at(va a, u32 n) {
    std::vector<float> v(n);
    for (u32 i = 0; i < n; i++) v[i] = ldf(a + 4 * i);
    return v;
  }
  va matrix(std::initializer_list<float> m) { return floats(m); }
  va identity() { return floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}); }
};

}  // namespace render_targets_test
