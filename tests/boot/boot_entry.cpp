// A game program for end-to-end boot tests: the real start-up with its own translated entry point.
// The entry calls kernel exports the way translated code does, through the image's kernel thunk
// table (patched by the kernel bridge), and ends through HalReturnToFirmware. The test's synthetic
// image (tests/support/xbe_writer.h) imports, in this order:
//   slot 0 DbgPrint, slot 1 HalReturnToFirmware, slot 2 KeQuerySystemTime,
//   slot 3 ExQueryNonVolatileSetting (and whatever a test adds after them).
// KESTR_E2E_MODE selects the ending: unset = return to firmware, "return" = the entry returns,
// "unknown" = one call through a slot the image did not import, then return to firmware.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "boot/startup.h"
#include "tests/support/xbe_writer.h"

using namespace gx;

namespace {
constexpr va slot(u32 i) { return xbe_test::kThunkVa + 4 * i; }
}  // namespace

GX_FN(000111DB, 0) {
  f.frame(32);
  va time_out = f.local(8);
  va type = f.local(4), value = f.local(4), len = f.local(4);
  va text = xbe_test::kStringsVa;  // "boot e2e: hello %d from the entry"

  f.icall_cdecl(ld<u32>(slot(0)), text);
  f.icall(ld<u32>(slot(2)), time_out);
  u32 status = f.icall(ld<u32>(slot(3)), 7u, type, value, 4u, len);
  printf("[E2E] system time %s, language %u type %u length %u status %08X, thunk slot 2 = %08X\n",
         ld<u64>(time_out) > 0x01D0000000000000ull ? "plausible" : "WRONG", ld<u32>(value), ld<u32>(type),
         ld<u32>(len), status, ld<u32>(slot(2)));

  const char* mode = getenv("KESTR_E2E_MODE");
  if (mode && strcmp(mode, "return") == 0) return;
  if (mode && strcmp(mode, "unknown") == 0) {
    // A slot past the imported ones: its word is 0 in the image, the synthetic address of slot 40
    // is called directly.
    u32 r = f.icall(0xFE000000u + 4 * 40);
    printf("[E2E] unknown slot answered %08X\n", r);
  }
  f.icall(ld<u32>(slot(1)), 2u);
  printf("[E2E] HalReturnToFirmware returned\n");
}

int main(int argc, char** argv) {
  // KESTR_E2E_NO_TITLE: a program built without a configured title ID.
  g_kestr_expected_title_id = getenv("KESTR_E2E_NO_TITLE") ? 0 : 0x4B580001;
  return kestr_WinMain(nullptr, nullptr, argc > 1 ? argv[1] : nullptr, 5);
}
