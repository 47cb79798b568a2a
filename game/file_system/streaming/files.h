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

namespace game::streaming::strm {
constexpr gx::u32 kMagicWord = 0x4D525453;  // 'STRM'
constexpr gx::u32 kMagic = 0, kLock = 4, kItems = 36, kItemCount = 40, kRoutes = 44, kRouteCount = 48;
constexpr gx::u32 kChannels = 52, kChannelCount = 56, kDataStart = 60, kRingStart = 64, kBlockEnd = 68;
constexpr gx::u32 kState = 72, kNormalPrio = 76, kLowPrio = 80, kLowWater = 84, kLowFlag = 88, kBuffered = 92;
constexpr gx::u32 kReadPos = 96, kParsePos = 100, kWritePos = 104, kItemHead = 108, kItemCursor = 112;
constexpr gx::u32 kItemTail = 116, kFreeItems = 120, kOpenName = 124, kFileHandle = 380, kFileOffset = 384;
constexpr gx::u32 kRequestId = 388, kReadLength = 392, kTransferSize = 396, kHeaderSize = 400;
// StreamItem (292 bytes).
constexpr gx::u32 kItemId = 0, kItemState = 4, kPrev = 8, kNext = 12, kKind = 16, kName = 20, kSource = 276;
constexpr gx::u32 kStartOrLength = 280, kEndId = 284, kDataPos = 288, kItemSize = 292;
// StreamRoute (12), StreamChannel (16).
constexpr gx::u32 kMask = 0, kValue = 4, kTarget = 8, kRouteSize = 12;
constexpr gx::u32 kOwner = 0, kNumber = 4, kPending = 8, kFirst = 12, kChannelSize = 16;
constexpr gx::va kSerial = 0x3838FC;
constexpr gx::u32 kWrap = 0xFFFFFFFFu, kReleased = 0xFFFFFFFEu;
}  // namespace game::streaming::strm
