// The named event dispatcher: creation, broadcast and named listeners, refusals, removal, dispatch
// order and destruction, with the game's new and delete as fakes.
#include <string>

#include "tests/game/numerics/numerics_fixture.h"

GX_DECL(00119D00);
GX_DECL(0011A140);
GX_DECL(0011A1D0);
GX_DECL(0011A1F0);
GX_DECL(0011A060);
GX_DECL(0011A0C0);
GX_DECL(00119D10);
GX_DECL(0011A1A0);
GX_DECL(00119C40);

using namespace numerics_test;

namespace {
constexpr va kInstance = 0x377228;
constexpr va kCbA = 0x00500100, kCbB = 0x00500110, kCbC = 0x00500120, kCbD = 0x00500130;

struct Heard {
  u32 cb;
  std::string name;
  i32 id;
  u32 d1, d2, user;
  bool operator==(const Heard&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Heard& h) {
  return o << std::hex << h.cb << std::dec << " " << h.name << " " << h.id << " " << h.d1 << " " << h.d2 << " " << h.user;
}

class DispatcherTest : public NumericsTest {
 protected:
  void SetUp() override {
    NumericsTest::SetUp();
    heap();
    place_u32s(0x2DA610, {0x00119C40});
    place_u32s(0x2DA628, {0x00119C80, 0x00119E50});  // node tables: slot 0 of each
    place_u32s(0x2DA630, {0x0011A1D0, 0x0011A060, 0x0011A1F0, 0x0011A1A0, 0x0011A0C0, 0x00119D10});
    Fake& keyed = fake(0x0011E830, 0, 2);
    keyed.body = [this](Fake&, FakeCall& c) {
      place_u32s(c.arg(0), {0x379F7C, c.arg(1)});
      regs().eax = c.arg(0);
    };
    Fake& small = fake(0x001A6CB0, 0, 2);
    small.body = [this](Fake&, FakeCall& c) {
      place_u32s(c.arg(0), {0x38BA24, c.arg(1)});
      regs().eax = c.arg(0);
    };
    for (va cb : {kCbA, kCbB, kCbC, kCbD}) {
      fake(cb, 0, 5).body = [this, cb](Fake&, FakeCall& c) {
        heard.push_back({cb, ldstr(c.arg(0)), static_cast<i32>(c.arg(1)), c.arg(2), c.arg(3), c.arg(4)});
        names_seen.push_back(c.arg(0));
      };
    }
    d = call_cdecl(sub_0011A140);
  }
  u8 add_broadcast(va cb, u32 user) { return static_cast<u8>(call_this(sub_0011A1D0, d, cb, user)); }
  u8 add_named(va cb, const char* name, i32 id, u32 user) {
    return static_cast<u8>(call_this(sub_0011A1F0, d, cb, str(name), static_cast<u32>(id), user));
  }
  u8 dispatch(const char* name, u32 d1, u32 d2) {
    return static_cast<u8>(call_this(sub_00119D10, d, str(name), 0xDEADu, d1, d2));
  }
  std::vector<u32> list(u32 head) {
    std::vector<u32> cbs;
    for (va n = ld<u32>(d + head); n; n = ld<u32>(n + 12)) cbs.push_back(ld<u32>(n + 4));
    return cbs;
  }
  va d = 0;
  std::vector<Heard> heard;
  std::vector<u32> names_seen;
};

TEST_F(DispatcherTest, CreatedOnceOnHeapEleven) {
  ASSERT_NE(d, 0u);
  EXPECT_EQ(ld<u32>(kInstance), d);
  EXPECT_EQ(ld<u32>(d), 0x2DA630u);
  EXPECT_EQ(ld<u32>(d + 4), 0u);
  EXPECT_EQ(ld<u32>(d + 8), 0u);
  EXPECT_EQ(sizes, std::vector<u32>{12});
  EXPECT_EQ(heap_words.at(0)[0], 0x38BA24u);
  EXPECT_EQ(call_cdecl(sub_0011A140), d);
  EXPECT_EQ(call_cdecl(sub_00119D00), d);
  EXPECT_EQ(sizes.size(), 1u);
  // A failed creation leaves 0 and answers 0; the next call tries again.
  st<u32>(kInstance, 0);
  fail_after = sizes.size();
  EXPECT_EQ(call_cdecl(sub_0011A140), 0u);
  EXPECT_EQ(ld<u32>(kInstance), 0u);
  fail_after = ~size_t{0};
  EXPECT_NE(call_cdecl(sub_0011A140), 0u);
}

TEST_F(DispatcherTest, NamedAndBroadcastListenersInDispatchOrder) {
  EXPECT_EQ(add_broadcast(kCbA, 1), 1);
  EXPECT_EQ(add_broadcast(kCbB, 2), 1);
  EXPECT_EQ(add_named(kCbC, "Door", 5, 3), 1);
  EXPECT_EQ(add_named(kCbD, "Door", 6, 4), 1);
  EXPECT_EQ(dispatch("Door", 10, 20), 1);
  EXPECT_EQ(heard, (std::vector<Heard>{{kCbB, "Door", -1, 10, 20, 2},
                                       {kCbA, "Door", -1, 10, 20, 1},
                                       {kCbD, "Door", 6, 10, 20, 4}}))
      << "broadcasts newest first, then only the newest named listener";
  va copy_d = ld<u32>(ld<u32>(d + 8) + 20);
  EXPECT_EQ(names_seen[2], copy_d) << "a named listener gets its own copy of the name";
  EXPECT_NE(names_seen[0], copy_d);
  heard.clear();
  EXPECT_EQ(dispatch("DOOR", 1, 2), 0) << "dispatch compares case-sensitively";
  EXPECT_EQ(heard.size(), 2u);
  heard.clear();
  call_this(sub_0011A060, d, kCbA);
  call_this(sub_0011A060, d, kCbB);
  EXPECT_EQ(dispatch("Gate", 1, 2), 0);
  EXPECT_TRUE(heard.empty());
}

TEST_F(DispatcherTest, DuplicateAndNullRefused) {
  EXPECT_EQ(add_broadcast(kCbA, 1), 1);
  EXPECT_EQ(add_broadcast(kCbA, 99), 0) << "whatever its user word";
  EXPECT_EQ(add_broadcast(0, 1), 0);
  EXPECT_EQ(add_named(kCbC, "Door", 5, 3), 1);
  EXPECT_EQ(add_named(kCbC, "dOOR", 7, 3), 0) << "same callback, name differing only in case";
  EXPECT_EQ(add_named(kCbC, "Gate", 7, 3), 1);
  EXPECT_EQ(add_named(kCbA, "Door", 7, 3), 1) << "the broadcast list does not count";
  EXPECT_EQ(add_named(0, "Door", 7, 3), 0);
  EXPECT_EQ(list(4), std::vector<u32>{kCbA});
  EXPECT_EQ(list(8), (std::vector<u32>{kCbA, kCbC, kCbC}));
}

TEST_F(DispatcherTest, RemovalUnlinksAndDestroys) {
  add_broadcast(kCbA, 1);
  add_broadcast(kCbB, 2);
  add_broadcast(kCbC, 3);
  va head = ld<u32>(d + 4);
  EXPECT_EQ(call_this(sub_0011A060, d, kCbC) & 0xFF, 1u);
  EXPECT_EQ(list(4), (std::vector<u32>{kCbB, kCbA})) << "the successor becomes the head";
  EXPECT_EQ(ld<u32>(ld<u32>(d + 4) + 16), 0u);
  EXPECT_EQ(freed, std::vector<u32>{head});
  EXPECT_EQ(call_this(sub_0011A060, d, kCbC) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_0011A060, d, kCbA) & 0xFF, 1u);
  EXPECT_EQ(list(4), std::vector<u32>{kCbB});
  EXPECT_EQ(ld<u32>(ld<u32>(d + 4) + 12), 0u);
  // Named: removed with a differently cased name; the name copy is freed first.
  freed.clear();
  add_named(kCbD, "Door", 1, 0);
  add_named(kCbD, "Gate", 2, 0);
  va door = ld<u32>(ld<u32>(d + 8) + 12);
  va door_name = ld<u32>(door + 20);
  EXPECT_EQ(ldstr(door_name), "Door");
  EXPECT_EQ(call_this(sub_0011A0C0, d, kCbD, str("DOOR")) & 0xFF, 1u);
  EXPECT_EQ(freed, (std::vector<u32>{door_name, door}));
  EXPECT_EQ(list(8), std::vector<u32>{kCbD});
  EXPECT_EQ(call_this(sub_0011A0C0, d, kCbD, str("Door")) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_0011A0C0, d, kCbA, str("Gate")) & 0xFF, 0u) << "another callback";
}

TEST_F(DispatcherTest, NodesComeFromTheKeyedTableHeap) {
  sizes.clear();
  heap_words.clear();
  add_broadcast(kCbA, 1);
  add_named(kCbB, "Lever", 9, 2);
  EXPECT_EQ(sizes, (std::vector<u32>{20, 28, 6}));
  for (const auto& w : heap_words) EXPECT_EQ(w, (std::array<u32, 2>{0x379F7C, 0}));
  va node = ld<u32>(d + 8);
  EXPECT_EQ(ld<u32>(node), 0x2DA62Cu);
  EXPECT_EQ(ld<i32>(node + 24), 9);
  EXPECT_EQ(ld<u32>(node + 8), 2u);
  EXPECT_EQ(ld<u32>(ld<u32>(d + 4)), 0x2DA628u);
}

TEST_F(DispatcherTest, FailedAllocationsRefuseTheAdd) {
  fail_after = sizes.size();
  EXPECT_EQ(add_broadcast(kCbA, 1), 0);
  EXPECT_EQ(add_named(kCbA, "Door", 1, 1), 0);
  // The node succeeds but its name copy does not: the node is given back.
  fail_after = sizes.size() + 1;
  freed.clear();
  EXPECT_EQ(add_named(kCbB, "Door", 1, 1), 0);
  ASSERT_EQ(freed.size(), 1u);
  EXPECT_EQ(list(8), std::vector<u32>{});
  EXPECT_EQ(list(4), std::vector<u32>{});
}

TEST_F(DispatcherTest, DestructionTakesEveryNode) {
  add_broadcast(kCbA, 1);
  add_named(kCbB, "Door", 1, 1);
  add_named(kCbC, "Gate", 1, 1);
  freed.clear();
  EXPECT_EQ(call_this(sub_0011A1A0, d, 1u), d);
  EXPECT_EQ(freed.size(), 6u) << "three nodes, two name copies, the dispatcher";
  EXPECT_EQ(freed.back(), d);
  EXPECT_EQ(ld<u32>(d), 0x2DA610u);
  EXPECT_EQ(ld<u32>(d + 4), 0u);
  EXPECT_EQ(ld<u32>(d + 8), 0u);
  // The base's deleting destructor with flag 0 keeps the block.
  freed.clear();
  va base = alloc(4);
  EXPECT_EQ(call_this(sub_00119C40, base, 0u), base);
  EXPECT_EQ(ld<u32>(base), 0x2DA610u);
  EXPECT_TRUE(freed.empty());
}
}  // namespace
