// Material library records: the table, a record read with its parts and index lists, the bit sets
// over the index pools, the fit test, destruction; the data read within its end.
#include <string>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(0005C3A0);
GX_DECL(0005C6D0);
GX_DECL(0005C480);
GX_DECL(0005C580);
GX_DECL(0005C310);
GX_DECL(0005D060);
GX_DECL(0005CF80);
GX_DECL(0005D000);
GX_DECL(0005C500);

namespace light_test {
namespace {

struct Bytes {
  std::string b;
  Bytes& w(u32 v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Bytes& f(float v) { return w(fb(v)); }
  Bytes& name(const std::string& s) {
    b += s;
    b.append(4 - s.size() % 4, '\0');
    return *this;
  }
  Bytes& list(std::initializer_list<u16> v) {
    for (u16 x : v) b.append(reinterpret_cast<const char*>(&x), 2);
    if (v.size() % 2) b.append(2, '\0');
    return *this;
  }
};

class MaterialRecordTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    fake(0x129780, 0).body = [this](Fake&, FakeCall& c) {
      if (const va p = ld<u32>(c.ecx)) frees.push_back(p);
      st<u32>(c.ecx, 0);
    };
    // Part vtable: slot 1 the deleting destructor.
    place_u32s(0x2CD96C, {0, 0x5C500});
  }
  va cursor_over(const std::string& b, u32 cut = 0) {
    const va d = alloc(static_cast<u32>(b.size()) + 4);
    place(d, b.data(), b.size());
    return words({d, d + static_cast<u32>(b.size()) - cut});
  }
  // A record of two parts: "body" (2 positions, 1 normal, 1 texture set) and "arm" (empty).
  static Bytes two_parts(u16 high_index = 33) {
    Bytes r;
    r.w(2).w(40).w(0);
    r.name("body").w(2).w(1).w(0).w(1).w(0).w(0).w(0).w(1);
    r.f(1).f(2).f(3).f(4).f(5).f(6).f(0).f(1).f(0).f(0.5f).f(0.25f);
    r.list({0, high_index}).list({7}).list({1});
    r.name("arm").w(0).w(0).w(0).w(0).w(0).w(0).w(0).w(0);
    return r;
  }
  va record() {
    const va r = alloc(524);
    fill(r, 0, 524);
    return r;
  }
};

TEST_F(MaterialRecordTest, ReadsARecordWithPartsAndLists) {
  const Bytes data = two_parts();
  const va c = cursor_over(data.b);
  const va r = record();
  ASSERT_EQ(call_this(sub_0005C580, r, c) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4)) << "every byte consumed";
  EXPECT_EQ(ld<u32>(r), 2u);
  EXPECT_EQ(ld<u32>(r + 516), 40u);
  EXPECT_EQ(text(r + 260), "body");
  EXPECT_EQ(text(r + 264), "arm");
  const va body = ld<u32>(r + 4);
  EXPECT_EQ(ld<u32>(body), 0x2CD96Cu);
  EXPECT_EQ(blocks[body].size, 140u);
  EXPECT_EQ(blocks[body].tag, 21);
  EXPECT_EQ(ld<u32>(body + 8), 2u);
  EXPECT_EQ(ld<u32>(body + 36), 1u);
  EXPECT_EQ(ldf(ld<u32>(body + 40) + 20), 6.0f);
  EXPECT_EQ(ldf(ld<u32>(body + 52) + 4), 0.25f);
  const va positions = ld<u32>(body + 84);
  EXPECT_EQ(blocks[positions].tag, 17);
  EXPECT_EQ(ld<u16>(positions + 2), 33u);
  EXPECT_EQ(ld<u16>(ld<u32>(body + 88)), 7u);
  EXPECT_EQ(ld<u32>(body + 92), 0u) << "no colour list";
  EXPECT_EQ(ld<u16>(ld<u32>(body + 96)), 1u);
  const va arm = ld<u32>(r + 8);
  EXPECT_EQ(ld<u32>(arm + 84), 0u);

  // Linking: pool 0 of 40 entries gives two words; entry 33 is bit 1 of the second. Twice changes
  // nothing.
  const va table = alloc(12);
  call_this(sub_0005C3A0, table, 1u);
  st<u32>(ld<u32>(table + 4), r);
  call_this(sub_0005C480, table);
  const va bits = ld<u32>(body + 112);
  ASSERT_NE(bits, 0u);
  EXPECT_EQ(blocks[bits].size, 8u);
  EXPECT_EQ(blocks[bits].tag, 16);
  EXPECT_EQ(ld<u32>(bits), 1u);
  EXPECT_EQ(ld<u32>(bits + 4), 2u);
  EXPECT_EQ(ld<u32>(body + 116), 0u) << "pool 1 has size 0";
  call_this(sub_0005C480, table);
  EXPECT_EQ(ld<u32>(body + 112), bits);
  EXPECT_EQ(ld<u32>(arm + 112), 0u) << "a part without entries has no bit set";

  // Destroying the table frees parts, lists, bit sets, arrays, names and the record.
  const va lists[3] = {positions, ld<u32>(body + 88), ld<u32>(body + 96)};
  const va position_array = ld<u32>(body + 40);
  call_this(sub_0005C6D0, table);
  for (va b : {body, arm, bits, r, lists[0], lists[1], lists[2], position_array}) EXPECT_EQ(freed(b), 1u) << b;
  EXPECT_EQ(ld<u32>(table + 8), 0u);
}

TEST_F(MaterialRecordTest, FitTest) {
  const va r = record();
  const va ref = alloc(84);
  place_u32s(ref + 8, {2, 1, 0, 1, 0, 0, 0, 1});
  EXPECT_EQ(call_this(sub_0005C310, r, ref) & 0xFF, 0u) << "no parts";
  ASSERT_EQ(call_this(sub_0005C580, r, cursor_over(two_parts().b)) & 0xFF, 1u);
  // "arm" has set count 0 against the reference's 1.
  EXPECT_EQ(call_this(sub_0005C310, r, ref) & 0xFF, 0u);
  st<u32>(r, 1);
  EXPECT_EQ(call_this(sub_0005C310, r, ref) & 0xFF, 1u);
  st<u32>(ref + 8, 1);
  EXPECT_EQ(call_this(sub_0005C310, r, ref) & 0xFF, 0u) << "two positions against one";
}

TEST_F(MaterialRecordTest, ListReadsPadAndStopAtTheEnd) {
  const Bytes b = Bytes().list({1, 2, 3});
  const va c = cursor_over(b.b);
  const va dst = alloc(8);
  EXPECT_EQ(call_std(sub_0005D060, c, dst, 3u) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(c), ld<u32>(c + 4)) << "three entries take 8 bytes";
  EXPECT_EQ(ld<u16>(dst + 4), 3u);
  const va c2 = cursor_over(b.b, 2);
  EXPECT_EQ(call_std(sub_0005D060, c2, dst, 3u) & 0xFF, 0u) << "the padding passes the end";
  EXPECT_EQ(ld<u32>(c2), ld<u32>(c2 + 4));
}

TEST_F(MaterialRecordTest, BadRecordsFailWithinTheirData) {
  struct Case {
    const char* what;
    std::string bytes;
    u32 cut;
  };
  std::string long_arrays = Bytes().w(1).w(0).w(0).name("p").w(0x10000000).w(0).w(0).w(0).w(0).w(0).w(0).w(0).b;
  std::string many_sets = Bytes().w(1).w(0).w(0).name("p").w(0).w(0).w(0).w(0).w(0).w(0).w(0).w(5).b;
  const Case cases[] = {
      {"header cut", Bytes().w(1).w(0).b, 0},
      {"65 parts", Bytes().w(65).w(0).w(0).b, 0},
      {"arrays past the end", long_arrays, 0},
      {"five texture sets", many_sets, 0},
      {"lists cut", two_parts().b, 20},
  };
  for (const Case& k : cases) {
    const va r = record();
    const va c = cursor_over(k.bytes, k.cut);
    EXPECT_EQ(call_this(sub_0005C580, r, c) & 0xFF, 0u) << k.what;
    EXPECT_LE(ld<u32>(c), ld<u32>(c + 4)) << k.what;
    EXPECT_LE(ld<u32>(r), 64u) << k.what;
  }
}

TEST_F(MaterialRecordTest, IndicesBeyondThePoolSetNoBit) {
  const va rec = record();
  ASSERT_EQ(call_this(sub_0005C580, rec, cursor_over(two_parts(64).b)) & 0xFF, 1u);
  const va body = ld<u32>(rec + 4);
  call_this(sub_0005CF80, body, 0u, 33u);
  const va bits = ld<u32>(body + 112);
  EXPECT_EQ(blocks[bits].size, 8u);
  EXPECT_EQ(ld<u32>(bits), 1u);
  EXPECT_EQ(ld<u32>(bits + 4), 0u) << "64 lies beyond a pool of 33";
  // The second entry of the build resumes the bit loop in the frame: list 1 (normal 7) this time.
  const va bits2 = alloc(8);
  const va frame = alloc(64) + 32;
  place_u32s(frame - 16, {body, 33, 1, bits2});
  st<u32>(frame, 0x4321);
  const u32 esp = r().esp, ebp = r().ebp;
  r().ebp = frame;
  r().esp = frame - 24;
  push(0xDEAD);
  sub_0005D000();
  EXPECT_EQ(r().esp, frame + 16);
  EXPECT_EQ(r().ebp, 0x4321u);
  r().esp = esp;
  r().ebp = ebp;
  EXPECT_EQ(ld<u32>(bits2), 0x80u);
  EXPECT_EQ(ld<u32>(body + 116), bits2);
  // The deleting destructor frees the lists and bit sets.
  call_this(sub_0005C500, body, 1u);
  EXPECT_EQ(freed(bits), 1u);
  EXPECT_EQ(freed(bits2), 1u);
  EXPECT_EQ(freed(body), 1u);
}

}  // namespace
}  // namespace light_test
