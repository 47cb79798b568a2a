// Fuzz target: the pad-script grammar. Any text parses into at most the table's steps, and applying
// them to every pad stays inside the report.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "input/input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  input::ResetForTests();
  std::string text(reinterpret_cast<const char*>(data), size);
  input::pad_script_parse(text.c_str());
  input::pad_script_parse(text.c_str());  // appending to a table that may be full
  for (uint32_t pad = 0; pad < 4; pad++) {
    GuestGamepad gp{};
    int any = xbox_PadScriptGamepad(pad, &gp);
    if (any != 0 && any != 1) abort();
    if (gp.buttons > 0xFF) abort();  // scripts press only the low byte
  }
  return 0;
}
