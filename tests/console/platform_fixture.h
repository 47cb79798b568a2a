// Fixture of the platform-library tests: the kernel with temporary game and save folders, and
// helpers that place wide texts and read the last error.
#pragma once
#include <string>

#include "console/platform/platform.h"
#include "tests/kernel/kfs_fixture.h"

namespace platform_test {

using namespace gx;
using gx::testing::Fake;
using gx::testing::FakeCall;

class PlatformTest : public kx_test::KfsTest {
 protected:
  void SetUp() override {
    KfsTest::SetUp();
    platform::reset_for_tests();
  }
  void TearDown() override {
    platform::reset_for_tests();
    KfsTest::TearDown();
  }
  va wstr(const std::u16string& s) {
    va a = alloc(static_cast<u32>(s.size() * 2 + 2));
    for (size_t i = 0; i < s.size(); i++) st<u16>(a + 2 * static_cast<u32>(i), s[i]);
    st<u16>(a + 2 * static_cast<u32>(s.size()), 0);
    return a;
  }
  std::u16string ldw(va a, u32 max = 128) {
    std::u16string s;
    for (u32 i = 0; i < max; i++) {
      char16_t c = ld<u16>(a + 2 * i);
      if (!c) break;
      s.push_back(c);
    }
    return s;
  }
  u32 last_error() { return platform::last_error(); }
};

}  // namespace platform_test
