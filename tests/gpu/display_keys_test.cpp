// The platform's display-and-keys answers where nothing can be matched: no display gives HDR off,
// peak 1000 nits and SDR white 200 nits (on Windows too); the stand-in of other systems reports
// one display and never a key.
#include <gtest/gtest.h>

#include "gpu/display_keys.h"

namespace display_keys_test {
namespace {

TEST(DisplayKeys, AnUnmatchedDisplayIsOffWithPeak1000AndWhite200) {
  auto dk = gpu::MakePlatformDisplayKeys();
  gpu::DisplayInfo d = dk->Describe(nullptr);
  EXPECT_FALSE(d.hdr);
  EXPECT_EQ(d.peak_nits, 1000.0f);
  EXPECT_EQ(d.sdr_white_nits, 200.0f);
}

#if !defined(_WIN32)
TEST(DisplayKeys, TheStandInHasOneDisplayAndNoKeys) {
  auto dk = gpu::MakePlatformDisplayKeys();
  void* display = dk->WindowDisplay(nullptr);
  EXPECT_NE(display, nullptr);
  EXPECT_EQ(dk->WindowDisplay(reinterpret_cast<void*>(0x1234)), display);
  EXPECT_FALSE(dk->Stale());
  gpu::DisplayInfo d = dk->Describe(display);
  EXPECT_FALSE(d.hdr);
  EXPECT_EQ(d.peak_nits, 1000.0f);
  EXPECT_EQ(d.sdr_white_nits, 200.0f);
  for (gpu::u32 key : {0x76u, 0x77u, 0x78u}) EXPECT_FALSE(dk->Pressed(key));  // F7, F8, F9
}
#endif

}  // namespace
}  // namespace display_keys_test
