// Shared set-up for the light-node tests: the game's new and delete as a recording heap (every
// block, its size and tag, every free, refusals on request) and the heaps' construction faked; the
// SmallString routines are the real ones.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "game/scene/scene.h"
#include "tests/game/core/core_fixture.h"

namespace light_test {

using namespace game_test;

class LightTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    r().fp_control_word = 0x007F;  // single precision, as the game runs
    heap_ctor = &fake(0x1A6A90, 20);
    at_exit = &fake(0x13D945, 0, 1);
    Fake& nw = fake(0x1A4F0, 0, 2);
    nw.body = [this](Fake&, FakeCall& c) {
      const u32 size = c.arg(0);
      events.push_back("new " + std::to_string(size));
      if (refuse > 0) {
        refuse--;
        regs().eax = 0;
        return;
      }
      va b = alloc(size ? size : 4, 16);
      fill(b, 0xCD, size);  // fresh heap memory is not zeroed
      blocks[b] = {size, ld<u32>(c.arg(1)), ld<i32>(c.arg(1) + 4)};
      regs().eax = b;
    };
    fake(0x1A510, 0, 1).body = [this](Fake&, FakeCall& c) {
      if (c.arg(0)) {
        frees.push_back(c.arg(0));
        events.push_back("delete");
      }
    };
  }
  std::string text(va s) const {
    va p = ld<u32>(s);
    std::string out;
    if (p)
      for (u8 ch; (ch = ld<u8>(p + static_cast<u32>(out.size()))) != 0;) out.push_back(static_cast<char>(ch));
    return out;
  }
  size_t freed(va b) const {
    size_t n = 0;
    for (va f : frees)
      if (f == b) n++;
    return n;
  }

  struct Block {
    u32 size;
    va heap;
    i32 tag;
  };
  std::map<va, Block> blocks;
  std::vector<va> frees;
  std::vector<std::string> events;
  int refuse = 0;
  Fake* heap_ctor = nullptr;
  Fake* at_exit = nullptr;

  // The scene heap's getter (record, tag): a record naming the heap at 0x30F000.
  void scene_heap_getter() {
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x30F000);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
  }
};

// The bits of a float, as a guest word.
inline u32 fb(float v) {
  u32 b;
  std::memcpy(&b, &v, 4);
  return b;
}

}  // namespace light_test
