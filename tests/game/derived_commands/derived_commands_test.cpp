// Every derived command through the DerivedCommandInterface's handler, under a jump table the test
// places: the strings it interns, the record it files, the object it stores or the constructor it
// runs (with its arguments and its exception frame), the allocation's tag and size; the commands
// not filed, the speech-line command, forwarding to the base handler and an unknown label.
#include <cmath>
#include <cstring>

#include "tests/game/base_commands/commands_fixture.h"

GX_DECL(001CB2F0);
GX_DECL(001C9411);

using namespace commands_test;

namespace {
constexpr va kJumpTable = 0x1CB33C;
constexpr u32 kId = 250;
constexpr va kBaseJumpTable = 0x1DC9CC;
constexpr va kTimeScale = 0x2CA5CC, kZero = 0x2C8738, kLip1 = 0x2CD908, kLip2 = 0x2E73CC;

struct Arg {
  char kind;  // a word, c copy of a vector, x/y/z of a vector, t scaled time, p lip-sync product, f flag
  u32 slot;
};
struct Built {
  va label;
  const char* kinds;
  std::vector<u32> interned;
  std::vector<int> words;  // slot, or -1 for 0xFFFF
  i32 tag;
  u32 size;
  va ctor;
  u32 pops;
  va handler;
  std::vector<Arg> args;
};
const Built kBuilt[] = {
    {0x1CB32E, "SSSSV", {0, 1}, {1}, 213, 48, 0x21C810, 12, 0x255861, {{'a', 2}, {'a', 3}, {'c', 4}}},
    {0x1CB33F, "SSSBSV", {0, 1}, {1}, 213, 48, 0x21C840, 16, 0x255861, {{'a', 2}, {'a', 3}, {'a', 4}, {'c', 5}}},
    {0x1CB350, "SIFFS", {0, 4}, {4}, 214, 16, 0x21C870, 12, 0x255781, {{'a', 1}, {'a', 2}, {'a', 3}}},
    {0x1CB361, "SFVFS", {0, 4}, {4}, 211, 24, 0x21CA10, 12, 0x255781, {{'a', 1}, {'a', 3}, {'c', 2}}},
    {0x1CB372, "SFFBS", {0, 4}, {4}, 211, 16, 0x21CBC0, 12, 0x255781, {{'a', 1}, {'a', 2}, {'a', 3}}},
    {0x1CB3A5, "SFS", {0, 2}, {2}, 210, 8, 0x21C9F0, 4, 0x255801, {{'a', 1}}},
    {0x1CB3B6, "SSISB", {0, 3}, {3}, 215, 40, 0x21CBF0, 12, 0x2557A1, {{'a', 1}, {'a', 2}, {'a', 4}}},
    {0x1CB3C7, "SFFFFS", {0, 5}, {5}, 216, 20, 0x21CC30, 16, 0x255821, {{'a', 1}, {'a', 2}, {'a', 3}, {'a', 4}}},
    {0x1CB3D8, "SFFFFVS", {0, 6}, {6}, 217, 32, 0x21CC60, 28, 0x255741,
     {{'a', 1}, {'a', 2}, {'a', 3}, {'a', 4}, {'x', 5}, {'y', 5}, {'z', 5}}},
    {0x1CB3E9, "SIIBIIS", {0, 6}, {6}, 218, 24, 0x21CCD0, 20, 0x255741, {{'a', 1}, {'a', 2}, {'a', 3}, {'a', 4}, {'a', 5}}},
    {0x1CB3FA, "SSW", {0, 1}, {1}, 219, 8, 0x21CD00, 4, 0x255861, {{'a', 2}}},
    {0x1CB471, "SFS", {0, 2}, {2, -1}, 225, 12, 0x21C4E0, 4, 0x255801, {{'a', 1}}},
    {0x1CB482, "SFFS", {0, 3}, {3, -1}, 226, 12, 0x21C500, 8, 0x2557A1, {{'a', 1}, {'a', 2}}},
    {0x1CB493, "SFFSFFFS", {0, 7}, {7, -1}, 227, 48, 0x21C550, 24, 0x255761,
     {{'a', 1}, {'p', 2}, {'a', 3}, {'a', 4}, {'a', 6}, {'a', 5}}},
    {0x1CB4A4, "SFFFS", {0, 4}, {4, -1}, 228, 20, 0x21C520, 12, 0x255781, {{'a', 1}, {'a', 2}, {'a', 3}}},
    {0x1CB4B5, "SFBS", {0, 3}, {3, -1}, 229, 12, 0x21A760, 8, 0x2557A1, {{'a', 1}, {'a', 2}}},
    {0x1CB4C6, "SSBSS", {0, 3, 4}, {3, 4}, 230, 24, 0x21A960, 8, 0x2557C1, {{'a', 1}, {'a', 2}}},
    {0x1CB4F9, "SSFFFBF", {0, 1}, {1}, 232, 24, 0x21CF00, 20, 0x2557E1, {{'a', 2}, {'a', 3}, {'a', 4}, {'a', 5}, {'t', 6}}},
    {0x1CB51B, "SSS", {0, 2}, {2}, 234, 36, 0x21CCA0, 4, 0x255801, {{'a', 1}}},
    {0x1CB54E, "SSIISS", {0, 5}, {5}, 235, 28, 0x21CD20, 16, 0x255821, {{'a', 1}, {'a', 2}, {'a', 3}, {'a', 4}}},
    {0x1CB570, "SFSI", {0, 2}, {2}, 237, 12, 0x21CF30, 8, 0x255841, {{'t', 1}, {'a', 3}}},
    {0x1CB5A3, "SSFBF", {0, 1}, {1}, 240, 16, 0x21CE70, 16, 0x2558E1, {{'f', 2}, {'t', 2}, {'a', 3}, {'a', 4}}},
    {0x1CB5B4, "SSF", {0, 1}, {1}, 240, 8, 0x21CEA0, 4, 0x255861, {{'a', 2}}},
    {0x1CB5C5, "SSF", {0, 1}, {1}, 240, 8, 0x21CEC0, 4, 0x255861, {{'a', 2}}},
    {0x1CB5D6, "SSII", {0, 1}, {1}, 240, 12, 0x21CEE0, 8, 0x255861, {{'a', 2}, {'a', 3}}},
    {0x1CB609, "SSSI", {0, 1, 2}, {1, 2}, 241, 8, 0x21BE00, 4, 0x255881, {{'a', 3}}},
    {0x1CB6C4, "SSSI", {0, 1, 2}, {1, 2}, 251, 8, 0x21C420, 4, 0x255881, {{'a', 3}}},
    {0x1CB6E6, "SB", {0}, {-1, -1}, 253, 8, 0x21C480, 4, 0x2558A1, {{'a', 1}}},
};

struct Fd {
  u32 off;
  char kind;  // w word of a slot, b byte of a slot, v vector of a slot, c constant
  u32 v;      // the slot, or the constant
};
struct Inline {
  va label;
  const char* kinds;
  std::vector<u32> interned;
  std::vector<int> words;
  i32 tag;
  u32 size;
  va vtable;
  std::vector<Fd> fields;
};
const Inline kInline[] = {
    {0x1CB61A, "SFSS", {0, 2, 3}, {2, 3}, 242, 8, 0x2E73DC, {{4, 'w', 1}}},
    {0x1CB680, "SSSIB", {0, 1, 2}, {1, 2}, 248, 20, 0x2E73EC, {{4, 'w', 3}, {8, 'b', 4}, {12, 'c', 0}, {16, 'c', 0x3F800000}}},
    {0x1CB691, "SSSIBFF", {0, 1, 2}, {1, 2}, 249, 20, 0x2E7400, {{4, 'w', 3}, {8, 'b', 4}, {12, 'w', 5}, {16, 'w', 6}}},
    {0x1CB6A2, "SSSIIB", {0, 1, 2}, {1, 2}, 249, 24, 0x2E7414,
     {{4, 'w', 3}, {8, 'b', 5}, {12, 'c', 0}, {16, 'c', 0x3F800000}, {20, 'w', 4}}},
    {0x1CB6D5, "SSIS", {0, 1, 3}, {1, 3}, 252, 8, 0x2E7428, {{4, 'w', 2}}},
    {0x1CB31D, "SSBV", {0, 1}, {1}, 212, 20, 0x2E74F8, {{4, 'v', 3}, {16, 'b', 2}}},
    {0x1CB383, "SS", {0, 1}, {1}, 208, 4, 0x2E7588, {}},
    {0x1CB394, "SS", {0, 1}, {1}, 209, 4, 0x2E7598, {}},
    {0x1CB40B, "SS", {0, 1}, {1}, 221, 4, 0x2E75A8, {}},
    {0x1CB41C, "SS", {0, 1}, {1}, 222, 4, 0x2E75B8, {}},
    {0x1CB42D, "SSFF", {0, 1}, {1}, 222, 12, 0x2E7508, {{4, 'w', 2}, {8, 'w', 3}}},
    {0x1CB43E, "SSFF", {0, 1}, {1}, 220, 12, 0x2E7518, {{4, 'c', 0}, {8, 'w', 2}}},  // A2 unequal to zero: E = 0
    {0x1CB44F, "SSI", {0, 1}, {1}, 223, 8, 0x2E7528, {{4, 'w', 2}}},
    {0x1CB460, "SS", {0, 1}, {1, -1}, 224, 4, 0x2E7488, {}},
    {0x1CB4D7, "SS", {0, 1}, {1}, 231, 4, 0x2E75C8, {}},
    {0x1CB4E8, "SS", {0, 1}, {1}, 232, 4, 0x2E75D8, {}},
    {0x1CB50A, "SS", {0, 1}, {1}, 233, 4, 0x2E75E8, {}},
    {0x1CB52C, "SS", {0, 1}, {1}, 235, 4, 0x2E75F8, {}},
    {0x1CB53D, "SSI", {0, 1}, {1}, 235, 8, 0x2E7538, {{4, 'w', 2}}},
    {0x1CB55F, "SSIII", {0, 1}, {1}, 236, 16, 0x2E7548, {{4, 'w', 2}, {8, 'w', 3}, {12, 'w', 4}}},
    {0x1CB581, "SIS", {0, 2}, {2}, 237, 8, 0x2E7568, {{4, 'w', 1}}},
    {0x1CB592, "SS", {0, 1}, {1}, 238, 4, 0x2E7608, {}},
    {0x1CB5E7, "SSII", {0, 1}, {1}, 239, 12, 0x2E7558, {{4, 'w', 2}, {8, 'w', 3}}},
    {0x1CB5F8, "SSS", {0, 1, 2}, {1, 2}, 241, 4, 0x2E7498, {}},
    {0x1CB62B, "SSS", {0, 1, 2}, {1, 2}, 243, 4, 0x2E74A8, {}},
    {0x1CB63C, "SSS", {0, 1, 2}, {1, 2}, 243, 4, 0x2E74B8, {}},
    {0x1CB64D, "SSS", {0, 1, 2}, {1, 2}, 245, 4, 0x2E74C8, {}},
    {0x1CB65E, "SSF", {0, 1}, {1}, 246, 8, 0x2E7578, {{4, 'w', 2}}},
    {0x1CB66F, "SSS", {0, 1, 2}, {1, 2}, 247, 4, 0x2E74D8, {}},
    {0x1CB6B3, "SSS", {0, 1, 2}, {1, 2}, 250, 4, 0x2E74E8, {}},
};

float float_of(u32 k) { return 2.5f + static_cast<float>(k); }

class DerivedCommands : public CommandsTest {
 protected:
  void SetUp() override {
    CommandsTest::SetUp();
    stf(kTimeScale, 1000.0f);
    stf(kZero, 0.0f);
    stf(kLip1, 2.0f);
    stf(kLip2, 0.25f);
  }
  // Strings "s0", "s1", ...; ints 0x2000 + k; floats 2.5 + k; bools with the byte 2 under other
  // bytes; vectors (k + 0.25, k + 0.5, k + 0.75); words 0x3000 + k at +12.
  va arguments(const char* kinds, const char* first = "s0") {
    u32 n = static_cast<u32>(std::strlen(kinds));
    va a = alloc(4 * n);
    for (u32 k = 0; k < n; k++) {
      va tv = 0;
      switch (kinds[k]) {
        case 'S': tv = tv_str(k == 0 ? first : "s" + std::to_string(k)); break;
        case 'I': tv = tv_int(static_cast<i32>(0x2000 + k)); break;
        case 'F': tv = tv_float(float_of(k)); break;
        case 'B': tv = tv_bool(0xAABBCC02u); break;
        case 'V': tv = tv_vec(k + 0.25f, k + 0.5f, k + 0.75f); break;
        case 'W': tv = tv_word(0x3000 + k); break;
      }
      st<u32>(a + 4 * k, tv);
    }
    return a;
  }
  static u32 slot_value(const char* kinds, u32 k, va arr) {
    switch (kinds[k]) {
      case 'S': return ld<u32>(ld<u32>(ld<u32>(arr + 4 * k) + 4));
      case 'I': return 0x2000 + k;
      case 'F': return fbits(float_of(k));
      case 'B': return 2;
      case 'W': return 0x3000 + k;
      default: return 0;
    }
  }
  u32 send(va iface, va label, va arr) {
    st<u32>(kJumpTable + 4 * kId, label);
    return call_this(sub_001CB2F0, iface, kId, arr, tv_int(0), 0x44u);
  }
  static std::vector<u16> expected_words(const std::vector<u32>& interned, const std::vector<int>& words) {
    std::vector<u16> w;
    for (int s : words) {
      u16 id = 0xFFFF;
      for (u32 i = 0; i < interned.size(); i++)
        if (static_cast<int>(interned[i]) == s) id = static_cast<u16>(i);
      w.push_back(id);
    }
    return w;
  }
  // A constructor fake that records its arguments, the vectors they point at and the exception frame
  // it runs under, and returns its object.
  struct Seen {
    std::vector<u32> args;
    std::vector<std::vector<float>> vectors;
    u32 handler = 0;
    i32 level = 99;
    va block = 0;
  };
  Seen seen;
  void fake_ctor(va ctor, u32 pops) {
    fake(ctor, pops).body = [this](Fake&, FakeCall& c) {
      seen = {};
      seen.args = c.args;
      for (u32 a : c.args) {
        std::vector<float> v(3, 0.0f);
        if (a >= 0x00F00000u && a < 0x00F80000u) {  // an address on the guest stack
          for (int i = 0; i < 3; i++) v[i] = ldf(a + 4 * i);
        }
        seen.vectors.push_back(v);
      }
      va head = ld<u32>(regs().fs_base);
      seen.handler = ld<u32>(head + 4);
      seen.level = ld<i32>(head + 8);
      seen.block = c.ecx;
      regs().eax = c.ecx;
    };
  }
};
}  // namespace

TEST_F(DerivedCommands, EveryBuiltCommandRunsItsConstructorAndFilesTheObject) {
  for (const Built& c : kBuilt) {
    SCOPED_TRACE(::testing::Message() << "case body 0x" << std::hex << c.label);
    allocations.clear();
    fake_ctor(c.ctor, c.pops);
    va iface = make_interface();
    va arr = arguments(c.kinds);
    u32 head = ld<u32>(r().fs_base);
    u32 result = send(iface, c.label, arr);
    EXPECT_EQ(ld<u32>(r().fs_base), head);  // the frame is gone again
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].tag, c.tag);
    EXPECT_EQ(allocations[0].size, c.size);
    EXPECT_EQ(allocations[0].heap, kPoolHeap);
    EXPECT_EQ(seen.block, allocations[0].block);
    EXPECT_EQ(seen.handler, c.handler);
    EXPECT_EQ(seen.level, 0);
    ASSERT_EQ(seen.args.size(), c.args.size());
    for (u32 i = 0; i < c.args.size(); i++) {
      const Arg& a = c.args[i];
      float x = float_of(a.slot);
      switch (a.kind) {
        case 'a': EXPECT_EQ(seen.args[i], slot_value(c.kinds, a.slot, arr)) << i; break;
        case 'c':
          EXPECT_EQ(seen.vectors[i], (std::vector<float>{a.slot + 0.25f, a.slot + 0.5f, a.slot + 0.75f})) << i;
          break;
        case 'x': EXPECT_EQ(seen.args[i], fbits(a.slot + 0.25f)) << i; break;
        case 'y': EXPECT_EQ(seen.args[i], fbits(a.slot + 0.5f)) << i; break;
        case 'z': EXPECT_EQ(seen.args[i], fbits(a.slot + 0.75f)) << i; break;
        case 't': EXPECT_EQ(static_cast<i32>(seen.args[i]), static_cast<i32>(std::trunc(x * 1000.0))) << i; break;
        case 'p': EXPECT_EQ(seen.args[i], fbits(x * 0.5f)) << i; break;
        case 'f': EXPECT_EQ(seen.args[i] & 0xFF, 1u) << i; break;
      }
    }
    va rec = record(iface, 0);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(result, rec);
    EXPECT_EQ(ld<u32>(rec + 4), allocations[0].block);
    EXPECT_EQ(words_of(rec), expected_words(c.interned, c.words));
    EXPECT_EQ(pool_count(iface), c.interned.size());
    EXPECT_EQ(use_count(iface, 0), 0);  // derived commands count no use
  }
}

TEST_F(DerivedCommands, EveryInlineCommandStoresItsObject) {
  for (const Inline& c : kInline) {
    SCOPED_TRACE(::testing::Message() << "case body 0x" << std::hex << c.label);
    allocations.clear();
    va iface = make_interface();
    va arr = arguments(c.kinds);
    u32 head = ld<u32>(r().fs_base);
    u32 result = send(iface, c.label, arr);
    EXPECT_EQ(ld<u32>(r().fs_base), head);
    ASSERT_EQ(allocations.size(), 1u);
    EXPECT_EQ(allocations[0].tag, c.tag);
    EXPECT_EQ(allocations[0].size, c.size);
    va obj = allocations[0].block;
    std::vector<u8> want(c.size, kFresh);
    std::memcpy(want.data(), &c.vtable, 4);
    for (const Fd& fd : c.fields) {
      u32 v = fd.kind == 'c' ? fd.v : slot_value(c.kinds, fd.v, arr);
      if (fd.kind == 'w' || fd.kind == 'c') std::memcpy(want.data() + fd.off, &v, 4);
      if (fd.kind == 'b') want[fd.off] = static_cast<u8>(v);
      if (fd.kind == 'v') {
        float xyz[3] = {fd.v + 0.25f, fd.v + 0.5f, fd.v + 0.75f};
        std::memcpy(want.data() + fd.off, xyz, 12);
      }
    }
    EXPECT_EQ(std::memcmp(hp(obj), want.data(), c.size), 0);
    va rec = record(iface, 0);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(result, rec);
    EXPECT_EQ(ld<u32>(rec + 4), obj);
    EXPECT_EQ(words_of(rec), expected_words(c.interned, c.words));
    EXPECT_EQ(use_count(iface, 0), 0);
  }
}

TEST_F(DerivedCommands, CommandsWithoutAnIndexOrAnObjectAreNotFiled) {
  struct Row {
    va label;
    const char* kinds;
    u32 size;
  };
  std::vector<Row> rows;
  for (const Built& c : kBuilt) {
    fake_ctor(c.ctor, c.pops);
    rows.push_back({c.label, c.kinds, c.size});
  }
  for (const Inline& c : kInline) rows.push_back({c.label, c.kinds, c.size});
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "case body 0x" << std::hex << row.label);
    u32 dropped = commands::dropped_commands();
    allocations.clear();
    records_filed = 0;
    va iface = make_interface();
    u32 head = ld<u32>(r().fs_base);
    EXPECT_EQ(send(iface, row.label, arguments(row.kinds, "")), 0u);
    EXPECT_TRUE(allocations.empty());
    refuse_size = static_cast<int>(row.size);
    EXPECT_EQ(send(iface, row.label, arguments(row.kinds)), 0u);
    refuse_size = -1;
    EXPECT_EQ(allocations.size(), 1u);
    EXPECT_EQ(records_filed, 0u);
    EXPECT_EQ(record(iface, 0), 0u);
    EXPECT_EQ(ld<u32>(r().fs_base), head);
    EXPECT_EQ(commands::dropped_commands(), dropped + 2);
  }
}

TEST_F(DerivedCommands, FlagAndChoiceCompareWithTheZeroConstant) {
  fake_ctor(0x21CE70, 16);
  va iface = make_interface();
  stf(kZero, float_of(2));  // A2 equals the constant: F = 0
  send(iface, 0x1CB5A3, arguments("SSFBF"));
  EXPECT_EQ(seen.args[0] & 0xFF, 0u);
  // The choice: E = 1 and A3 takes A2's place; -0.0 equals +0.0, a NaN equals nothing.
  struct Case {
    float zero, a2;
    u32 e;
  } cases[] = {{float_of(2), float_of(2), 1}, {0.0f, -0.0f, 1}, {std::nanf(""), std::nanf(""), 0}, {1.0f, 2.0f, 0}};
  for (const Case& c : cases) {
    stf(kZero, c.zero);
    allocations.clear();
    va arr = args({tv_str("a"), tv_str("b"), tv_float(c.a2), tv_float(7.0f)});
    va rec = send(iface, 0x1CB43E, arr);
    va obj = ld<u32>(rec + 4);
    EXPECT_EQ(ld<u32>(obj + 4), c.e) << c.a2;
    EXPECT_EQ(ld<u32>(obj + 8), c.e ? fbits(7.0f) : fbits(c.a2)) << c.a2;
  }
}

TEST_F(DerivedCommands, ScaledTimesTruncateTowardZero) {
  fake_ctor(0x21CF30, 8);
  va iface = make_interface();
  stf(kTimeScale, 1.0f);
  for (auto [t, want] : {std::pair{-1.5f, -1}, {1.75f, 1}, {-0.5f, 0}}) {
    send(iface, 0x1CB570, args({tv_str("a"), tv_float(t), tv_str("b"), tv_int(3)}));
    EXPECT_EQ(static_cast<i32>(seen.args[0]), want) << t;
    EXPECT_EQ(seen.args[1], 3u);
  }
}

TEST_F(DerivedCommands, FlagCommandMarksTheInterfaceFiledOrNot) {
  fake_ctor(0x21C480, 4);
  va iface = make_interface();
  send(iface, 0x1CB6E6, args({tv_str("a"), tv_bool(1)}));
  EXPECT_EQ(ld<u8>(iface + 118), 1);
  iface = make_interface();
  refuse_size = 8;
  EXPECT_EQ(send(iface, 0x1CB6E6, args({tv_str("a"), tv_bool(1)})), 0u);
  EXPECT_EQ(ld<u8>(iface + 118), 1);
}

class SpeechCommand : public DerivedCommands {
 protected:
  void SetUp() override {
    DerivedCommands::SetUp();
    fake(0x0006DBA0, 0).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0);
      st<u32>(c.ecx + 4, 1);
      st<u32>(c.ecx + 8, 0);
      regs().eax = c.ecx;
    };
    loader = &fake(0x0006DC00, 16);
    loader->result = 0x5EEC4;
  }
  Fake* loader = nullptr;
};

TEST_F(SpeechCommand, LoadsTheLinesIntoTheInterface) {
  va iface = make_interface();
  va arr = arguments("SSSI", "lines.txt");
  EXPECT_EQ(send(iface, 0x1CB30C, arr), 0x5EEC4u);
  ASSERT_EQ(allocations.size(), 1u);
  EXPECT_EQ(allocations[0].tag, 207);
  EXPECT_EQ(allocations[0].size, 12u);
  va pool = allocations[0].block;
  EXPECT_EQ(ld<u32>(iface + 112), pool);
  EXPECT_EQ(ld<u8>(iface + 117), 1);
  EXPECT_EQ(ld<u32>(pool + 4), 1u);
  ASSERT_EQ(loader->count(), 1u);
  EXPECT_EQ(loader->calls[0].ecx, pool);
  EXPECT_EQ(loader->calls[0].args, (std::vector<u32>{0x2003, slot_value("SSSI", 0, arr), slot_value("SSSI", 1, arr),
                                                     slot_value("SSSI", 2, arr)}));
  EXPECT_EQ(records_filed, 0u);
  EXPECT_EQ(pool_count(iface), 0u);
}

TEST_F(SpeechCommand, NoRoomLoadsNothing) {
  va iface = make_interface();
  st<u32>(iface + 112, 0x1234);
  refuse_size = 12;
  EXPECT_EQ(send(iface, 0x1CB30C, arguments("SSSI")), 0u);
  EXPECT_EQ(ld<u32>(iface + 112), 0u);
  EXPECT_EQ(ld<u8>(iface + 117), 1);
  EXPECT_EQ(loader->count(), 0u);
}

TEST_F(SpeechCommand, SecondEntryTakesTheStackTopAsTheSavedFrame) {
  va iface = make_interface();
  va arr = arguments("SSSI");
  u32 esp = r().esp;
  push(0x77);         // result word
  push(arr);          // argument array
  push(0x0BADC0DE);   // return address
  push(0x00ABCDEF);   // taken as the saved frame pointer
  r().ecx = iface;
  sub_001C9411();
  EXPECT_EQ(r().esp, esp);
  EXPECT_EQ(r().ebp, 0x00ABCDEFu);
  EXPECT_EQ(r().eax, 0x5EEC4u);
  EXPECT_EQ(loader->count(), 1u);
}

TEST_F(DerivedCommands, OtherIdsGoToTheBaseHandler) {
  va iface = make_interface();
  Fake& base = fake(0x001DBA00, 16);
  base.result = 0x00BA5E00;
  va arr = args({}), result = tv_int(0);
  st<u32>(kJumpTable + 4 * kId, 0x1CB383);
  for (u32 id : {244u, 304u, 0xFFFFFFFFu, 3u}) {
    base.calls.clear();
    EXPECT_EQ(call_this(sub_001CB2F0, iface, id, arr, result, 0x44u), 0x00BA5E00u) << id;
    ASSERT_EQ(base.count(), 1u) << id;
    EXPECT_EQ(base.calls[0].ecx, iface);
    EXPECT_EQ(base.calls[0].args, (std::vector<u32>{id, arr, result, 0x44u})) << id;
  }
  EXPECT_TRUE(allocations.empty());
}

TEST_F(DerivedCommands, BaseIdRunsTheBaseSelection) {
  va iface = make_interface();
  st<u32>(kBaseJumpTable + 4 * 3, 0x1DBA9B);  // a base command with one int
  va rec = call_this(sub_001CB2F0, iface, 3u, args({tv_str("a"), tv_str("b"), tv_int(9)}), tv_int(0), 0u);
  ASSERT_NE(rec, 0u);
  EXPECT_EQ(ld<u32>(ld<u32>(rec + 4)), 0x2E80F4u);
  EXPECT_EQ(use_count(iface, 0), 1);
}

TEST_F(DerivedCommands, UnknownLabelTakesTheIndirectJumpPath) {
  va iface = make_interface();
  st<u32>(kJumpTable + 4 * kId, 0x001CB6F0);
  ::testing::internal::CaptureStderr();
  u32 esp = r().esp;
  u32 eax = checked(sub_001CB2F0, true, iface, 0, 0, kId, args({}), tv_int(0), 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  r().esp = esp;
  EXPECT_NE(err.find("0x001CB6F0"), std::string::npos) << err;
  EXPECT_EQ(eax, 0u);
  EXPECT_EQ(records_filed, 0u);
}
