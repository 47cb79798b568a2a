// What the input layer's files share among themselves.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace input::detail {

// A switch that is on when set, non-empty and not starting with "0".
inline bool env_on(const char* name) {
  const char* v = getenv(name);
  return v && v[0] && v[0] != '0';
}

// Each module's start state, for tests.
void reset_capture();
void reset_device();
void reset_pads();
void reset_kbm();
void reset_scripts();
void reset_usb();
void reset_api();
void reset_prompts();

}  // namespace input::detail
