// Start-up and shut-down of the game program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Brings the system up on the calling thread and runs the translated entry point. Returns the
// process exit code: 0 after the entry point returned, 1 after a boot failure.
int kestr_WinMain(void* instance, void* previous, char* cmdline, int show);

// Title ID the edition check expects: the build setting KESTR_TITLE_ID unless a program (a test)
// sets another value before calling kestr_WinMain.
extern uint32_t g_kestr_expected_title_id;

// State of the emulated audio processor started at boot with RECOMP_AC97_READY, else null.
extern void* g_apu_state;

// The edition check of game\default.xbe. An expected title ID of 0 means none was configured at
// build time: the title ID is then not compared (title_compared false), only the entry point, the
// section count and the code range.
struct XbeEdition {
  uint32_t title_id = 0, entry = 0, sections = 0, code_va = 0, code_size = 0;
  bool entry_matched = false;
  bool title_compared = true;
  bool accepted = false;
};
XbeEdition xbe_check_edition(const uint8_t* image, size_t size, uint32_t expected_title_id);

// debug.env beside the executable: applies every usable line to the environment and returns the
// number of variables set. A path that does not fit in 260 characters is skipped.
int kestr_ApplyDebugEnv(const std::string& exe_path);
// The same for a given file (tests).
int kestr_ApplyDebugEnvFile(const char* path);
