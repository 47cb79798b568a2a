// The platform library's files, folders, searches and volumes over the kernel's file exports.
#include "tests/console/platform_fixture.h"

using namespace platform_test;

GX_DECL(0001199B);  // GetLastError
GX_DECL(000119C3);  // SetLastError
GX_DECL(00011B32);  // CloseHandle
GX_DECL(00015B82);  // ReadFile
GX_DECL(00015C6F);  // WriteFile
GX_DECL(00015DC9);  // SetFilePointer
GX_DECL(00015FF0);  // GetFileSize
GX_DECL(0001602B);  // CreateFile
GX_DECL(00016A1B);  // SetFileAttributes
GX_DECL(00016AC1);  // DeleteFile
GX_DECL(002478FB);  // CreateDirectory
GX_DECL(00247967);  // RemoveDirectory
GX_DECL(00248389);  // FindFirstFile
GX_DECL(00248496);  // FindNextFile
GX_DECL(0001288E);  // GetDiskFreeSpaceEx
GX_DECL(00012EF2);  // XGetDiskClusterSize
GX_DECL(00016B4F);  // XSetFileCacheSize

namespace {

constexpr u32 kRead = 0x80000000u, kWrite = 0x40000000u;
constexpr u32 kCreateNew = 1, kCreateAlways = 2, kOpenExisting = 3;

class FilesTest : public PlatformTest {
 protected:
  u32 create(const std::string& path, u32 access, u32 disposition) {
    return call_std(sub_0001602B, str(path), access, 0u, 0u, disposition, 0x80u, 0u);
  }
};

TEST_F(FilesTest, RoundTripWithExactBytesAndPositions) {
  u32 h = create("U:\\data.bin", kRead | kWrite, kCreateAlways);
  ASSERT_NE(h, 0xFFFFFFFFu);
  EXPECT_EQ(last_error(), 0u) << "a new file";
  va done = alloc(4);
  EXPECT_EQ(call_std(sub_00015C6F, h, str("hello world"), 11u, done, 0u), 1u);
  EXPECT_EQ(ld<u32>(done), 11u);
  EXPECT_EQ(call_std(sub_00015FF0, h, 0u), 11u);
  EXPECT_EQ(call_std(sub_00015DC9, h, 0u, 0u, 0u), 0u);
  va buf = alloc(16);
  EXPECT_EQ(call_std(sub_00015B82, h, buf, 5u, done, 0u), 1u);
  EXPECT_EQ(ld<u32>(done), 5u);
  EXPECT_EQ(ldstr(buf, 5), "hello");
  EXPECT_EQ(call_std(sub_00015DC9, h, static_cast<u32>(-5), 0u, 2u), 6u) << "five before the end";
  EXPECT_EQ(call_std(sub_00015DC9, h, 1u, 0u, 1u), 7u) << "one after the current position";
  EXPECT_EQ(call_std(sub_00015B82, h, buf, 16u, done, 0u), 1u);
  EXPECT_EQ(ld<u32>(done), 4u);
  EXPECT_EQ(ldstr(buf, 4), "orld");
  EXPECT_EQ(call_std(sub_00015B82, h, buf, 16u, done, 0u), 1u) << "the end reads nothing, successfully";
  EXPECT_EQ(ld<u32>(done), 0u);
  EXPECT_EQ(call_std(sub_00015DC9, h, static_cast<u32>(-1), 0u, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(last_error(), 131u) << "negative seek";
  EXPECT_EQ(call_std(sub_00011B32, h), 1u);
  EXPECT_EQ(get_file("save/UserData/data.bin"), "hello world");
  EXPECT_EQ(call_std(sub_00011B32, h), 0u);
  EXPECT_EQ(call_cdecl(sub_0001199B), 6u) << "a closed handle";

  h = create("U:\\data.bin", kWrite, kCreateAlways);
  EXPECT_EQ(last_error(), 183u) << "an existing file was overwritten";
  call_std(sub_00011B32, h);
  EXPECT_EQ(get_file("save/UserData/data.bin"), "");
  EXPECT_EQ(create("U:\\data.bin", kWrite, kCreateNew), 0xFFFFFFFFu);
  EXPECT_EQ(last_error(), 80u);
}

TEST_F(FilesTest, FailedOpensReportTheirError) {
  kx::fs::make_dirs(game_ + "/media");
  put_file("game/readme.txt", "disc");
  struct Case {
    const char* path;
    u32 access, disposition, error;
  } cases[] = {
      {"U:\\missing.bin", kRead, kOpenExisting, 2},
      {"U:\\no\\such\\folder.bin", kRead, kOpenExisting, 3},
      {"D:\\media", kRead, kOpenExisting, 5},                      // a folder is no file
      {"D:\\readme.txt", kWrite, kOpenExisting, 5},                // the disc is read-only
      {"D:\\..\\..\\outside.txt", kRead, kOpenExisting, 123},      // climbs out of the game folder
      {"\\Device\\Harddisk9\\outside.txt", kRead, kOpenExisting, 2},  // no root knows it
      {"Q:\\outside.txt", kWrite, kCreateAlways, 2},
      {"", kRead, kOpenExisting, 3},
  };
  for (const Case& c : cases) {
    call_std(sub_000119C3, 0xDEADu);
    EXPECT_EQ(create(c.path, c.access, c.disposition), 0xFFFFFFFFu) << c.path;
    EXPECT_EQ(last_error(), c.error) << c.path;
  }
  EXPECT_FALSE(exists("outside.txt"));
  EXPECT_EQ(call_std(sub_00015FF0, 0x1234u, 0u), 0xFFFFFFFFu);
  EXPECT_EQ(last_error(), 6u);
}

TEST_F(FilesTest, FoldersSearchesAndDeletion) {
  EXPECT_EQ(call_std(sub_002478FB, str("U:\\box"), 0u), 1u);
  EXPECT_EQ(call_std(sub_002478FB, str("U:\\box"), 0u), 0u);
  EXPECT_EQ(last_error(), 183u);
  put_file("save/UserData/box/b.txt", "bb");
  put_file("save/UserData/box/a.txt", "a");
  put_file("save/UserData/box/c.dat", "ccc");
  va fd = alloc(320);
  u32 h = call_std(sub_00248389, str("U:\\box\\*.txt"), fd);
  ASSERT_NE(h, 0xFFFFFFFFu);
  EXPECT_EQ(ldstr(fd + 44), "a.txt");
  EXPECT_EQ(ld<u32>(fd + 32), 1u);
  EXPECT_EQ(call_std(sub_00248496, h, fd), 1u);
  EXPECT_EQ(ldstr(fd + 44), "b.txt");
  EXPECT_EQ(ld<u32>(fd + 32), 2u);
  EXPECT_EQ(call_std(sub_00248496, h, fd), 0u);
  EXPECT_EQ(last_error(), 18u);
  EXPECT_EQ(call_std(sub_00011B32, h), 1u);
  EXPECT_EQ(call_std(sub_00248389, str("U:\\box\\*.bin"), fd), 0xFFFFFFFFu);
  EXPECT_EQ(last_error(), 2u);

  EXPECT_EQ(call_std(sub_00016A1B, str("U:\\box\\a.txt"), 1u), 1u) << "read-only";
  EXPECT_EQ(call_std(sub_00016AC1, str("U:\\box\\a.txt")), 0u);
  EXPECT_EQ(last_error(), 5u) << "a read-only file is not deleted";
  EXPECT_EQ(call_std(sub_00016A1B, str("U:\\box\\a.txt"), 0x80u), 1u);
  EXPECT_EQ(call_std(sub_00016AC1, str("U:\\box\\a.txt")), 1u);
  EXPECT_FALSE(exists("save/UserData/box/a.txt"));
  EXPECT_EQ(call_std(sub_00016AC1, str("U:\\box")), 0u);
  EXPECT_EQ(last_error(), 5u) << "a folder is no file";
  EXPECT_EQ(call_std(sub_00247967, str("U:\\box")), 0u);
  EXPECT_EQ(last_error(), 145u) << "not empty";
  call_std(sub_00016AC1, str("U:\\box\\b.txt"));
  call_std(sub_00016AC1, str("U:\\box\\c.dat"));
  EXPECT_EQ(call_std(sub_00247967, str("U:\\box")), 1u);
  EXPECT_FALSE(exists("save/UserData/box"));
  EXPECT_EQ(call_std(sub_00016AC1, str("U:\\box\\b.txt")), 0u);
  EXPECT_EQ(last_error(), 3u);
}

TEST_F(FilesTest, VolumeFiguresAndCache) {
  EXPECT_EQ(call_std(sub_00012EF2, str("U:\\")), 16384u);
  EXPECT_EQ(call_std(sub_00012EF2, str("Q:\\")), 0u);
  va figures = alloc(24);
  EXPECT_EQ(call_std(sub_0001288E, str("U:\\"), figures, figures + 8, figures + 16), 1u);
  u64 caller = ld<u64>(figures), total = ld<u64>(figures + 8), free_bytes = ld<u64>(figures + 16);
  EXPECT_GT(total, 0u);
  EXPECT_LE(caller, total);
  EXPECT_LE(free_bytes, total);
  EXPECT_EQ(total % 16384, 0u) << "whole clusters";
  EXPECT_EQ(call_std(sub_0001288E, str("Q:\\"), 0u, 0u, 0u), 0u);
  EXPECT_EQ(last_error(), 2u);
  EXPECT_EQ(call_std(sub_00016B4F, 0x80000u), 1u);
  EXPECT_EQ(call_std(sub_00016B4F, 0x10000000u), 0u) << "beyond the cache's limit";
  EXPECT_EQ(last_error(), 87u);
}

}  // namespace
