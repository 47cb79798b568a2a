// Cutscenes: the service that owns them, their records, the loader that turns a data block into a
// node tree in one arena, and the game-side node classes. Layouts and statics shared by the files of
// this folder.
#pragma once
#include "guest/gx.h"

namespace game::cutscene {

// CutsceneService (160 bytes, one static object).
constexpr gx::va kService = 0x365EA8, kServiceGuard = 0x365F48;
constexpr gx::va kServiceVtable = 0x2CEF50, kHandlerVtable = 0x2CEF30;
constexpr gx::u32 kHandler = 4, kRecordPool = 8, kPlayQueue = 44, kLoadQueue = 92, kCurrent = 140,
                  kListenerA = 144, kListenerB = 148, kDisplay = 152, kSkipAllowed = 153, kWaiting = 154;

// RecordQueue (48 bytes): count, node pool, head, tail. QueueNode (12 bytes): next, previous, value.
constexpr gx::u32 kQCount = 0, kQPool = 4, kQHead = 40, kQTail = 44;
constexpr gx::u32 kNodeNext = 0, kNodePrev = 4, kNodeValue = 8;

// Game-services heap and its allocation tags.
constexpr gx::va kHeap = 0x365F4C, kHeapGuard = 0x365F80;
constexpr gx::u32 kTagRenderObject = 1, kTagPlayer = 3, kTagData = 4, kTagAnimTable = 5, kTagAnimEntries = 6,
                  kTagPools = 8, kTagValueTable = 9, kTagNameList = 10;

// The published cutscene player (address of its +4 base object) and the shown caption.
constexpr gx::va kPlayerWord = 0x38B8CC;
constexpr gx::va kShownCaption = 0x365F84, kShownPriority = 0x365F88;
// The timeline into which new windows are entered.
constexpr gx::va kActiveTimeline = 0x3BA438;

// CutsceneRecord (168 bytes).
constexpr gx::u32 kRecordSize = 168;
constexpr gx::u32 kRLastTime = 0, kRElapsed = 4, kRData = 8, kRSize = 12, kRArena = 16, kRCamera = 20, kRHooked = 24,
                  kREndTrigger = 28, kRSkipTrigger = 32, kRName = 36, kRStreamed = 164, kRPresent = 165,
                  kRLoading = 166, kRStarted = 167;
constexpr gx::u32 kNameField = 128;

// CutsceneLoader: the record reader's fields, then the arena. +68 and +72 are this build's own words:
// the end of the arena the header sized, and a flag set once a record was refused (the loader is
// always a local of the load driver, which reserves them).
constexpr gx::va kLoaderVtable = 0x2CF124;
constexpr gx::u32 kLHeaderSize = 4, kLCursor = 8, kLStart = 12, kLSize = 16, kLOpenCount = 20, kLOpen = 24,
                  kLArena = 56, kLFirst = 60, kLLatest = 64, kLArenaEnd = 68, kLRefused = 72,
                  kLoaderBytes = 76;
constexpr gx::u32 kOpenMax = 8;
constexpr gx::u32 kWindowBytes = 108;
constexpr gx::i32 kWindowKind = -1;

// Node kinds that have game-side classes.
enum Kind : gx::i32 {
  kSoundLine = 257, kModel = 258, kTimeline = 260, kTimeOffset = 261, kAnimation = 262, kProp263 = 263,
  kProp264 = 264, kCommand = 265, kCamera = 266, kCaption = 269, kEffect = 270, kEffectFixed = 271,
  kEffectPart = 281, kMaterialParent = 282, kMaterial = 274
};

// Byte size of a node of `kind` (0 for a kind no node is built for).
gx::u32 node_size(gx::i32 kind);

// The command bodies' case labels inside the dispatcher, indexed by body in program order (queue,
// play, flush, create the value table, add a named value, create the name list, add a name, flag);
// 0 where the label is not known.
extern gx::va g_command_labels[8];

}  // namespace game::cutscene
