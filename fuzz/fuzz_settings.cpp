// Fuzz target: the settings file reader. Any text leaves every field inside its row's range or name
// list, and what the writer makes of the result reads back to the same record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/settings_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FILE* quiet = fopen("/dev/null", "w");
  if (!quiet) return 0;
  app::Settings s;
  app::ReadText(s, std::string_view(reinterpret_cast<const char*>(data), size), quiet);
  for (const app::Entry& e : app::kEntries) {
    uint32_t v = app::Store::read(s, e);
    switch (e.kind) {
      case app::EntryKind::kRange:
        if (v < e.min || v > e.max) abort();
        break;
      case app::EntryKind::kSwitch:
        if (v > 1) abort();
        break;
      case app::EntryKind::kDisplayMode:
      case app::EntryKind::kAspect:
        if (v > 2) abort();
        break;
      case app::EntryKind::kColorBlind:
        if (v > 3) abort();
        break;
      case app::EntryKind::kPad:
        if (v > 15) abort();
        break;
      case app::EntryKind::kKey:
        if (v > 255) abort();
        break;
    }
  }
  app::Settings back;
  app::ReadText(back, app::WriteText(s), quiet);
  for (const app::Entry& e : app::kEntries)
    if (app::Store::read(back, e) != app::Store::read(s, e)) abort();
  return 0;
}
