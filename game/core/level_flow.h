// Hand-over stream, LevelFlow and LevelRequest: layouts, statics and functions.
#pragma once
#include "guest/gx.h"

namespace game::level {
// HandOverStream (8208 bytes on the guest stack): reader interface at +0, writer at +4.
constexpr gx::u32 kHandOverSize = 8208, kBuffer = 8, kReadCursor = 8200, kWriteCursor = 8204;
constexpr gx::i32 kHandOverRoom = 8191;
constexpr gx::va kReaderVtable = 0x2DA290, kWriterVtableApp = 0x2DA0F4, kWriterVtableLevel = 0x2DA288;
constexpr gx::va kReaderBaseVtable = 0x2C8350, kWriterBaseVtable = 0x2C8370;

// Builds a hand-over stream in place: both vtables, both cursors 0.
inline void handover_construct(gx::va s, gx::va writer_vtable) {
  gx::st<gx::u32>(s, kReaderVtable);
  gx::st<gx::u32>(s + 4, writer_vtable);
  gx::st<gx::u32>(s + kReadCursor, 0);
  gx::st<gx::u32>(s + kWriteCursor, 0);
}

constexpr gx::va kLevelFlow = 0x377034, kLevelFlowGuard = 0x377038;
constexpr gx::va kPendingRequest = 0x376B40, kLoadBlock = 0x376B4C;
// LevelRequest.
constexpr gx::u32 kRequestSize = 268, kReqReader = 0, kReqLevel = 4, kReqSecond = 8, kReqText = 12;
// PartyManager fields.
constexpr gx::u32 kPmLevelId = 192, kPmLevelWord = 196, kPmSecondWord = 204, kPmSecondId = 208,
                  kPmChangePending = 828, kPmRegistryPending = 829;
}  // namespace game::level

GX_DECL(00114AD0);  // hand-over read (destination, length)
GX_DECL(00114B20);  // hand-over write (source, length), on the writer
GX_DECL(00115480);  // hand-over destructor
GX_DECL(00114B70);  // hand-over scalar deleting destructor
GX_DECL(001154F0);  // writer-side thunk
GX_DECL(001154B0);  // LevelFlow getter
GX_DECL(001154E0);  // clear the kept-character bits
GX_DECL(00115860);  // hand-over save (writer)
GX_DECL(001158C0);  // hand-over load (reader, slot)
GX_DECL(00115500);  // level set-up (reader, level id)
GX_DECL(001156A0);  // level tear-down
GX_DECL(00115840);  // deferred tear-down
GX_DECL(00115920);  // level change (reader, writer)
GX_DECL(001159C0);  // level change with its own stream
GX_DECL(001152B0);  // LevelRequest constructor
GX_DECL(00115320);  // take the ids
GX_DECL(00115420);  // take the pending request
GX_DECL(00115390);  // request a level: cdecl
GX_DECL(00114E10);  // per-frame level update
