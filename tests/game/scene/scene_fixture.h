// Shared set-up for the scene and room tests: the game's new and delete as a recording heap (every
// block, its size and tag, every free), the scene heap's construction, the SmallString routines, and
// helpers that build nodes and matrices in test memory.
#pragma once
#include <cmath>
#include <map>
#include <vector>

#include "game/scene/scene.h"
#include "tests/game/core/core_fixture.h"

GX_DECL(00042C90);

namespace scene_test {

using namespace game_test;
using namespace scene;

// The n floats at a console address.
inline std::vector<float> floats_at_static(va a, u32 n = 3) {
  std::vector<float> v(n);
  for (u32 i = 0; i < n; i++) v[i] = ldf(a + 4 * i);
  return v;
}

class SceneTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    r().fp_control_word = 0x007F;  // single precision, as the game runs
    heap_ctor = &fake(0x1A6A90, 20);
    at_exit = &fake(0x13D945, 0, 1);
    Fake& nw = fake(0x1A4F0, 0, 2);
    nw.body = [this](Fake&, FakeCall& c) {
      u32 size = c.arg(0);
      i32 tag = ld<i32>(c.arg(1) + 4);
      if (refuse > 0) {
        refuse--;
        regs().eax = 0;
        return;
      }
      va b = alloc(size ? size : 4, 16);
      fill(b, 0xCD, size);  // fresh heap memory is not zeroed
      blocks[b] = {size, tag};
      regs().eax = b;
    };
    Fake& del = fake(0x1A510, 0, 1);
    del.body = [this](Fake&, FakeCall& c) {
      if (c.arg(0)) frees.push_back(c.arg(0));
    };
    // SmallString: constructor and assignment from a text, assignment from another SmallString,
    // and the owning pointer release.
    fake(0x5C190, 4, 1).body = [this](Fake&, FakeCall& c) { set_text(c.ecx, c.arg(0)); };
    fake(0x5C1D0, 4, 1).body = [this](Fake&, FakeCall& c) {
      release(c.ecx);
      set_text(c.ecx, c.arg(0));
    };
    fake(0x5C1B0, 4, 1).body = [this](Fake&, FakeCall& c) {
      va src_text = ld<u32>(c.arg(0));
      release(c.ecx);
      set_text(c.ecx, src_text);
    };
    fake(0x129780, 0).body = [this](Fake&, FakeCall& c) { release(c.ecx); };
    stf(kHalfK, 0.5f);
    // The game's identity matrix.
    for (u32 i = 0; i < 16; i++) st<u32>(kIdentity + 4 * i, i % 5 == 0 ? kOneBits : 0u);
  }

  void set_text(va s, va text) {
    st<u32>(s, 0);
    if (text && ld<u8>(text)) {
      u32 n = strlen_g(text);
      va b = alloc(n + 1);
      copy(b, text, n + 1);
      st<u32>(s, b);
    }
  }
  void release(va s) {
    if (va p = ld<u32>(s)) frees.push_back(p);
    st<u32>(s, 0);
  }

  // A constructed SceneNode of `type` in a block of `size` bytes from the recording heap.
  va node(u8 type = 0, u32 size = kNodeSize) {
    va n = alloc(size);
    call_this(sub_00042C90, n, static_cast<u32>(type));
    return n;
  }
  void set_local(va n, const float (&m)[16]) {
    for (u32 i = 0; i < 16; i++) stf(n + kLocal + 4 * i, m[i]);
  }
  void link(va parent, std::initializer_list<va> children) {
    va prev = 0;
    for (va c : children) {
      st<u32>(c + kParent, parent);
      if (prev) st<u32>(prev + kNextSibling, c);
      else st<u32>(parent + kFirstChild, c);
      prev = c;
    }
  }
  std::vector<float> floats_at(va a, u32 n) { return floats_at_static(a, n); }
  size_t freed(va b) const {
    size_t n = 0;
    for (va f : frees)
      if (f == b) n++;
    return n;
  }

  struct Block {
    u32 size;
    i32 tag;
  };
  std::map<va, Block> blocks;
  std::vector<va> frees;
  int refuse = 0;  // allocations still to refuse
  Fake* heap_ctor = nullptr;
  Fake* at_exit = nullptr;
};

// A plain 4x4 product in double (row vectors: a applied first).
inline std::vector<double> product(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r(16, 0.0);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      for (int k = 0; k < 4; k++) r[4 * i + j] += a[4 * i + k] * b[4 * k + j];
  return r;
}

}  // namespace scene_test
