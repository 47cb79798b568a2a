// The console address space: mirrors, windows, image loading and hostile images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "guest/gx.h"
#include "host/vm.h"
#include "runtime/guest_regs.h"
#include "runtime/xbox_memory_layout.h"

using namespace gx;
using namespace xbox_layout;

namespace {

// A small console image: header at base 0x00010000, one section table, optional TLS and thunks.
struct Image {
  std::vector<uint8_t> b;
  explicit Image(size_t size = 0x3000) : b(size, 0) {
    memcpy(b.data(), "XBEH", 4);
    w(0x104, 0x00010000);  // base
    w(0x108, 0x1000);      // size of headers
  }
  void w(size_t off, uint32_t v) {
    if (off + 4 > b.size()) b.resize(off + 4);
    memcpy(b.data() + off, &v, 4);
  }
  // Section headers at file offset 0x400, names at 0x800.
  void section(int i, uint32_t flags, uint32_t va, uint32_t vsize, uint32_t raw, uint32_t rsize, const char* name) {
    w(0x11C, static_cast<uint32_t>(i + 1));
    w(0x120, 0x00010000 + 0x400);
    size_t h = 0x400 + 56 * static_cast<size_t>(i);
    w(h + 0, flags);
    w(h + 4, va);
    w(h + 8, vsize);
    w(h + 12, raw);
    w(h + 16, rsize);
    size_t n = 0x800 + 16 * static_cast<size_t>(i);
    strcpy(reinterpret_cast<char*>(b.data()) + n, name);
    w(h + 20, 0x00010000 + static_cast<uint32_t>(n));
  }
};

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    xbox_MemoryLayoutSetQuiet(false);
    xbox_MemoryLayoutShutdown();
  }
  void TearDown() override {
    xbox_MemoryLayoutShutdown();
    xbox_MemoryLayoutSetQuiet(true);
  }
  std::string init(const Image& img) {
    ::testing::internal::CaptureStdout();
    int ok = xbox_MemoryLayoutInit(img.b.data(), img.b.size());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 1) << out;
    return out;
  }
};

TEST_F(Layout, MirrorsContiguousWindowAndTiledAlias) {
  Image img;
  std::string out = init(img);
  EXPECT_NE(out.find("RAM mirror: 28/28 views mapped (covers 1856 MB)"), std::string::npos) << out;
  EXPECT_NE(out.find("Tiled aperture alias verified"), std::string::npos);
  st<u32>(0x00123450, 0xDEADBEEF);
  EXPECT_EQ(ld<u32>(0x00123450 + 0x04000000), 0xDEADBEEFu);
  EXPECT_EQ(ld<u32>(0x00123450 + 28u * 0x04000000), 0xDEADBEEFu);
  st<u32>(0x80000000 + 0x2340, 0x11223344);
  EXPECT_EQ(ld<u32>(0xF0000000 + 0x2340), 0x11223344u);
  // Apertures exist and are zeroed; the kernel header page has its one word.
  EXPECT_EQ(ld<u32>(kNv2a + 0x100), 0u);
  EXPECT_EQ(ld<u32>(kFlash), 0u);
  EXPECT_EQ(ld<u32>(kKernelHeader + 0x3C), 0x80u);
  // Thread block and stack.
  EXPECT_EQ(regs().esp, kInitialEsp);
  EXPECT_EQ(ld<u32>(kMainTib + 0x00), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(kMainTib + 0x08), kStackLow);
  EXPECT_EQ(ld<u32>(kMainTib + 0x18), kMainTib);
  EXPECT_EQ(ld<u32>(kMainTib + 0x20), kProcessorBlock);
  EXPECT_EQ(ld<u32>(kMainTib + 0x28), kThreadObject);
  EXPECT_EQ(ld<u32>(kThreadObject + 0x12C), 256u);
  EXPECT_EQ(ld<u32>(kThreadObject + 0x28), kRwData);
  EXPECT_TRUE(xbox_IsXboxAddress(0x10000));
  EXPECT_FALSE(xbox_IsXboxAddress(0xFFFF));
  EXPECT_FALSE(xbox_IsXboxAddress(0x04010000));
}

// The console space built directly, view by view where the host has nothing (as on hosts that
// refuse placeholder reservations): the same layout, each piece given back at shut-down.
void put(uint8_t* m, uint32_t a, uint32_t v) { memcpy(m + a, &v, 4); }
uint32_t get(const uint8_t* m, uint32_t a) {
  uint32_t v;
  memcpy(&v, m + a, 4);
  return v;
}

TEST_F(Layout, DirectMappingBuildsTheSameLayoutAndPassesOverATakenBase) {
  setenv("RECOMP_MAP_DIRECT", "1", 1);
  ASSERT_FALSE(kx::vm::span_reservations());
  Image img;
  std::string out = init(img);
  // The base moves between the two layouts of this test: addresses come from the layout itself.
  uint8_t* m = xbox_GetMemoryBase();
  ASSERT_NE(m, nullptr);
  const uintptr_t bases[] = {0x10000,     0x800000,     0x1000000,    0x2000000,
                             0x10000000,  0x200000000,  0x300000000,  0x400000000,
                             0x800000000, 0x1000000000, 0x2000000000};
  if (std::find(std::begin(bases), std::end(bases), reinterpret_cast<uintptr_t>(m)) == std::end(bases)) {
    // The last resort still gives a working RAM view, given back at shut-down.
    put(m, 0x00123450, 0x600DF00D);
    EXPECT_EQ(get(m, 0x00123450), 0x600DF00Du);
    xbox_MemoryLayoutShutdown();
    EXPECT_TRUE(kx::vm::range_free(m, 0x04000000));
    unsetenv("RECOMP_MAP_DIRECT");
    GTEST_SKIP() << "no candidate base has its whole span free on this host (the sanitizers' shadow memory "
                    "takes them): the last resort holds the RAM view only, the rest is not checked here\n"
                 << out;
  }
  EXPECT_NE(out.find("RAM mirror: 28/28 views mapped (covers 1856 MB)"), std::string::npos) << out;
  EXPECT_NE(out.find("Tiled aperture alias verified"), std::string::npos) << out;
  put(m, 0x00123450, 0xCAFEF00D);
  EXPECT_EQ(get(m, 0x00123450 + 13u * 0x04000000), 0xCAFEF00Du);
  put(m, 0x80000000 + 0x4440, 0x55667788);
  EXPECT_EQ(get(m, 0xF0000000 + 0x4440), 0x55667788u);
  EXPECT_EQ(get(m, kMcpx + 0x10), 0u);
  EXPECT_EQ(get(m, kKernelHeader + 0x3C), 0x80u);
  uintptr_t first = reinterpret_cast<uintptr_t>(m);
  ASSERT_NE(first, 0u);
  xbox_MemoryLayoutShutdown();
  // Everything went back to the host.
  EXPECT_TRUE(kx::vm::range_free(reinterpret_cast<void*>(first), 0x04000000));
  EXPECT_TRUE(kx::vm::range_free(reinterpret_cast<void*>(first + 27ull * 0x04000000), 0x04000000));
  EXPECT_TRUE(kx::vm::range_free(reinterpret_cast<void*>(first + kNv2a), kNv2aSize));
  EXPECT_TRUE(kx::vm::range_free(reinterpret_cast<void*>(first + kTiled), 0x04000000));
  // Something of the host's inside that base's graphics aperture: the base is passed over with
  // its message and the next one that fits is taken.
  void* squat = reinterpret_cast<void*>(first + kNv2a + 0x10000);
  ASSERT_TRUE(kx::vm::commit_free(squat, 0x10000));
  ::testing::internal::CaptureStdout();
  int again = xbox_MemoryLayoutInit(img.b.data(), img.b.size());
  out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(again, 1) << out;
  char line[160];
  snprintf(line, sizeof line,
           "xbox_MemoryLayoutInit: base %p taken by the host further up (mirrors / apertures), trying the next\n",
           reinterpret_cast<void*>(first));
  EXPECT_NE(out.find(line), std::string::npos) << out;
  EXPECT_NE(reinterpret_cast<uintptr_t>(xbox_GetMemoryBase()), first);
  EXPECT_NE(out.find("RAM mirror: 28/28 views mapped"), std::string::npos) << out;
  m = xbox_GetMemoryBase();
  put(m, 0x00200000, 0x0BADCAFE);
  EXPECT_EQ(get(m, 0x00200000 + 0x04000000), 0x0BADCAFEu);
  xbox_MemoryLayoutShutdown();
  kx::vm::release(squat, 0x10000);
  unsetenv("RECOMP_MAP_DIRECT");
}

TEST_F(Layout, SecondInitIsRefused) {
  Image img;
  init(img);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(xbox_MemoryLayoutInit(img.b.data(), img.b.size()), 0);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("xbox_MemoryLayoutInit: already initialized"),
            std::string::npos);
}

TEST_F(Layout, SectionsLoadSkipAndBounds) {
  Image img(0x4000);
  for (int i = 0; i < 0x100; i++) img.b[0x2000 + i] = static_cast<uint8_t>(i + 1);
  img.section(0, 4 | 2, 0x00011000, 0x200, 0x2000, 0x100, ".text");   // code, preload, BSS tail
  img.section(1, 0, 0x0000F000, 0x100, 0x2000, 0x100, "LOW");         // below 0x10000: skipped
  img.section(2, 0, 0x03FFFF00, 0x200, 0x2000, 0x100, "HIGH");        // ends past 64 MB: skipped
  img.section(3, 0, 0x00030000, 0x100, 0x3F80, 0x100, "TRUNC");       // raw data past the image
  std::string out = init(img);
  EXPECT_NE(out.find("[ 0] .text        VA=0x00011000 vsize=512      raw=0x00002000 rsize=256      (BSS)"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("LOW"), std::string::npos);
  EXPECT_EQ(out.find("HIGH"), std::string::npos);
  EXPECT_NE(out.find("WARNING: section 3 (TRUNC) raw data 0x00003F80+256 runs past the 16384-byte image"),
            std::string::npos);
  EXPECT_NE(out.find("Loaded 1/4 sections (256 bytes total)"), std::string::npos);
  EXPECT_NE(out.find("ERROR: 1 section(s) had no data in the image"), std::string::npos);
  EXPECT_EQ(ld<u8>(0x00011000), 1);
  EXPECT_EQ(ld<u8>(0x000110FF), 0);  // 0x100th byte is (0xFF + 1) & 0xFF
  EXPECT_EQ(ld<u8>(0x00011100), 0);  // BSS
  EXPECT_EQ(g_xbox_code_lo, 0x00011000u);
  EXPECT_EQ(g_xbox_code_hi, 0x00011200u);
  EXPECT_EQ(g_xbox_image_hi, 0x00030100u);
  // Preload flag: the reference count of the header copy reads 1.
  EXPECT_EQ(ld<u32>(0x00010000 + 0x400 + 24), 1u);
}

TEST_F(Layout, HostileHeaderFieldsStayInsideImageAndGuest) {
  struct Case {
    const char* what;
    void (*make)(Image&);
  } cases[] = {
      {"huge virtual size", [](Image& i) { i.section(0, 0, 0x00011000, 0xFFFFF000, 0x2000, 0x10, "BIG"); }},
      {"raw address wraps", [](Image& i) { i.section(0, 0, 0x00011000, 0x100, 0xFFFFFFF0, 0x100, "WRAP"); }},
      {"headers outside the file", [](Image& i) {
         i.w(0x11C, 13);
         i.w(0x120, 0xFFFFFF00);
       }},
      {"headers below the base", [](Image& i) {
         i.w(0x11C, 13);
         i.w(0x120, 0x100);
       }},
      {"name without terminator at the end", [](Image& i) {
         i.section(0, 0, 0x00011000, 0x10, 0x2000, 0x10, "N");
         i.w(0x400 + 20, 0x00010000 + static_cast<uint32_t>(i.b.size()) - 9);
         memset(i.b.data() + i.b.size() - 9, 'A', 9);
       }},
      {"reversed TLS range", [](Image& i) {
         i.section(0, 0, 0x00011000, 0x100, 0x2000, 0x20, "TLS");
         i.w(0x12C, 0x00011000);
         i.w(0x2000, 0x00011080);
         i.w(0x2004, 0x00011040);
         i.w(0x2010, 0x10);
       }},
      {"TLS range outside guest memory", [](Image& i) {
         i.section(0, 0, 0x00011000, 0x100, 0x2000, 0x20, "TLS");
         i.w(0x12C, 0x00011000);
         i.w(0x2000, 0xFFFFF000);
         i.w(0x2004, 0xFFFFFFF0);
       }},
      {"TLS directory outside guest memory", [](Image& i) { i.w(0x12C, 0xFFFFFFF0); }},
      {"TLS zero fill too large", [](Image& i) {
         i.section(0, 0, 0x00011000, 0x100, 0x2000, 0x20, "TLS");
         i.w(0x12C, 0x00011000);
         i.w(0x2010, 0x7FFFFFFF);
       }},
      {"thunk table out of range", [](Image& i) { i.w(0x158, 0x12345678); }},
      {"size of headers huge", [](Image& i) { i.w(0x108, 0xFFFFFFFF); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image img;
    c.make(img);
    ::testing::internal::CaptureStdout();
    int ok = xbox_MemoryLayoutInit(img.b.data(), img.b.size());
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, 1);
    xbox_MemoryLayoutShutdown();
  }
}

TEST_F(Layout, TlsBlockBuiltFromTheDirectory) {
  Image img;
  img.section(0, 0, 0x00011000, 0x100, 0x2000, 0x40, "DATA");
  img.w(0x12C, 0x00011000);   // TLS directory in the loaded section
  img.w(0x2000, 0x00011020);  // raw data start
  img.w(0x2004, 0x00011028);  // raw data end (8 bytes)
  img.w(0x2010, 0x14);        // zero fill
  img.w(0x2020, 0xAABBCCDD);
  img.w(0x2024, 0x11223344);
  std::string out = init(img);
  // n = round16(0x14 + 8) = 0x20.
  EXPECT_NE(out.find("TLS: 36-byte block at 0x00770000, fs:[4] = 0x00770024 (index will be -9)"), std::string::npos)
      << out;
  EXPECT_EQ(ld<u32>(kTlsBlock), 0x00770200u);  // the first word is replaced by the pointer
  EXPECT_EQ(ld<u32>(kTlsBlock + 4), 0x11223344u);
  EXPECT_EQ(ld<u32>(kMainTib + 4), 0x00770024u);
  EXPECT_EQ(g_tls_template_va, kTlsBlock);
  EXPECT_EQ(g_tls_total, 0x24u);
}

TEST_F(Layout, KernelThunkTableDecodedWithEitherKey) {
  for (uint32_t key : {kThunkRetail, kThunkDebug}) {
    Image img;
    img.section(0, 0, 0x00011000, 0x100, 0x2000, 0x10, "THK");
    img.w(0x2000, 0x80000001);
    img.w(0x2004, 0x80000002);
    img.w(0x2008, 0x80000003);
    img.w(0x158, 0x00011000 ^ key);
    std::string out = init(img);
    EXPECT_NE(out.find("Kernel thunks: 3 entries at Xbox VA 0x00011000"), std::string::npos) << out;
    xbox_MemoryLayoutShutdown();
  }
  Image bad;
  bad.w(0x158, 0x7FFFFFFF ^ kThunkDebug ^ 0);  // decodes out of range with both keys
  std::string out = init(bad);
  EXPECT_NE(out.find("WARNING: kernel thunk VA 0x7FFFFFFF out of range"), std::string::npos) << out;
}

TEST_F(Layout, SectionReloadBoundsAndCopy) {
  Image img;
  for (int i = 0; i < 16; i++) img.b[0x2000 + i] = 0x40 + i;
  init(img);
  fill(0x00020000, 0xEE, 32);
  xbox_section_reload(0x00020000, 32, 0x2000, 16);
  EXPECT_EQ(ld<u8>(0x00020000), 0x40);
  EXPECT_EQ(ld<u8>(0x0002000F), 0x4F);
  EXPECT_EQ(ld<u8>(0x00020010), 0);  // zeroed beyond the raw bytes
  fill(0x00020000, 0xEE, 32);
  xbox_section_reload(0x00020000, 32, 0xFFFFFFF0, 16);     // raw range wraps: nothing
  xbox_section_reload(0x03FFFFF0, 0x20, 0x2000, 16);       // past 64 MB: nothing
  xbox_section_reload(0x0000F000, 0x20, 0x2000, 16);       // below 0x10000: nothing
  EXPECT_EQ(ld<u8>(0x00020000), 0xEE);
}

TEST_F(Layout, TrapNullMakesGuestPageZeroFault) {
  Image img;
  setenv("RECOMP_TRAP_NULL", "1", 1);
  std::string out = init(img);
  unsetenv("RECOMP_TRAP_NULL");
  ASSERT_NE(out.find("guest page 0 is PAGE_NOACCESS"), std::string::npos) << out;
  EXPECT_DEATH(
      {
        volatile u32 v = ld<u32>(0x10);
        (void)v;
      },
      "");
}

}  // namespace
