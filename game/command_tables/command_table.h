// Layout of the command table that every script command interface embeds at +44, its records and
// its string pool: shared by the filing, interning and release routines.
#pragma once
#include "guest/gx.h"

namespace game::command_tables {

using gx::va;

// CommandTable.
constexpr gx::u32 kCount = 0;      // i32: one more than the highest index filed
constexpr gx::u32 kCapacity = 4;   // i32: record slots
constexpr gx::u32 kRecords = 8;    // record array: one CommandRecord address per slot
constexpr gx::u32 kCurrent = 12;   // i32: current record index
constexpr gx::u32 kStarted = 16;   // i32: started record index, -1 for none
constexpr gx::u32 kArgument = 20;  // word handed to every command
constexpr gx::u32 kReady = 24;     // u8: 1 after set-up, 0 after release
constexpr gx::u32 kPaused = 25;    // u8
constexpr gx::u32 kPool = 28;      // CommandStringPool, 0 for none

// CommandRecord (20 bytes).
constexpr gx::u32 kRecordSize = 20;
constexpr va kRecordVtable = 0x2EA498;
constexpr gx::u32 kValue = 4;      // the QueuedCommand
constexpr gx::u32 kIndex = 8;      // u16
constexpr gx::u32 kWordCount = 10; // u16
constexpr gx::u32 kWords = 12;     // u16[4]

// CommandStringPool (12 bytes).
constexpr gx::u32 kPoolSize = 12;
constexpr gx::u32 kEntries = 0;    // capacity entries of 256 bytes
constexpr gx::u32 kUses = 4;       // capacity use counters (u8)
constexpr gx::u32 kPoolCapacity = 8;  // u16
constexpr gx::u32 kPoolCount = 10;    // u16
constexpr gx::u32 kEntrySize = 256;

// Allocation tags in the command pool.
constexpr gx::u32 kTagArray = 0, kTagRecord = 2, kTagEntries = 259, kTagUses = 260;

}  // namespace game::command_tables
