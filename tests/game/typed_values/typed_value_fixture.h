// Set-up for the typed-value tests: the game's main arena and the typed-value heap at its console
// address, the pool created, the image's no-text text, and a byte stream kept by the test.
#pragma once
#include <string>

#include "game/typed_values/typed_value.h"
#include "tests/game/core/data_fixture.h"

GX_DECL(00064F00);
GX_DECL(000649A0);
GX_DECL(00064B90);

namespace tv_test {

using namespace game_test;
namespace tv = game::tv;

class TypedValueTest : public DataTest {
 protected:
  static constexpr va kWrite = 0x00500700, kRead = 0x00500710;
  void SetUp() override {
    DataTest::SetUp();
    st<u8>(tv::kHeapBuilt, 1);  // the heap placed by the data fixture is the typed values' heap
    ststr(0x2FA200, "");
    st<u32>(0x2FA120, 0x2FA200);  // the GameString empty text
    place_str(tv::kNoText, "(none)");
    call_cdecl(sub_00064F00);
    // The stream: slot 1 appends to `written`, slot 2 reads from `input` (a short read leaves the
    // rest of the buffer as it was).
    stream = object(vtable({0, kWrite, kRead}), 4);
    fake(kWrite, 8, 2).body = [this](Fake&, FakeCall& c) {
      written.append(reinterpret_cast<const char*>(hp(c.arg(0))), c.arg(1));
    };
    fake(kRead, 8, 2).body = [this](Fake&, FakeCall& c) {
      reads.push_back(c.arg(1));
      for (u32 i = 0; i < c.arg(1) && in_pos < input.size(); i++) st<u8>(c.arg(0) + i, input[in_pos++]);
    };
    fake(0x0015F940, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 8); };
    fake(0x0015F930, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 12); };
    fake(0x00039A30, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  }
  va value(u32 tag) { return call_cdecl(sub_000649A0, tag); }
  void release(va v) { call_this(sub_00064B90, v); }
  va pool() { return ld<u32>(tv::kPool); }
  va free_head() { return ld<u32>(pool() + 4); }
  u32 allocs() { return ld<u32>(kMainArena + 20); }
  u32 frees() { return ld<u32>(kMainArena + 24); }
  void feed(const std::string& bytes) {
    input = bytes;
    in_pos = 0;
  }
  va stream = 0;
  std::string written, input;
  size_t in_pos = 0;
  std::vector<u32> reads;
};

inline std::string le32(u32 v) {
  std::string s;
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

}  // namespace tv_test
