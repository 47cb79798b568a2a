// Layouts and statics of the game's file system: the file-system pointers, its heap, the loaded-file
// table, the direct reader, the path alias table and the name scanner.
#pragma once
#include "guest/gx.h"

namespace game::file_system {

constexpr gx::va kFileSystem = 0x3832D4, kDiscLink = 0x3832D8, kPackageFilter = 0x3832DC, kDirectReader = 0x3832E0;

// File-system heap and its references {heap, tag}.
constexpr gx::va kHeap = 0x3833F0, kHeapGuard = 0x383424;

// Loaded-file table.
namespace table {
constexpr gx::va kEntries = 0x37E288;
constexpr gx::u32 kCount = 146, kEntrySize = 112, kName = 0, kData = 0x64, kSize = 0x68, kUses = 0x6C, kNameMax = 99;
constexpr gx::va kFreeCount = 0x3039A0, kBalance = 0x30399C, kNextUses = 0x382268, kPaused = 0x38226C;
constexpr gx::va kResidentKept = 0x38226D, kResidentMarker = 0x2DB7C8;
constexpr gx::u32 kMissing = 0xFFFFFFFFu;
}  // namespace table

// DirectReader (12 bytes).
constexpr gx::u32 kReaderDone = 4, kReaderDisabled = 8;
constexpr gx::va kReaderVtable = 0x2DB83C, kShortNames = 0x3039B8;

// Path alias table.
constexpr gx::va kAliasTable = 0x383428;

// The file system's virtual slots (byte offsets).
namespace fs_slot {
constexpr gx::u32 kRequest = 0, kRegister = 8, kIdle = 16, kPause = 24, kResume = 28, kLanguage = 32;
}

}  // namespace game::file_system

namespace game::file_system {
// Decodes the packed chunk at `src` (at most `src_len` bytes) into `dst` (at most `dst_len` bytes);
// copies never reach before `floor`. The decoded size the header states, or, when the chunk is cut
// short or would leave its bounds, -1 after the bytes decoded so far (`written` gets their count).
gx::i32 decode_chunk(gx::va src, gx::u32 src_len, gx::va dst, gx::u32 dst_len, gx::va floor, gx::u32* written);
// The decoded size a chunk's header states (0 for a header cut short).
gx::u32 chunk_size(gx::va src, gx::u32 src_len);
// The library clock, shared with the tick worker.
gx::u32 ld_ticks();
}  // namespace game::file_system
