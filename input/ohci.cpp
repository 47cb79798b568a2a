// The USB host-controller emulation is not part of this build yet: with RECOMP_USB it says so and
// stays disabled, so no register page is trapped and no fault is claimed.
#include <cstdio>
#include <cstdlib>

#include "input/ohci.h"

void xbox_OhciInit() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!getenv("RECOMP_USB")) return;
  printf("  OHCI: USB host-controller emulation is not part of this build; disabled\n");
}

int xbox_OhciOwnsAddress(uint32_t) { return 0; }
int xbox_OhciHandleMmio(kx::fault::Context*, uint32_t) { return 0; }
