#include "runtime/crash.h"

// The crash handler and the device traps are built on top of these entry points.
kx::fault::Action ac97_write_veh(kx::fault::Info& info) {
  (void)info;
  return kx::fault::Action::ContinueSearch;
}

void xbox_WatchInit() {}
