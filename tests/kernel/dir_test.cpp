// File information classes, directory enumeration and volume information.
#include <string>
#include <vector>

#include "kfs_fixture.h"

extern "C" {
void bridge_NtCreateFile();
void bridge_NtClose();
void bridge_NtQueryDirectoryFile();
void bridge_NtQueryInformationFile();
void bridge_NtSetInformationFile();
void bridge_NtQueryVolumeInformationFile();
void bridge_NtQueryFullAttributesFile();
void bridge_NtFsControlFile();
}

namespace {
KX_KERNEL_TEST_NAMES;
using kx_test::KfsTest;
namespace ks = ::kst;

class DirTest : public KfsTest {
 protected:
  u32 open(const std::string& name, u32 options, u32 access = 0x80100000u, u32 disp = 1) {
    va h = alloc(4), io = alloc(8);
    u32 s = kcall(bridge_NtCreateFile, h, access, attrs(name), io, 0u, 0u, 7u, disp, options | 0x20u);
    EXPECT_EQ(s, ks::kSuccess) << name;
    return ld<u32>(h);
  }
  // One query: status, information, and the class-1 or class-12 name.
  struct Q {
    u32 status, info;
    std::string name;
  };
  Q query(u32 h, u32 len, u32 cls, const char* pattern = nullptr, bool restart = false) {
    va buf = alloc(len + 8), io = alloc(8);
    fill(buf, 0xCC, len + 8);
    va pat = pattern ? counted(pattern) : 0;
    u32 s = kcall(bridge_NtQueryDirectoryFile, h, 0u, 0u, 0u, io, buf, len, cls, pat, restart ? 1u : 0u);
    EXPECT_EQ(ld<u8>(buf + len), 0xCCu) << "written past the buffer";
    Q q{s, ld<u32>(io + 4), {}};
    if (s == ks::kSuccess || s == 0x80000005u) {
      u32 fixed = cls == 1 ? 64 : 12;
      u32 nl = ld<u32>(buf + (cls == 1 ? 60 : 8));
      u32 copied = q.info - fixed;
      q.name.assign(reinterpret_cast<char*>(hp(buf + fixed)), copied < nl ? copied : nl);
    }
    return q;
  }
  std::vector<std::string> list(u32 h, const char* pattern) {
    std::vector<std::string> out;
    Q q = query(h, 512, 1, pattern, true);
    while (q.status == ks::kSuccess) {
      out.push_back(q.name);
      q = query(h, 512, 12);
    }
    EXPECT_EQ(q.status, 0x80000006u);
    return out;
  }
};

TEST_F(DirTest, EnumerationInAStableOrderWithWildcards) {
  for (const char* n : {"b.sav", "A.sav", "c.txt", "a2.SAV", "Zeta.sav"}) put_file(std::string("save/UserData/") + n, "x");
  kx::fs::make_dirs(save_ + "/UserData/sub");
  u32 d = open("U:\\", 1);
  EXPECT_EQ(list(d, nullptr), (std::vector<std::string>{"A.sav", "a2.SAV", "b.sav", "c.txt", "sub", "Zeta.sav"}));
  EXPECT_EQ(list(d, "*.sav"), (std::vector<std::string>{"A.sav", "a2.SAV", "b.sav", "Zeta.sav"}));
  EXPECT_EQ(list(d, "?.sav"), (std::vector<std::string>{"A.sav", "b.sav"}));
  EXPECT_EQ(list(d, "*.*"), (std::vector<std::string>{"A.sav", "a2.SAV", "b.sav", "c.txt", "sub", "Zeta.sav"}));
  // A pattern on a later call without restart has no effect; a restart gives the first entry again.
  EXPECT_EQ(query(d, 512, 1, "*.txt", true).name, "c.txt");
  EXPECT_EQ(query(d, 512, 1, nullptr, true).name, "A.sav");
  EXPECT_EQ(query(d, 512, 1, "c*").name, "a2.SAV");
  // A restart that finds nothing ends a started enumeration; on a fresh one it finds no such file.
  EXPECT_EQ(query(d, 512, 1, "nomatch*", true).status, 0x80000006u);
  EXPECT_EQ(query(d, 512, 1, "nomatch*", true).status, ks::kNoSuchFile);
  // Patterns name entries of this folder only.
  EXPECT_EQ(query(d, 512, 1, "..\\*", true).status, ks::kObjectNameInvalid);
  EXPECT_EQ(query(d, 512, 1, "sub/*", true).status, ks::kObjectNameInvalid);
}

TEST_F(DirTest, EmptyFolderAndTwoFiles) {
  kx::fs::make_dirs(save_ + "/UserData/empty");
  u32 e = open("U:\\empty", 1);
  EXPECT_EQ(query(e, 512, 1).status, ks::kNoSuchFile);
  put_file("save/UserData/two/1", "");
  put_file("save/UserData/two/2", "");
  u32 t = open("U:\\two", 1);
  EXPECT_EQ(query(t, 512, 1).name, "1");
  EXPECT_EQ(query(t, 512, 1).name, "2");
  EXPECT_EQ(query(t, 512, 1).status, 0x80000006u);
}

TEST_F(DirTest, EntryRecordsAndShortBuffers) {
  put_file("save/UserData/abcdefghijkl", "123456789");
  u32 d = open("U:\\", 1);
  Q q = query(d, 70, 1, nullptr, true);
  EXPECT_EQ(q.status, 0x80000005u);
  EXPECT_EQ(q.info, 68u);
  EXPECT_EQ(q.name, "abcd");
  // The whole record: sizes and attributes.
  va buf = alloc(128), io = alloc(8);
  ASSERT_EQ(kcall(bridge_NtQueryDirectoryFile, d, 0u, 0u, 0u, io, buf, 128u, 1u, 0u, 1u), ks::kSuccess);
  EXPECT_EQ(ld<u64>(buf + 40), 9u);
  EXPECT_EQ(ld<u32>(buf + 56), 0x80u);
  EXPECT_EQ(ld<u32>(buf + 60), 12u);
  EXPECT_EQ(ld<u64>(buf + 32), ld<u64>(buf + 24));  // change time = last write
  // A buffer shorter than the fixed part is refused, not written past.
  EXPECT_EQ(query(d, 40, 1, nullptr, true).status, ks::kInfoLengthMismatch);
  EXPECT_EQ(query(d, 8, 12, nullptr, true).status, ks::kInfoLengthMismatch);
  EXPECT_EQ(query(d, 512, 3, nullptr, true).status, 0xC0000003u);
  // Not a folder.
  u32 f = open("U:\\abcdefghijkl", 0);
  EXPECT_EQ(query(f, 512, 1, nullptr, true).status, ks::kInvalidParameter);
}

TEST_F(DirTest, DiscEntriesAreReadOnly) {
  put_file("game/Movies/intro.wmv", "m");
  u32 d = open("D:\\Movies", 1);
  va buf = alloc(128), io = alloc(8);
  ASSERT_EQ(kcall(bridge_NtQueryDirectoryFile, d, 0u, 0u, 0u, io, buf, 128u, 1u, 0u, 1u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(buf + 56), 0x01u);
  EXPECT_EQ(ld<u64>(buf + 8), ld<u64>(buf + 24));
}

TEST_F(DirTest, InformationClasses) {
  put_file("save/UserData/i.bin", "0123456789");
  u32 h = open("U:\\i.bin", 0, 0xC0100000u);
  va buf = alloc(64), io = alloc(8);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 56u, 34u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(io + 4), 56u);
  EXPECT_EQ(ld<u64>(buf + 40), 10u);
  EXPECT_EQ(ld<u32>(buf + 48), 0x80u);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 4u, 16u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(buf), 0x20u);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 4u, 17u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(buf), 0u);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 8u, 6u), ks::kSuccess);
  EXPECT_NE(ld<u64>(buf), 0u);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 8u, 37u), 0xC0000003u);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 8u, 5u), ks::kInvalidParameter);
  // Shorter than the record: refused without writing.
  fill(buf, 0xCC, 64);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 40u, 34u), ks::kInfoLengthMismatch);
  EXPECT_EQ(ld<u32>(buf), 0xCCCCCCCCu);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, buf, 4u, 14u), ks::kInfoLengthMismatch);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, 0x05000000u, 8u, 14u), ks::kAccessViolation);
  EXPECT_EQ(ld<u32>(io), ks::kAccessViolation);
}

TEST_F(DirTest, EndOfFileAndPosition) {
  put_file("save/UserData/e.bin", "0123456789");
  u32 h = open("U:\\e.bin", 0, 0xC0100000u);
  va v = alloc(8), io = alloc(8);
  st<int64_t>(v, 8);
  ASSERT_EQ(kcall(bridge_NtSetInformationFile, h, io, v, 8u, 14u), ks::kSuccess);
  st<int64_t>(v, 4);  // below the position: the position moves to the new end
  ASSERT_EQ(kcall(bridge_NtSetInformationFile, h, io, v, 8u, 20u), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtQueryInformationFile, h, io, v, 8u, 14u), ks::kSuccess);
  EXPECT_EQ(ld<int64_t>(v), 4);
  st<int64_t>(v, 2);
  kcall(bridge_NtSetInformationFile, h, io, v, 8u, 14u);
  st<int64_t>(v, 6);  // above it: the position stays
  ASSERT_EQ(kcall(bridge_NtSetInformationFile, h, io, v, 8u, 20u), ks::kSuccess);
  kcall(bridge_NtQueryInformationFile, h, io, v, 8u, 14u);
  EXPECT_EQ(ld<int64_t>(v), 2);
  EXPECT_EQ(get_file("save/UserData/e.bin"), std::string("0123\0\0", 6));
  st<int64_t>(v, 0x100000000ll);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, h, io, v, 8u, 20u), 0xC000007Fu);
  st<int64_t>(v, -5);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, h, io, v, 8u, 14u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, h, io, v, 4u, 20u), ks::kInfoLengthMismatch);
}

TEST_F(DirTest, BasicInformationTimeRule) {
  put_file("save/UserData/t.bin", "t");
  u32 h = open("U:\\t.bin", 0, 0xC0100000u);
  va b = alloc(40), io = alloc(8);
  // 1 January 1999: refused. 1 January 2010: accepted.
  st<int64_t>(b, (915148800LL + 11644473600LL) * 10000000LL);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, h, io, b, 36u, 4u), ks::kInvalidParameter);
  int64_t t2010 = (1262304000LL + 11644473600LL) * 10000000LL;
  st<int64_t>(b, 0);
  st<int64_t>(b + 16, t2010);
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, h, io, b, 36u, 4u), ks::kSuccess);
  va rec = alloc(56);
  ASSERT_EQ(kcall(bridge_NtQueryFullAttributesFile, attrs("U:\\t.bin"), rec), ks::kSuccess);
  EXPECT_EQ(ld<int64_t>(rec + 16), t2010);
  st<u32>(b + 32, 0x10);  // directory bit on a file
  EXPECT_EQ(kcall(bridge_NtSetInformationFile, h, io, b, 36u, 4u), ks::kInvalidParameter);
}

TEST_F(DirTest, FullAttributesByName) {
  put_file("game/f.bin", "abc");
  va rec = alloc(56);
  ASSERT_EQ(kcall(bridge_NtQueryFullAttributesFile, attrs("D:\\F.BIN"), rec), ks::kSuccess);
  EXPECT_EQ(ld<u32>(rec + 48), 0x01u);
  EXPECT_EQ(ld<u64>(rec + 40), 3u);
  EXPECT_EQ(ld<int64_t>(rec), ld<int64_t>(rec + 16));
  EXPECT_EQ(ld<int64_t>(rec + 8), ld<int64_t>(rec + 16));
  EXPECT_EQ(kcall(bridge_NtQueryFullAttributesFile, attrs("D:\\none"), rec), ks::kObjectNameNotFound);
  EXPECT_EQ(kcall(bridge_NtQueryFullAttributesFile, attrs("D:\\f.bin"), 0u), ks::kInvalidParameter);
  EXPECT_EQ(kcall(bridge_NtQueryFullAttributesFile, attrs("D:\\..\\save"), rec), ks::kObjectNameInvalid);
}

TEST_F(DirTest, VolumeInformation) {
  put_file("game/v.bin", "v");
  u32 disc = open("D:\\v.bin", 0);
  put_file("save/UserData/v.bin", "v");
  u32 hd = open("U:\\v.bin", 0);
  va buf = alloc(64), io = alloc(8);
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, hd, io, buf, 12u, 5u), ks::kInfoLengthMismatch);
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, hd, io, buf, 16u, 5u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(io + 4), 16u);
  EXPECT_EQ(ld<u32>(buf + 4), 42u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(buf + 12)), 4), "FATX");
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, disc, io, buf, 16u, 5u), ks::kSuccess);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(buf + 12)), 4), "GDFX");
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, disc, io, buf, 24u, 3u), ks::kSuccess);
  EXPECT_EQ(ld<u64>(buf), 3820880u);
  EXPECT_EQ(ld<u32>(buf + 20), 2048u);
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, hd, io, buf, 24u, 1u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(buf + 8), 0x43575254u);
  EXPECT_EQ(ld<u32>(io + 4), 17u);
  // Free space of the host volume, in 16 KB units.
  uint64_t total = 0, avail = 0, freeb = 0;
  ASSERT_TRUE(kx::fs::free_space(kx::fs::current_dir(), &total, &avail, &freeb));
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, hd, io, buf, 32u, 7u), ks::kSuccess);
  EXPECT_EQ(ld<u64>(buf), total / 16384);
  EXPECT_EQ(ld<u32>(buf + 24), 32u);
  EXPECT_EQ(ld<u32>(buf + 28), 512u);
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, hd, io, buf, 8u, 4u), ks::kSuccess);
  EXPECT_EQ(ld<u32>(buf), 7u);
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, hd, io, buf, 64u, 2u), 0xC0000003u);
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, hd, io, buf, 64u, 9u), 0xC0000003u);
  EXPECT_EQ(kcall(bridge_NtQueryVolumeInformationFile, disc, io, buf, 32u, 7u), ks::kInvalidParameter);
}

TEST_F(DirTest, FsControl) {
  va io = alloc(8);
  EXPECT_EQ(kcall(bridge_NtFsControlFile, 0u, 0u, 0u, 0u, io, 0x90020u), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtFsControlFile, 0u, 0u, 0u, 0u, io, 0x1234u), 0xC00000BBu);
  EXPECT_EQ(ld<u32>(io), 0xC00000BBu);
}

}  // namespace
