// Command tables: set-up, record filing with words, the string pool (ids, case, use counts, full
// pool, long names), discarding the pool, releasing the table, the pushers and the command pool.
#include "tests/game/script_commands/commands_fixture.h"

GX_DECL(00213F90);
GX_DECL(00213FF0);
GX_DECL(00214020);
GX_DECL(00214060);
GX_DECL(002140B0);
GX_DECL(00214110);
GX_DECL(002142C0);
GX_DECL(002142F0);
GX_DECL(00214390);
GX_DECL(001E57C0);
GX_DECL(001E57E0);
GX_DECL(00215CB0);
GX_DECL_GEN(00213E40);

namespace command_tables_test {

using namespace script_commands_fixture;

class CommandTableTest : public CommandsTest {};

TEST_F(CommandTableTest, SetUpSizesTheRecordArrayAndThePool) {
  struct Case {
    i32 capacity;
    u32 slots, pool_cap;
  } cases[] = {{64, 64, 64}, {0, 32, 0}, {-5, 32, 0xFFFB}, {1, 1, 1}, {0x10010, 0x10010, 0x10}};
  for (const Case& c : cases) {
    allocations.clear();
    va iface = interface(c.capacity);
    va t = table_of(iface);
    SCOPED_TRACE(c.capacity);
    EXPECT_EQ(ld<u32>(t + 4), c.slots);
    va records = ld<u32>(t + 8);
    ASSERT_NE(records, 0u);
    for (u32 i = 0; i < c.slots; i++) ASSERT_EQ(ld<u32>(records + 4 * i), 0u) << i;
    EXPECT_EQ(ld<i32>(t + 0), 0);
    EXPECT_EQ(ld<i32>(t + 12), 0);
    EXPECT_EQ(ld<i32>(t + 16), -1);
    EXPECT_EQ(ld<u8>(t + 24), 1);
    EXPECT_EQ(ld<u8>(t + 25), 0);
    va pool = pool_of(t);
    ASSERT_NE(pool, 0u);
    EXPECT_EQ(ld<u16>(pool + 8), c.pool_cap);
    EXPECT_EQ(ld<u16>(pool + 10), 0);
    // Record array (tag 0), pool record (259), entries (259), use counters (260).
    ASSERT_EQ(allocations.size(), 4u);
    EXPECT_EQ(allocations[0].size, c.slots * 4);
    EXPECT_EQ(allocations[0].tag, 0u);
    EXPECT_EQ(allocations[1].size, 12u);
    EXPECT_EQ(allocations[1].tag, 259u);
    EXPECT_EQ(allocations[2].size, c.pool_cap * 256);
    EXPECT_EQ(allocations[2].tag, 259u);
    EXPECT_EQ(allocations[3].size, c.pool_cap);
    EXPECT_EQ(allocations[3].tag, 260u);
    for (const Allocation& a : allocations) EXPECT_EQ(a.heap, 0x3C21DCu);
    va entries = ld<u32>(pool);
    for (u32 i = 0; entries && i < c.pool_cap; i++) {
      ASSERT_EQ(ld<u8>(entries + 256 * i), 0) << i;
      ASSERT_EQ(ld<u8>(ld<u32>(pool + 4) + i), 0) << i;
    }
  }
}

TEST_F(CommandTableTest, APoolWithoutRoomOrStorageInternsNothing) {
  // The pool record refused: the table has no pool.
  fail_next = 0;
  va iface = alloc(76);
  allocations.clear();
  {
    // Record array succeeds, the pool record fails.
    Fake& a = fake(0x1A4F0, 0, 2);
    auto body = a.body;
    int n = 0;
    a.body = [&, body](Fake& fk, FakeCall& c) {
      if (n++ == 1) fail_next = 1;
      body(fk, c);
    };
    call_this(sub_002141F0, table_of(iface), 8u);
    a.body = body;
  }
  EXPECT_EQ(pool_of(table_of(iface)), 0u);
  EXPECT_EQ(intern(table_of(iface), text("walk"), 1), 0xFFFFFFFFu);
  // A capacity whose entries do not fit the command pool: the pool has no entry storage.
  va big = interface(-1);
  EXPECT_EQ(ld<u32>(pool_of(table_of(big))), 0u);
  EXPECT_EQ(intern(table_of(big), text("walk"), 1), 0xFFFFFFFFu);
  EXPECT_EQ(pool_count(table_of(big)), 0u);
}

TEST_F(CommandTableTest, InterningGivesIdsInOrderExactAndCaseSensitive) {
  va t = table_of(interface(8));
  EXPECT_EQ(intern(t, text("walk"), 0), 0u);
  EXPECT_EQ(intern(t, text("run"), 0), 1u);
  EXPECT_EQ(intern(t, text("walk"), 0), 0u);
  EXPECT_EQ(intern(t, text("Walk"), 0), 2u);
  EXPECT_EQ(intern(t, text("walkx"), 0), 3u);
  EXPECT_EQ(intern(t, text("wal"), 0), 4u);
  EXPECT_EQ(pool_count(t), 5u);
  EXPECT_EQ(entry(t, 2), "Walk");
  EXPECT_EQ(entry(t, 4), "wal");
}

TEST_F(CommandTableTest, CountedInterningRaisesTheUseCounterAndWraps) {
  va t = table_of(interface(8));
  va walk = text("walk");
  for (int i = 0; i < 3; i++) intern(t, walk, 1);
  EXPECT_EQ(uses(t, 0), 3u);
  for (int i = 0; i < 3; i++) intern(t, text("run"), 0);
  EXPECT_EQ(uses(t, 1), 0u);
  // Only the flag's low byte counts.
  intern(t, walk, 0x100);
  EXPECT_EQ(uses(t, 0), 3u);
  for (int i = 0; i < 253; i++) intern(t, walk, 1);
  EXPECT_EQ(uses(t, 0), 0u) << "256 counted uses wrap to 0";
  intern(t, walk, 1);
  EXPECT_EQ(uses(t, 0), 1u);
}

TEST_F(CommandTableTest, EmptyNullLongAndOverflowingNamesGetMinusOne) {
  va t = table_of(interface(2));
  intern(t, text("a"), 1);
  struct Case {
    const char* what;
    va t;
  } cases[] = {
      {"null", 0},
      {"empty", text("")},
      {"256 characters", text(std::string(256, 'x'))},
      {"300 characters", text(std::string(300, 'y'))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(intern(t, c.t, 1), 0xFFFFFFFFu) << c.what;
    EXPECT_EQ(pool_count(t), 1u) << c.what;
    EXPECT_EQ(uses(t, 0), 1u) << c.what;
  }
  std::string longest(255, 'z');
  EXPECT_EQ(intern(t, text(longest), 0), 1u) << "255 characters fit an entry";
  EXPECT_EQ(entry(t, 1), longest);
  // The pool is full: a new name is refused, known ones still intern.
  EXPECT_EQ(intern(t, text("b"), 1), 0xFFFFFFFFu);
  EXPECT_EQ(pool_count(t), 2u);
  EXPECT_EQ(intern(t, text("a"), 1), 0u);
  EXPECT_EQ(uses(t, 0), 2u);
}

TEST_F(CommandTableTest, FilingRaisesTheCountAndReplacesTheSlot) {
  va t = table_of(interface(8));
  va r5 = call_this(sub_00213F90, t, 5u, 0x1111u);
  ASSERT_NE(r5, 0u);
  EXPECT_EQ(ld<u32>(r5), 0x2EA498u);
  EXPECT_EQ(ld<u32>(r5 + 4), 0x1111u);
  EXPECT_EQ(ld<u16>(r5 + 8), 5);
  EXPECT_EQ(ld<u16>(r5 + 10), 0);
  EXPECT_EQ(allocations.back().size, 20u);
  EXPECT_EQ(allocations.back().tag, 2u);
  EXPECT_EQ(ld<i32>(t), 6);
  call_this(sub_00213F90, t, 2u, 0x2222u);
  EXPECT_EQ(ld<i32>(t), 6);
  va again = call_this(sub_00213F90, t, 5u, 0x3333u);
  EXPECT_EQ(record_at(t, 5), again);
  EXPECT_TRUE(freed.empty()) << "the replaced record is not released";
  // No room for the record: the slot is cleared and the count still follows the index.
  fail_next = 1;
  EXPECT_EQ(call_this(sub_00213F90, t, 7u, 0x4444u), 0u);
  EXPECT_EQ(record_at(t, 7), 0u);
  EXPECT_EQ(ld<i32>(t), 8);
}

TEST_F(CommandTableTest, FilingOutsideTheRecordArrayIsRefused) {
  va t = table_of(interface(4));
  for (u32 index : {4u, 100u, 0xFFFFFFFFu, 0x80000000u}) {
    allocations.clear();
    EXPECT_EQ(call_this(sub_00214020, t, index, 0x1234u, 1u, 2u), 0u) << index;
    EXPECT_TRUE(allocations.empty()) << index;
    EXPECT_EQ(ld<i32>(t), 0) << index;
  }
  // A released table has no record array.
  call_this(sub_002142F0, t);
  EXPECT_EQ(call_this(sub_00213FF0, t, 0u, 0x1234u, 1u), 0u);
}

TEST_F(CommandTableTest, AppendersStoreTheirWordsInOrder) {
  va t = table_of(interface(8));
  struct Case {
    fn_t fn;
    std::vector<u32> words;
  } cases[] = {
      {sub_00213FF0, {0x10007}},
      {sub_00214020, {1, 0xFFFFFFFF}},
      {sub_00214060, {3, 2, 1}},
      {sub_002140B0, {1, 2, 3, 4}},
  };
  u32 index = 0;
  for (const Case& c : cases) {
    std::vector<u32> args = {index, 0xC0DE0000u + index};
    args.insert(args.end(), c.words.begin(), c.words.end());
    va rec = call_words(c.fn, t, args);
    ASSERT_NE(rec, 0u);
    EXPECT_EQ(record_at(t, index), rec);
    EXPECT_EQ(ld<u32>(rec + 4), 0xC0DE0000u + index);
    EXPECT_EQ(ld<u16>(rec + 10), c.words.size());
    for (size_t i = 0; i < c.words.size(); i++) EXPECT_EQ(ld<u16>(rec + 12 + 2 * static_cast<u32>(i)), c.words[i] & 0xFFFF);
    index++;
  }
  // No room for the record: nothing appended, 0 returned.
  fail_next = 1;
  EXPECT_EQ(call_words(sub_002140B0, t, {6, 1, 1, 2, 3, 4}), 0u);
}

TEST_F(CommandTableTest, DiscardingThePoolFreesItAndLaterInterningGivesMinusOne) {
  va t = table_of(interface(4));
  intern(t, text("walk"), 1);
  va pool = pool_of(t);
  va entries = ld<u32>(pool), counters = ld<u32>(pool + 4);
  call_this(sub_002142C0, t);
  EXPECT_EQ(freed, (std::vector<va>{counters, entries, pool}));
  EXPECT_EQ(pool_of(t), 0u);
  EXPECT_EQ(intern(t, text("walk"), 1), 0xFFFFFFFFu);
  EXPECT_EQ(intern(t, text("new"), 0), 0xFFFFFFFFu);
  call_this(sub_002142C0, t);
  EXPECT_EQ(freed.size(), 3u) << "a second discard frees nothing";
  EXPECT_EQ(ld<u8>(t + 24), 1) << "the table stays set up";
}

TEST_F(CommandTableTest, ReleaseFreesCommandsRecordsArrayAndPoolOnce) {
  for (fn_t release : {sub_002142F0, sub_00214390}) {
    freed.clear();
    va t = table_of(interface(4));
    va r0 = call_this(sub_00213FF0, t, 0u, 0xAAAA0u, 1u);
    va r2 = call_this(sub_00213FF0, t, 2u, 0xAAAA2u, 1u);
    va records = ld<u32>(t + 8), pool = pool_of(t);
    va entries = ld<u32>(pool), counters = ld<u32>(pool + 4);
    call_this(release, t);
    EXPECT_EQ(freed, (std::vector<va>{0xAAAA0u, r0, 0xAAAA2u, r2, records, counters, entries, pool}));
    EXPECT_EQ(ld<u32>(records), 0u);
    EXPECT_EQ(ld<u32>(records + 8), 0u);
    EXPECT_EQ(ld<u32>(t + 8), 0u);
    EXPECT_EQ(ld<i32>(t), 0);
    EXPECT_EQ(pool_of(t), 0u);
    EXPECT_EQ(ld<u8>(t + 24), 0);
    call_this(release, t);
    EXPECT_EQ(freed.size(), 8u) << "a second release frees nothing";
  }
}

TEST_F(CommandTableTest, PushersInternInTheInterfacesTable) {
  va iface = interface(4);
  va t = table_of(iface);
  va walk = text("walk");
  EXPECT_EQ(call_this(sub_001E57E0, iface, walk), 0u);
  EXPECT_EQ(call_this(sub_001E57C0, iface, text("run")), 1u);
  EXPECT_EQ(call_this(sub_001E57C0, iface, walk), 0u);
  EXPECT_EQ(call_this(sub_001E57E0, iface, walk), 0u);
  EXPECT_EQ(uses(t, 0), 2u);
  EXPECT_EQ(uses(t, 1), 0u);
  EXPECT_EQ(call_this(sub_001E57E0, iface, text("")), 0xFFFFFFFFu);
}

TEST_F(CommandTableTest, CommandPoolIsBuiltOnceAndHandsOutTaggedHandles) {
  va h1 = alloc(8), h2 = alloc(8);
  EXPECT_EQ(call_cdecl(sub_00215CB0, h1, 2u), h1);
  EXPECT_EQ(call_cdecl(sub_00215CB0, h2, 210u), h2);
  EXPECT_EQ(ld<u32>(h1), 0x3C21DCu);
  EXPECT_EQ(ld<u32>(h1 + 4), 2u);
  EXPECT_EQ(ld<u32>(h2), 0x3C21DCu);
  EXPECT_EQ(ld<u32>(h2 + 4), 210u);
  ASSERT_EQ(heap_ctor->count(), 1u);
  const FakeCall& c = heap_ctor->calls[0];
  EXPECT_EQ(c.ecx, 0x3C21DCu);
  EXPECT_EQ(c.args, (std::vector<u32>{0x2EAD38, 0x200000, 5, 0x2EA500, 263}));
  ASSERT_EQ(at_exit->count(), 1u);
  EXPECT_EQ(at_exit->calls[0].arg(0), 0x264B80u);
  EXPECT_EQ(ld<u32>(0x3C2210) & 1, 1u);
}

TEST_F(CommandTableTest, WordSetterStoresAtPlus20) {
  va obj = alloc(32);
  EXPECT_EQ(call_this(sub_00213E40_gen, obj, 0x12345678u), 0x12345678u);
  EXPECT_EQ(ld<u32>(obj + 20), 0x12345678u);
  EXPECT_EQ(ld<u32>(obj + 16), 0u);
  EXPECT_EQ(ld<u32>(obj + 24), 0u);
}

}  // namespace command_tables_test
