// Name lists, path names, named record lists and the data-file loader: a record list loaded by key
// through the loader's FileAccess, the list files and the data file served by a fake file system.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "game/core/data_file_loader.h"
#include "game/core/file_access.h"
#include "game/core/named_record_list.h"
#include "tests/game/core/data_files_fixture.h"

using namespace game_test;
namespace nrl = game::nrl;

namespace {
class DataLoader : public DataFiles {
 protected:
  void SetUp() override {
    DataFiles::SetUp();
    file_loader(0x0013AA80, true);  // whole text files, last byte zeroed
    fake(0x001AD2D0, 0, 0);
    place_str(0x2C8380, "COLUMNS");
    place_str(0x2C81F4, "lists\\%s.txt");
    place_str(0x2C8224, "first");
    place_str(0x2C8218, "second");
    place_str(0x2C8344, "%s%s_%s%s");
    place_str(0x2C82D0, "d:\\data\\");
    place_str(0x2C82C0, "common");
    place_str(0x2C82C8, "shared");
    place_str(0x2C8310, "all");
    place_str(0x2C8308, ".bin");
    place_u32s(game::files::kFileAccessVtable, {0x00017790, 0x00017330, 0x000173F0, 0x000177C0, 0x000177E0});
    // NamedRecordList vtable: slot 8 its deleting destructor.
    place_u32s(nrl::kVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0x00018410});
    // NamedRecord: slot 8 answers the name's text.
    place_u32s(rec::kVtable, {0x000196C0, 0, 0, 0, 0, 0, 0, 0, 0x00500400, 0, 0, 0, 0, 0x00019ED0, 0x00019B30});
    Fake& name = fake(0x00500400, 0, 0);
    name.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + rec::kName); };
    files["lists\\first.txt"] = "forest\r\ncave\r\nForest\r\n";
    files["lists\\second.txt"] = "# things\nlamps\ndoors\ntorches\n";
  }
  // A record list file: two tables, then the records.
  static std::string list_bytes(const std::vector<std::string>& names) {
    std::string s = table_bytes(2, {{1, 11}}) + table_bytes(0, {});
    s += le16(static_cast<int>(names.size()));
    for (const std::string& n : names) s += record_bytes(n, {1, 2}, table_bytes(1, {}));
    return s;
  }
  // The exception records linked (innermost first) when the first list file is read: try level and
  // the word under each record.
  struct Rec {
    va at;
    i32 level;
    u32 block;
  };
  std::vector<Rec>& records_at_first_list() {
    head_ = ld<u32>(regs().fs_base);
    Fake& lists = fake(0x0013AA80, 0, 4);
    auto read = lists.body;
    lists.body = [this, read](Fake& fk, FakeCall& c) {
      if (chain_.empty())
        for (va r = ld<u32>(regs().fs_base); r && r != head_ && chain_.size() < 8; r = ld<u32>(r))
          chain_.push_back({r, ld<i32>(r + 12), ld<u32>(r - 4)});
      read(fk, c);
    };
    return chain_;
  }
  va head_ = 0;
  std::vector<Rec> chain_;
  std::vector<std::string> names_of(va list) {
    std::vector<std::string> out;
    for (u32 i = 0; i < ld<u32>(list + nrl::kObjects + 4); i++) {
      va r = call_this(sub_00018220, list, i);
      out.push_back(r ? ldstr(ld<u32>(r + rec::kName)) : "<none>");
    }
    return out;
  }
};
}  // namespace

TEST_F(DataLoader, RecordListLoadedByKeys) {
  files["d:\\data\\cave_torches.bin"] = list_bytes({"torch", "brazier", "torch"});
  va loader = alloc(8);
  EXPECT_EQ(call_this(sub_00017280, loader), loader);
  EXPECT_EQ(ld<u32>(loader), game::loader::kVtable);
  ASSERT_NE(ld<u32>(loader + 4), 0u);
  va out = alloc(4);
  call_this(sub_00017130, loader, 1u, 2u, out);  // entry 1 of the first list, entry 2 of the second
  va list = ld<u32>(out);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(ld<u32>(list), nrl::kVtable);
  EXPECT_EQ(ld<u32>(list + nrl::kOwner), 0xFFFFFFFFu);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"torch", "brazier", "torch"}));
  va t1 = ld<u32>(list + nrl::kFirstTable), t2 = ld<u32>(list + nrl::kSecondTable);
  ASSERT_NE(t1, 0u);
  ASSERT_NE(t2, 0u);
  EXPECT_EQ(ld<u32>(t1 + vtab::kSlots + 4), 2u);
  va r0 = call_this(sub_00018220, list, 0u);
  EXPECT_EQ(ld<u32>(r0 + rec::kWord1), t1);
  EXPECT_EQ(ld<u32>(r0 + rec::kWord2), t2);
  EXPECT_EQ(ld<u32>(r0 + rec::kWord3), list);
  // Find by name: the first of two equal names; letter case counts.
  va found = alloc(4);
  EXPECT_EQ(call_this(sub_00018190, list, str("torch"), found) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(found), r0);
  st<u32>(found, 0x99);
  EXPECT_EQ(call_this(sub_00018190, list, str("Torch"), found) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(found), 0x99u);
  // The stream was deleted: its block went back to the arena and the loader reads the next file.
  EXPECT_EQ(plain->count(), 1u);
  // The loader's destructor deletes its FileAccess.
  call_this(sub_00017300, loader, 0u);
  EXPECT_EQ(ld<u32>(loader), game::loader::kVtable);
}

TEST_F(DataLoader, NameListsFindWithoutCaseAndPathNamesCombineTheParts) {
  va pn = call_cdecl(sub_00018700);
  EXPECT_EQ(pn, game::files::kPathNames);
  EXPECT_EQ(call_cdecl(sub_00018700), pn);  // built once
  va fa = ld<u32>(pn);
  ASSERT_NE(fa, 0u);
  EXPECT_EQ(ldstr(call_this(sub_000177C0, fa, 0u)), "forest");
  EXPECT_EQ(ldstr(call_this(sub_000177E0, fa, 1u)), "doors");
  va idx = words({77});
  EXPECT_EQ(call_this(sub_00017800, fa, str("FOREST"), idx) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(idx), 0u);  // the lower of the two keys
  EXPECT_EQ(call_this(sub_00017810, fa, str("torches"), idx) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(idx), 2u);
  st<u32>(idx, 77);
  EXPECT_EQ(call_this(sub_00017810, fa, str("chairs"), idx) & 0xFF, 0u);
  EXPECT_EQ(ld<u32>(idx), 77u);
  // Keys beyond a list give the empty text.
  EXPECT_EQ(ldstr(call_this(sub_000177C0, fa, 3u)), "");
  va out = alloc(256);
  struct Row {
    std::function<void()> build;
    std::string path;
  } rows[] = {
      {[&] { call_this(sub_000186B0, pn, 2u, 0u, out); }, "d:\\data\\Forest_lamps.bin"},
      {[&] { call_this(sub_00018630, pn, 1u, out); }, "d:\\data\\cave_all.bin"},
      {[&] { call_this(sub_00018670, pn, 0u, str("x"), out); }, "d:\\data\\forest_x.bin"},
      {[&] { call_this(sub_00018500, pn, out); }, "d:\\data\\common_all.bin"},
      {[&] { call_this(sub_00018530, pn, str("y"), out); }, "d:\\data\\common_y.bin"},
      {[&] { call_this(sub_00018560, pn, str("z"), out); }, "d:\\data\\shared_z.bin"},
  };
  for (const Row& row : rows) {
    row.build();
    EXPECT_EQ(ldstr(out), row.path);
  }
  EXPECT_EQ(ldstr(call_this(sub_00018590, pn, 1u)), "cave");
  EXPECT_EQ(ldstr(call_this(sub_000185A0, pn, 0u)), "lamps");
}

TEST_F(DataLoader, MissingFileGivesNoObjectAndReloadUsesTheObjectsSlot7) {
  va loader = alloc(8);
  call_this(sub_00017280, loader);
  va out = words({0x1234});
  call_this(sub_00017130, loader, 0u, 0u, out);  // d:\data\forest_lamps.bin is not there
  va list = ld<u32>(out);
  // The file system gives an empty stream: the reader builds an empty list from it.
  ASSERT_NE(list, 0u);
  EXPECT_EQ(ld<u32>(list + nrl::kObjects + 4), 0u);
  // Reload: the object's slot 7 gets the stream of d:\data\forest_doors.bin.
  files["d:\\data\\forest_doors.bin"] = "abc";
  va obj = object(vtable({0, 0, 0, 0, 0, 0, 0, 0x00500500}), 8);
  Fake& slot7 = fake(0x00500500, 4, 1);
  std::string seen;
  slot7.body = [&](Fake&, FakeCall& c) {
    va s = c.arg(0);
    seen = std::string(reinterpret_cast<const char*>(hp(ld<u32>(s + stream::kCursor))), ld<u32>(s + stream::kRemaining));
  };
  call_this(sub_000171A0, loader, obj, 0u, 1u);
  ASSERT_EQ(slot7.count(), 1u);
  EXPECT_EQ(slot7.calls[0].ecx, obj);
  EXPECT_EQ(seen, "abc");
  // A loader without a FileAccess reports and runs no reader.
  st<u32>(loader + 4, 0);
  st<u32>(out, 0x5555);
  call_this(sub_00017130, loader, 0u, 1u, out);
  EXPECT_EQ(ld<u32>(out), 0u);
}

TEST_F(DataLoader, RecordListReloadAndDestruction) {
  files["l.bin"] = list_bytes({"a", "b"});
  va s = open(files["l.bin"], "l.bin");
  va out = alloc(4);
  call_cdecl(sub_00018440, 5u, s, out);
  va list = ld<u32>(out);
  ASSERT_EQ(names_of(list), (std::vector<std::string>{"a", "b"}));
  // Reload: first table's read, then u16 n and the records' loads. A count above the records is cut.
  place_u32s(vtab::kStreamVtable + 28, {0x00019FE0});
  std::string reload = table_bytes(3, {}) + le16(5) + record_bytes("a2", {1, 2, 3}, table_bytes(0, {})) +
                       record_bytes("b2", {1, 2}, table_bytes(0, {}));
  va rs = open(reload, "r.bin");
  EXPECT_EQ(call_this(sub_00018230, list, rs) & 0xFF, 1u);
  EXPECT_EQ(names_of(list), (std::vector<std::string>{"a2", "b2"}));
  EXPECT_EQ(ld<u32>(ld<u32>(list + nrl::kFirstTable) + vtab::kSlots + 4), 3u);
  // Visitor sees every object in order.
  Fake& visit = fake(0x00500600, 4, 1);
  va visitor = object(vtable({0x00500600}), 4);
  call_this(sub_00018160, list, visitor);
  ASSERT_EQ(visit.count(), 2u);
  EXPECT_EQ(visit.calls[1].arg(0), call_this(sub_00018220, list, 1u));
  // Release through slot 8: the records, then both tables, then the array.
  i32 destroyed = stat(game::arr::kDestroyed);
  call_this(sub_00018100, list);
  // Each record: its value list and its table's two arrays; each list table two; the object array.
  EXPECT_EQ(stat(game::arr::kDestroyed) - destroyed, 2 * 3 + 2 * 2 + 1);
  EXPECT_EQ(ld<u32>(list), nrl::kBaseVtable);
}

// ---- second entries and exception frames ------------------------------------------------------------

TEST_F(DataLoader, TailEntryDeletesTheStreamTheMethodKeptInItsFrame) {
  // The method itself keeps its stream where the entry reads it: 260 bytes under the frame base.
  files["d:\\data\\shared_x.bin"] = list_bytes({"a"});
  Fake& del = fake(0x00500700, 4, 1);
  std::vector<std::pair<u32, u32>> seen;  // (stream, word the frame holds)
  del.body = [&](Fake&, FakeCall& c) { seen.push_back({c.ecx, ld<u32>(regs().ebp - 260)}); };
  place_u32s(stream::kMemoryVtable, {0x00500700, 0x00500100, 0x000187F0});
  va loader = alloc(8);
  call_this(sub_00017280, loader);
  va out = alloc(4);
  call_this(sub_00017210, loader, str("x"), out);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].first, 0u);
  EXPECT_EQ(seen[0].second, seen[0].first);
  // Entry through the tail on a frame the test placed: a stream there is deleted, then the method
  // returns popping its two arguments.
  va s = object(vtable({0x00500700}), 16);
  ResumedFrame fr = resumed_frame({str("y"), out}, 272);
  st<u32>(fr.base - 260, s);
  sub_0001726F();
  expect_left(fr);
  ASSERT_EQ(del.count(), 2u);
  EXPECT_EQ(del.calls[1].ecx, s);
  EXPECT_EQ(del.calls[1].arg(0), 1u);
  // No stream: nothing is deleted.
  fr = resumed_frame({str("y"), out}, 272);
  st<u32>(fr.base - 260, 0);
  sub_0001726F();
  expect_left(fr);
  EXPECT_EQ(del.count(), 2u);
}

TEST_F(DataLoader, GettersAndConstructorsRunUnderExceptionFrames) {
  // While the first list file is read, four records are linked: the pair's constructor, the pair's
  // getter, the PathNames constructor and the PathNames getter, each at try level 0; a constructor
  // keeps the block it constructs in the word under its record.
  std::vector<Rec>& chain = records_at_first_list();
  call_cdecl(sub_00018700);
  ASSERT_EQ(chain.size(), 4u);
  for (const Rec& r : chain) EXPECT_EQ(r.level, 0);
  EXPECT_EQ(chain[0].block, ld<u32>(game::files::kNameListPair)) << "the first list under construction";
  EXPECT_EQ(chain[2].block, ld<u32>(game::files::kPathNames)) << "the FileAccess under construction";
  EXPECT_EQ(ld<u32>(regs().fs_base), head_) << "every record unlinked again";
}

TEST_F(DataLoader, LoaderConstructorRunsUnderAnExceptionFrame) {
  // The first loader builds the name lists through its FileAccess: at the first list file the
  // records are the pair's constructor, the pair's getter and the loader's constructor, which keeps
  // the FileAccess block under its record.
  std::vector<Rec>& chain = records_at_first_list();
  va loader = alloc(8);
  call_this(sub_00017280, loader);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2].level, 0);
  EXPECT_EQ(chain[2].block, ld<u32>(loader + 4));
  EXPECT_EQ(ld<u32>(regs().fs_base), head_);
}

TEST_F(DataLoader, UnwindActionsClearTheGuardsAndFreeTheBlock) {
  st<u32>(game::files::kNameListGuard, 0xF1);
  st<u32>(game::files::kPathNamesGuard, 0xF3);
  call_cdecl(sub_0024BE00);
  call_cdecl(sub_0024BF00);
  EXPECT_EQ(ld<u32>(game::files::kNameListGuard), 0xF0u);
  EXPECT_EQ(ld<u32>(game::files::kPathNamesGuard), 0xF2u);
  // The constructor's action frees the block in its frame: the next allocation of that size gets
  // the same block back, where without the release it gets another.
  va ref = alloc(8);
  call_cdecl(sub_000644C0, ref, 1u);
  va a = call_cdecl(sub_0001A4F0, 4u, ref);
  ASSERT_NE(a, 0u);
  ResumedFrame fr = resumed_frame({}, 24);
  st<u32>(fr.base - 20, a);
  regs().esp -= 4;  // the action is called: a return address under the locals
  st<u32>(regs().esp, 0x00ABCDE0u);
  sub_0024BEE0();
  va again = call_cdecl(sub_0001A4F0, 4u, ref);
  EXPECT_EQ(again, a);
  EXPECT_NE(call_cdecl(sub_0001A4F0, 4u, ref), a);
}

TEST_F(DataLoader, SecondEntryOfThePairGetterBuildsTheListsAndLeavesItsFrame) {
  const va head = ld<u32>(regs().fs_base);
  ResumedFrame fr = resumed_frame({}, 16);
  // The getter's record under the saved EBP, linked at fs:[0].
  va rec = fr.base - 16;
  place_u32s(rec, {head, 0, 0, 0xFFFFFFFFu});
  st<u32>(regs().fs_base, rec);
  sub_000176FF();
  expect_left(fr);
  EXPECT_EQ(regs().eax, game::files::kNameListPair);
  EXPECT_EQ(ld<u32>(regs().fs_base), head) << "the record unlinked";
  EXPECT_EQ(ld<u32>(game::files::kNameListGuard) & 1, 1u);
  va first = ld<u32>(game::files::kNameListPair);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(ld<u32>(first + game::arr::kCount), 3u);  // forest, cave, Forest
  // The pair's exit routine is registered once, after what building the lists registered (the
  // typed-value pool's).
  std::vector<u32> exits = crt::exit_list();
  ASSERT_FALSE(exits.empty());
  EXPECT_EQ(exits.back(), 0x2641D0u);
  EXPECT_EQ(std::count(exits.begin(), exits.end(), 0x2641D0u), 1);
  // The getter itself now only answers the address.
  EXPECT_EQ(call_cdecl(sub_000176D0), game::files::kNameListPair);
  EXPECT_EQ(ld<u32>(game::files::kNameListPair), first);
}

// ---- deleting destructors and the remaining loader method ------------------------------------------

namespace {
GX_DECL(00019690);  // NamedRecord base: scalar deleting destructor
GX_DECL(00019210);  // ValueTable base: scalar deleting destructor
}  // namespace

TEST_F(DataLoader, DeletingDestructorsFreeTheObjectOnlyWithBitZero) {
  va ref = alloc(8);
  call_cdecl(sub_000644C0, ref, 1u);
  auto frees = [] { return ld<u32>(kMainArena + 24); };
  // Each row makes an object in a heap block and deletes it with the given flags; `owned` blocks are
  // freed whatever the flags (the loader's FileAccess, a table's arrays).
  struct Row {
    const char* name;
    std::function<va()> make;
    fn_t destroy;
  } rows[] = {
      {"loader",
       [&] {
         va b = call_cdecl(sub_0001A4F0, 8u, ref);
         call_this(sub_00017280, b);
         return b;
       },
       sub_00017300},
      {"derived loader",
       [&] {
         va b = call_cdecl(sub_0001A4F0, 8u, ref);
         call_this(sub_00017280, b);
         st<u32>(b, game::loader::kDerivedVtable);
         return b;
       },
       sub_00011080},
      {"value table",
       [&] {
         va b = call_cdecl(sub_0001A4F0, u32{vtab::kSizeof}, ref);
         call_this(sub_00019460, b, 0u);
         return b;
       },
       sub_00019650},
      {"stream value table",
       [&] {
         va out = alloc(4);
         call_cdecl(sub_0001A020, open(table_bytes(2, {{1, 7}, {5, 9}})), 0u, out);
         return ld<u32>(out);
       },
       sub_00019F30},
      {"value table base", [&] { return call_cdecl(sub_0001A4F0, u32{vtab::kSizeof}, ref); }, sub_00019210},
      {"named record base", [&] { return call_cdecl(sub_0001A4F0, u32{rec::kSizeof}, ref); }, sub_00019690},
  };
  for (const Row& row : rows) {
    u32 delta[2];
    for (u32 flags : {0u, 1u}) {
      va o = row.make();
      ASSERT_NE(o, 0u) << row.name;
      u32 before = frees();
      EXPECT_EQ(call_this(row.destroy, o, flags), o) << row.name;
      delta[flags] = frees() - before;
    }
    EXPECT_EQ(delta[1], delta[0] + 1) << row.name << ": flags 1 frees the object, flags 0 does not";
  }
}

TEST_F(DataLoader, RecordListByKeyAndName) {
  files["d:\\data\\cave_extra.bin"] = list_bytes({"p", "q"});
  va loader = alloc(8);
  call_this(sub_00017280, loader);
  va out = words({0});
  call_this(sub_00017050, loader, 1u, str("extra"), out);
  ASSERT_NE(ld<u32>(out), 0u);
  EXPECT_EQ(names_of(ld<u32>(out)), (std::vector<std::string>{"p", "q"}));
}
