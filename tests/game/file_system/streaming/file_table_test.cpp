// File handles, plain files and sub-files over the platform library, and archive directories.
#include "tests/game/file_system/streaming/file_service_fixture.h"

using namespace file_service_test;

GX_DECL(0001199B);  // GetLastError
GX_DECL(000119C3);  // SetLastError
GX_DECL(0014BC10);  // open a plain file
GX_DECL(0014BBB0);  // make a sub-file
GX_DECL(0014BDB0);  // size
GX_DECL(0014BDF0);  // read
GX_DECL(0014C010);  // write
GX_DECL(0014C0F0);  // close
GX_DECL(0014C160);  // delete
GX_DECL(0014B750);  // big-endian number (EAX, ECX)
GX_DECL(0014B8B0);  // directory size
GX_DECL(0014B900);  // look up
GX_DECL(0014BAD0);  // image look up

namespace {

class FileTableTest : public FileServiceTest {
 protected:
  u32 open(const std::string& name, u32 mode) {
    va out = alloc(4);
    u32 ok = call_cdecl(sub_0014BC10, str(name), mode, out);
    EXPECT_EQ(ok != 0, ld<u32>(out) != 0) << name;
    return ld<u32>(out);
  }
  u32 read(u32 h, va buf, i32 offset, u32 count) { return call_cdecl(sub_0014BDF0, h, buf, static_cast<u32>(offset), count); }
  u32 last_error() { return call_cdecl(sub_0001199B); }
};

TEST_F(FileTableTest, BadHandlesSetLastErrorSix) {
  for (u32 h : {0u, 0xFFFFFFFFu, ~29u, ~30u}) {
    call_std(sub_000119C3, 0u);
    EXPECT_EQ(call_cdecl(sub_0014BDB0, h), 0u) << h;
    EXPECT_EQ(last_error(), 6u) << h;
    EXPECT_EQ(read(h, alloc(4), 0, 4), 0u) << h;
    EXPECT_EQ(call_cdecl(sub_0014C0F0, h), 0u) << h;
    EXPECT_EQ(last_error(), 6u) << h;
  }
}

TEST_F(FileTableTest, ReadsAreCutAtTheEndOfTheFile) {
  std::string data = pattern(120);
  put_file("game/data/f.bin", data);
  u32 h = open("data/f.bin", 1);
  ASSERT_EQ(h, 0xFFFFFFFFu) << "entry 0 gives handle ~0";
  EXPECT_EQ(call_cdecl(sub_0014BDB0, h), 120u);
  va buf = alloc(200);
  EXPECT_EQ(read(h, buf, 50, 100), 70u);
  EXPECT_EQ(bytes(buf, 70), data.substr(50));
  EXPECT_EQ(read(h, buf, 120, 10), 0u);
  EXPECT_EQ(read(h, buf, -5, 4), 4u) << "a negative offset reads from 0";
  EXPECT_EQ(bytes(buf, 4), data.substr(0, 4));
  EXPECT_EQ(read(h, buf, 4, 4), 4u) << "continues where the last read ended";
  EXPECT_EQ(bytes(buf, 4), data.substr(4, 4));
  EXPECT_EQ(call_cdecl(sub_0014C0F0, h), 1u);
  EXPECT_EQ(call_cdecl(sub_0014BDB0, h), 0u) << "closed";
  EXPECT_EQ(open("data/missing.bin", 1), 0u);
  EXPECT_EQ(last_error(), 2u);
}

TEST_F(FileTableTest, SubFilesReadTheirRangeAndLeaveTheArchiveOpen) {
  std::string data = pattern(300);
  put_file("game/a.big", data);
  u32 parent = open("a.big", 1);
  ASSERT_NE(parent, 0u);
  va out = alloc(4);
  ASSERT_EQ(call_cdecl(sub_0014BBB0, parent, 100u, 50u, out), 1u);
  u32 sub = ld<u32>(out);
  EXPECT_EQ(call_cdecl(sub_0014BDB0, sub), 50u);
  va buf = alloc(100);
  EXPECT_EQ(read(sub, buf, 10, 100), 40u);
  EXPECT_EQ(bytes(buf, 40), data.substr(110, 40));
  EXPECT_EQ(read(sub, buf, 60, 4), 0u) << "past the sub-file's end";
  EXPECT_EQ(call_cdecl(sub_0014C0F0, sub), 1u);
  EXPECT_EQ(read(parent, buf, 200, 8), 8u) << "closing a sub-file leaves the archive readable";
  EXPECT_EQ(bytes(buf, 8), data.substr(200, 8));
}

TEST_F(FileTableTest, WritesGrowTheFileAndDeleteRemovesIt) {
  u32 h = open("U:\\w.bin", 6);
  ASSERT_NE(h, 0u) << "a drive letter is used without the prefix";
  EXPECT_EQ(call_cdecl(sub_0014C010, h, str("hello"), 0u, 5u), 5u);
  EXPECT_EQ(call_cdecl(sub_0014C010, h, str("abc"), 5u, 3u), 3u);
  EXPECT_EQ(call_cdecl(sub_0014BDB0, h), 8u);
  EXPECT_EQ(call_cdecl(sub_0014C0F0, h), 1u);
  h = open("U:\\w.bin", 1);
  va buf = alloc(16);
  EXPECT_EQ(read(h, buf, 0, 16), 8u);
  EXPECT_EQ(bytes(buf, 8), "helloabc");
  EXPECT_EQ(call_cdecl(sub_0014C0F0, h), 1u);
  EXPECT_EQ(call_cdecl(sub_0014C160, str("U:\\w.bin")), 1u);
  EXPECT_EQ(open("U:\\w.bin", 1), 0u) << "deleted";
  EXPECT_EQ(open("w2.bin", 6), 0u) << "the game folder is read-only";
}

TEST_F(FileTableTest, NamesTooLongForThePathBuffersAreRefused) {
  std::string longname(260, 'a');
  EXPECT_EQ(open(longname, 1), 0u);
  EXPECT_EQ(last_error(), 206u);
  EXPECT_EQ(call_cdecl(sub_0014C160, str("U:\\" + longname)), 0u);
  EXPECT_EQ(last_error(), 206u);
  put_file("game/" + std::string(200, 'b'), "x");
  EXPECT_NE(open(std::string(200, 'b'), 1), 0u) << "3 + 200 characters fit";
  EXPECT_EQ(open(std::string(253, 'b'), 1), 0u);
  EXPECT_EQ(last_error(), 206u);
}

TEST_F(FileTableTest, EveryEntryInUseRefusesTheOpen) {
  put_file("game/e.bin", "e");
  for (int i = 0; i < 30; i++) ASSERT_NE(open("e.bin", 1), 0u) << i;
  EXPECT_EQ(open("e.bin", 1), 0u);
}

// ---- archive directories ----------------------------------------------------------------------------

std::string be(u32 v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; i--) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

TEST_F(FileTableTest, BigEndianNumbersOfOneToFourBytes) {
  va p = alloc(8);
  place(p, "\x12\x34\x56\x78\x9A", 5);
  const u32 want[] = {0, 0x12, 0x1234, 0x123456, 0x12345678, 0};
  for (u32 n = 0; n <= 5; n++) {
    r().eax = p;
    r().ecx = n;
    EXPECT_EQ(call_cdecl(sub_0014B750), want[n]) << n;
  }
}

TEST_F(FileTableTest, DirectoryKindsSizesAndLookups) {
  struct Entry {
    std::string name;
    u32 off, size;
  };
  // 'BIGF': 4-byte fields from +16.
  std::string bigf_dir = "BIGF" + be(0, 4) + be(0, 4) + be(0, 4);
  for (Entry e : {Entry{"one.txt", 0x100, 5}, Entry{"Two.Dat", 0x200, 7}, Entry{"three", 0x300, 9}})
    bigf_dir += be(e.off, 4) + be(e.size, 4) + e.name + '\0';
  bigf_dir.replace(12, 4, be(static_cast<u32>(bigf_dir.size()), 4));
  // 0xC0FB: 3-byte fields from +6; size = word + 4.
  std::string c0fb = std::string("\xC0\xFB", 2) + be(0, 2) + be(0, 2) + be(0x123456, 3) + be(0x10, 3) + "x.bin" + '\0';
  c0fb.replace(2, 2, be(static_cast<u32>(c0fb.size() - 4), 2));
  // 'BIG6': 6-byte offsets (lowest 4 used), 4-byte sizes, and an 8-byte trailer.
  std::string big6 = "BIG6" + be(0, 4) + be(0, 4) + be(0, 4) + be(0xAB, 2) + be(0x11223344, 4) + be(21, 4) + "deep" +
                     '\0' + "L123" + "zzzz";
  big6.replace(12, 4, be(static_cast<u32>(big6.size()), 4));
  struct Case {
    const char* what;
    std::string dir;
    u32 size;
    const char* name;
    u32 index;
    bool found;
    u32 off, sz;
  } cases[] = {
      {"bigf by name", bigf_dir, static_cast<u32>(bigf_dir.size()), "two.dat", 0, true, 0x200, 7},
      {"bigf by index 2", bigf_dir, static_cast<u32>(bigf_dir.size()), nullptr, 2, true, 0x300, 9},
      {"bigf index beyond", bigf_dir, static_cast<u32>(bigf_dir.size()), nullptr, 3, false, 0, 0},
      {"bigf missing", bigf_dir, static_cast<u32>(bigf_dir.size()), "four", 0, false, 0, 0},
      {"c0fb", c0fb, static_cast<u32>(c0fb.size()), "X.BIN", 0, true, 0x123456, 0x10},
      {"big6 wide offset", big6, static_cast<u32>(big6.size()), "deep", 0, true, 0x11223344, 21},
      {"big6 trailer is no entry", big6, static_cast<u32>(big6.size()), nullptr, 1, false, 0, 0},
      {"unknown kind", "ZZZZ" + std::string(12, '\0'), 0, nullptr, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    va d = alloc(static_cast<u32>(c.dir.size()) + 16);
    place(d, c.dir.data(), c.dir.size());
    EXPECT_EQ(call_cdecl(sub_0014B8B0, d), c.size) << c.what;
    va outs = words({0xEEEEEEEE, 0xEEEEEEEE});
    u32 hit = call_cdecl(sub_0014B900, d, c.name ? str(c.name) : 0u, c.index, outs, outs + 4);
    EXPECT_EQ(hit != 0, c.found) << c.what;
    EXPECT_EQ(ld<u32>(outs), c.off) << c.what;
    EXPECT_EQ(ld<u32>(outs + 4), c.sz) << c.what;
  }
  va d = alloc(static_cast<u32>(bigf_dir.size()));
  place(d, bigf_dir.data(), bigf_dir.size());
  EXPECT_EQ(call_cdecl(sub_0014BAD0, d, str("three")), d + 0x300);
  EXPECT_EQ(call_cdecl(sub_0014BAD0, d, 0u), 0u);
  EXPECT_EQ(call_cdecl(sub_0014BAD0, d, str("nope")), 0u);
}

TEST_F(FileTableTest, LookupNeverReadsPastTheStatedDirectory) {
  // The last entry's name runs to the stated end without a terminator; fields cut short too.
  std::string dir = "BIGF" + be(0, 4) + be(0, 4) + be(0, 4) + be(1, 4) + be(2, 4) + "ok" + '\0' + be(3, 4) + be(4, 4) + "open";
  dir.replace(12, 4, be(static_cast<u32>(dir.size()), 4));
  va d = alloc(static_cast<u32>(dir.size()) + 16);
  place(d, dir.data(), dir.size());
  place(d + static_cast<u32>(dir.size()), "n\0", 2);  // a terminator just past the end
  va outs = alloc(8);
  EXPECT_NE(call_cdecl(sub_0014B900, d, str("ok"), 0u, outs, outs + 4), 0u);
  EXPECT_EQ(call_cdecl(sub_0014B900, d, str("openn"), 0u, outs, outs + 4), 0u);
  EXPECT_EQ(call_cdecl(sub_0014B900, d, 0u, 1u, outs, outs + 4), 0u);
  // A stated size far beyond the bytes: the walk ends at the first entry without a terminator.
  std::string hostile = "BIGF" + be(0, 4) + be(0, 4) + be(24, 4) + be(1, 4) + be(2, 4);
  va h = alloc(24);
  place(h, hostile.data(), hostile.size());
  EXPECT_EQ(call_cdecl(sub_0014B900, h, str("x"), 0u, outs, outs + 4), 0u);
}

}  // namespace
