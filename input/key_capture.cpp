// Prompt labels of keys and the settings panel's key capture: the panel starts a capture for a
// binding slot, the window's message hook hands it each press, the panel takes the last one.
#include <atomic>

#include "input/input.h"
#include "input/input_internal.h"
#include "input/key_names.h"

namespace app {
namespace {
std::atomic<int> g_capture{-1};   // slot being captured, -1 for none
std::atomic<int> g_captured{-1};  // code captured for it, -1 while none has arrived
constexpr unsigned kEscape = 27;
}  // namespace

std::string PromptKeyLabel(unsigned code) {
  switch (code) {
    case 1: return "Left click";
    case 2: return "Right click";
    case 4: return "Middle click";
    case 5: return "Mouse 4";
    case 6: return "Mouse 5";
    default: return KeyName(code);
  }
}

void StartKeyCapture(int slot) {
  g_captured.exchange(-1);
  g_capture.exchange(slot);
}

int KeyCaptureBinding() { return g_capture.load(); }

bool TakeCapturedKey(unsigned* code) {
  int c = g_captured.exchange(-1);
  if (c == -1) return false;
  g_capture.exchange(-1);
  *code = unsigned(c) == kEscape ? 0u : unsigned(c);
  return true;
}

void CancelKeyCapture() { g_capture.exchange(-1); }

void CaptureKey(unsigned code) {
  if (g_capture.load() != -1) g_captured.exchange(int(code));
}

}  // namespace app

namespace input::detail {
void reset_capture() {
  app::g_capture.store(-1);
  app::g_captured.store(-1);
}
}  // namespace input::detail
