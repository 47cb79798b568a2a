// Fuzz target: the cutscene load driver over a data block from the input, with stand-ins for the
// record reader and every node class. The block ends at a page that cannot be read and the arena at
// one that cannot be written, so a read past the block or a write past the arena faults; the
// open-node stack never holds more than eight nodes, and every node lies inside the arena.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_guest.h"
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace fz;
namespace cs = game::cutscene;

GX_DECL(00061D60);  // load the tree (record)
GX_DECL(00062B10);  // loader: create a timed window (owner, start, end)

namespace {
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr va kBlockEnd = 0x02000000, kArenaEnd = 0x02800000;
constexpr u32 kPage = 0x1000, kMaxArena = 0x00400000;
constexpr va kRecord = 0x01800000, kNodeVtable = 0x01800400, kLoad = 0x00F00010, kHook = 0x00F00020;
constexpr u32 kMaxInput = 1u << 16;

va g_block = 0, g_arena = 0;
u32 g_block_size = 0, g_arena_size = 0;

// Returns from a stand-in: EAX, and the return address and `pops` argument bytes popped.
bool done(u32 eax, u32 pops) {
  regs().eax = eax;
  regs().esp += 4 + pops;
  return true;
}

void in_block(va at, u32 n) { check(at >= g_block && static_cast<u64>(at) + n <= static_cast<u64>(g_block) + g_block_size); }
void in_arena(va at, u32 n) { check(g_arena && at >= g_arena && static_cast<u64>(at) + n <= g_arena + static_cast<u64>(g_arena_size)); }

// Node constructors: kind-stamping stand-ins for every class (kinds from 256 stamp the record).
i32 ctor_kind(u32 addr) {
  switch (addr) {
    case 0x001A5B70: return 0;
    case 0x001A5E50: return 1;
    case 0x001A58E0: return 2;
    case 0x001B5870: return 256;
    case 0x00063E30: return 257;
    case 0x000638A0: return 258;
    case 0x001B5510: return 259;
    case 0x00063C10: return 260;
    case 0x001B5270: return 261;
    case 0x00063780: return 262;
    case 0x00063680: return 263;
    case 0x00063580: return 264;
    case 0x00063460: return 265;
    case 0x00063380: return 266;
    case 0x001B51D0: return 267;
    case 0x001B5140: return 268;
    case 0x00063220: return 269;
    case 0x00062E90: return 270;
    case 0x001B50F0: return 271;
    case 0x00062C90: return 274;
    case 0x001B4F00: return 275;
    case 0x001B4ED0: return 276;
    case 0x001B4E60: return 277;
    case 0x001B4990: return 278;
    case 0x001B4660: return 279;
    case 0x001B44F0: return 280;
    case 0x001B4D40: return 281;
    case 0x001B4FD0: return 282;
    case 0x001B43A0: return 283;
    case 0x001B42B0: return 284;
    case 0x001B41D0: return 285;
    case 0x001B4200: return 286;
    default: return -1000;
  }
}

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  const va l = g.ecx;
  switch (addr) {
    case 0x0001A4F0: {  // new (size, context): the arena ends at the unwritable page
      u32 size = arg(0);
      if (size > kMaxArena) return done(0, 0);
      g_arena = kArenaEnd - ((size + 15) & ~15u);
      g_arena_size = size;
      return done(g_arena, 0);
    }
    case 0x001A5590:  // reader constructor (data, size)
      st<u32>(l, 0x2E2D38);
      st<u32>(l + cs::kLHeaderSize, 0);
      st<u32>(l + cs::kLCursor, arg(0) + 4);
      st<u32>(l + cs::kLStart, arg(0));
      st<u32>(l + cs::kLSize, arg(1));
      st<u32>(l + cs::kLOpenCount, 0);
      return done(l, 8);
    case 0x001A5630: {  // Read (destination, bytes)
      va cur = ld<u32>(l + cs::kLCursor);
      in_block(cur, arg(1));
      copy(arg(0), cur, arg(1));
      st<u32>(l + cs::kLCursor, cur + arg(1));
      return done(0, 8);
    }
    case 0x001A5660:
      return done(ld<u32>(l + 20 + 4 * ld<u32>(l + cs::kLOpenCount)), 0);
    case 0x001A56A0: {  // bump (size, cursor word)
      va cur = ld<u32>(arg(1));
      st<u32>(arg(1), cur + arg(0));
      return done(cur, 0);
    }
    case 0x001A55C0: {  // ReadRecords (count)
      u32 count = arg(0), last = 0;
      u32 esp = g.esp;
      for (u32 i = 0; i < count; i++) {
        va cur = ld<u32>(l + cs::kLCursor);
        if (cur - ld<u32>(l + cs::kLStart) >= ld<u32>(l + cs::kLSize)) {
          last = 0;
          break;
        }
        va node = fz::vcall(l, 1, cur);
        last = node;
        if (!node) break;
        u32 n = ld<u32>(l + cs::kLOpenCount);
        check(n < cs::kOpenMax);
        st<u32>(l + cs::kLOpen + 4 * n, node);
        st<u32>(l + cs::kLOpenCount, n + 1);
        fz::vcall(node, 2, l);
        st<u32>(l + cs::kLOpenCount, n);
      }
      g.esp = esp;
      return done(last, 4);
    }
    case kLoad: {  // Load (loader): the record's third word gives its length and child count
      va rec = ld<u32>(g.ecx + 4);
      u64 end = static_cast<u64>(g_block) + g_block_size;
      va next = static_cast<va>(end);
      u32 kids = 0;
      if (rec + 12u <= end) {
        u32 w = ld<u32>(rec + 8);
        if (rec + 12u + 4 * (w & 15) <= end) next = rec + 12 + 4 * (w & 15);
        kids = (w >> 8) & 3;
      }
      va loader = arg(0);
      st<u32>(loader + cs::kLCursor, next);
      u32 esp = g.esp;
      if (kids) fz::vcall(loader, 0, kids);
      g.esp = esp;
      return done(0, 4);
    }
    case kHook:
      return done(0, 4);
    case 0x00063EE0: {  // sound line: its window, from the record's time when the record holds one
      va node = g.ecx, loader = arg(0);
      in_arena(node, 40);
      u32 esp = g.esp;
      va w = fz::call(sub_00062B10, loader, node, 0u, 500u);
      g.esp = esp;
      if (w) in_arena(w, cs::kWindowBytes);
      return done(w, 4);
    }
    case 0x00064420: {  // window constructor (owner, start, end)
      va w = g.ecx;
      in_arena(w, cs::kWindowBytes);
      fill(w, 0x11, cs::kWindowBytes);
      st<u32>(w, kNodeVtable);
      st<u32>(w + 4, w + 20);
      st<i32>(w + 20, cs::kWindowKind);
      st<u32>(w + 24, w);
      return done(w, 12);
    }
    default:
      break;
  }
  i32 kind = ctor_kind(addr);
  if (kind == -1000) return false;
  va node = g.ecx, rec = arg(0);
  in_arena(node, cs::node_size(kind));
  in_block(rec, 8);
  check(ld<i32>(rec) == kind);
  st<u32>(node, kNodeVtable);
  st<u32>(node + 4, rec);
  if (kind >= 256) st<u32>(rec + 4, node);
  return done(node, 4);
}

// The stand-in node class's Load and parent hook and the reader's ReadRecords, reached through tables.
void load_entry() { serve(kLoad); }
void hook_entry() { serve(kHook); }
void read_records_entry() { serve(0x001A55C0); }
recomp_fn lookup(uint32_t addr) {
  if (addr == kLoad) return load_entry;
  if (addr == kHook) return hook_entry;
  if (addr == 0x001A55C0) return read_records_entry;  // the loader's slot 0
  return nullptr;
}

void setup() {
  static bool once = [] {
    map_once();
    recomp_dispatch_init();
    g_recomp_lookup_hook = lookup;
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;  // the game-side classes are stand-ins here too
    check(mprotect(hp(kBlockEnd), kPage, PROT_NONE) == 0);
    check(mprotect(hp(kArenaEnd), kPage, PROT_NONE) == 0);
    return true;
  }();
  (void)once;
  reset(kStackTop, {{kRecord, cs::kRecordSize}});
  st<u8>(cs::kHeapGuard, 1);  // the game-services heap exists
  place_u32s(cs::kLoaderVtable, {0x001A55C0, 0x00062430, 0x000622C0});
  place_u32s(kNodeVtable, {0, 0, kLoad, kHook});
  st<u32>(cs::kActiveTimeline, 0);
  g_arena = 0;
  g_arena_size = 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInput) return 0;
  setup();
  g_block_size = static_cast<u32>(size);
  g_block = kBlockEnd - g_block_size;
  std::memcpy(hp(g_block), data, size);
  st<u32>(kRecord + cs::kRData, g_block);
  st<u32>(kRecord + cs::kRSize, g_block_size);
  fz::call(sub_00061D60, kRecord);
  check(regs().esp == kStackTop);
  va arena = ld<u32>(kRecord + cs::kRArena);
  check(arena == 0 || arena == g_arena);
  return 0;
}
