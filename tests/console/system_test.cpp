// The platform library's launch, memory and system routines, the controller library's entries and
// the game's console-language fallback.
#include <cstdlib>

#include "kernel/kernel_settings.h"
#include "runtime/guest_heap.h"
#include "tests/console/platform_fixture.h"

using namespace platform_test;

GX_DECL(00011FA6);  // XLaunchNewImage
GX_DECL(000120C9);  // XGetLaunchInfo
GX_DECL(00011030);  // the game's XMemAlloc hook
GX_DECL(00011050);  // the game's XMemFree hook
GX_DECL(00195000);  // rectangle setter
GX_DECL(00195024);  // XGetVideoStandard
GX_DECL(00195208);  // XPhysicalFree
GX_DECL(00194F14);  // OutputDebugStringA
GX_DECL(00247553);  // XGetLanguage
GX_DECL(002C08D8);  // entry into XInitDevices
GX_DECL_GEN(002C08DD);  // XGetDevices
GX_DECL_GEN(002C08FF);  // XGetDeviceChanges
GX_DECL(001A6FA0);  // current language

namespace {

class SystemTest : public PlatformTest {
 protected:
  void TearDown() override {
    platform::g_leave_for_dashboard = saved_leave_;
    unsetenv("RECOMP_LANGUAGE");
    PlatformTest::TearDown();
  }
  void (*saved_leave_)(u32) = platform::g_leave_for_dashboard;
};

u32 g_left = 0;

TEST_F(SystemTest, LaunchInfoWithAndWithoutLaunchData) {
  st<u32>(0x740030, 0);
  va type = alloc(4), data = alloc(3072);
  EXPECT_EQ(call_std(sub_000120C9, type, data), 1168u) << "no launch data";
  va page = alloc(4096, 4096);
  st<u32>(page, 3);
  ststr(page + 1024, "-level=castle");
  st<u8>(page + 1024 + 3071, 0x5A);
  st<u32>(0x740030, page);
  EXPECT_EQ(call_std(sub_000120C9, type, data), 0u);
  EXPECT_EQ(ld<u32>(type), 3u);
  EXPECT_EQ(ldstr(data), "-level=castle");
  EXPECT_EQ(ld<u8>(data + 3071), 0x5Au) << "all 3,072 bytes";
}

TEST_F(SystemTest, LaunchingLeavesForTheDashboardOnly) {
  g_left = 0;
  platform::g_leave_for_dashboard = [](u32 routine) { g_left = routine + 100; };
  EXPECT_EQ(call_std(sub_00011FA6, str("D:\\other.xbe"), 0u), 50u);
  EXPECT_EQ(g_left, 0u) << "another image is not launched";
  va launch = alloc(3072);
  place_u32s(launch, {2, 0, 85, 7});
  call_std(sub_00011FA6, 0u, launch);
  EXPECT_EQ(g_left, 102u);
}

TEST_F(SystemTest, DefaultMemoryThroughTheGameHooks) {
  struct Case {
    u32 attributes, align;
    bool physical;
  } cases[] = {{0x00000000u, 16, false}, {0x04000000u, 16, false}, {0x40000000u, 16, false},
               {0x80000000u, 4096, true}, {0xC5000000u, 32, true}, {0xEC002000u, 4096, true}};
  for (const Case& c : cases) {
    u32 block = call_std(sub_00011030, 100u, c.attributes);
    ASSERT_NE(block, 0u) << std::hex << c.attributes;
    EXPECT_EQ(block % c.align, 0u) << std::hex << c.attributes;
    EXPECT_EQ(block >= 0x80000000u, c.physical) << std::hex << c.attributes;
    for (u32 i = 0; i < 100; i += 4) EXPECT_EQ(ld<u32>(block + i), 0u);
    if (c.physical) {
      EXPECT_NE(xbox_ContiguousBlockSize(block), 0u);
      call_std(sub_00011050, block, c.attributes);
      EXPECT_EQ(xbox_ContiguousBlockSize(block), 0u) << std::hex << c.attributes;
    } else {
      EXPECT_NE(xbox_HeapBlockAt(block), 0u);
      call_std(sub_00011050, block, c.attributes);
      EXPECT_EQ(xbox_HeapBlockAt(block), 0u) << std::hex << c.attributes;
    }
  }
  call_std(sub_00011050, 0u, 0u);  // nothing to free
  u32 phys = xbox_ContiguousAlloc(8192, 4096);
  call_std(sub_00195208, phys);
  EXPECT_EQ(xbox_ContiguousBlockSize(phys), 0u) << "XPhysicalFree";
}

TEST_F(SystemTest, SmallSystemRoutines) {
  va rect = alloc(16);
  EXPECT_EQ(call_std(sub_00195000, rect, 0u, 0u, 256u, 256u), 1u);
  EXPECT_EQ(ld<u32>(rect + 8), 256u);
  EXPECT_EQ(ld<u32>(rect + 12), 256u);
  EXPECT_EQ(call_std(sub_00195000, 0u, 1u, 2u, 3u, 4u), 0u);
  EXPECT_EQ(call_std(sub_00195024), 1u) << "NTSC-M";
  call_std(sub_00194F14, str("a debug line\n"));
  call_std(sub_00194F14, 0u);
  struct Case {
    const char* setting;
    u32 language;
  } cases[] = {{"3", 3}, {"french", 4}, {"9", 9}, {"12", 1}, {"", 1}};
  for (const Case& c : cases) {
    setenv("RECOMP_LANGUAGE", c.setting, 1);
    xbox_settings_reset_for_tests();
    EXPECT_EQ(call_std(sub_00247553), c.language) << c.setting;
  }
}

TEST_F(SystemTest, ConsoleLanguageFallbackGoesThroughTheJumpTable) {
  // No language switch: no launch data and no switch list, so the start-switch lookup finds nothing.
  place_u32s(0x2E32D8, {0x00500400, 0x001A8C40});  // launch arguments: count (a fake), GetArg
  fake(0x00500400).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
  place_str(0x2E2FC8, "language");
  // The table's entries are labels the dispatcher does not know, so each is taken as a jump; a fake
  // stands at the label of entry 2 (console language 3) and gives the result.
  for (u32 i = 0; i < 9; i++) st<u32>(0x1A7020 + 4 * i, 0x001A7000 + i);
  fake(0x001A7002).result = 77;
  for (const char* lang : {"3", "german"}) {
    setenv("RECOMP_LANGUAGE", lang, 1);
    xbox_settings_reset_for_tests();
    EXPECT_EQ(call_cdecl(sub_001A6FA0), 77u) << lang;
  }
  setenv("RECOMP_LANGUAGE", "1", 1);
  xbox_settings_reset_for_tests();
  EXPECT_EQ(call_cdecl(sub_001A6FA0), 0u) << "entry 0 leads nowhere: reported, 0";
}

TEST_F(SystemTest, ControllerEntries) {
  Fake& init = fake(0x002BFC0C, 8, 2);
  call_std(sub_002C08D8, 0u, 0u);
  ASSERT_EQ(init.count(), 1u);
  EXPECT_EQ(init.calls[0].args, (std::vector<u32>{0, 0}));

  va type = alloc(12);
  place_u32s(type, {0x5, 0x4, 0x3});  // now ports 0 and 2; changed port 2; read last: 0 and 1
  EXPECT_EQ(call_std(sub_002C08DD_gen, type), 0x5u);
  EXPECT_EQ(ld<u32>(type + 4), 0u);
  EXPECT_EQ(ld<u32>(type + 8), 0x5u);

  struct Case {
    u32 now, changed, last, inserted, removed, result;
  } cases[] = {
      {0x5, 0x0, 0x5, 0x0, 0x0, 0},  // nothing happened
      {0x5, 0x0, 0x1, 0x4, 0x0, 1},  // port 2 arrived
      {0x1, 0x4, 0x5, 0x0, 0x4, 1},  // port 2 left
      {0x5, 0x4, 0x5, 0x4, 0x4, 1},  // port 2 changed while present both times
      {0x6, 0x0, 0x3, 0x4, 0x1, 1},  // port 2 in, port 0 out
  };
  va ins = alloc(4), rem = alloc(4);
  for (const Case& c : cases) {
    place_u32s(type, {c.now, c.changed, c.last});
    EXPECT_EQ(call_std(sub_002C08FF_gen, type, ins, rem), c.result) << c.now << " " << c.last;
    EXPECT_EQ(ld<u32>(ins), c.inserted) << c.now << " " << c.last;
    EXPECT_EQ(ld<u32>(rem), c.removed) << c.now << " " << c.last;
    EXPECT_EQ(ld<u32>(type + 4), 0u) << "consumed";
    EXPECT_EQ(ld<u32>(type + 8), c.now);
  }
}

}  // namespace
