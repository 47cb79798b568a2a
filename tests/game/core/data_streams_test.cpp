// File streams, value tables and named records read from files served by a fake file system, with
// the typed-value node pool faked: a node's payload is 4 bytes for tag 1 and nothing for other tags.
#include <string>
#include <vector>

#include "tests/game/core/data_files_fixture.h"

using namespace game_test;

GX_DECL(00018770);
GX_DECL(00018920);

using DataStreams = DataFiles;

TEST_F(DataStreams, ExtensionChoosesTheLoader) {
  struct Row {
    const char* name;
    bool packed;
  } rows[] = {{"a.pak", true}, {"A.PaK", true}, {"a.txt", false}, {"a.b.pak", false}, {"noext", false}};
  for (const Row& row : rows) {
    size_t p0 = packed->count(), q0 = plain->count();
    open("xyz", row.name);
    EXPECT_EQ(packed->count() - p0, row.packed ? 1u : 0u) << row.name;
    EXPECT_EQ(plain->count() - q0, row.packed ? 0u : 1u) << row.name;
  }
}

TEST_F(DataStreams, ReadsMoveTheCursorAndStopAtTheEnd) {
  va s = open("0123456789");
  va block = ld<u32>(s + stream::kBlock);
  EXPECT_EQ(ld<u32>(s + stream::kCursor), block);
  va dst = alloc(16);
  EXPECT_EQ(call_this(sub_000187F0, s, dst, 3u), s);
  call_this(sub_000187F0, s, dst + 3, 5u);
  EXPECT_EQ(ld<u32>(s + stream::kCursor), block + 8);
  EXPECT_EQ(ld<u32>(s + stream::kRemaining), 2u);
  EXPECT_EQ(ldstr(dst, 8), "01234567");
  // Past the end: what remains, then zeros; the cursor stays inside the block.
  fill(dst, 0xEE, 8);
  call_this(sub_000187F0, s, dst, 6u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(dst)), 7), std::string("89\0\0\0\0\xEE", 7));
  EXPECT_EQ(ld<u32>(s + stream::kCursor), block + 10);
  EXPECT_EQ(ld<u32>(s + stream::kRemaining), 0u);
  // A missing file gives an empty stream.
  va m = alloc(16);
  fill(m, 0xAB, 16);
  call_this(sub_00018830, m, str("missing.bin"), 0u);
  EXPECT_EQ(ld<u32>(m + stream::kRemaining), 0u);
  call_this(sub_000187F0, m, dst, 4u);
  EXPECT_EQ(ld<u32>(dst), 0u);
  // Deleting through slot 0 frees the block and the stream.
  EXPECT_EQ(call_this(sub_000188F0, s, 0u), s);
  EXPECT_EQ(ld<u32>(s), stream::kInputVtable);
}

TEST_F(DataStreams, BufferedFileHandsItsNameAndBufferToTheFileSystem) {
  place_u32s(0x00900000, {0, 0, 0x00500200});  // byte-buffer vtable: slot 2 deleting destructor
  Fake& ctor = fake(0x0013A780, 4, 1);
  ctor.body = [](Fake&, FakeCall& c) {
    st<u32>(c.ecx, 0x00900000);
    regs().eax = c.ecx;
  };
  Fake& hand = fake(0x0013A4E0, 4, 1);
  std::string handed;
  hand.body = [&](Fake&, FakeCall& c) { handed = ldstr(c.arg(0)); };
  Fake& del = fake(0x00500200, 4, 1);
  std::string longname(300, 'w');
  va bf = alloc(264);
  EXPECT_EQ(call_this(sub_000189C0, bf, str(longname)), bf);
  EXPECT_EQ(ld<u32>(bf), stream::kBufferedVtable);
  ASSERT_NE(ld<u32>(bf + stream::kBuffer), 0u);
  EXPECT_EQ(call_this(sub_00018A50, bf, 0u), bf);
  EXPECT_EQ(handed, longname.substr(0, 255));
  ASSERT_EQ(del.count(), 1u);
  EXPECT_EQ(del.calls[0].arg(0), 1u);
  EXPECT_EQ(ld<u32>(bf), stream::kOutputVtable);
  // Interface destructors.
  call_this(sub_00018770, bf, 0u);
  EXPECT_EQ(ld<u32>(bf), stream::kInputVtable);
  call_this(sub_00018920, bf);
  EXPECT_EQ(ld<u32>(bf), stream::kOutputVtable);
}

TEST_F(DataStreams, ValueTableFromAStream) {
  va s = open(table_bytes(3, {}) + table_bytes(2, {{1, 0xCAFEF00D}, {4, 0}, {1, 7}}));
  va out = alloc(4);
  i32 built = stat(game::arr::kConstructed);
  call_cdecl(sub_0001A020, s, 0x77u, out);
  va t = ld<u32>(out);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(stat(game::arr::kConstructed) - built, 2);
  EXPECT_EQ(ld<u32>(t), vtab::kStreamVtable);
  EXPECT_EQ(ld<u32>(t + vtab::kOwner), 0x77u);
  EXPECT_EQ(ld<u32>(t + vtab::kSlots + 4), 3u);
  EXPECT_EQ(ld<u32>(t + vtab::kValues + 4), 0u);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(call_this(sub_00019280, t, i), 0u);
  // Slot words by index.
  call_this(sub_00019240, t, 1u, 0x1234u);
  EXPECT_EQ(call_this(sub_00019280, t, 1u), 0x1234u);
  call_this(sub_00019260, t, 1u);
  EXPECT_EQ(call_this(sub_00019280, t, 1u), 0u);
  // Reading again through slot 7 replaces the values.
  EXPECT_EQ(call_this(sub_00019FE0, t, s) & 0xFF, 1u);
  ASSERT_EQ(ld<u32>(t + vtab::kValues + 4), 3u);
  EXPECT_EQ(ld<u32>(t + vtab::kSlots + 4), 2u);
  va v0 = call_this(sub_00019290, t, 0u), v1 = call_this(sub_00019290, t, 1u), v2 = call_this(sub_00019290, t, 2u);
  EXPECT_EQ(ld<u32>(v0), 1u);
  EXPECT_EQ(ld<u32>(v0 + 4), 0xCAFEF00Du);
  EXPECT_EQ(ld<u32>(v1), 4u);
  EXPECT_EQ(ld<u32>(v2 + 4), 7u);
  // A further read frees the value array's block before taking the new values.
  i32 frees = stat(game::arr::kFrees);
  va s2 = open(table_bytes(2, {{1, 0xCAFEF00D}, {4, 0}, {1, 7}}), "again.bin");
  call_this(sub_00019FE0, t, s2);
  EXPECT_EQ(stat(game::arr::kFrees) - frees, 1);
  v0 = call_this(sub_00019290, t, 0u);
  v2 = call_this(sub_00019290, t, 2u);
  // Release through slot 0: every node back to the pool, both arrays destroyed.
  i32 destroyed = stat(game::arr::kDestroyed);
  call_this(sub_00019F10, t);
  std::vector<va> back = released_nodes();
  ASSERT_GE(back.size(), 3u);
  EXPECT_EQ(back[2], v0);  // released first
  EXPECT_EQ(back[0], v2);
  EXPECT_EQ(stat(game::arr::kDestroyed) - destroyed, 2);
}

TEST_F(DataStreams, NegativeAndTruncatedCountsStayInsideTheStream) {
  // Slot count -1, value count -5: both taken as 0.
  va s = open(le16(-1) + le16(-5));
  va out = alloc(4);
  call_cdecl(sub_0001A020, s, 0u, out);
  va t = ld<u32>(out);
  EXPECT_EQ(ld<u32>(t + vtab::kSlots + 4), 0u);
  EXPECT_EQ(ld<u32>(t + vtab::kValues + 4), 0u);
  // A file cut in the middle of its values: the rest reads as zeros (tag 0, no payload).
  va cut = open(table_bytes(1, {{1, 5}}).substr(0, 7) + "", "cut.bin");
  call_cdecl(sub_0001A020, cut, 0u, out);
  t = ld<u32>(out);
  ASSERT_EQ(ld<u32>(t + vtab::kValues + 4), 1u);
  EXPECT_EQ(ld<u32>(ld<u32>(ld<u32>(t + vtab::kValues)) + 4), 5u);  // 05 read, the three missing bytes 0
  EXPECT_EQ(ld<u32>(cut + stream::kRemaining), 0u);
}

TEST_F(DataStreams, NamedRecordFromAStreamAndItsStoredValueLists) {
  place_u32s(rec::kVtable, {0x000196C0, 0, 0, 0, 0, 0, 0x00500300, 0, 0, 0, 0, 0, 0, 0x00019ED0, 0x00019B30});
  va s = open(record_bytes("lantern", {5, 6}, table_bytes(1, {{1, 9}})));
  va out = alloc(4);
  call_cdecl(sub_00019E20, 0x111u, 0x222u, 0x333u, s, out);
  va r = ld<u32>(out);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(ld<u32>(r), rec::kVtable);
  EXPECT_EQ(ldstr(ld<u32>(r + rec::kName)), "lantern");
  EXPECT_EQ(ld<u32>(r + rec::kWord1), 0x111u);
  EXPECT_EQ(ld<u32>(r + rec::kWord2), 0x222u);
  EXPECT_EQ(ld<u32>(r + rec::kWord3), 0x333u);
  EXPECT_EQ(ld<u32>(r + rec::kValues + 12), 10u);
  ASSERT_EQ(ld<u32>(r + rec::kValues + 4), 2u);
  EXPECT_EQ(ld<u16>(ld<u32>(r + rec::kValues)), 5u);
  EXPECT_EQ(ld<u16>(ld<u32>(r + rec::kValues) + 2), 6u);
  va table = ld<u32>(r + rec::kTable);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(ld<u32>(table + vtab::kOwner), r + rec::kWord1);
  EXPECT_EQ(ld<u32>(table + vtab::kSlots + 4), 1u);
  EXPECT_EQ(ld<u32>(s + stream::kRemaining), 0u);

  // Stored lists: 5, 7, 7 and 5 are refused; 5, 6, 7 is adopted.
  struct Row {
    std::vector<int> stored;
    u8 accepted;
  } rows[] = {{{5, 7, 7}, 0}, {{5}, 0}, {{5, 6, 7}, 1}};
  for (const Row& row : rows) {
    std::string bytes = le32(static_cast<u32>(row.stored.size()));
    for (int v : row.stored) bytes += le16(v);
    va ss = open(bytes, "stored.bin");
    EXPECT_EQ(call_this(sub_00019D30, r, ss) & 0xFF, row.accepted);
  }
  ASSERT_EQ(ld<u32>(r + rec::kValues + 4), 3u);
  EXPECT_EQ(ld<u16>(ld<u32>(r + rec::kValues) + 4), 7u);

  // Load: a new name, a list that extends, then the table's read.
  va ls = open(record_bytes("lamp", {5, 6, 7, 8}, table_bytes(4, {})), "load.bin");
  EXPECT_EQ(call_this(sub_00019ED0, r, ls) & 0xFF, 1u);
  EXPECT_EQ(ldstr(ld<u32>(r + rec::kName)), "lamp");
  EXPECT_EQ(ld<u32>(r + rec::kValues + 4), 4u);
  EXPECT_EQ(ld<u32>(table + vtab::kSlots + 4), 4u);
  // A refused list answers 0 without reading the table.
  va bad = open(record_bytes("x", {1}, table_bytes(9, {})), "bad.bin");
  EXPECT_EQ(call_this(sub_00019ED0, r, bad) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(table + vtab::kSlots + 4), 4u);

  // slot 6 + 2 x count.
  Fake& slot6 = fake(0x00500300, 0, 0);
  slot6.result = 100;
  EXPECT_EQ(call_this(sub_00019810, r), 108u);
}

TEST_F(DataStreams, RecordNamesAreTakenLiterallyAndKeptTerminated) {
  va out = alloc(4);
  va s = open(record_bytes("50%s off", {}, table_bytes(0, {})));
  call_cdecl(sub_00019E20, 0u, 0u, 0u, s, out);
  EXPECT_EQ(ldstr(ld<u32>(ld<u32>(out) + rec::kName)), "50%s off");
  // A stored name without its terminator loses its last byte instead of running on.
  va r = ld<u32>(out);
  va ns = open(le32(3) + "abc", "name.bin");
  EXPECT_EQ(call_this(sub_00019C70, r, ns) & 0xFF, 1u);
  va text = ld<u32>(r + rec::kName);
  EXPECT_EQ(ldstr(text, 3), "ab");
}

TEST_F(DataStreams, RegistrySlotsAndDestruction) {
  va r = alloc(rec::kSizeof);
  call_this(sub_00019B60, r, str("door"), 1u, 2u, 3u);
  EXPECT_EQ(call_this(sub_000196D0, r), 0u);
  EXPECT_EQ(call_this(sub_000197B0, r, 0xE1u), 0u);
  EXPECT_EQ(call_this(sub_000196D0, r), 1u);
  EXPECT_EQ(call_this(sub_000197B0, r, 0xE2u), 1u);
  EXPECT_EQ(call_this(sub_000197B0, r, 0xE3u), 2u);
  EXPECT_EQ(ld<u32>(r + rec::kRegistry0), 0xE1u);
  EXPECT_EQ(ld<u32>(r + rec::kRegistry1), 0xE2u);
  EXPECT_EQ(call_this(sub_000197E0, r, 0xE1u), 0u);
  EXPECT_EQ(ld<u32>(r + rec::kRegistry0), 0u);
  EXPECT_EQ(call_this(sub_000197E0, r, 0xE9u), 2u);
  call_this(sub_000197B0, r, 0xE1u);
  Fake& reg = fake(0x001B3640, 0, 0);
  reg.result = 0x00600000;
  Fake& remove = fake(0x001B3230, 4, 1);
  i32 destroyed = stat(game::arr::kDestroyed);
  call_this(sub_00019A70, r);
  ASSERT_EQ(remove.count(), 2u);
  EXPECT_EQ(remove.calls[0].ecx, 0x00600000u);
  EXPECT_EQ(remove.calls[0].arg(0), 0xE1u);
  EXPECT_EQ(remove.calls[1].arg(0), 0xE2u);
  EXPECT_EQ(stat(game::arr::kDestroyed) - destroyed, 1);
  EXPECT_EQ(ld<u32>(r), rec::kBaseVtable);
  EXPECT_EQ(ld<u32>(r + rec::kName), ld<u32>(0x2FA120));
}
