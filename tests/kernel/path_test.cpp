// Console path translation, save roots, partition images and symbolic links.
#include <cstring>
#include <string>
#include <vector>

#include "kfs_fixture.h"

extern "C" {
void bridge_IoCreateSymbolicLink();
void bridge_IoDeleteSymbolicLink();
void bridge_NtOpenSymbolicLinkObject();
void bridge_NtQuerySymbolicLinkObject();
}

namespace {
KX_KERNEL_TEST_NAMES;
using kx_test::KfsTest;
namespace ks = ::kst;

class PathTest : public KfsTest {
 protected:
  // Translation result: host path or the refusal status.
  std::string tr(const std::string& p, uint32_t* status = nullptr) {
    XboxPath out;
    uint32_t s = xbox_translate_path_ex(p.c_str(), 260, &out);
    if (status) *status = s;
    return s == ks::kSuccess ? out.host : std::string();
  }
  void link(const char* name, const char* target) {
    XboxAnsiString n{uint16_t(strlen(name)), uint16_t(strlen(name)), name};
    XboxAnsiString t{uint16_t(strlen(target)), uint16_t(strlen(target)), target};
    ASSERT_EQ(xbox_IoCreateSymbolicLink(&n, &t), ks::kSuccess);
  }
};

TEST_F(PathTest, RulesMapEachPrefixToItsRoot) {
  const std::string G = game_, S = save_, U = xbox_user_root();
  struct Case {
    const char* console;
    std::string host;
  } cases[] = {
      {"D:\\data\\x.bin", G + "\\data\\x.bin"},
      {"d:\\Data", G + "\\Data"},
      {"Y:\\a", G + "\\a"},
      {"\\Device\\CdRom0\\a.txt", G + "\\a.txt"},
      {"\\device\\cdrom0\\A.TXT", G + "\\A.TXT"},
      {"\\??\\D:\\a", G + "\\a"},
      {"C:\\x", G + "\\x"},
      {"\\??\\C:\\x", G + "\\x"},
      {"\\Device\\Harddisk0\\Partition1\\", G},
      {"\\Device\\Harddisk0\\Partition2\\sys", G + "\\sys"},
      {"T:\\foo", S + "\\TitleData\\foo"},
      {"\\??\\T:\\foo", S + "\\TitleData\\foo"},
      {"U:\\a/b/", S + "\\UserData\\a\\b"},
      {"Z:\\c", S + "\\Cache\\c"},
      {"\\Device\\Harddisk0\\Partition2x", S + "\\SystemData\\x"},
      {"\\Device\\Harddisk0\\Partition3x", S + "\\Cache\\x"},
      {"\\Device\\Harddisk0\\Partition1\\UDATA\\1", U + "\\UDATA\\\\1"},
      {"\\Device\\Harddisk0\\Partition1\\TDATA", U + "\\TDATA"},
      {"\\Device\\Harddisk0\\Partition1", S + "\\Partition1.img"},
      {"\\device\\harddisk0\\partition5", S + "\\Partition5.img"},
  };
  for (const Case& c : cases) {
    uint32_t s = 0;
    EXPECT_EQ(tr(c.console, &s), c.host) << c.console;
    EXPECT_EQ(s, ks::kSuccess) << c.console;
  }
  // The save-root subfolder a rule names is created on the way.
  EXPECT_TRUE(exists("save/TitleData"));
}

TEST_F(PathTest, EveryEscapeAttemptIsRefused) {
  std::string nul_inside("D:\\a\0..\\..\\x", 12);
  struct Case {
    std::string console;
    uint32_t status;
  } cases[] = {
      {"Q:\\x", ks::kObjectNameNotFound},
      {"", ks::kObjectNameNotFound},
      {"/etc/passwd", ks::kObjectNameNotFound},
      {"..\\..\\x", ks::kObjectNameNotFound},
      {"game\\x", ks::kObjectNameNotFound},
      {"D:\\..", ks::kObjectNameInvalid},
      {"D:\\..\\x", ks::kObjectNameInvalid},
      {"D:\\a\\..\\..\\x", ks::kObjectNameInvalid},
      {"D:\\a\\b\\..", ks::kObjectNameInvalid},
      {"d:\\a/../../x", ks::kObjectNameInvalid},
      {"D:\\...\\x", ks::kObjectNameInvalid},
      {"D:\\.. \\x", ks::kObjectNameInvalid},
      {"\\Device\\CdRom0\\..\\x", ks::kObjectNameInvalid},
      {"\\??\\D:\\..\\x", ks::kObjectNameInvalid},
      {"C:\\..\\x", ks::kObjectNameInvalid},
      {"T:\\..\\..\\x", ks::kObjectNameInvalid},
      {"U:\\..", ks::kObjectNameInvalid},
      {"Z:\\a\\..\\..\\..\\x", ks::kObjectNameInvalid},
      {"\\Device\\Harddisk0\\Partition1\\TDATA\\..\\..\\x", ks::kObjectNameInvalid},
      {"\\Device\\Harddisk0\\Partition3\\..\\..\\x", ks::kObjectNameInvalid},
      {"D:\\" + std::string(300, 'a'), ks::kObjectNameInvalid},
  };
  for (const Case& c : cases) {
    uint32_t s = 0;
    EXPECT_EQ(tr(c.console, &s), "") << c.console;
    EXPECT_EQ(s, c.status) << c.console;
    wchar_t buf[260];
    EXPECT_EQ(xbox_translate_path(c.console.c_str(), buf, 260), 0) << c.console;
  }
  // A zero inside a console name ends it before the climb: the text after it is never seen.
  EXPECT_EQ(tr(nul_inside.c_str()), game_ + "\\a");
}

TEST_F(PathTest, DotComponentsThatStayInsideAreKept) {
  EXPECT_EQ(tr("D:\\a..b\\.x"), game_ + "\\a..b\\.x");
  EXPECT_EQ(tr("T:\\.\\f"), save_ + "\\TitleData\\.\\f");
}

TEST_F(PathTest, ResultThatDoesNotFitIsRefusedNotTruncated) {
  std::string p = "D:\\" + std::string(40, 'b');
  XboxPath out;
  size_t need = game_.size() + 1 + 40 + 1;
  EXPECT_EQ(xbox_translate_path_ex(p.c_str(), need - 1, &out), ks::kObjectNameInvalid);
  EXPECT_EQ(xbox_translate_path_ex(p.c_str(), need, &out), ks::kSuccess);
  std::vector<wchar_t> w(need);
  EXPECT_EQ(xbox_translate_path(p.c_str(), w.data(), need - 1), 0);
  ASSERT_EQ(xbox_translate_path(p.c_str(), w.data(), need), 1);
  EXPECT_EQ(xbox_narrow(w.data()), game_ + "\\" + std::string(40, 'b'));
  EXPECT_EQ(xbox_LastHostPathUtf8(), game_ + "\\" + std::string(40, 'b'));
  EXPECT_EQ(xbox_translate_path(nullptr, w.data(), need), 0);
  EXPECT_EQ(xbox_translate_path(p.c_str(), w.data(), 0), 0);
}

TEST_F(PathTest, MixedCaseFindsTheFileOnDisk) {
  put_file("game/Data/Level01.PKG", "pkg");
  kx::fs::Info info;
  uint32_t err = 0;
  ASSERT_TRUE(kx::fs::stat(tr("D:\\data\\LEVEL01.pkg"), &info, &err)) << err;
  EXPECT_EQ(info.size, 3u);
}

TEST_F(PathTest, LinksRedirectDriveLetters) {
  link("\\??\\D:", "\\Device\\CdRom0");
  EXPECT_EQ(tr("D:\\data\\x.bin"), game_ + "\\data\\x.bin");
  link("\\??\\T:", "\\Device\\Harddisk0\\Partition1\\TDATA\\12345678");
  EXPECT_EQ(tr("T:\\foo"), xbox_user_root() + "\\TDATA\\\\12345678\\foo");
  // A link whose target leads nowhere a rule knows leaves the path as it came.
  link("\\??\\Z:", "\\Elsewhere");
  EXPECT_EQ(tr("Z:\\c"), save_ + "\\Cache\\c");
}

TEST_F(PathTest, LinkTargetsCannotClimbOrLoop) {
  link("\\??\\U:", "\\Device\\CdRom0\\..\\..");
  uint32_t s = 0;
  EXPECT_EQ(tr("U:\\x", &s), "");
  EXPECT_EQ(s, ks::kObjectNameInvalid);
  link("\\??\\D:", "D:\\");  // D: -> D:\ -> D: ... without end
  EXPECT_EQ(tr("D:\\x", &s), "");
  EXPECT_EQ(s, ks::kObjectNameInvalid);
}

TEST_F(PathTest, LinkChainsAreFollowedForEightLinksAndNoMore) {
  // A link from D: to D:\<n characters> is met again after every hop, one segment longer each time;
  // the chain ends when the joined path would pass 510 characters. Segments of 59 characters allow
  // exactly eight hops, segments of 53 exactly nine.
  auto chain = [&](size_t n, uint32_t* status) {
    xbox_path_reset_for_tests();
    xbox_path_init(game_.c_str(), save_.c_str());
    std::string seg(n, 's');
    link("\\??\\D:", ("D:\\" + seg).c_str());
    XboxPath out;
    *status = xbox_translate_path_ex("D:\\q", 4096, &out);
    return std::make_pair(out.host, seg);
  };
  uint32_t s = 0;
  auto [host8, seg8] = chain(59, &s);
  ASSERT_EQ(s, ks::kSuccess);
  std::string want = game_;
  for (int i = 0; i < 8; i++) want += "\\" + seg8;
  EXPECT_EQ(host8, want + "\\q");
  chain(53, &s);
  EXPECT_EQ(s, ks::kObjectNameInvalid) << "a ninth link was followed";
}

TEST_F(PathTest, OverlongLinkNamesAndTargetsAreRefusedNotCut) {
  std::string name63 = "\\??\\" + std::string(59, 'N'), target127 = "\\Device\\" + std::string(119, 't');
  ASSERT_EQ(name63.size(), 63u);
  ASSERT_EQ(target127.size(), 127u);
  auto counted_str = [](const std::string& v) { return XboxAnsiString{uint16_t(v.size()), uint16_t(v.size()), v.c_str()}; };
  XboxAnsiString n64 = counted_str(name63 + "X"), t127 = counted_str(target127), n63 = counted_str(name63),
                 t128 = counted_str(target127 + "u");
  EXPECT_EQ(xbox_IoCreateSymbolicLink(&n64, &t127), ks::kNameTooLong);
  EXPECT_EQ(xbox_LookupSymbolicLink(name63.c_str()), nullptr) << "the name was cut to 63 characters";
  EXPECT_EQ(xbox_IoCreateSymbolicLink(&n63, &t128), ks::kNameTooLong);
  EXPECT_EQ(xbox_LookupSymbolicLink(name63.c_str()), nullptr) << "the target was cut to 127 characters";
  ASSERT_EQ(xbox_IoCreateSymbolicLink(&n63, &t127), ks::kSuccess);
  EXPECT_EQ(xbox_LookupSymbolicLink(name63.c_str()), target127);
  // Deleting by a longer name does not delete the link its first 63 characters name.
  EXPECT_EQ(xbox_IoDeleteSymbolicLink(&n64), ks::kNameTooLong);
  EXPECT_EQ(xbox_LookupSymbolicLink(name63.c_str()), target127);
  // Through the guest export as well.
  EXPECT_EQ(kcall(bridge_IoCreateSymbolicLink, counted((name63 + "Y").c_str()), counted("\\Device\\CdRom0")),
            ks::kNameTooLong);
}

TEST_F(PathTest, AGameFolderThatDoesNotFitIsRefusedNotCut) {
  // 261 characters: the cut path (260) names an existing folder that must stay unreachable.
  std::string base = dir_ + "/";
  std::string longdir = base + std::string(261 - base.size(), 'g');
  ASSERT_EQ(longdir.size(), 261u);
  std::string cut = longdir.substr(0, 260);
  ASSERT_TRUE(kx::fs::make_dirs(cut));
  xbox_path_reset_for_tests();
  EXPECT_FALSE(xbox_path_init(longdir.c_str(), save_.c_str()));
  uint32_t s = 0;
  EXPECT_EQ(tr("D:\\data.bin", &s), "");
  EXPECT_EQ(s, ks::kObjectPathNotFound);
  EXPECT_EQ(tr("T:\\a", &s), save_ + "\\TitleData\\a") << "the save roots stay usable";
  xbox_path_reset_for_tests();
  std::string fits = cut;
  EXPECT_TRUE(xbox_path_init(fits.c_str(), save_.c_str()));
  EXPECT_EQ(tr("D:\\data.bin", &s), "");  // 260 + the name do not fit the 260 capacity of tr()
  XboxPath out;
  EXPECT_EQ(xbox_translate_path_ex("D:\\data.bin", 1024, &out), ks::kSuccess);
  EXPECT_EQ(out.host, fits + "\\data.bin");
}

TEST_F(PathTest, SetUpWritesThePartitionTableAndSparseImages) {
  std::string t = get_file("save/Partition0.img");
  ASSERT_EQ(t.size(), 2560u);
  EXPECT_EQ(t.substr(0, 16), "****PARTINFO****");
  EXPECT_EQ(t.substr(48, 16), "XBOX_PART_X     ");
  uint32_t w[4];
  memcpy(w, t.data() + 48 + 16, 16);
  EXPECT_EQ(w[0], 0x80000000u);
  EXPECT_EQ(w[1], 0x400u);
  EXPECT_EQ(w[2], 0x177000u);
  memcpy(w, t.data() + 48 + 4 * 32 + 16, 16);
  EXPECT_EQ(w[1], 0x55F400u);
  EXPECT_EQ(w[2], 0x465400u);
  kx::fs::Info info;
  ASSERT_TRUE(kx::fs::stat(save_ + "/Partition1.img", &info, nullptr));
  EXPECT_EQ(info.size, 2359820288ull);
  EXPECT_LT(info.allocation, 1u << 20);  // sparse
  ASSERT_TRUE(kx::fs::stat(save_ + "/Partition2.img", &info, nullptr));
  EXPECT_EQ(info.size, 524288000ull);
  for (const char* d : {"TitleData", "UserData", "Cache", "SystemData"}) EXPECT_TRUE(exists(std::string("save/") + d)) << d;
  // An existing table is left alone.
  put_file("save/Partition0.img", "mine");
  xbox_path_init(game_.c_str(), save_.c_str());
  EXPECT_EQ(get_file("save/Partition0.img"), "mine");
}

TEST_F(PathTest, LinkTableCreateDeleteAndCollision) {
  link("\\??\\E:", "\\Device\\First");
  XboxAnsiString n{6, 6, "\\??\\E:"};
  XboxAnsiString t2{7, 7, "\\Second"};
  EXPECT_EQ(xbox_IoCreateSymbolicLink(&n, &t2), ks::kObjectNameCollision);
  EXPECT_STREQ(xbox_LookupSymbolicLink("\\??\\E:"), "\\Device\\First");
  EXPECT_EQ(xbox_LookupSymbolicLink("\\??\\e:"), nullptr);  // names compare exactly
  EXPECT_EQ(xbox_IoDeleteSymbolicLink(&n), ks::kSuccess);
  EXPECT_EQ(xbox_LookupSymbolicLink("\\??\\E:"), nullptr);
  EXPECT_EQ(xbox_IoDeleteSymbolicLink(&n), ks::kObjectNameNotFound);
  XboxAnsiString empty{0, 0, nullptr};
  EXPECT_EQ(xbox_IoCreateSymbolicLink(&empty, &t2), ks::kInvalidParameter);
}

TEST_F(PathTest, GuestLinkExports) {
  EXPECT_EQ(kcall(bridge_IoCreateSymbolicLink, 0u, counted("\\Device\\CdRom0")), ks::kInvalidParameter);
  ASSERT_EQ(kcall(bridge_IoCreateSymbolicLink, counted("\\??\\D:"), counted("\\Device\\CdRom0")), ks::kSuccess);
  va h = alloc(4);
  ASSERT_EQ(kcall(bridge_NtOpenSymbolicLinkObject, h, attrs("\\??\\D:")), ks::kSuccess);
  u32 handle = ld<u32>(h);
  EXPECT_EQ(handle & 0xFFFF0000u, 0xDEAE0000u);
  // Query into a buffer of 32 bytes: the target and a terminator.
  va buf = alloc(32);
  fill(buf, 0xCC, 32);
  va s = alloc(8);
  st<u16>(s, 0);
  st<u16>(s + 2, 32);
  st<u32>(s + 4, buf);
  va len = alloc(4);
  EXPECT_EQ(kcall(bridge_NtQuerySymbolicLinkObject, handle, s, len), ks::kSuccess);
  EXPECT_EQ(ld<u32>(len), 14u);
  EXPECT_EQ(ld<u16>(s), 14u);
  EXPECT_EQ(gx::ldstr(buf), "\\Device\\CdRom0");
  // A buffer of 8 bytes takes 8 and reports it too small; nothing past it is written.
  fill(buf, 0xCC, 32);
  st<u16>(s + 2, 8);
  EXPECT_EQ(kcall(bridge_NtQuerySymbolicLinkObject, handle, s, 0u), ks::kBufferTooSmall);
  EXPECT_EQ(ld<u16>(s), 8u);
  EXPECT_EQ(ld<u8>(buf + 8), 0xCCu);
  // Unknown names; the CD-ROM fallbacks.
  EXPECT_EQ(kcall(bridge_NtOpenSymbolicLinkObject, h, attrs("\\??\\Q:")), ks::kObjectNameNotFound);
  EXPECT_EQ(ld<u32>(h), 0u);
  EXPECT_EQ(kcall(bridge_NtOpenSymbolicLinkObject, h, attrs("\\??\\cdrom0:")), ks::kSuccess);
  EXPECT_EQ(ld<u32>(h), 0xDEAD0001u);
  EXPECT_EQ(kcall(bridge_IoDeleteSymbolicLink, counted("\\??\\D:")), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_IoDeleteSymbolicLink, counted("\\??\\D:")), ks::kObjectNameNotFound);
}

TEST_F(PathTest, HooksSeeRecognisedPathsAndMaySupplyTheirOwn) {
  static std::vector<std::string> seen;
  seen.clear();
  g_xbox_path_hook = [](const char* p) {
    seen.push_back(p);
    return 0;
  };
  g_xbox_host_path_override = [](const char* p, wchar_t* out, size_t cap) -> int {
    if (strstr(p, "prompts") == nullptr || cap < 8) return 0;
    wcscpy(out, L"own.txt");
    return 1;
  };
  EXPECT_EQ(tr("D:\\text\\prompts.txt"), "own.txt");
  EXPECT_EQ(tr("D:\\text\\other.txt"), game_ + "\\text\\other.txt");
  tr("Q:\\nothing");
  g_xbox_path_hook = nullptr;
  g_xbox_host_path_override = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], "D:\\text\\prompts.txt");
}

}  // namespace
