// The host seam's current implementation.
#include <atomic>

#include "app/fb_window.h"
#include "input/host_input.h"

namespace input {
namespace {
std::atomic<Host*> s_host{nullptr};
}

Host& host() {
  Host* h = s_host.load(std::memory_order_acquire);
  return h ? *h : PlatformHost();
}

bool Host::GameKeyDown(int vk) { return xbox_FramebufferKeyDown(vk) != 0; }

void SetHost(Host* h) { s_host.store(h, std::memory_order_release); }

}  // namespace input
