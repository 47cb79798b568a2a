// The console code's own start on a synthetic image: the entry runs the start routine, whose walks
// call the image's initialiser tables in slot order, and then the main function.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/boot/run_program.h"
#include "tests/support/xbe_writer.h"

namespace {

constexpr uint32_t kPlacedVa = 0x2F8000;

// Read as text: the program's CRLF line ends on Windows come back as "\n".
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class BootInit : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestr_boot_init_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/game").c_str(), 0755), 0);
    ASSERT_TRUE(boot_test::copy_program(KESTR_BOOT_INIT_EXE, dir_, "kestr_boot_init"));
    // The image's tables: start-up entries, global-object initialisers, early initialisers.
    xbe_test::XbeSpec s;
    s.placed_va = kPlacedVa;
    s.placed.assign(0x1C00, 0);
    put(s, 0x2F8F00, {0x00200000, 0, 0xFFFFFFFF});
    put(s, 0x2F8F10, {0x00200020, 0, 0x00200FF0, 0xFFFFFFFF, 0x00200030});
    put(s, 0x2F9B64, {0x00200020});  // the last of the 790 slots
    put(s, 0x2F9B6C, {0xFFFFFFFF, 0x00200010});
    ASSERT_TRUE(xbe_test::write_xbe(dir_ + "/game/default.xbe", s));
  }
  void TearDown() override { boot_test::remove_tree(dir_); }
  static void put(xbe_test::XbeSpec& s, uint32_t va, std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
      xbe_test::put32(s.placed, va - kPlacedVa, w);
      va += 4;
    }
  }
  int run(const std::string& env = "") {
    int code = boot_test::run_program(dir_, "kestr_boot_init", env);
    out_ = slurp(dir_ + "/out.txt");
    err_ = slurp(dir_ + "/err.txt");
    return code;
  }
  std::string dir_, out_, err_;
};

TEST_F(BootInit, InitialiserTablesRunBeforeMainWhichEndsThroughTheFirmware) {
  EXPECT_EQ(run(), 0) << out_ << err_;
  // Start-up entries, then the early table, then the global-object table, each in slot order;
  // the runtime library's start-up has selected 53 bits (precision control 2) before them.
  const char* lines[] = {
      "\nStarting game...\n",
      "[E2E] initialiser 00200000, precision control 2\n",
      "[E2E] initialiser 00200010, precision control 2\n",
      "[E2E] initialiser 00200020, precision control 2\n",
      "[E2E] initialiser 00200030, precision control 2\n",
      "[E2E] initialiser 00200020, precision control 2\n",
      "[E2E] main\n",
  };
  size_t at = 0;
  for (const char* l : lines) {
    size_t p = out_.find(l, at);
    ASSERT_NE(p, std::string::npos) << "missing or out of order: " << l << "\n--- stdout:\n" << out_;
    at = p + strlen(l);
  }
  // The entry at an address without a function is reported and the walk goes on.
  EXPECT_NE(err_.find("[ICALL] Failed to resolve VA 0x00200FF0"), std::string::npos) << err_;
  EXPECT_EQ(out_.find("HalReturnToFirmware returned"), std::string::npos);
  EXPECT_EQ(out_.find("Game returned"), std::string::npos);
  EXPECT_NE(err_.find("[EXIT] HalReturnToFirmware routine=2\n"), std::string::npos) << err_;
}

TEST_F(BootInit, MainThatReturnsEndsTheStartRoutine) {
  EXPECT_EQ(run("KESTR_E2E_MODE=return"), 0) << err_;
  size_t main_at = out_.find("[E2E] main\n");
  size_t returned = out_.find("\nGame returned. Cleaning up...\n");
  ASSERT_NE(main_at, std::string::npos) << out_;
  ASSERT_NE(returned, std::string::npos) << out_;
  EXPECT_LT(main_at, returned);
}

}  // namespace
