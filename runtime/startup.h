// Start-up and shut-down of the game program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Brings the system up on the calling thread and runs the translated entry point. Returns the
// process exit code: 0 after the entry point returned, 1 after a boot failure.
int kestr_WinMain(void* instance, void* previous, char* cmdline, int show);

// The edition check of game\default.xbe.
struct XbeEdition {
  uint32_t title_id = 0, entry = 0, sections = 0, code_va = 0, code_size = 0;
  bool entry_matched = false;
  bool accepted = false;
};
XbeEdition xbe_check_edition(const uint8_t* image, size_t size, uint32_t expected_title_id);
