// Console settings queries and saves, the refurbish record, section loading and kernel_state.bin.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "kernel/kernel_time.h"
#include "tests/kernel/kernel_fixture.h"

extern "C" void bridge_ExQueryNonVolatileSetting();
extern "C" void bridge_ExSaveNonVolatileSetting();
extern "C" void bridge_ExReadWriteRefurbInfo();
extern "C" void bridge_XeLoadSection();
extern "C" void bridge_XeUnloadSection();
extern "C" void bridge_PhyGetLinkState();
extern "C" void bridge_PhyInitialize();


namespace {

KX_KERNEL_TEST_NAMES;

class Settings : public KernelTest {
 protected:
  struct Q {
    u32 status, type, length;
    std::vector<u8> bytes;
  };
  Q query(u32 id, u32 buffer_len) {
    va type = alloc(4), rlen = alloc(4), buf = alloc(buffer_len + 16);
    st<u32>(type, 0xEEEEEEEE);
    st<u32>(rlen, 0xEEEEEEEE);
    Q q;
    q.status = kcall(bridge_ExQueryNonVolatileSetting, id, type, buf, buffer_len, rlen);
    q.type = ld<u32>(type);
    q.length = ld<u32>(rlen);
    q.bytes.assign(hp(buf), hp(buf) + buffer_len);
    return q;
  }
  u32 query32(u32 id) {
    Q q = query(id, 4);
    EXPECT_EQ(q.status, 0u) << id;
    u32 v;
    memcpy(&v, q.bytes.data(), 4);
    return v;
  }
  u32 save(u32 id, std::vector<u8> value, u32 length) {
    va v = alloc(u32(value.size()) + 4);
    place(v, value.data(), value.size());
    return kcall(bridge_ExSaveNonVolatileSetting, id, 4u, v, length);
  }
  static std::vector<u8> le32(u32 v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }
  std::string state_bytes() {
    std::ifstream f("kernel_state.bin", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }
};

TEST_F(Settings, LanguageSwitch) {
  struct Case {
    const char* value;
    u32 lang;
  } cases[] = {{nullptr, 1}, {"german", 3}, {"GeRmAn", 3}, {"10", 1}, {"4", 4}, {"9x", 9},
               {"portuguese", 9}, {"germanx", 1}, {"", 1}, {"0", 1}};
  for (const Case& c : cases) {
    xbox_settings_reset_for_tests();
    if (c.value)
      setenv("RECOMP_LANGUAGE", c.value, 1);
    else
      unsetenv("RECOMP_LANGUAGE");
    Q q = query(7, 4);
    EXPECT_EQ(q.status, 0u);
    EXPECT_EQ(q.type, 4u);
    EXPECT_EQ(q.length, 4u);
    u32 v;
    memcpy(&v, q.bytes.data(), 4);
    EXPECT_EQ(v, c.lang) << (c.value ? c.value : "unset");
  }
}

TEST_F(Settings, DefaultsOfTheTable) {
  unsetenv("RECOMP_SPEAKERS");
  EXPECT_EQ(query32(8), 3u);
  EXPECT_EQ(query32(9), 0u);
  EXPECT_EQ(query32(18), 1u);
  EXPECT_EQ(query32(10), 0u);
  EXPECT_EQ(query32(259), 0x00400100u);
  setenv("RECOMP_SPEAKERS", "6", 1);
  EXPECT_EQ(query32(9), 0x00010002u);
  unsetenv("RECOMP_SPEAKERS");
  Q serial = query(256, 12);
  EXPECT_EQ(serial.status, 0u);
  EXPECT_EQ(serial.type, 3u);
  EXPECT_EQ(serial.length, 12u);
  EXPECT_EQ(serial.bytes, std::vector<u8>(12, 0));
}

TEST_F(Settings, Refusals) {
  EXPECT_EQ(query(19, 4).status, 0xC0000034u);
  EXPECT_EQ(query(0x1234, 4).status, 0xC0000034u);
  Q small = query(255, 95);
  EXPECT_EQ(small.status, 0xC0000023u);
  EXPECT_EQ(small.length, 0xEEEEEEEEu);  // only ids 260, 0xFFFE and 0xFFFF give the size at once
  Q small_region = query(260, 2);
  EXPECT_EQ(small_region.status, 0xC0000023u);
  EXPECT_EQ(small_region.length, 4u);
  va rlen = alloc(4);
  EXPECT_EQ(kcall(bridge_ExQueryNonVolatileSetting, 7u, 0u, 0u, 4u, rlen), 0xC000000Du);
  EXPECT_EQ(save(260, le32(2), 2), 0xC000000Du);
  EXPECT_EQ(save(7, {1, 0, 0, 0, 0}, 5), 0xC000000Du);
  EXPECT_EQ(save(0xFFFE, le32(0), 4), 0xC0000034u);
  EXPECT_EQ(save(300, le32(0), 4), 0xC0000034u);
  EXPECT_EQ(kcall(bridge_ExSaveNonVolatileSetting, 7u, 4u, 0u, 4u), 0xC000000Du);
  // A length that runs past guest memory is refused before anything is written.
  testing::internal::CaptureStderr();
  EXPECT_EQ(kcall(bridge_ExQueryNonVolatileSetting, 7u, 0u, 0x03FFFFF0u, 0x100000u, 0u), 0xC0000005u);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ExQueryNonVolatileSetting: buffer 0x03FFFFF0"),
            std::string::npos);
  EXPECT_EQ(ld<u32>(0x03FFFFF0), 0u);
}

TEST_F(Settings, UserSectionChecksum) {
  Q q = query(255, 96);
  ASSERT_EQ(q.status, 0u);
  EXPECT_EQ(q.length, 96u);
  uint64_t total = 0;
  for (int i = 0; i < 24; i++) {
    u32 w;
    memcpy(&w, q.bytes.data() + 4 * i, 4);
    total += w;
  }
  uint64_t folded = (total >> 32) + (total & 0xFFFFFFFF);
  folded += folded >> 32;
  EXPECT_EQ(u32(folded), 0xFFFFFFFFu);  // the complemented word makes the fold all ones
  u32 lang;
  memcpy(&lang, q.bytes.data() + 0x30, 4);
  EXPECT_EQ(lang, 1u);
}

TEST_F(Settings, SavedBytesWinOverTheSwitchAndSurviveARestart) {
  setenv("RECOMP_LANGUAGE", "german", 1);
  EXPECT_EQ(query32(7), 3u);
  EXPECT_EQ(save(7, le32(5), 4), 0u);
  EXPECT_EQ(query32(7), 5u);
  // The user section carries it too.
  Q whole = query(255, 96);
  EXPECT_EQ(whole.bytes[0x30], 5);
  std::string file = state_bytes();
  ASSERT_EQ(file.size(), 424u);
  EXPECT_EQ(file.substr(0, 4), "XKST");
  EXPECT_EQ(file[4], 1);
  EXPECT_EQ(file[8 + 0x30], 5);
  EXPECT_EQ(file[200 + 0x30], 1);
  // Restart: forget everything, load the file.
  xbox_settings_reset_for_tests();
  EXPECT_EQ(query32(7), 3u);
  xbox_state_load();
  EXPECT_EQ(query32(7), 5u);
}

TEST_F(Settings, GameRegion) {
  // From the switch.
  setenv("RECOMP_GAME_REGION", "0x4", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(query32(260), 4u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "  [KERNEL] game region 4 (RECOMP_GAME_REGION, certificate allows 0x0)\n");
  // From the certificate (its address at 0x10118, region bits at +0xA0).
  unsetenv("RECOMP_GAME_REGION");
  xbox_settings_reset_for_tests();
  st<u32>(0x10118, 0x10180);
  st<u32>(0x10180 + 0xA0, 0x80000006);
  testing::internal::CaptureStderr();
  EXPECT_EQ(query32(260), 2u);
  EXPECT_EQ(query32(260), 2u);  // the message is printed once
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "  [KERNEL] game region 2 (certificate, certificate allows 0x6)\n");
  // No region bits, or a certificate outside the header page: 1.
  xbox_settings_reset_for_tests();
  st<u32>(0x10180 + 0xA0, 0x80000000);
  testing::internal::CaptureStderr();
  EXPECT_EQ(query32(260), 1u);
  xbox_settings_reset_for_tests();
  st<u32>(0x10118, 0x20000);
  EXPECT_EQ(query32(260), 1u);
  testing::internal::GetCapturedStderr();
  // A saved region wins.
  EXPECT_EQ(save(260, le32(7), 4), 0u);
  EXPECT_EQ(query32(260), 7u);
}

TEST_F(Settings, WholeImageUsesSavedBytesOnly) {
  EXPECT_EQ(save(7, le32(5), 4), 0u);
  Q q = query(0xFFFF, 256);
  ASSERT_EQ(q.status, 0u);
  EXPECT_EQ(q.length, 256u);
  EXPECT_EQ(q.bytes[96 + 0x30], 5);
  EXPECT_EQ(q.bytes[96 + 0x34], 0);  // video flags default 3 is not in the saved image
  for (int i = 0; i < 48; i++) EXPECT_EQ(q.bytes[i], 0);
  // Saving the whole image marks both sections written.
  std::vector<u8> img(256, 0);
  img[48 + 0x28] = 0x11;  // factory +0x28: audio-video region
  img[96 + 0x34] = 9;     // user +0x34: video flags
  EXPECT_EQ(save(0xFFFF, img, 255), 0xC000000Du);
  EXPECT_EQ(save(0xFFFF, img, 256), 0u);
  EXPECT_EQ(query32(8), 9u);
  EXPECT_EQ(query32(259), 0x11u);
  EXPECT_EQ(query32(7), 0u);  // the user section was replaced whole
}

TEST_F(Settings, RefurbishRecord) {
  va rec = alloc(16);
  fill(rec, 0xAB, 16);
  EXPECT_EQ(kcall(bridge_ExReadWriteRefurbInfo, rec, 16u, 0u), 0u);
  for (int i = 0; i < 16; i++) EXPECT_EQ(ld<u8>(rec + i), 0);
  EXPECT_EQ(kcall(bridge_ExReadWriteRefurbInfo, rec, 15u, 0u), 0xC000000Du);
  place_u32s(rec, {0, 7, 0x1234, 0});
  EXPECT_EQ(kcall(bridge_ExReadWriteRefurbInfo, rec, 16u, 1u), 0u);
  va back = alloc(16);
  EXPECT_EQ(kcall(bridge_ExReadWriteRefurbInfo, back, 16u, 0u), 0u);
  EXPECT_EQ(ld<u32>(back), 0x52465242u);
  EXPECT_EQ(ld<u32>(back + 4), 7u);
  EXPECT_EQ(ld<u32>(back + 8), 0x1234u);
  std::string file = state_bytes();
  ASSERT_EQ(file.size(), 424u);
  EXPECT_EQ(file.substr(400, 4), "BRFR");
}

TEST_F(Settings, StateFileRoundTripKeepsEverything) {
  EXPECT_EQ(save(7, le32(6), 4), 0u);
  EXPECT_EQ(save(260, le32(2), 4), 0u);
  u8 rec[16] = {1, 2, 3, 4, 5};
  xbox_refurb_access(rec, true);
  xbox_time_bias_set(123456789);
  xbox_state_save();
  std::string file = state_bytes();
  ASSERT_EQ(file.size(), 424u);
  EXPECT_EQ(fopen("kernel_state.tmp", "rb"), nullptr);  // the temporary file was moved over
  xbox_settings_reset_for_tests();
  xbox_time_bias_set(0);
  xbox_state_load();
  EXPECT_EQ(query32(7), 6u);
  EXPECT_EQ(query32(260), 2u);
  u8 back[16];
  xbox_refurb_access(back, false);
  EXPECT_EQ(back[4], 5);
  EXPECT_EQ(xbox_time_bias(), 123456789);
  xbox_time_bias_set(0);
}

TEST_F(Settings, SavingReplacesTheFileWholeAndKeepsTheOldOneOnFailure) {
  EXPECT_EQ(save(7, le32(6), 4), 0u);
  std::string first = state_bytes();
  ASSERT_EQ(first.size(), 424u);
  // A second name for the saved file: a file written in place would change under it too, a new
  // file moved over the name leaves it as it was.
  ASSERT_EQ(link("kernel_state.bin", "kernel_state.old"), 0);
  EXPECT_EQ(save(7, le32(5), 4), 0u);
  std::ifstream old("kernel_state.old", std::ios::binary);
  std::string kept((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, first);
  std::string second = state_bytes();
  EXPECT_NE(second, first);
  EXPECT_EQ(fopen("kernel_state.tmp", "rb"), nullptr);
  // A move that fails (the name is taken by a folder with something in it) is reported, the
  // temporary file removed and what held the name left alone.
  remove("kernel_state.bin");
  ASSERT_EQ(mkdir("kernel_state.bin", 0755), 0);
  std::ofstream("kernel_state.bin/inside") << "x";
  testing::internal::CaptureStderr();
  EXPECT_EQ(save(7, le32(4), 4), 0u);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("kernel_state.tmp: could not be written or moved over kernel_state.bin; the old file is kept"),
            std::string::npos)
      << err;
  EXPECT_EQ(fopen("kernel_state.tmp", "rb"), nullptr);
  std::ifstream inside("kernel_state.bin/inside");
  std::string x;
  inside >> x;
  EXPECT_EQ(x, "x");
  remove("kernel_state.bin/inside");
  rmdir("kernel_state.bin");
  remove("kernel_state.old");
}

TEST_F(Settings, GuestPointersThatAreNotMemoryAreRefused) {
  // Each answers STATUS_ACCESS_VIOLATION instead of ending the process.
  const u32 bad = 0x7FFF0000u;  // between RAM and the contiguous window: never guest memory
  EXPECT_EQ(kcall(bridge_ExSaveNonVolatileSetting, 7u, 4u, bad, 4u), 0xC0000005u);
  EXPECT_EQ(kcall(bridge_ExSaveNonVolatileSetting, 7u, 4u, 0x10u, 4u), 0xC0000005u);
  EXPECT_EQ(kcall(bridge_ExReadWriteRefurbInfo, bad, 16u, 0u), 0xC0000005u);
  EXPECT_EQ(kcall(bridge_ExReadWriteRefurbInfo, bad, 16u, 1u), 0xC0000005u);
  EXPECT_EQ(kcall(bridge_XeLoadSection, bad), 0xC0000005u);
  EXPECT_EQ(kcall(bridge_XeUnloadSection, bad), 0xC0000005u);
  EXPECT_EQ(query32(7), 1u) << "nothing was saved";
}

TEST_F(Settings, ForeignStateFilesAreRefusedWithAMessage) {
  EXPECT_EQ(save(7, le32(6), 4), 0u);
  std::string good = state_bytes();
  ASSERT_EQ(good.size(), 424u);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"short", good.substr(0, 423), "  [KERNEL] kernel_state.bin: 423 bytes instead of 424; ignored, defaults used\n"},
      {"oversized", good + "x", "  [KERNEL] kernel_state.bin: 425 bytes instead of 424; ignored, defaults used\n"},
      {"empty", "", "  [KERNEL] kernel_state.bin: 0 bytes instead of 424; ignored, defaults used\n"},
      {"magic", "XKSU" + good.substr(4),
       "  [KERNEL] kernel_state.bin: not a kernel state file (magic or version); ignored, defaults used\n"},
      {"version", good.substr(0, 4) + std::string("\x02\0\0\0", 4) + good.substr(8),
       "  [KERNEL] kernel_state.bin: not a kernel state file (magic or version); ignored, defaults used\n"},
  };
  for (const Case& c : cases) {
    xbox_settings_reset_for_tests();
    std::ofstream("kernel_state.bin", std::ios::binary).write(c.bytes.data(), std::streamsize(c.bytes.size()));
    testing::internal::CaptureStderr();
    xbox_state_load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
    EXPECT_EQ(query32(7), 1u) << c.name;
  }
  // A missing file is silent.
  remove("kernel_state.bin");
  testing::internal::CaptureStderr();
  xbox_state_load();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Settings, SectionReferenceCounts) {
  va h = alloc(28);
  place_u32s(h, {0, 0x00320000, 0x100, 0, 0, 0, 0});
  setenv("RECOMP_KERNEL_LOG_BUDGET", "0", 1);
  EXPECT_EQ(kcall(bridge_XeUnloadSection, h), 0xC000000Du);
  EXPECT_EQ(ld<u32>(h + 24), 0u);
  EXPECT_EQ(kcall(bridge_XeLoadSection, h), 0u);
  EXPECT_EQ(kcall(bridge_XeLoadSection, h), 0u);
  EXPECT_EQ(ld<u32>(h + 24), 2u);
  EXPECT_EQ(kcall(bridge_XeUnloadSection, h), 0u);
  EXPECT_EQ(ld<u32>(h + 24), 1u);
  EXPECT_EQ(kcall(bridge_XeLoadSection, 0u), 0xC000000Du);
  EXPECT_EQ(kcall(bridge_PhyGetLinkState, 0u), 11u);
  EXPECT_EQ(kcall(bridge_PhyInitialize, 0u, 0u), 0u);
}

}  // namespace
