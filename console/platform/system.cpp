// The platform library's launch, system and memory routines: leaving for another image, the launch
// data, the default memory allocator behind the XMem hooks, physical memory, the video standard,
// the console language and the rectangle setter.
#include <cstdio>

#include "console/platform/platform.h"
#include "kernel/kernel_bridge.h"
#include "kernel/kernel_firmware.h"
#include "kernel/kernel_log.h"
#include "runtime/guest_heap.h"

using namespace gx;
using namespace platform;

extern "C" {
void bridge_MmFreeContiguousMemory();
void bridge_ExQueryNonVolatileSetting();
}

namespace platform {
// Where the dashboard launch ends the process (tests replace it).
void (*g_leave_for_dashboard)(u32 routine) = [](u32 routine) { xbox_HalReturnToFirmware(routine); };
}  // namespace platform

namespace {
constexpr va kLaunchDataPage = 0x740030;  // the kernel's LaunchDataPage variable
constexpr u32 kLaunchDataOffset = 1024, kLaunchDataSize = 3072;
constexpr u32 kPhysical = 0x80000000u, kZeroFill = 0x40000000u;
constexpr va kContiguousLo = 0x80000000u, kContiguousHi = 0x84000000u;
constexpr u32 kSettingLanguage = 7;
constexpr u32 kVideoNtscM = 1;

u32 alignment_of(u32 attributes) {
  u32 field = (attributes >> 24) & 0xF;
  if (attributes & kPhysical) return field ? 1u << field : 4096u;
  u32 a = field * 4;
  return (a >= 4 && (a & (a - 1)) == 0) ? a : 16u;
}
}  // namespace

// XLaunchNewImage (image path, launch data*): with no image the console returns to the dashboard,
// which on this system ends the game. Another image cannot be run: 50 (not supported).
GX_FN(00011FA6, 8) {
  va path = f.arg(0), data = f.arg(1);
  if (path) {
    std::string p = ldstr(path, 260);
    xbox_log(kLogWarn, "XAPI", "XLaunchNewImage(%s): another image cannot be launched", p.c_str());
    set_last_error(err::kNotSupported);
    f.ret(err::kNotSupported);
    return;
  }
  if (data)
    xbox_log(kLogInfo, "XAPI", "XLaunchNewImage: dashboard with launch data %08X %08X %08X %08X", ld<u32>(data),
             ld<u32>(data + 4), ld<u32>(data + 8), ld<u32>(data + 12));
  else
    xbox_log(kLogInfo, "XAPI", "XLaunchNewImage: dashboard");
  fprintf(stderr, "[EXIT] XLaunchNewImage: leaving for the dashboard\n");
  g_leave_for_dashboard(2);
  f.ret(err::kSuccess);
}

// XGetLaunchInfo (type*, launch data*): the launch data the title was started with (type and 3,072
// bytes); 1168 (not found) when there is none.
GX_FN(000120C9, 8) {
  va page = ld<u32>(kLaunchDataPage);
  if (!page) {
    f.ret(err::kNotFound);
    return;
  }
  if (f.arg(0)) st<u32>(f.arg(0), ld<u32>(page));
  if (f.arg(1)) copy(f.arg(1), page + kLaunchDataOffset, kLaunchDataSize);
  f.ret(err::kSuccess);
}

// The default XMemAlloc (size, attributes): physical blocks from the contiguous arena at the
// requested alignment, others from the heap; 0 when refused.
GX_FN(00194F46, 8) {
  u32 size = f.arg(0), attributes = f.arg(1);
  u32 a = alignment_of(attributes);
  va block = (attributes & kPhysical) ? xbox_ContiguousAlloc(size, a) : xbox_HeapAlloc(size, a);
  if (block && (attributes & kZeroFill)) fill(block, 0, size);
  if (!block) set_last_error(err::kNotEnoughMemory);
  f.ret(block);
}

// The default XMemFree (address, attributes): back to the allocator the block came from.
GX_FN(00194FE6, 8) {
  va block = f.arg(0);
  if (!block) return;
  if ((f.arg(1) & kPhysical) || (block >= kContiguousLo && block < kContiguousHi)) {
    if (xbox_ContiguousFree(block)) return;
  }
  xbox_HeapFree(block);
}

// The four-field rectangle setter (rect*, left, top, right, bottom): TRUE, FALSE without a record.
GX_FN(00195000, 20) {
  va rect = f.arg(0);
  if (!rect) {
    f.ret(0);
    return;
  }
  for (u32 i = 0; i < 4; i++) st<u32>(rect + 4 * i, f.arg(1 + i));
  f.ret(1);
}

// XGetVideoStandard (): NTSC-M.
GX_FN(00195024, 0) { f.ret(kVideoNtscM); }

// XPhysicalFree (address): the block goes back to the contiguous arena.
GX_FN(00195208, 4) { kcall(bridge_MmFreeContiguousMemory, {f.arg(0)}); }

// XGetLanguage (): the console's language setting, 1 (English) to 9; English when the setting is
// missing or out of range.
GX_FN(00247553, 0) {
  va value = f.local(4);
  st<u32>(value, 0);
  u32 status = kcall(bridge_ExQueryNonVolatileSetting, {kSettingLanguage, 0u, value, 4u, 0u});
  u32 lang = ld<u32>(value);
  f.ret(status == kst::kSuccess && lang >= 1 && lang <= 9 ? lang : 1u);
}
