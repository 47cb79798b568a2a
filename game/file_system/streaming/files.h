// Layouts and statics of the streaming library's file service: the file entry table, the request
// table with its service slots, mounted archives, load jobs and stream objects.
#pragma once
#include "game/file_system/streaming/streaming.h"

namespace game::streaming {

// Settings words the file service reads.
constexpr gx::va kAllocCallback = 0x307E44, kFreeCallback = 0x307E48, kFileErrorHandler = 0x307E4C;
constexpr gx::va kRetryCount = 0x307E60, kUrgentLevel = 0x307E68, kPathPrefix = 0x307E6C;

// File entry table.
namespace files {
constexpr gx::va kLock = 0x383AD8, kCount = 0x383AF8, kTable = 0x383AFC;
constexpr gx::va kRootPath = 0x3839D8;
constexpr gx::va kFormatWithRoot = 0x2DCCB4, kFormatPlain = 0x2DCCC0;
constexpr gx::u32 kHandle = 0, kPosition = 4, kSize = 8, kBase = 12, kEntrySize = 16;
constexpr gx::u32 kOpenPathBytes = 256, kDeletePathBytes = 260, kArchiveNameBytes = 256;
}  // namespace files

// Request table.
namespace req {
constexpr gx::va kSlots = 0x383938, kFreeQueue = 0x38393C, kMountLock = 0x383974, kFirstRecord = 0x383994;
constexpr gx::va kNextMountId = 0x383998, kMounts = 0x38399C, kShutdown = 0x3839D4;
constexpr gx::va kBlockTag = 0x2DCC9C, kNameTag = 0x2DCC84, kDirectoryTag = 0x2DCC90, kMountTag = 0x2DCCA8;
constexpr gx::va kEmptyText = 0x2C81CC;
// RequestSlot (184 bytes).
constexpr gx::u32 kRunning = 0, kThread = 4, kCurrent = 16, kPending = 20, kDone = 76, kWake = 132;
constexpr gx::u32 kUrgentLock = 140, kDoneEvent = 172, kSerial = 176, kThreshold = 180, kSlotSize = 184;
// FileRequest (48 bytes).
constexpr gx::u32 kId = 4, kType = 8, kFlags = 12, kStatus = 16, kPriority = 17, kError = 20, kFile = 24;
constexpr gx::u32 kUser = 28, kCallback = 32, kValue = 36, kCountField = 40, kData = 44, kRecordSize = 48;
constexpr gx::u32 kOwnsBuffer = 1, kCancelled = 2, kHasCallback = 4, kCalledBack = 8;
// Types.
constexpr gx::i32 kOpen = 0, kClose = 1, kRead = 2, kWrite = 3, kSize = 4, kExists = 6, kMount = 9, kUnmount = 10;
// MountedArchive (284 bytes).
constexpr gx::u32 kMountKind = 8, kMountZero = 12, kMountFile = 16, kMountDir = 20, kMountDirSize = 24;
constexpr gx::u32 kMountName = 28, kMountSize = 284;
// Functions passed by address.
constexpr gx::va kMatchId = 0x0014A550, kKeyFn = 0x0014A570, kMatchMount = 0x0014A590, kServiceThread = 0x0014A650;
}  // namespace req

// A manual-reset event back to not signalled.
void reset_event(gx::u32 handle);
// The service step (on the service thread) and the result step (at retrieval) of a request by type.
void service_step(gx::Fn& f, gx::va request);
gx::u32 result_step(gx::Fn& f, gx::va request);

}  // namespace game::streaming
