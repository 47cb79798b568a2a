// Layouts and statics of the game's streaming library (locks, queues, clock, poll timers, threads,
// print channels, tick service and block heaps).
#pragma once
#include "guest/gx.h"

namespace game::streaming {

// Words that the tick worker, the timed-callback thread and the game thread share without a lock
// (the clock counters, the running word): single aligned loads and stores, as the console made them.
inline gx::u32 ld_shared(gx::va a) { return __atomic_load_n(reinterpret_cast<gx::u32*>(gx::hp(a)), __ATOMIC_ACQUIRE); }
inline void st_shared(gx::va a, gx::u32 v) { __atomic_store_n(reinterpret_cast<gx::u32*>(gx::hp(a)), v, __ATOMIC_RELEASE); }
inline gx::u8 ld_shared8(gx::va a) { return __atomic_load_n(gx::hp(a), __ATOMIC_ACQUIRE); }
inline void st_shared8(gx::va a, gx::u8 v) { __atomic_store_n(gx::hp(a), v, __ATOMIC_RELEASE); }

// LibLock (32 bytes): marker word, then the console critical section.
constexpr gx::u32 kLockSection = 4;
constexpr gx::u32 kLockRetired = 0x6D757446;  // "Ftum"
constexpr gx::u32 kLockSize = 32;
// LibEvent (8 bytes): the handle at +4.
constexpr gx::u32 kEventHandle = 4;

// Library clock and poll timers.
constexpr gx::va kTickRate = 0x3836BC, kTicks = 0x3836C0, kTicksTotal = 0x3836C4, kTicksQueried = 0x3836D0;
constexpr gx::va kPollTimers = 0x3836D8;
constexpr gx::u32 kPollTimerCount = 16, kPollTimerSize = 16;
constexpr gx::u32 kTimerCallback = 0, kTimerPeriod = 4, kTimerDue = 8, kTimerBusy = 12;

// LibraryThread (12 bytes): +4 handle, +8 id. The main thread's record.
constexpr gx::u32 kThreadHandle = 4, kThreadId = 8;
constexpr gx::va kMainThread = 0x3837E8;
constexpr gx::u32 kStillActive = 259;
constexpr gx::u32 kCurrentThreadHandle = 0xFFFFFFFEu;

// Settings block and its live path prefix.
constexpr gx::va kSettings = 0x307E40, kSettingsPrefix = 0x307E6C;
constexpr gx::u32 kSettingsSize = 40, kSettingsPrefixField = 16;

// Error report and print channels.
constexpr gx::va kErrorHandler = 0x307BC4, kPrintCategories = 0x307BD0, kLogFileHandle = 0x307DD0;
constexpr gx::va kPrintSinks = 0x307DD8, kExitHandlers = 0x3837F8, kPrintSetUp = 0x3838F8;
constexpr gx::u32 kCategoryCount = 64, kSinkCount = 8, kExitHandlerCount = 64;

// LibQueue (56 bytes).
namespace queue {
constexpr gx::u32 kCount = 0, kFlags = 4, kHead = 8, kTail = 12, kKey = 16, kContext = 20, kLock = 24;
constexpr gx::u32 kChanged = 1, kOwnLock = 2;
}  // namespace queue

// Tick service.
namespace tick {
constexpr gx::va kHandlers = 0x38369C;
constexpr gx::u32 kHandlerCount = 8;
constexpr gx::va kEvent = 0x3C2C58, kTimer = 0x3C2C60, kStarting = 0x3C2C64, kRunning = 0x3C2C68;
constexpr gx::va kPeriod = 0x3C2C6C, kFraction = 0x3C2C70, kDue = 0x3C2C74, kResyncs = 0x3C2C78;
constexpr gx::va kThread = 0x3C2C7C, kCleared = 0x3C2C88, kSettingsRecord = 0x3C2C40;
constexpr gx::u32 kStateBytes = 36;
constexpr gx::va kMillisecondsPerSecond = 0x2CA5CC;  // float of the image
}  // namespace tick

// Block heaps.
namespace heap {
constexpr gx::va kTable = 0x3C2C90, kDefaultSelector = 0x3C2D98;
constexpr gx::u32 kSlots = 64;
// LibBlockHeader.
constexpr gx::u32 kMarker = 0, kFlags = 2, kSize = 4, kNext = 8, kPrev = 12, kFreeNext = 16, kFreePrev = 20;
constexpr gx::u16 kAllocated = 0x424D, kFree = 0x4246, kRecordOrEnd = 0x4253, kMerged = 0x424F;
constexpr gx::u32 kFreeFlag = 0x4000, kRecordFlag = 0x8000, kEndFlag = 0x8100;
// LibHeap record (112 bytes at base + 16).
constexpr gx::u32 kName = 0, kBase = 8, kEnd = 12, kSentinel = 16, kGranularity = 40, kLargeAlign = 44;
constexpr gx::u32 kTrailer = 48, kHeapFlags = 52, kUsesLock = 56, kLock = 60, kPhysical = 92, kHooks = 96;
constexpr gx::u32 kRecordSize = 112;
// Selector bits.
constexpr gx::u32 kHighEnd = 0x100, kLargest = 0x200, kUseLargeAlign = 0x400;
}  // namespace heap

// The library's fill and block copy walk a range the same way: single pieces of 1, 2, 4, 8 and 16
// bytes bring the destination to a 32-byte boundary (while the count allows), then 32-byte blocks,
// 8-byte blocks and a 4, 2, 1 tail. `piece(offset, bytes)` handles each piece in that order.
template <class Piece>
inline void aligned_pieces(gx::va dest, gx::u32 n, Piece&& piece) {
  gx::u32 at = 0;
  auto take = [&](gx::u32 k) {
    piece(at, k);
    at += k;
    n -= k;
  };
  if (dest & 31) {
    static constexpr gx::u32 kSteps[] = {1, 2, 4, 8, 16};
    for (gx::u32 k : kSteps) {
      if (!((dest + at) & k)) continue;
      if (n < k) break;
      take(k);
    }
  }
  while (n >= 32) take(32);
  while (n >= 8) take(8);
  if (n >= 4) take(4);
  if (n >= 2) take(2);
  if (n >= 1) take(1);
}

}  // namespace game::streaming
