// Render objects, the render list they live in, and the room streamer: layouts shared by the files
// of the render list, the streamer and their tests.
#pragma once
#include <initializer_list>
#include <string>

#include "game/renderer_core/renderer_core.h"

namespace rc {
using namespace gx;

constexpr va kRenderList = 0x3119B0, kRoomRegistry = 0x311A34;

// RenderObject.
constexpr u32 roKind = 4, roBucketNext = 8, roMarkedNext = 12, roChainNext = 16, roFlags = 20, roOrder = 24;
constexpr u32 roScene = 32;  // SceneRenderObject: the bound SceneObject
constexpr u32 kSceneRenderObjectSize = 36;

// An allocation of `size` bytes from the scene heap under `tag` (0 when the heap cannot supply it).
va scene_alloc(Fn& f, u32 size, u32 tag);

// RoomStreamer, the one global at 0x30FB30.
constexpr va kStreamer = 0x30FB30;
constexpr u32 kPos = 0, kRoom = 12, kRegistry = 16, kPath = 20, kLevelName = 276, kPartyName = 532;
constexpr u32 kLabel = 788, kLastView = 1044, kSceneObj = 1300, kRoomItem = 1304, kRemovedObj = 1308;
constexpr u32 kText = 1316, kCommonCursor = 1320, kRoomCursor = 1324, kTextEnd = 1328;
constexpr u32 kTable = 1332, kListed = 1492, kTableSize = 40;
constexpr u32 kFinalDone = 1536, kResetPending = 1537, kRestarted = 1538, kViewSeen = 1539;
constexpr u32 kBlocked = 1540, kStreamedLevel = 1541, kSwitchCopy = 1542, kDoorLoading = 1543, kHold = 1544;
constexpr u32 kInterval = 1548, kSessionA = 1552, kSessionB = 1553, kPause = 1564, kRoomWait = 1565;
constexpr u32 kFsWait = 1566, kCountdown = 1568, kQueued = 1572, kQueue = 1576, kQueueSlots = 1024;
constexpr u32 kNameBuffer = 256;

constexpr va kDoorNotice = 0x30FB28, kCombinedPause = 0x2FA4E1;
constexpr va kFileSystemHolder = 0x311844;  // ECX of the file-system requests

// Room records: name text, doorway list; doorway: other room, next doorway; room item: rooms.
constexpr u32 kRoomName = 68, kRoomDoorways = 8, kDoorOther = 116, kDoorNext = 120, kItemRooms = 8, kRoomNext = 4;

// Concatenates console texts into a `cap`-byte console buffer; a result that does not fit is refused
// (nothing written) with a report naming `what`.
bool join_texts(va buf, u32 cap, std::initializer_list<std::string> parts, const char* what);

// Asks the file system for a name (its request by name).
void fs_request(Fn& f, va name);
}  // namespace rc
