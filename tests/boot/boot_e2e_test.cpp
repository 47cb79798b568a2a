// The game program booted end to end on synthetic images, each run in its own working folder.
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

struct Outcome {
  int code = -1;
  std::string out, err;
};

// Read as text: the program's CRLF line ends on Windows come back as "\n".
std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

class BootE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestr_boot_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_EQ(mkdir((dir_ + "/game").c_str(), 0755), 0);
    // The program runs from a copy beside its own debug.env.
    exe_ = dir_ + "/kestr_boot_e2e" + boot_test::kExeSuffix;
    ASSERT_TRUE(boot_test::copy_program(KESTR_BOOT_EXE, dir_, "kestr_boot_e2e"));
  }
  void TearDown() override { boot_test::remove_tree(dir_); }

  static xbe_test::XbeSpec image_desc() {
    xbe_test::XbeSpec s;
    s.thunk_ordinals = {8, 49, 128, 24};
    const char text[] = "boot e2e: hello %d from the entry";
    s.strings.assign(text, text + sizeof text);
    return s;
  }
  void image(const xbe_test::XbeSpec& s) { ASSERT_TRUE(xbe_test::write_xbe(dir_ + "/game/default.xbe", s)); }

  Outcome run(const std::string& env = "", const std::string& shell_prefix = "") {
    Outcome r;
    r.code = boot_test::run_program(dir_, "kestr_boot_e2e", env, shell_prefix);
    r.out = slurp(dir_ + "/out.txt");
    r.err = slurp(dir_ + "/err.txt");
    return r;
  }
  std::string dir_, exe_;
};

TEST_F(BootE2E, EntryCallsTheKernelAndReturnsToFirmware) {
  image(image_desc());
  Outcome r = run("RECOMP_LANGUAGE=german");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Start-up lines in order.
  const std::string xbe_loaded = "XBE loaded: " + std::to_string(xbe_test::kFileSize) + " bytes\n";
  const char* lines[] = {
      "=== Tamblin Quorrel and the Warden of Drummoor - Static Recompilation ===\n",
      "[VERSION] kestr (release v0.1.0 build, built 2026-11-10), commit kestr-v0.1.0\n",
      "Loading XBE...\n",
      xbe_loaded.c_str(),
      "Initializing Xbox memory layout...\n",
      "Xbox memory mapped. Offset: 0x",
      "Initializing Xbox kernel replacement...\n",
      "Initializing kernel bridge...\n",
      "  Kernel thunk bridge: resolving 4 entries at 0x00300100\n",
      "  Kernel data exports: initialized at Xbox VA 0x00740000\n",
      "  Kernel thunk bridge: 4/4 resolved (4 bridged, 0 stub)\n",
      "  Synthetic VA range: 0xFE000000-0xFE00000C\n",
      "\n=== Initialization complete ===\n",
      "Entry point: 0x000111DB\n",
      "ESP: 0x00F7FFF0\n",
      "\nStarting game...\n",
      "[E2E] system time plausible, language 3 type 4 length 4 status 00000000, thunk slot 2 = FE000008\n",
  };
  size_t at = 0;
  for (const char* l : lines) {
    size_t p = r.out.find(l, at);
    ASSERT_NE(p, std::string::npos) << "missing or out of order: " << l << "\n--- stdout:\n" << r.out;
    at = p + strlen(l);
  }
  EXPECT_EQ(r.out.find("HalReturnToFirmware returned"), std::string::npos);
  EXPECT_EQ(r.out.find("Game returned"), std::string::npos);
  // The debug print shows the format text itself; the exit goes through the firmware return.
  EXPECT_NE(r.err.find("boot e2e: hello %d from the entry\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  [KERNEL] HalReturnToFirmware: routine=2 - title is exiting\n"), std::string::npos);
  EXPECT_NE(r.err.find("  [KERNEL] no launch data page set\n"), std::string::npos);
  EXPECT_NE(r.err.find("[EXIT] HalReturnToFirmware routine=2\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("  [KERNEL] #1: ordinal 8 (slot 0)"), std::string::npos);
  EXPECT_NE(r.err.find("  [KERNEL] #4: ordinal 49 (slot 1)"), std::string::npos);
  // The kernel log was opened in the working folder.
  std::string log = slurp(dir_ + "/xbox_kernel.log");
  EXPECT_NE(log.find("INFO  [THUNK ] === Xbox Kernel Replacement Layer initializing ==="), std::string::npos) << log;
  EXPECT_NE(log.find("INFO  [XBOX  ] console language 3 (RECOMP_LANGUAGE german)"), std::string::npos) << log;
}

TEST_F(BootE2E, WithoutAConfiguredTitleIdAnyTitleBootsAndTheLogSaysSo) {
  xbe_test::XbeSpec s = image_desc();
  s.title_id = 0x12345678;
  image(s);
  Outcome r = run("KESTR_E2E_NO_TITLE=1");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[BOOT] edition check compares entry point, section count and code range (no title ID "
                       "configured; title ID not compared)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Starting game"), std::string::npos);
  // The same image with a configured title ID is refused.
  Outcome refused = run();
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("[BOOT] edition check compares title ID, entry point, section count and code range\n"),
            std::string::npos)
      << refused.out;
}

TEST_F(BootE2E, DebugKeyedImageBootsToo) {
  xbe_test::XbeSpec s = image_desc();
  s.debug_keys = true;
  image(s);
  Outcome r = run();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("language 1 type 4 length 4 status 00000000"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("[EXIT] HalReturnToFirmware routine=2\n"), std::string::npos);
}

TEST_F(BootE2E, EntryThatReturnsCleansUp) {
  image(image_desc());
  Outcome r = run("KESTR_E2E_MODE=return");
  EXPECT_EQ(r.code, 0) << r.err;
  size_t started = r.out.find("\nStarting game...\n");
  size_t returned = r.out.find("\nGame returned. Cleaning up...\n");
  ASSERT_NE(started, std::string::npos);
  ASSERT_NE(returned, std::string::npos) << r.out;
  EXPECT_LT(started, returned);
  EXPECT_EQ(r.err.find("[EXIT]"), std::string::npos);
  // The kernel layer was shut down: its closing line ends the log.
  std::string log = slurp(dir_ + "/xbox_kernel.log");
  EXPECT_NE(log.find("INFO  [THUNK ] === Xbox Kernel Replacement Layer shutting down ===\n"), std::string::npos);
}

TEST_F(BootE2E, CallThroughASlotTheImageDidNotImportIsReportedNotRun) {
  image(image_desc());
  Outcome r = run("KESTR_E2E_MODE=unknown");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("  [KERNEL] WARNING: no bridge for ordinal 0 (slot 40), returning 0\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  [KERNEL]   ordinal 0 has no entry in stdcall_args_for_ordinal()."), std::string::npos);
  EXPECT_NE(r.out.find("[E2E] unknown slot answered 00000000\n"), std::string::npos);
  EXPECT_NE(r.err.find("[EXIT] HalReturnToFirmware routine=2\n"), std::string::npos);
}

TEST_F(BootE2E, DebugEnvBesideTheProgramSetsSwitches) {
  image(image_desc());
  {
    std::ofstream f(dir_ + "/debug.env");
    f << "RECOMP_LANGUAGE=french # comment\n KESTR_E2E_MODE=return\n=orphan\nKESTR_E2E_MODE=return\n";
  }
  Outcome r = run();
  EXPECT_EQ(r.code, 0);
  // The value keeps the blank before the comment, so it is no language name: English.
  EXPECT_NE(r.err.find("[DEBUG] RECOMP_LANGUAGE=french  (debug.env)\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("[DEBUG] KESTR_E2E_MODE=return (debug.env)\n"), std::string::npos);
  EXPECT_NE(r.out.find("language 1 type 4"), std::string::npos);
  EXPECT_NE(r.out.find("Game returned. Cleaning up..."), std::string::npos);
  // A variable set outside wins and gives no [DEBUG] line.
  Outcome r2 = run("RECOMP_LANGUAGE=4");
  EXPECT_EQ(r2.err.find("[DEBUG] RECOMP_LANGUAGE"), std::string::npos) << r2.err;
  EXPECT_NE(r2.out.find("language 4 type 4"), std::string::npos) << r2.out;
}

TEST_F(BootE2E, SavedLanguageSurvivesARestart) {
  image(image_desc());
  // Nothing saved yet: the switch decides; then a state file with a saved language wins over it.
  Outcome r = run("RECOMP_LANGUAGE=2");
  EXPECT_NE(r.out.find("language 2 type"), std::string::npos);
  std::string state(424, '\0');
  memcpy(&state[0], "XKST", 4);
  state[4] = 1;
  state[8 + 0x30] = 5;                          // user section +0x30: language 5
  for (int i = 0; i < 4; i++) state[200 + 0x30 + i] = 1;  // written flags
  std::ofstream(dir_ + "/kernel_state.bin", std::ios::binary).write(state.data(), state.size());
  Outcome r2 = run("RECOMP_LANGUAGE=2");
  EXPECT_NE(r2.out.find("language 5 type"), std::string::npos) << r2.out << r2.err;
}

// Boot failures: exact message, caption and exit code 1.
struct FailCase {
  const char* name;
  // 0 no file, 1 empty file, 2 short file, 3 wrong title, 4 certificate past the end, 5 sections,
  // 6 no room for the console address space
  int kind;
  const char* out;
  const char* err;
};

class BootFailure : public BootE2E, public ::testing::WithParamInterface<FailCase> {};

TEST_P(BootFailure, ShowsItsMessageAndExitsWithOne) {
  const FailCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory alone is far above any address-space limit that would also stop
  // the guest space.
  if (c.kind == 6) GTEST_SKIP() << "an address-space limit also stops the sanitizer";
#endif
  xbe_test::XbeSpec s = image_desc();
  if (c.kind == 1) xbe_test::write_file(dir_ + "/game/default.xbe", {});
  if (c.kind == 2) xbe_test::write_file(dir_ + "/game/default.xbe", std::vector<uint8_t>(383, 0x41));
  if (c.kind == 3) s.title_id = 0x12345678;
  if (c.kind == 4) s.certificate_past_end = true;
  if (c.kind == 5) s.sections = 12;
  if (c.kind >= 3) image(s);
#ifdef _WIN32
  if (c.kind == 6) GTEST_SKIP() << "Windows has no per-process address-space limit to start the program under (ulimit -v)";
#endif
  Outcome r = c.kind == 6 ? run("", "ulimit -v 3000000;") : run();
  EXPECT_EQ(r.code, 1);
  const char* box = c.kind <= 1   ? "[Recomp] Failed to load default.xbe.\nPlace the game files in the 'game' subdirectory."
                    : c.kind == 6 ? "[Recomp] Failed to initialize Xbox memory layout.\nThe required virtual address "
                                    "range may be unavailable."
                                  : "[Unsupported game version] This recompile is made from the NTSC-US (USA) release";
  EXPECT_NE(r.err.find(box), std::string::npos) << r.err;
  if (c.out) {
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  }
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Starting game"), std::string::npos);
}

const char kLoadBox[] = "Failed to load default.xbe.\nPlace the game files in the 'game' subdirectory.";
const char kMismatch[] =
    "This recompile is made from the NTSC-US (USA) release of Tamblin Quorrel and the Warden of Drummoor.\n\n"
    "The default.xbe in the 'game' folder is a different edition (title ID ";

INSTANTIATE_TEST_SUITE_P(
    Rows, BootFailure,
    ::testing::Values(
        FailCase{"NoFile", 0, nullptr, "Cannot open XBE: game\\default.xbe\n"},
        FailCase{"EmptyFile", 1, nullptr, kLoadBox},
        FailCase{"Short", 2,
                 "XBE edition mismatch: title ID 00000000 entry 00000000, 0 sections, code 00000000 0 bytes, 383 bytes "
                 "in all; expected title ID 4B580001 entry 000111DB, 13 sections, code 00011000 2440292 bytes "
                 "(3190784 bytes)\n",
                 "(title ID 00000000, 383 bytes, 0 sections),\nwhose code does not match, so it cannot run.\n\n"
                 "Please use the NTSC-US (USA) release (default.xbe: title ID 4B580001, 3190784 bytes)."},
        FailCase{"WrongTitle", 3,
                 "XBE edition mismatch: title ID 12345678 entry 000111DB, 13 sections, code 00011000 2440292 bytes, "
                 "8448 bytes in all;",
                 kMismatch},
        FailCase{"CertificatePastEnd", 4, "XBE edition mismatch: title ID 00000000 entry 000111DB", kMismatch},
        FailCase{"TwelveSections", 5, "title ID 4B580001 entry 000111DB, 12 sections", "Unsupported game version"},
        FailCase{"NoAddressSpace", 6, "Initializing Xbox memory layout...\n", "Failed to initialize Xbox memory layout."}),
    [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

}  // namespace
