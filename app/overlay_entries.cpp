// The start page's open flag.
#include "app/overlay_entries.h"

#include <atomic>

namespace app {

namespace {
std::atomic<bool> g_start{false};
}  // namespace

bool OpenStartMenu() { return g_start.exchange(true); }
bool StartMenuOpen() { return g_start.load(); }

}  // namespace app
