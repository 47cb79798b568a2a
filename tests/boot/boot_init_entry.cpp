// A game program for the end-to-end start test: the real entry and start routine of the console
// code, the image's initialiser tables (placed by the test), and a main function of its own that
// reports the order it saw and ends through HalReturnToFirmware (or returns, KESTR_E2E_MODE=return).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "guest/gx.h"
#include "boot/startup.h"
#include "tests/support/xbe_writer.h"

using namespace gx;

namespace {
constexpr va slot(u32 i) { return xbe_test::kThunkVa + 4 * i; }
void report(Fn& f) { printf("[E2E] initialiser %08X, precision control %u\n", f.addr, (f.r.fp_control_word >> 8) & 3); }
}  // namespace

GX_FN(00200000, 0) { report(f); }
GX_FN(00200010, 0) { report(f); }
GX_FN(00200020, 0) { report(f); }
GX_FN(00200030, 0) { report(f); }

// The game's main function.
GX_FN(0001A5F0, 0) {
  printf("[E2E] main\n");
  const char* mode = getenv("KESTR_E2E_MODE");
  if (mode && strcmp(mode, "return") == 0) {
    f.ret(0);
    return;
  }
  f.icall(ld<u32>(slot(1)), 2u);
  printf("[E2E] HalReturnToFirmware returned\n");
}

int main(int argc, char** argv) {
  g_kestr_expected_title_id = 0x4B580001;
  return kestr_WinMain(nullptr, nullptr, argc > 1 ? argv[1] : nullptr, 5);
}
