// The display-and-keys stand-in of systems without the Windows desktop: one display, HDR off, peak
// 1000 nits, SDR white 200 nits, no key ever pressed.
#if !defined(_WIN32)
#include "gpu/display_keys.h"

namespace gpu {
namespace {

class StandIn final : public DisplayKeys {
 public:
  void* WindowDisplay(void*) override { return &display_; }
  bool Stale() override { return false; }
  DisplayInfo Describe(void*) override { return DisplayInfo{}; }
  bool Pressed(u32) override { return false; }

 private:
  int display_ = 0;
};

}  // namespace

std::unique_ptr<DisplayKeys> MakePlatformDisplayKeys() { return std::make_unique<StandIn>(); }

}  // namespace gpu
#endif
