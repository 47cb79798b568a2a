// The platform library's save games, display blocks, alternate-title drives and memory units.
#include <algorithm>

#include "kernel/kernel_path.h"
#include "tests/console/platform_fixture.h"

using namespace platform_test;

GX_DECL(00247E43);  // XCreateSaveGame
GX_DECL(002480A6);  // XDeleteSaveGame
GX_DECL(00248176);  // XFindFirstSaveGame
GX_DECL(00248280);  // XFindNextSaveGame
GX_DECL(002482C7);  // XFindClose
GX_DECL(00016CB0);  // XGetDisplayBlocks
GX_DECL(00012CD2);  // XMountAlternateTitle
GX_DECL(00012E95);  // XUnmountAlternateTitle
GX_DECL(00012F91);  // XMUNameFromDriveLetter
GX_DECL(002C109F);  // XMountMU
GX_DECL(002C11D1);  // XUnmountMU
GX_DECL(0001602B);  // CreateFile
GX_DECL(00015C6F);  // WriteFile
GX_DECL(00011B32);  // CloseHandle

namespace {

constexpr u32 kCreateNew = 1, kOpenExisting = 3, kOpenAlways = 4;

class SaveGamesTest : public PlatformTest {
 protected:
  // XCreateSaveGame on U:\ with a 260-byte path buffer: (result, path).
  std::pair<u32, std::string> create(const std::u16string& name, u32 disposition, u32 room = 260) {
    va path = alloc(260);
    u32 r = call_std(sub_00247E43, str("U:\\"), wstr(name), disposition, 0u, path, room);
    return {r, ldstr(path, 260)};
  }
  // Writes a file of `bytes` bytes into a save folder through the platform's file routines.
  void write_file(const std::string& folder, const char* name, u32 bytes) {
    u32 h = call_std(sub_0001602B, str(folder + name), 0x40000000u, 0u, 0u, 2u, 0x80u, 0u);
    ASSERT_NE(h, 0xFFFFFFFFu);
    va data = alloc(bytes ? bytes : 1);
    va done = alloc(4);
    EXPECT_EQ(call_std(sub_00015C6F, h, data, bytes, done, 0u), 1u);
    call_std(sub_00011B32, h);
  }
  // The host folder of a console save path "U:\NNNNNNNNNNNN\".
  std::string host_folder(const std::string& path) { return "save/UserData/" + path.substr(3, path.size() - 4); }
  std::vector<std::u16string> enumerate(std::vector<std::string>* folders = nullptr) {
    std::vector<std::u16string> names;
    va fd = alloc(836);
    u32 h = call_std(sub_00248176, str("U:\\"), fd);
    if (h == 0xFFFFFFFFu) return names;
    do {
      names.push_back(ldw(fd + 580));
      if (folders) folders->push_back(ldstr(fd + 320));
    } while (call_std(sub_00248280, h, fd) == 1);
    EXPECT_EQ(last_error(), 18u);
    EXPECT_EQ(call_std(sub_002482C7, h), 1u);
    return names;
  }
};

TEST_F(SaveGamesTest, CreatedEnumeratedInFolderOrderAndDeletedAlone) {
  EXPECT_TRUE(enumerate().empty());
  EXPECT_EQ(last_error(), 18u) << "no save games";
  auto one = create(u"Slot 1", kOpenAlways);
  ASSERT_EQ(one.first, 0u);
  ASSERT_EQ(one.second.size(), 16u);
  EXPECT_EQ(one.second.substr(0, 3), "U:\\");
  EXPECT_EQ(one.second.back(), '\\');
  EXPECT_TRUE(exists(host_folder(one.second))) << "the folder lies in the save root";
  auto two = create(u"Slot 2", kCreateNew);
  ASSERT_EQ(two.first, 0u);
  EXPECT_NE(two.second, one.second);
  EXPECT_EQ(create(u"Slot 1", kOpenAlways), one) << "an existing save is opened";
  EXPECT_EQ(create(u"Slot 1", kOpenExisting), one);
  EXPECT_EQ(create(u"Slot 1", kCreateNew).first, 183u);
  EXPECT_EQ(last_error(), 183u);
  EXPECT_EQ(create(u"Slot 3", kOpenExisting).first, 3u) << "a missing save";
  EXPECT_EQ(last_error(), 3u);
  EXPECT_EQ(create(u"Slot 3", kOpenAlways, 16).first, 122u) << "no room for the path and its terminator";
  EXPECT_EQ(enumerate().size(), 2u) << "nothing was made without room for the path";
  EXPECT_EQ(create(u"Slot 3", kOpenAlways).first, 0u);
  write_file(one.second, "image.bin", 20000);
  put_file("save/UserData/loose.txt", "not a save");

  std::vector<std::string> folders;
  std::vector<std::u16string> names = enumerate(&folders);
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::string> sorted = folders;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(folders, sorted) << "the order in which the folders are found";
  std::vector<std::u16string> want = {u"Slot 1", u"Slot 2", u"Slot 3"};
  std::vector<std::u16string> got = names;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);

  EXPECT_EQ(call_std(sub_002480A6, str("U:\\"), wstr(u"Slot 1")), 0u);
  EXPECT_FALSE(exists(host_folder(one.second)));
  EXPECT_TRUE(exists(host_folder(two.second))) << "only that save's folder goes";
  EXPECT_EQ(get_file("save/UserData/loose.txt"), "not a save");
  EXPECT_EQ(call_std(sub_002480A6, str("U:\\"), wstr(u"Slot 1")), 3u);
  EXPECT_EQ(last_error(), 3u);
  names = enumerate();
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(SaveGamesTest, HostileNamesAreRefused) {
  put_file("save/victim.txt", "keep");
  put_file("save/UserData/x/victim.txt", "keep");
  const std::u16string names[] = {u"..\\..\\victim", u"../x", u"..", u".", u"a\\b", u"a/b", u"C:victim",
                                  u"\\??\\D:\\x", u"bad\x01name", u""};
  for (const std::u16string& n : names) {
    EXPECT_EQ(create(n, kOpenAlways).first, 123u) << std::string(n.begin(), n.end());
    EXPECT_EQ(last_error(), 123u);
    EXPECT_EQ(call_std(sub_002480A6, str("U:\\"), wstr(n)), 123u);
  }
  EXPECT_EQ(create(std::u16string(128, u'a'), kOpenAlways).first, 123u) << "longer than 127 units";
  EXPECT_EQ(get_file("save/victim.txt"), "keep");
  EXPECT_EQ(get_file("save/UserData/x/victim.txt"), "keep");
  EXPECT_TRUE(enumerate().empty());
  // A name with dots inside and a colon later on is an ordinary name.
  EXPECT_EQ(create(u"Chapter 2: ...and after", kOpenAlways).first, 0u);
  EXPECT_EQ(call_std(sub_00247E43, str("U:"), wstr(u"x"), 4u, 0u, alloc(260), 260u), 87u) << "not a drive root";
}

TEST_F(SaveGamesTest, DisplayBlocksCountTheFolderAndWholeBlocks) {
  auto s = create(u"Blocks", kOpenAlways);
  ASSERT_EQ(s.first, 0u);
  u32 base = call_std(sub_00016CB0, str(s.second));
  EXPECT_GE(base, 2u) << "the folder and its metadata";
  write_file(s.second, "a.bin", 16384);
  write_file(s.second, "b.bin", 16385);
  EXPECT_EQ(call_std(sub_00016CB0, str(s.second)), base + 1 + 2);
  EXPECT_EQ(call_std(sub_00016CB0, str("U:\\NOSUCHFOLDER\\")), 0u);
}

TEST_F(SaveGamesTest, NoMemoryUnitAndAlternateTitleDrive) {
  va drive = alloc(4);
  EXPECT_EQ(call_std(sub_002C109F, 0u, 0u, drive), 1167u);
  EXPECT_EQ(call_std(sub_002C11D1, 0u, 0u), 1167u);
  va name = alloc(66);
  st<u16>(name, 0x41);
  EXPECT_EQ(call_std(sub_00012F91, u32('F'), name, 33u), 1167u);
  EXPECT_EQ(ld<u16>(name), 0u);
  EXPECT_EQ(last_error(), 1167u);

  EXPECT_EQ(call_std(sub_00012CD2, str("U:\\"), 0x4D530017u, drive), 0u);
  EXPECT_EQ(ld<u8>(drive), 'W');
  std::string folder = xbox_user_root() + "/UDATA/4D530017";
  kx::fs::Info info;
  EXPECT_TRUE(kx::fs::stat(folder, &info, nullptr) && info.dir());
  XboxPath p;
  ASSERT_EQ(xbox_translate_path_ex("W:\\file.bin", 1024, &p), 0u);
  EXPECT_EQ(p.root, XboxRoot::kUser);
  EXPECT_EQ(call_std(sub_00012E95, u32('W')), 0u);
  EXPECT_NE(xbox_translate_path_ex("W:\\file.bin", 1024, &p), 0u) << "the drive is gone";
  EXPECT_EQ(call_std(sub_00012E95, u32('W')), 15u);
  // Drive links the title did not mount as an alternate title are left alone.
  const char* target = "\\Device\\CdRom0";
  XboxAnsiString dlink{6, 7, "\\??\\D:"}, dtarget{14, 15, target};
  ASSERT_EQ(xbox_IoCreateSymbolicLink(&dlink, &dtarget), 0u);
  EXPECT_EQ(call_std(sub_00012E95, u32('D')), 15u);
  EXPECT_NE(xbox_LookupSymbolicLink("\\??\\D:"), nullptr);
  kx::fs::remove_dir(folder, nullptr);
}

}  // namespace
