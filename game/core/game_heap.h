// GameHeap and the heap references of the game core.
#pragma once
#include "guest/gx.h"

namespace game {

constexpr gx::u32 kAllocTagRecord = 0x10064;

// GameHeap record layout.
namespace heap {
constexpr gx::u32 kVtable = 0x2E2E80, kBaseVtable = 0x2E2E6C;
constexpr gx::u32 kTagBase = 4, kFlags = 8, kTagTable = 12, kTagCount = 16, kName = 20;
}  // namespace heap

struct HeapSpec {
  gx::va object, guard;  // the static and its guard (bit 0)
  bool guard_is_byte;
  gx::va name;
  gx::u32 size, flags;
  gx::va tag_table;
  gx::u32 tag_count;
  gx::va exit_thunk;
};

// The getter pattern of every heap: builds the heap on first use (constructor, atexit), then fills
// the caller's HeapRef {heap, tag} and returns its address. cdecl (result address, tag).
void heap_getter(gx::Fn& f, const HeapSpec& h);

// The five release steps (header, pad byte, log record, main-arena Free) of a user address.
void release_block(gx::Fn& f, gx::va user);

}  // namespace game
