// Fixture of the file-system tests: a temporary `game` folder and save root inside the kernel test's
// temporary working folder, the path module set up on them, and helpers that place console records.
#pragma once
#include <fstream>
#include <string>

#include "kernel/kernel_file.h"
#include "kernel/kernel_io.h"
#include "kernel/kernel_ob.h"
#include "kernel/kernel_path.h"
#include "runtime/guest_heap.h"
#include "tests/kernel/kernel_fixture.h"

namespace kx_test {

class KfsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    game_ = dir_ + "/game";
    save_ = dir_ + "/save";
    ASSERT_TRUE(kx::fs::make_dirs(game_));
    for (const char* v : {"RECOMP_ASYNC_IO", "RECOMP_READ_DELAY_MS", "RECOMP_DIR_TRACE", "RECOMP_IO_REQUESTS",
                          "RECOMP_FMV_HOST"})
      unsetenv(v);
    xbox_path_reset_for_tests();
    xbox_path_init(game_.c_str(), save_.c_str());
    xbox_file_reset_for_tests();
    io_reset_for_tests();
    xbox_HeapReset();
  }
  void TearDown() override {
    ob_reset_for_tests();
    xbox_path_reset_for_tests();
    KernelTest::TearDown();
  }

  // A file with the given contents (path relative to the test folder, '/' separated).
  void put_file(const std::string& rel, const std::string& data) {
    std::string p = dir_ + "/" + rel;
    kx::fs::make_dirs(p.substr(0, p.find_last_of('/')));
    std::ofstream(p, std::ios::binary) << data;
  }
  std::string get_file(const std::string& rel) {
    std::ifstream f(dir_ + "/" + rel, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& rel) {
    kx::fs::Info i;
    return kx::fs::stat(dir_ + "/" + rel, &i, nullptr);
  }

  // Console counted 8-bit string and object attributes for `name`.
  uint32_t counted(const std::string& s) {
    uint32_t text = alloc(uint32_t(s.size()) + 1);
    place(text, s.data(), s.size());
    uint32_t rec = alloc(8);
    gx::st<uint16_t>(rec, uint16_t(s.size()));
    gx::st<uint16_t>(rec + 2, uint16_t(s.size() + 1));
    gx::st<uint32_t>(rec + 4, text);
    return rec;
  }
  uint32_t attrs(const std::string& name, uint32_t root = 0) {
    uint32_t a = alloc(12);
    gx::st<uint32_t>(a, root);
    gx::st<uint32_t>(a + 4, counted(name));
    gx::st<uint32_t>(a + 8, 0x40);
    return a;
  }

  std::string game_, save_;
};

}  // namespace kx_test
