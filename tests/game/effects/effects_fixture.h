// Shared set-up for the materials and effects tests: the recording Direct3D 8 fake and a view object
// (from the renderer tests' fixture), the scene heap's allocation routines as recording fakes that
// hand out test memory (or fail on request), and the small console-runtime routines the materials
// code calls, behaving as the runtime's.
#pragma once
#include <set>

#include "tests/game/renderer_core/renderer_fixture.h"

namespace effects_test {

using namespace renderer_test;

class EffectsTest : public RendererTest {
 protected:
  struct Allocation {
    u32 size, tag;
    va block;
  };

  void SetUp() override {
    RendererTest::SetUp();
    Fake& rec = fake(0x41530, 0, 2);
    rec.body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x00FEE000);  // the scene heap
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    Fake& alloc_fake = fake(0x1A4F0, 0, 2);
    alloc_fake.body = [this](Fake&, FakeCall& c) {
      u32 size = c.arg(0), tag = ld<u32>(c.arg(1) + 4);
      va block = 0;
      if (fail_allocs_after > 0 && !fail_sizes.count(size)) {
        fail_allocs_after--;
        block = alloc(size ? size : 4);
      }
      allocations.push_back({size, tag, block});
      regs().eax = block;
    };
    fail_allocs_after = 1 << 30;
    Fake& del = fake(0x1A510, 0, 1);
    del.body = [this](Fake&, FakeCall& c) {
      if (c.arg(0)) freed.push_back(c.arg(0));
    };
    // A material's texture accessor, as its owner defines it: 0 while base textures are off.
    fake(0x38EE0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u8>(0x3118A4) ? 0 : ld<u32>(c.ecx + 8); };
    // tolower and _allmul of the console runtime.
    fake(0x13F09D, 0, 1).body = [](Fake&, FakeCall& c) {
      u32 ch = c.arg(0);
      regs().eax = (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
    };
    fake(0x13E2B0, 16, 4).body = [](Fake&, FakeCall& c) {
      u64 a = (static_cast<u64>(c.arg(1)) << 32) | c.arg(0), b = (static_cast<u64>(c.arg(3)) << 32) | c.arg(2);
      u64 p = a * b;
      regs().eax = static_cast<u32>(p);
      regs().edx = static_cast<u32>(p >> 32);
    };
  }

  // A free-standing stdcall fake that returns a fixed value.
  Fake& returns(va addr, u32 pops, u32 value) {
    Fake& fk = fake(addr, pops);
    fk.result = value;
    return fk;
  }

  std::vector<Allocation> allocations;
  std::vector<va> freed;
  std::set<u32> fail_sizes;
  long long fail_allocs_after = 0;  // allocations that still succeed
};

}  // namespace effects_test
