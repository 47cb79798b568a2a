// The file system over the real request service and a temporary game folder: path mapping and
// templates, aliases, direct reads and existence tests, the loaded-file table and open by name, the
// preload handler and the switch file.
#include <map>

#include "game/file_system/file_system.h"
#include "tests/game/file_system/streaming/file_service_fixture.h"

using namespace file_service_test;
namespace fsys = game::file_system;

GX_DECL(0013AF10);  // expander
GX_DECL(0013B090);  // path mapping
GX_DECL(0013B410);  // short path form
GX_DECL(0013B3D0);  // CRC-32 update
GX_DECL(0013AAC0);  // file part
GX_DECL(0013AB00);  // base name
GX_DECL(0013B750);  // create the direct reader
GX_DECL(0013B7B0);  // heap reference
GX_DECL(0013BBF0);  // alias table
GX_DECL(0013B8E0);  // alias add
GX_DECL(0013BA40);  // alias remove
GX_DECL(0013B8A0);  // alias find
GX_DECL(0013B830);  // prefix match
GX_DECL(0013BCE0);  // set language names
GX_DECL(0013D720);  // archive slots: register
GX_DECL(0013B550);  // DirectReader: read
GX_DECL(0013B640);  // DirectReader: write
GX_DECL(0013A300);  // exists
GX_DECL(0013A2E0);  // write
GX_DECL(0013A970);  // exists cache
GX_DECL(0013A060);  // open by name
GX_DECL(0013A020);  // direct read
GX_DECL(0013AA80);  // text file
GX_DECL(00139C50);  // handler: complete
GX_DECL(0013A290);  // handler: announce
GX_DECL(00139D80);  // handler: call
GX_DECL(00139E60);  // flush
GX_DECL(00139EC0);  // release
GX_DECL(001399D0);  // extension text
GX_DECL(00139A30);  // heap reference by extension
GX_DECL(00139770);  // switch file
GX_DECL(00139FA0);  // preload request
GX_DECL(0013A370);  // language selection
GX_DECL(0014B6C0);  // urgent run

namespace {

constexpr va kFsVtable = 0x00500600, kPoll = 0x001A7A70;
constexpr u32 kClfs = 0x53464C43, kPlfs = 0x53464C50;

class FileSystemTest : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    game_heaps();
    st<u32>(0x3039BC, str(""));
    // The file system: slots request, urgent request, register, rate, idle, quiet, pause, resume,
    // language, destructor.
    va vt = alloc(40);
    const u32 pops[10] = {4, 4, 8, 0, 0, 0, 0, 0, 4, 4};
    for (u32 i = 0; i < 10; i++) {
      st<u32>(vt + 4 * i, kFsVtable + 16 * i);
      slots_[i] = &fake(kFsVtable + 16 * i, pops[i]);
    }
    slots_[4]->body = [this](Fake&, FakeCall&) { regs().eax = idle_ ? 1 : 0; };
    va fs = object(vt, 332);
    st<u32>(fsys::kFileSystem, fs);
    poll_ = &fake(kPoll);
    done_cb_ = &fake(0x00500700, 0, 1);
    urgent_ = &fake(0x00500710, 0, 2);
    call_cdecl(sub_0013B750);
    ASSERT_NE(ld<u32>(fsys::kDirectReader), 0u);
    st<u32>(fsys::kAliasTable, 0);
    ststr(0x2DB7C8, "resident");
  }
  std::string map(const std::string& name, i32 size = 256) {
    va out = alloc(256);
    call_cdecl(sub_0013B090, str(name), out, static_cast<u32>(size));
    return ldstr(out, 256);
  }
  // Opens by name with a caller's heap reference: (result, bytes).
  std::pair<i32, std::string> open(const std::string& name, i32 length = 0, u32 offset = 0) {
    va ref = alloc(8), buf = alloc(4), size = alloc(4);
    st<u32>(buf, 0xEEEEEEEE);
    i32 r = static_cast<i32>(call_cdecl(sub_0013A060, str(name), ref, buf, size, static_cast<u32>(length), offset));
    if (r < 0 || !ld<u32>(buf)) return {r, ""};
    return {r, bytes(ld<u32>(buf), ld<u32>(size))};
  }
  // A delivered item through the handler, as the file system hands it over.
  void deliver(const std::string& name, const std::string& data) {
    va item = words({kPlfs, str(name), static_cast<u32>(data.size())});
    va dest = alloc(4);
    call_this(sub_0013A290, 0x3039B4, item, dest);
    place(ld<u32>(dest), data.data(), data.size());
    call_this(sub_00139C50, 0x3039B4, item, dest);
  }
  Fake* slots_[10] = {};
  Fake *poll_ = nullptr, *done_cb_ = nullptr, *urgent_ = nullptr;
  bool idle_ = true;
};

u32 crc_plain(const std::string& s) {
  u32 crc = 0;
  for (unsigned char b : s) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return crc;
}

TEST_F(FileSystemTest, NamesMapToLowerCasePathsWithOneSeparator) {
  put_file("game/snd/lo/a.wav", "x");
  put_file("game/t/y2.bin", "x");
  struct Case {
    const char* name;
    i32 size;
    const char* want;
  } cases[] = {
      {"Data/Levels//Cave.PAK", 256, "data\\levels\\cave.pak"},
      {"\\\\Lead", 256, "\\\\lead"},
      {"snd\\<hi?lo>\\a.wav", 256, "snd\\lo\\a.wav"},
      {"snd\\<xx?yy>\\a.wav", 256, "snd\\xx\\a.wav"},
      {"t\\<x?y<1?2>>.bin", 256, "t\\y2.bin"},
      {"arc.big|\\In.Txt", 256, "arc.big|in.txt"},
      {"Data/Levels", 5, "data"},
  };
  for (const Case& c : cases) EXPECT_EQ(map(c.name, c.size), c.want) << c.name;
  va out = alloc(64);
  call_cdecl(sub_0013AF10, words({str("sound"), str("music.bin"), 0}), out, 64u, 0u, 1u);
  EXPECT_EQ(ldstr(out), "sound\\music.bin");
  call_cdecl(sub_0013AF10, words({str("d:"), str("x"), 0}), out, 64u, 0u, 1u);
  EXPECT_EQ(ldstr(out), "d:x");
  call_cdecl(sub_0013AF10, words({str("a<b?c>"), 0}), out, 64u, 0u, 1u);
  EXPECT_EQ(ldstr(out), "a<b?c>") << "no expansion: ordinary characters";
}

TEST_F(FileSystemTest, ShortFormAndCrc) {
  EXPECT_EQ(call_cdecl(sub_0013B3D0, str("abc"), 3u, 0u), 0xCA6598D0u);
  ststr(0x2DB838, "%08x");
  std::string forty(36, 'f');
  forty += ".bin";
  std::string part41 = std::string(37, 'G') + ".bin";
  std::string lower41 = std::string(37, 'g') + ".bin";
  va out = alloc(256);
  call_cdecl(sub_0013B410, str("Dir/" + forty), out, 256u);
  EXPECT_EQ(ldstr(out), "dir\\" + forty);
  call_cdecl(sub_0013B410, str("Dir/" + part41), out, 256u);
  char crc[16];
  snprintf(crc, sizeof crc, "%08x", crc_plain(lower41));
  EXPECT_EQ(ldstr(out), "dir\\" + lower41.substr(0, 27) + crc + ".bin");
  va p = str("a\\b>c.x");
  EXPECT_EQ(call_cdecl(sub_0013AAC0, p), p + 4);
  EXPECT_EQ(call_cdecl(sub_0013AAC0, str("plain")), 0u);
  call_cdecl(sub_0013AB00, str("x\\b.c.d"), out);
  EXPECT_EQ(ldstr(out), "b.c");
}

TEST_F(FileSystemTest, AliasesLongestPrefixFirstAndTheAliasFile) {
  va t = call_cdecl(sub_0013BBF0);
  ASSERT_NE(t, 0u);
  EXPECT_EQ(call_cdecl(sub_0013BBF0), t) << "created once";
  for (const char* k : {"a\\b", "a", "a\\b\\c"}) EXPECT_EQ(call_this(sub_0013B8E0, t, str(k), str("x")) & 0xFF, 1u) << k;
  EXPECT_EQ(call_this(sub_0013B8E0, t, str("a"), str("y")) & 0xFF, 0u) << "a duplicate prefix";
  std::vector<std::string> order;
  for (va c = ld<u32>(t + 4); c; c = ld<u32>(c)) order.push_back(ldstr(c + 4));
  EXPECT_EQ(order, (std::vector<std::string>{"a\\b\\c", "a", "a\\b"}));
  va hit = call_this(sub_0013B8A0, t, str("a\\b\\x"));
  EXPECT_EQ(ldstr(hit + 4), "a");
  EXPECT_EQ(call_cdecl(sub_0013B830, str("d:\\data"), str("D:/Data/x.bin")) & 0xFF, 1u);
  EXPECT_EQ(call_cdecl(sub_0013B830, str("d:\\data"), str("D:/Dat")) & 0xFF, 0u);
  EXPECT_EQ(call_this(sub_0013BA40, t, str("a")) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0013BA40, t, str("a")) & 0xFF, 0u);
  // Mapping through an alias, and a target that starts with another alias.
  call_this(sub_0013B8E0, t, str("Snd"), str("Audio/Low"));
  EXPECT_EQ(map("SND/x.wav"), "audio\\low\\x.wav");
  // The alias file: separators tab, space and '='; lines end at CR or LF.
  ststr(0x2DB93C, "\t ");
  ststr(0x2DB938, "\r\n");
  ststr(0x2DB940, "alias.txt");
  put_file("game/alias.txt", "  key1\tT1/Dir\r\nnoseparator\nkey2\t  two  \r\nkey3 last");
  for (va k : {0x2DB9A8u, 0x2DB9B4u, 0x2DB958u, 0x2DB964u, 0x2DB99Cu, 0x2DB990u, 0x2DB984u, 0x2DB978u, 0x2DB968u})
    ststr(k, "k" + std::to_string(k & 0xFFF));
  call_this(sub_0013BCE0, t, str("english"), str("francais_long_name_cut_here"));
  EXPECT_EQ(ldstr(t + 32), "english");
  EXPECT_EQ(ldstr(t + 12), "francais_long_name_") << "cut to 19 characters";
  std::map<std::string, std::string> got;
  for (va c = ld<u32>(t + 4); c; c = ld<u32>(c)) got[ldstr(c + 4)] = ldstr(c + 54);
  EXPECT_EQ(got["key1"], "t1\\dir");
  EXPECT_EQ(got["key2"], "two");
  EXPECT_EQ(got["key3"], "last");
  EXPECT_EQ(got.count("noseparator"), 0u);
  EXPECT_EQ(got.count("snd"), 0u) << "rebuilt";
  EXPECT_EQ(got["k" + std::to_string(0x984)], "francais") << "the first 8 characters";
}

TEST_F(FileSystemTest, ArchiveAliasesMountOnce) {
  put_file("game/pack.big", bigf({{"in.txt", "inside"}}));
  va t = call_cdecl(sub_0013BBF0);
  va slots = t + 8;
  EXPECT_EQ(call_this(sub_0013D720, slots, str("pack.big")) & 0xFF, 0u) << "no '|'";
  EXPECT_EQ(call_this(sub_0013D720, slots, str("pack.big|")) & 0xFF, 1u);
  EXPECT_EQ(call_this(sub_0013D720, slots, str("pack.big|")) & 0xFF, 1u);
  u32 mounted = 0;
  for (u32 i = 0; i < 10; i++) mounted += ld<u32>(ld<u32>(slots) + 8 * i + 4) != 0;
  EXPECT_EQ(mounted, 1u);
  EXPECT_EQ(call_this(sub_0013D720, slots, str("gone.big|")) & 0xFF, 0u);
  auto [r, data] = open("pack.big|in.txt");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(data, "inside");
}

TEST_F(FileSystemTest, DirectReadsLengthsOffsetsAndFailures) {
  put_file("game/ten.bin", "0123456789");
  va ref = alloc(8), buf = alloc(4), size = alloc(4);
  va reader = ld<u32>(fsys::kDirectReader);
  struct Case {
    i32 length;
    u32 offset;
    i32 result;
    u32 size;
    std::string data;
  } cases[] = {{-1, 0, 0, 11, std::string("0123456789") + '\0'}, {0, 0, 0, 10, "0123456789"}, {4, 2, 0, 4, "2345"},
               {20, 0, -1, 0xABCD, ""}};
  for (const Case& c : cases) {
    st<u32>(size, 0xABCD);
    i32 r = static_cast<i32>(call_this(sub_0013B550, reader, str("Ten.BIN"), ref, buf, size, static_cast<u32>(c.length), c.offset));
    EXPECT_EQ(r, c.result) << c.length;
    EXPECT_EQ(ld<u32>(size), c.size) << c.length;
    if (r == 0) {
      std::string got = bytes(ld<u32>(buf), ld<u32>(size));
      if (c.length == -1) got[10] = '\0';
      EXPECT_EQ(got, c.data) << c.length;
    }
  }
  EXPECT_EQ(static_cast<i32>(call_this(sub_0013B550, reader, str("none.bin"), ref, buf, size, 0u, 0u)), -1);
  // A completion callback after every read; none while disabled.
  Fake& done = *done_cb_;
  st<u32>(reader + 4, 0x00500700);
  st<u8>(reader + 8, 1);
  EXPECT_EQ(static_cast<i32>(call_this(sub_0013B550, reader, str("ten.bin"), ref, buf, size, 0u, 0u)), -1);
  EXPECT_EQ(ld<u32>(buf), 0u);
  EXPECT_EQ(done.count(), 0u);
  st<u8>(reader + 8, 0);
  call_this(sub_0013B550, reader, str("ten.bin"), ref, buf, size, 0u, 0u);
  ASSERT_EQ(done.count(), 1u);
  EXPECT_EQ(done.calls[0].arg(0), 1u);
  // Inside a more urgent run the read cannot run: it fails.
  urgent_->body = [&](Fake&, FakeCall&) {
    regs().eax = guest_this(sub_0013B550, reader, str("ten.bin"), ref, buf, size, 0u, 0u);
  };
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0014B6C0, 0x00500710u, 0u, 5u, 0u)), -1);
}

TEST_F(FileSystemTest, WritesAndCachedExistence) {
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0013A2E0, str("U:\\saved.bin"), str("data!"), 5u)), 0);
  EXPECT_EQ(call_cdecl(sub_0013A300, str("U:\\saved.bin")), 1u);
  EXPECT_EQ(call_cdecl(sub_0013A300, str("U:\\other.bin")), 0u);
  // A later file is not seen while its negative answer is cached; sixteen new paths later it is.
  EXPECT_EQ(static_cast<i32>(call_cdecl(sub_0013A2E0, str("U:\\other.bin"), str("x"), 1u)), 0);
  EXPECT_EQ(call_cdecl(sub_0013A300, str("U:\\other.bin")), 0u);
  for (int i = 0; i < 16; i++) call_cdecl(sub_0013A300, str("p" + std::to_string(i)));
  EXPECT_EQ(call_cdecl(sub_0013A300, str("U:\\other.bin")), 1u);
}

}  // namespace

namespace {

TEST_F(FileSystemTest, OpenByNameFromTheTableThenFromTheDisc) {
  put_file("game/lvl/a.dat", "disc copy");
  auto [r0, d0] = open("lvl/a.dat");
  EXPECT_EQ(r0, 0);
  EXPECT_EQ(d0, "disc copy") << "read directly";
  EXPECT_EQ(open("lvl/none.dat").first, -1);
  EXPECT_EQ(open("").first, -1);
  // Delivered with uses 2: two copies, then the entry's own buffer, then the disc.
  call_this(sub_00139D80, 0x3039B4, kPlfs, str("2"));
  deliver("Lvl/A.dat", "table copy");
  EXPECT_EQ(open("lvl/a.dat").second, "table copy");
  EXPECT_EQ(open("LVL/A.DAT").second, "table copy");
  va entry = fsys::table::kEntries;
  u32 own = ld<u32>(entry + 0x64);
  va ref = alloc(8), buf = alloc(4), size = alloc(4);
  EXPECT_EQ(call_cdecl(sub_0013A060, str("lvl/a.dat"), ref, buf, size, 0u, 0u), 0u);
  EXPECT_EQ(ld<u32>(buf), own) << "the third open takes the buffer itself";
  EXPECT_EQ(ld<u32>(size), 10u);
  EXPECT_EQ(open("lvl/a.dat").second, "disc copy");
  // A missing marker: -1 once, then the disc.
  call_this(sub_00139D80, 0x3039B4, kClfs, str("lvl/a.dat"));
  auto [r1, d1] = open("lvl/a.dat");
  EXPECT_EQ(r1, -1);
  EXPECT_EQ(open("lvl/a.dat").second, "disc copy");
  // Waiting: while the file system is busy, the streaming poll runs until the file arrives.
  idle_ = false;
  poll_->body = [this](Fake& fk, FakeCall&) {
    if (fk.count() == 2) deliver("late.dat", "arrived");
  };
  EXPECT_EQ(open("late.dat").second, "arrived");
  idle_ = true;
  // Text files get a NUL in one spare byte.
  va tbuf = alloc(4), tsize = alloc(4);
  EXPECT_EQ(call_cdecl(sub_0013AA80, str("lvl/a.dat"), ref, tbuf, tsize), 0u);
  EXPECT_EQ(ld<u32>(tsize), 10u);
  EXPECT_EQ(ldstr(ld<u32>(tbuf)), "disc copy");
}

TEST_F(FileSystemTest, TablePausesAtThirtyOneFreeAndResumesAboveSeventyThree) {
  for (int i = 0; i < 114; i++) deliver("f" + std::to_string(i), "x");
  EXPECT_EQ(ld<i32>(fsys::table::kFreeCount), 32);
  EXPECT_EQ(slots_[6]->count(), 0u);
  deliver("f114", "x");
  EXPECT_EQ(ld<i32>(fsys::table::kFreeCount), 31);
  EXPECT_EQ(slots_[6]->count(), 1u) << "paused";
  for (int i = 0; i < 42; i++) open("f" + std::to_string(i));
  EXPECT_EQ(ld<i32>(fsys::table::kFreeCount), 73);
  open("f42");
  EXPECT_EQ(slots_[7]->count(), 0u) << "73 free: not yet";
  open("f43");
  EXPECT_EQ(slots_[7]->count(), 1u) << "74 free: resumed";
  // Flush keeps the resident file only; release by name frees one entry.
  ststr(0x2DB7C8, "resident");
  deliver("a_resident_file", "r");
  call_cdecl(sub_00139EC0, str("f44"));
  call_cdecl(sub_00139E60);
  u32 names = 0;
  for (u32 i = 0; i < 146; i++) names += ld<u8>(fsys::table::kEntries + 112 * i) != 0;
  EXPECT_EQ(names, 1u);
  EXPECT_EQ(open("a_resident_file").second, "r");
  EXPECT_EQ(open("a_resident_file").second, "r") << "copied on every open";
}

TEST_F(FileSystemTest, ExtensionsPickTheHeapTag) {
  ststr(0x2C836C, ".");
  for (va a = 0x2DB790; a <= 0x2DB7C4; a += 4) ststr(a, std::string("z") + static_cast<char>('a' + (a - 0x2DB790) / 4));
  ststr(0x2DB7B4, "tex");
  EXPECT_EQ(ldstr(call_cdecl(sub_001399D0, str("noext"))), "xxx");
  EXPECT_EQ(ldstr(call_cdecl(sub_001399D0, str("a.TEXTURE"))), "tex");
  va out = alloc(8);
  call_cdecl(sub_00139A30, out, str("b.Tex"));
  EXPECT_EQ(ld<u32>(out), fsys::kHeap);
  EXPECT_EQ(ld<u32>(out + 4), 25u);
  call_cdecl(sub_00139A30, out, str("b.other"));
  EXPECT_EQ(ld<u32>(out + 4), 16u);
}

TEST_F(FileSystemTest, SwitchFileTokens) {
  std::vector<std::pair<std::string, std::string>> got;
  fake(0x001A7290, 0, 2).body = [&](Fake&, FakeCall& c) {
    got.push_back({ldstr(c.arg(0)), c.arg(1) ? ldstr(c.arg(1)) : "<none>"});
  };
  ststr(0x2DB758, "switches.txt");
  put_file("game/switches.txt", "a=1 b = 2 -c d\r\n\tlast=");
  call_cdecl(sub_00139770);
  std::vector<std::pair<std::string, std::string>> want = {
      {"a", "1"}, {"b", "2"}, {"c", "<none>"}, {"d", "<none>"}, {"last", ""}};
  EXPECT_EQ(got, want);
}

TEST_F(FileSystemTest, LanguagePairsAndPreloadRequests) {
  std::vector<std::pair<u32, u32>> pairs;
  fake(0x001A6F10, 0, 1).body = [](Fake&, FakeCall& c) { regs().eax = 0x100 + c.arg(0); };
  fake(0x001A6F30, 0, 1).body = [](Fake&, FakeCall& c) { regs().eax = 0x200 + c.arg(0); };
  va table = alloc(52);
  st<u32>(fsys::kAliasTable, table);
  fake(0x0013BCE0, 8).body = [&](Fake&, FakeCall& c) { pairs.push_back({c.arg(0), c.arg(1)}); };
  for (u32 n : {3u, 11u, 12u, 13u, 14u, 15u}) call_cdecl(sub_0013A370, n);
  std::vector<std::pair<u32, u32>> want = {{0x103, 0x103}, {0x10D, 0x100}, {0x10B, 0x100},
                                           {0x10C, 0x100}, {0x100, 0x10C}, {0x10F, 0x10F}};
  EXPECT_EQ(pairs, want);
  EXPECT_EQ(slots_[8]->calls.back().arg(0), 0x20Fu);
  fake(0x001A71D0, 0, 3).body = [](Fake&, FakeCall&) { regs().eax = 1; };
  call_cdecl(sub_00139FA0, str("pre.bin"));
  ASSERT_EQ(slots_[0]->count(), 1u);
  EXPECT_EQ(ldstr(slots_[0]->calls[0].arg(0)), "pre.bin");
  st<u8>(0x382274, 1);  // tracing on: no preload requests
  call_cdecl(sub_00139FA0, str("pre.bin"));
  EXPECT_EQ(slots_[0]->count(), 1u);
}

}  // namespace

GX_DECL(0013D2D0);  // DiscLink: constructor
GX_DECL(0013D420);  // DiscLink: request
GX_DECL(0013D4A0);  // DiscLink: send
GX_DECL(0013D050);  // DiscLink: poll
GX_DECL(0013D150);  // DiscLink: reset
GX_DECL(0013D120);  // DiscLink: idle

namespace {

TEST_F(FileSystemTest, DiscLinkDeliversFilesAndRecordsInOrder) {
  constexpr u32 kEndId = 0xE0D;
  std::vector<std::pair<u32, std::string>> got;
  Fake& rx_slot = fake(0x00500800, 8);
  rx_slot.body = [&](Fake&, FakeCall& c) {
    va m = c.arg(1);
    got.push_back({c.arg(0), c.arg(0) == kEndId ? "" : bytes(m + 8, 4)});
  };
  va rx = object(words({0x00500800}), 8);
  auto file = [&](const std::string& tag) {
    std::string out;
    auto word = [&](u32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    for (int i = 0; i < 3; i++) {
      word(0x11);
      word(8 + 4);
      out += tag;
    }
    word(kEndId);
    word(8);
    return out;
  };
  put_file("game/r1.bin", file("one_"));
  put_file("game/r2.bin", file("two_"));
  va link = alloc(28);
  call_this(sub_0013D2D0, link, 0x20000u, 40u);
  ASSERT_NE(ld<u32>(link + 4), 0u);
  EXPECT_EQ(call_this(sub_0013D120, link) & 0xFF, 1u);
  call_this(sub_0013D420, link, str("r1.bin"), kEndId, 0u);
  va record = words({0x474B5044, 16, 0x44434241, 0});
  call_this(sub_0013D4A0, link, record, 16u, 0x474B5044u, 0u);
  call_this(sub_0013D420, link, str("r2.bin"), kEndId, 0u);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int ends = 0;
  while (ends < 2 && std::chrono::steady_clock::now() < until) {
    size_t before = got.size();
    call_this(sub_0013D050, link, rx);
    ends = 0;
    for (auto& g : got) ends += g.first == kEndId;
    if (got.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::pair<u32, std::string>> want = {
      {0x11, "one_"}, {0x11, "one_"}, {0x11, "one_"}, {kEndId, ""}, {0x474B5044, "ABCD"},
      {0x11, "two_"}, {0x11, "two_"}, {0x11, "two_"}, {kEndId, ""}};
  EXPECT_EQ(got, want);
  // A reset with a request outstanding drops it and the link reads again.
  call_this(sub_0013D420, link, str("none.bin"), kEndId, 0u);
  EXPECT_EQ(call_this(sub_0013D150, link) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(ld<u32>(link + 20) + 12), 0u) << "the table is emptied";
  got.clear();
  call_this(sub_0013D420, link, str("r2.bin"), kEndId, 0u);
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((got.empty() || got.back().first != kEndId) && std::chrono::steady_clock::now() < until) {
    call_this(sub_0013D050, link, rx);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got.size(), 4u);
}

}  // namespace

GX_DECL(0013C110);  // FileSystem: constructor
GX_DECL(0013C1F0);  // FileSystem: register
GX_DECL(0013C730);  // FileSystem: request
GX_DECL(0013C270);  // FileSystem: poll step
GX_DECL(0013C3F0);  // FileSystem: receive
GX_DECL(0013C0B0);  // FileSystem: pause
GX_DECL(0013C2F0);  // FileSystem: resume
GX_DECL(0013BE00);  // FileSystem: idle

namespace {

constexpr u32 kHeader = 0x100, kData = 0x101, kPacked = 0x102, kLanguage = 0x103, kEndMsg = 0x106;

class FileSystemClientTest : public FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    for (u32 i = 0; i < 7; i++) st<u32>(0x2DBBFC + 4 * i, 0x100 + i);
    place_u32s(0x2DB9BC, {0x0013C3F0, 0x0013C730, 0x0013C750, 0x0013C1F0, 0x0013BE90, 0x0013BE00, 0x0013BEB0,
                          0x0013C0B0, 0x0013C2F0, 0x0013BE50, 0x0013C1B0});
    place_u32s(0x2DBB78, {0x0013D420, 0x0013D4A0, 0x0013D050, 0x0013D150, 0x0013D120, 0x0013D130});
    st<u32>(0x3039B4, words({0x0013A290, 0x00139C30, 0x00139C50, 0x00139D80}));
    link_ = alloc(28);
    call_this(sub_0013D2D0, link_, 0x20000u, 40u);
    fs_ = alloc(332);
    call_this(sub_0013C110, fs_, link_);
    st<u32>(fsys::kFileSystem, fs_);
    call_this(sub_0013C1F0, fs_, kPlfs, 0x3039B4u);
  }
  static std::string message(u32 id, const std::string& payload) {
    std::string out;
    u32 size = 8 + static_cast<u32>(payload.size());
    out.append(reinterpret_cast<const char*>(&id), 4);
    out.append(reinterpret_cast<const char*>(&size), 4);
    return out + payload;
  }
  static std::string header(u32 type, u32 size, const std::string& name) {
    std::string p(reinterpret_cast<const char*>(&type), 4);
    p.append(reinterpret_cast<const char*>(&size), 4);
    p += name;
    p.append(4 - name.size() % 4, '\0');
    return message(kHeader, p);
  }
  void receive(const std::string& msg) {
    va m = alloc(static_cast<u32>(msg.size()));
    place(m, msg.data(), msg.size());
    call_this(sub_0013C3F0, fs_ + 4, ld<u32>(m), m);
  }
  va link_ = 0, fs_ = 0;
};

TEST_F(FileSystemClientTest, AFileReachesOpenByNameThroughTheChain) {
  std::string payload = "delivered through the stream";
  put_file("game/pre/x.dat", header(kPlfs, static_cast<u32>(payload.size()), "pre/x.dat") + message(kData, payload) +
                                 message(kEndMsg, ""));
  poll_->body = [this](Fake&, FakeCall&) {
    guest_this(sub_0013C270, fs_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  call_this(sub_0013C730, fs_, str("Pre/X.dat"));
  EXPECT_EQ(call_this(sub_0013BE00, fs_), 0u) << "running";
  auto [r, data] = open("pre/x.dat");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(data, payload) << "from the loaded-file table, not the raw file";
  for (int i = 0; i < 1000 && call_this(sub_0013BE00, fs_) == 0; i++) {
    call_this(sub_0013C270, fs_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(call_this(sub_0013BE00, fs_), 1u) << "idle once the link is";
}

TEST_F(FileSystemClientTest, ItemsLanguagesPackedDataAndPause) {
  // A handler that records announce and complete and gives an 8-byte buffer.
  va buf = alloc(16);
  std::vector<std::string> seen;
  Fake& announce = fake(0x00500900, 8);
  announce.body = [&](Fake&, FakeCall& c) {
    seen.push_back("announce " + ldstr(ld<u32>(c.arg(0) + 4)));
    st<u32>(c.arg(1), buf);
  };
  Fake& done = fake(0x00500910, 8);
  done.body = [&](Fake&, FakeCall& c) { seen.push_back("complete " + ldstr(ld<u32>(c.arg(0) + 4))); };
  va handler = object(words({0x00500900, 0, 0x00500910, 0}), 4);
  const u32 kType = 0x54534554;
  EXPECT_EQ(call_this(sub_0013C1F0, fs_, kType, handler), 0u);
  EXPECT_EQ(call_this(sub_0013C1F0, fs_, kType, handler), handler) << "replaced: the previous handler";
  receive(header(kType, 0, "empty"));
  receive(header(kType, 4, "four"));
  receive(message(kData, "ABCDEFGH"));  // more than expected: four copied
  EXPECT_EQ(bytes(buf, 4), "ABCD");
  receive(message(kLanguage, std::string("FRA") + '\0'));
  receive(header(kType, 4, "french"));
  receive(message(kData, "zzzz"));
  receive(message(kLanguage, std::string("fra") + '\0'));
  receive(message(kLanguage, std::string("eng") + '\0'));
  receive(header(kType, 5, "both"));
  // Packed: a 0x15FB chunk of five literals.
  std::string chunk = std::string("\x15\xFB\x00\x00\x00\x05", 6) + "\xE0" "1234" "\xFD" "5";
  receive(message(kPacked, chunk));
  EXPECT_EQ(bytes(buf, 5), "12345");
  std::vector<std::string> want = {"announce empty", "complete empty", "announce four", "complete four",
                                   "announce both", "complete both"};
  EXPECT_EQ(seen, want) << "the French item is skipped";
  // Pause while idle, then a request: nothing polls until resume.
  call_this(sub_0013C0B0, fs_);
  put_file("game/p.dat", message(kEndMsg, ""));
  call_this(sub_0013C730, fs_, str("p.dat"));
  EXPECT_EQ(call_this(sub_0013BE00, fs_), 0u) << "paused with work";
  EXPECT_EQ(ld<u8>(fs_ + 320), 0u) << "no polling while paused";
  call_this(sub_0013C2F0, fs_);
  EXPECT_EQ(ld<u8>(fs_ + 320), 1u);
}

}  // namespace

GX_DECL(0013CEE0);  // PackageFilter: constructor
GX_DECL(0013C770);  // four-character code

namespace {

TEST_F(FileSystemClientTest, PackagesExpandTheirManifestIntoItems) {
  ststr(0x2DBAD4, ".pkg");
  ststr(0x2DBB20, "file");
  ststr(0x2DBB18, "name=");
  ststr(0x2DBB0C, "attr=");
  ststr(0x2DBB04, "type=");
  st<u32>(0x2DBADC, 0x0013CD00);
  fake(0x00500A00).body = [this](Fake&, FakeCall&) { regs().eax = guest_this(sub_0013D120, link_); };
  place_u32s(0x2DBB28, {0x0013CBF0, 0x0013CCD0, 0x0013CF00, 0x0013CCF0, 0x00500A00, 0x0013CCE0});
  va filter = alloc(8);
  call_this(sub_0013CEE0, filter, link_);
  st<u32>(0x38342C, 0);
  va fs = alloc(332);
  call_this(sub_0013C110, fs, filter);
  st<u32>(fsys::kFileSystem, fs);
  call_this(sub_0013C1F0, fs, kPlfs, 0x3039B4u);
  put_file("game/pk/level.pkg",
           "<pkg>\n <file name=\"a.txt\" attr=\"1\" type='PLFS'/>\n <other/>\n"
           " <file name=\"missing.txt\" attr=\"1\" type='PLFS'/>\n <file name=\"b.txt\" attr=\"1\" type='PLFS'/>\n"
           " <file name=\"e.txt\" attr=\"1\" type='PLFS'/>\n</pkg>\n");
  put_file("game/pk/a.txt", "alpha");
  put_file("game/pk/b.txt", "beta");
  put_file("game/pk/e.txt", "");
  poll_->body = [fs](Fake&, FakeCall&) {
    guest_this(sub_0013C270, fs);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  call_this(sub_0013C730, fs, str("pk/level.dat"));
  EXPECT_EQ(open("a.txt").second, "alpha");
  EXPECT_EQ(open("b.txt").second, "beta");
  auto [r, data] = open("e.txt");
  EXPECT_EQ(r, 0) << "an empty file: a header only";
  EXPECT_EQ(data, "");
  EXPECT_EQ(open("missing.txt").first, -1);
  EXPECT_EQ(call_cdecl(sub_0013C770, str("PL")), 0x4C50u);
}

}  // namespace

GX_DECL(0013A780);  // MemoryStream: constructor
GX_DECL(0013A940);  // MemoryStream: deleting destructor
GX_DECL(0013A8B0);  // MemoryStream: write
GX_DECL(0013A490);  // MemoryStream: seek
GX_DECL(0013A4E0);  // MemoryStream: save
GX_DECL(0013A500);  // GrowBuffer: resize
GX_DECL(00139690);  // sound-side release

namespace {

TEST_F(FileSystemTest, GrowBufferStepsAndStatistics) {
  va s = alloc(32);
  call_this(sub_0013A780, s, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(0x38BA14), 1u);
  va b = s + 4;
  struct Case {
    u32 to, size, capacity;
  } cases[] = {{10, 10, 10}, {11, 11, 14}, {100, 100, 100}, {5, 5, 100}, {0, 0, 0}, {100, 100, 100}, {101, 101, 112},
               {20000, 20000, 20000}, {20001, 20001, 21024}};
  for (const Case& c : cases) {
    call_this(sub_0013A500, b, c.to, 0xFFFFFFFFu);
    EXPECT_EQ(ld<u32>(b + 4), c.size) << c.to;
    EXPECT_EQ(ld<u32>(b + 8), c.capacity) << c.to;
    EXPECT_EQ(ld<u32>(0x38BA0C), c.size) << "total size, " << c.to;
    EXPECT_EQ(ld<u32>(0x38BA08), c.capacity) << "total capacity, " << c.to;
  }
  EXPECT_EQ(ld<u32>(0x38BA10), 1023u) << "peak slack: 21024 - 20001";
  call_this(sub_0013A500, b, 0u, 64u);
  call_this(sub_0013A500, b, 10u, 0xFFFFFFFFu);
  call_this(sub_0013A500, b, 11u, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(b + 8), 74u) << "a fixed step of 64";
  call_this(sub_0013A500, b, 500u, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(b + 8), 500u) << "a larger size asked for";
  u32 allocated = ld<u32>(0x38BA1C), freed = ld<u32>(0x38BA20);
  call_this(sub_0013A940, s, 0u);
  EXPECT_EQ(ld<u32>(0x38BA20), freed + 1);
  EXPECT_EQ(ld<u32>(0x38BA18), 1u);
  EXPECT_EQ(ld<u32>(0x38BA08), 0u);
  EXPECT_GT(allocated, 0u);
}

TEST_F(FileSystemTest, MemoryStreamWritesSeeksAndSaves) {
  Fake& element = fake(0x001392F0);  // before the service thread starts
  va s = alloc(32);
  call_this(sub_0013A780, s, 0xFFFFFFFFu);
  call_this(sub_0013A8B0, s, str("abcd"), 4u);
  EXPECT_EQ(static_cast<i32>(call_this(sub_0013A490, s, 0u, 2u)), 2);
  call_this(sub_0013A8B0, s, str("XYZ"), 3u);
  EXPECT_EQ(ld<u32>(s + 8), 5u);
  EXPECT_EQ(bytes(ld<u32>(s + 4), 5), "abXYZ");
  EXPECT_EQ(ld<u32>(s + 28), 5u);
  EXPECT_EQ(static_cast<i32>(call_this(sub_0013A490, s, 2u, 0xFFFFFFF6u)), -1);
  EXPECT_EQ(ld<u32>(s + 28), 0u);
  EXPECT_EQ(static_cast<i32>(call_this(sub_0013A490, s, 1u, 9u)), -1);
  EXPECT_EQ(ld<u32>(s + 28), 5u);
  EXPECT_EQ(static_cast<i32>(call_this(sub_0013A490, s, 7u, 1u)), 5) << "another origin leaves the position";
  EXPECT_EQ(call_this(sub_0013A4E0, s, str("U:\\\\stream.bin")), 0u);
  EXPECT_EQ(open("U:\\\\stream.bin").second, "abXYZ");
  // The sound-side release: three 52-byte elements destroyed, then the block freed.
  va block = heap_alloc(4 + 3 * 52);
  st<u32>(block, 3);
  va rec = alloc(20);
  st<u32>(rec + 16, block + 4);
  call_this(sub_00139690, rec);
  ASSERT_EQ(element.count(), 3u);
  EXPECT_EQ(element.calls[0].ecx, block + 4 + 104) << "last first";
  EXPECT_FALSE(live(block));
}

}  // namespace
