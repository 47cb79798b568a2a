// The plain-text and binary data-file readers on arbitrary bytes, shared by two fuzz targets (the
// text tokenizer alone, and the binary readers): the text tokenizer (with step backs), the text-file
// loader and its token-column reader, value tables, named record lists and saved state tables.
// Whatever the bytes, every read must stay inside the file's block and guest memory, and the
// tokenizer must come to the end of its text.
//
// The file system and the other services of other subsystems are stood in for here (served when a
// translated function that this program does not define is called); the heap, the arena and the
// typed values are the game's own. The guest space is set up once per process.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_guest.h"
#include "game/core/text_tokenizer.h"

using namespace gx;
using namespace fz;
namespace tok = game::tok;

GX_DECL(0001A4F0);  // operator new
GX_DECL(001A8150);  // MemoryArena::AddRegion
GX_DECL(00018830);  // MemoryFileStream constructor
GX_DECL(000188F0);  // MemoryFileStream deleting destructor
GX_DECL(0001A020);  // StreamValueTable from a stream
GX_DECL(00019F10);  // value table release
GX_DECL(00018440);  // NamedRecordList from a stream
GX_DECL(00018190);  // NamedRecordList find
GX_DECL(00018100);  // NamedRecordList release
GX_DECL(00017FE0);  // SavedStateTable from a stream
GX_DECL(00018090);  // SavedStateTable deleting destructor
GX_DECL(00018C70);  // token column reader (EBX = array)
GX_DECL(00018BD0);  // release an array of owned pointers (ESI = array)
GX_DECL(00064F00);  // typed-value pool

namespace {
constexpr va kText = 0x01000000;
constexpr va kRecord = 0x00E00000;
constexpr va kRegion = 0x02800000;
// A small arena keeps each run cheap: a file whose counts ask for many thousands of objects runs out
// of room after a few thousand, as the game's own arena would on such a file.
constexpr u32 kRegionSize = 0x00080000;
constexpr u32 kMaxText = 1u << 16;
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kGeneralHeap = 0x365F8C, kMainArena = 0x38C2C0;
constexpr va kReportAddr = 0x00580010, kNameAddr = 0x00580000;

const uint8_t* g_file = nullptr;
u32 g_file_size = 0;

// The file of this input in a new block of the heap named by the HeapRef at `ref`.
bool deliver(va ref, va block_out, va size_out, bool zero_last) {
  va block = call(sub_0001A4F0, 0, g_file_size ? g_file_size : 1u, ref);
  if (!block) return false;
  if (g_file_size) std::memcpy(hp(block), g_file, g_file_size);
  if (zero_last && g_file_size) st<u8>(block + g_file_size - 1, 0);
  st<u32>(block_out, block);
  if (size_out) st<u32>(size_out, g_file_size);
  return true;
}

// The services of other subsystems; `pops` bytes beyond the return address.
bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp, pops = 0;
  switch (addr) {
    case 0x0013A060:
    case 0x0013A020:
      g.eax = deliver(arg(1), arg(2), arg(3), false) ? 0 : 0xFFFFFFFFu;
      break;
    case 0x0013AA80:
      g.eax = deliver(arg(1), arg(2), arg(3), true) ? 0 : 0xFFFFFFFFu;
      break;
    case 0x000AB760:  // zero-fill n StateBlock entries (first, n)
      std::memset(hp(arg(0)), 0, 8 * arg(1));
      break;
    case 0x0015F930:
      g.eax = ld<u32>(g.ecx + 12);
      break;
    case 0x000F2A60:
      g.eax = ld<u32>(g.ecx + 36);
      break;
    case 0x00039A30:
      g.eax = g.ecx;
      break;
    case 0x001AD2D0:
      break;
    default:
      return false;
  }
  g.esp = esp + 4 + pops;
  return true;
}

void arena_report() {
  regs().eax = 0;
  regs().esp += 4 + 8;
}
void record_name() {
  regs().eax = ld<u32>(regs().ecx + 4);
  regs().esp += 4;
}
recomp_fn lookup(uint32_t addr) {
  if (addr == kReportAddr) return arena_report;
  if (addr == kNameAddr) return record_name;
  return nullptr;
}

// A fresh guest state: the image's statics and the stack cleared, the main arena over its region
// anew, the general heap, the image's vtables.
void setup() {
  map_once();
  reset(kStackTop, {{0x002C0000, 0x00100000}, {0x00580000, 0x00040000}, {0x00E00000, 0x00180000}});
  st<u8>(0x38C2B0, 1);  // memory log built and closed
  st<u8>(0x38C2B8, 1);  // arena checking decided: off
  st<u8>(0x38C2B4, 0);
  place_u32s(0x2E2E80, {0x001A6BB0, 0x001A6B60});               // GameHeap
  place_u32s(0x00590000, {0x001A8380, kReportAddr});            // main arena
  st<u8>(0x38C304, 1);
  st<u32>(kMainArena, 0x00590000);
  call(sub_001A8150, kMainArena, kRegion, kRegionSize);
  place_u32s(kGeneralHeap, {0x2E2E80, 0, 4, 0x005A0000, 55});   // tag table of zero words
  st<u8>(0x365FC0, 1);                                          // (the typed values' heap)
  place_u32s(0x2C835C, {0x000188F0, 0, 0x000187F0});            // MemoryFileStream
  place_u32s(0x2C8468, {0x00019F10, 0, 0, 0, 0x00019280, 0x00019290, 0, 0x00019FE0, 0, 0x00019F30});
  place_u32s(0x2C8428, {0x000196C0, 0, 0, 0, 0, 0, 0, 0, kNameAddr, 0, 0, 0, 0, 0x00019ED0, 0x00019B30});
  place_u32s(0x2C829C, {0, 0, 0, 0, 0, 0, 0, 0, 0x00018410});   // NamedRecordList
  place_u32s(0x2C8250, {0x00019F10, 0, 0, 0, 0x00019280, 0x00019290, 0, 0, 0, 0x00018090});
  st<u32>(0x2FA200, 0);  // the shared empty text
  st<u32>(0x2FA120, 0x2FA200);
  std::memcpy(hp(0x2C8380), "COLUMNS", 8);
  std::memcpy(hp(0x2C836C), ".", 2);
  std::memcpy(hp(0x2C8368), "pak", 4);
  std::memcpy(hp(0x2C81CC), "", 1);
  std::memcpy(hp(0x00E20000), "data.bin", 9);
  call(sub_00064F00, 0);  // the typed-value pool
}

void tokenizer(const uint8_t* data, u32 size) {
  std::memcpy(hp(kText), data, size);
  std::memset(hp(kText + size), 'x', 64);  // bytes that would extend a token if they were read
  call(sub_0001A130, kRecord);
  call(sub_0001A160, kRecord, kText, size, 0u);
  const va end = kText + size;
  u32 steps = 0;
  bool stepped_back = false;
  while (ld<u32>(kRecord + tok::kPos) < end) {
    va before = ld<u32>(kRecord + tok::kPos);
    call(sub_0001A3D0, kRecord);
    va pos = ld<u32>(kRecord + tok::kPos);
    check(pos >= kText && pos <= end);
    check(strlen_g(kRecord + tok::kToken, tok::kTokenMax) < tok::kTokenMax);
    // Step back once every few tokens, then read on.
    if (!stepped_back && (steps % 5) == 2) {
      call(sub_0001A220, kRecord);
      check(ld<u32>(kRecord + tok::kPos) == before);
      stepped_back = true;
    } else {
      check(pos > before);
      stepped_back = false;
    }
    check(++steps <= 2 * size + 4);
  }
}

va open_stream() {
  va s = call(sub_0001A4F0, 0, 16u, 0x00E30000u);
  check(s != 0);
  call(sub_00018830, s, 0x00E20000u, 1u);
  return s;
}
}  // namespace

// One input: `mode` 0 runs the tokenizer, 1 to 4 the binary readers and the column reader.
inline int run_reader(u32 mode, const uint8_t* data, size_t size) {
  static bool ready = [] {
    xbox_MemoryLayoutSetQuiet(true);
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // also where the program defines the routine
    g_recomp_lookup_hook = lookup;
    return true;
  }();
  (void)ready;
  if (size > kMaxText) return 0;
  setup();
  g_file = data;
  g_file_size = static_cast<u32>(size);
  if (mode == 0) {
    tokenizer(g_file, g_file_size);
    return 0;
  }
  place_u32s(0x00E30000, {kGeneralHeap, 19});  // a HeapRef for the stream objects
  va out = 0x00E40000;
  st<u32>(out, 0);
  switch (mode) {
    case 1: {  // a value table
      va s = open_stream();
      call(sub_0001A020, 0, s, 0u, out);
      if (ld<u32>(out)) call(sub_00019F10, ld<u32>(out));
      vcall(s, 0, 1u);
      break;
    }
    case 2: {  // a named record list, searched by name
      va s = open_stream();
      call(sub_00018440, 0, 0xFFFFFFFFu, s, out);
      if (va list = ld<u32>(out)) {
        std::memcpy(hp(0x00E50000), "torch", 6);
        call(sub_00018190, list, 0x00E50000u, 0x00E50010u);
        call(sub_00018100, list);
      }
      vcall(s, 0, 1u);
      break;
    }
    case 3: {  // a saved state table
      va s = open_stream();
      call(sub_00017FE0, 0, s, out);
      if (ld<u32>(out)) call(sub_00018090, ld<u32>(out), 1u);
      vcall(s, 0, 1u);
      break;
    }
    case 4: {  // the token column reader on a text file
      va arr = 0x00E60000;
      place_u32s(arr, {0, 0, 0, 0, kGeneralHeap, 19});
      regs().ebx = arr;
      call(sub_00018C70, 0, 0x00E20000u, static_cast<u32>(1 + (g_file_size & 3)), 0u);
      regs().esi = arr;
      call(sub_00018BD0, 0);
      break;
    }
  }
  check(regs().esp == kStackTop);
  return 0;
}
