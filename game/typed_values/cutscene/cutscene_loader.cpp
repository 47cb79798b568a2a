// The cutscene loader: a data block's header sizes one arena, every record becomes a node carved
// from it by kind, and a pass after loading gives each sound line its timed window. The driver runs
// the loader over a record's data block.
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(001A5590);  // record reader: constructor (data, size)
GX_DECL(001A55C0);  // record reader: ReadRecords (count)
GX_DECL(001A5630);  // record reader: Read (destination, bytes)
GX_DECL(001A5660);  // record reader: top of the open-node stack
GX_DECL(001A56A0);  // arena bump allocation (size, cursor word*)
GX_DECL(00052FF0);  // node kind
GX_DECL(0001A4F0);  // new on a heap (size, AllocContext*)
GX_DECL(00061BB0);  // game-services heap reference (out, tag)
// Node constructors (record).
GX_DECL(001A5B70);
GX_DECL(001A5E50);
GX_DECL(001A58E0);
GX_DECL(001B5870);
GX_DECL(00063E30);  // SoundLineNode
GX_DECL(000638A0);  // ModelNode
GX_DECL(001B5510);
GX_DECL(00063C10);  // TimelineNode
GX_DECL(001B5270);
GX_DECL(00063780);  // AnimationNode
GX_DECL(00063680);  // PropNode, kind 263
GX_DECL(00063580);  // PropNode, kind 264
GX_DECL(00063460);  // CommandNode
GX_DECL(00063380);  // CameraNode
GX_DECL(001B51D0);
GX_DECL(001B5140);
GX_DECL(00063220);  // CaptionNode
GX_DECL(00062E90);  // EffectNode
GX_DECL(001B50F0);
GX_DECL(00062C90);  // MaterialNode
GX_DECL(001B4F00);
GX_DECL(001B4ED0);
GX_DECL(001B4E60);
GX_DECL(001B4990);
GX_DECL(001B4660);
GX_DECL(001B44F0);
GX_DECL(001B4D40);
GX_DECL(001B4FD0);
GX_DECL(001B43A0);
GX_DECL(001B42B0);
GX_DECL(001B41D0);
GX_DECL(001B4200);
GX_DECL(00064420);  // TimedWindow constructor (owner, start, end)
GX_DECL(00063EE0);  // SoundLineNode: window creation (loader)

GX_DECL(00062280);
GX_DECL(000622B0);
GX_DECL(00062B80);
GX_DECL(00062C40);

namespace {
struct KindEntry {
  u32 size;
  fn_t ctor;
  bool hook;  // the parent hook (slot 3) runs after construction
};

// Kinds 256 to 286; kinds 0, 1 and 2 below.
const KindEntry kHigh[31] = {
    {20, sub_001B5870, false},  {40, sub_00063E30, false},  {304, sub_000638A0, true}, {36, sub_001B5510, false},
    {144, sub_00063C10, true},  {16, sub_001B5270, false},  {28, sub_00063780, true},  {52, sub_00063680, true},
    {48, sub_00063580, true},   {16, sub_00063460, true},   {56, sub_00063380, true},  {20, sub_001B51D0, true},
    {20, sub_001B5140, true},   {24, sub_00063220, true},   {192, sub_00062E90, true}, {16, sub_001B50F0, false},
    {0, nullptr, false},        {0, nullptr, false},        {24, sub_00062C90, true},  {20, sub_001B4F00, false},
    {16, sub_001B4ED0, false},  {16, sub_001B4E60, false},  {24, sub_001B4990, false}, {16, sub_001B4660, false},
    {16, sub_001B44F0, false},  {16, sub_001B4D40, false},  {16, sub_001B4FD0, false}, {44, sub_001B43A0, false},
    {16, sub_001B42B0, false},  {16, sub_001B41D0, false},  {16, sub_001B4200, false},
};
const KindEntry kLow[3] = {{36, sub_001A5B70, false}, {8, sub_001A5E50, false}, {24, sub_001A58E0, false}};

const KindEntry* entry(i32 kind) {
  if (kind >= 0 && kind <= 2) return &kLow[kind];
  if (kind >= 256 && kind <= 286 && kHigh[kind - 256].ctor) return &kHigh[kind - 256];
  return nullptr;
}

// A thiscall with one argument to a routine chosen at run time.
void construct(Fn& f, fn_t ctor, va node, va record) {
  push(record);
  f.r.ecx = node;
  push(f.addr);
  ctor();
}

u32 size_of(Fn& f, va loader, i32 kind) { return f.vcall(loader, 8, static_cast<u32>(kind)); }

// Reads one word at the reader's cursor into a local.
u32 read_word(Fn& f, va loader, va tmp) {
  f.thiscall<sub_001A5630>(loader, tmp, 4u);
  return ld<u32>(tmp);
}

// Room left between the arena cursor and the end the header sized.
u32 arena_room(va loader) {
  va cur = ld<u32>(loader + kLArena), end = ld<u32>(loader + kLArenaEnd);
  return cur && end >= cur ? end - cur : 0;
}
}  // namespace

namespace game::cutscene {
u32 node_size(i32 kind) {
  const KindEntry* e = entry(kind);
  return e ? e->size : 0;
}
}  // namespace game::cutscene

// ---- the driver and the loader's own operations -------------------------------------------------

// Load the tree: thiscall on a CutsceneRecord. Without an arena (a header that does not fit the
// block, or no memory for it) nothing is read.
GX_FN(00061D60, 0) {
  va rec = f.self();
  va ebp = f.frame(kLoaderBytes);
  va loader = ebp - kLoaderBytes;
  f.thiscall<sub_00062280>(loader, ld<u32>(rec + kRData), ld<u32>(rec + kRSize));
  va arena = f.thiscall<sub_00062B80>(loader);
  st<u32>(rec + kRArena, arena);
  if (arena) {
    while (f.thiscall<sub_001A55C0>(loader, 1u)) {
    }
    f.thiscall<sub_00062C40>(loader);
  }
  f.thiscall<sub_000622B0>(loader);
}

GX_FN(00062280, 8) {
  va l = f.self();
  f.thiscall<sub_001A5590>(l, f.arg(0), f.arg(1));
  st<u32>(l, kLoaderVtable);
  st<u32>(l + kLArena, 0);
  st<u32>(l + kLFirst, 0);
  st<u32>(l + kLLatest, 0);
  st<u32>(l + kLArenaEnd, 0);
  st<u32>(l + kLRefused, 0);
  f.ret(l);
}

GX_FN(000622B0, 0) { st<u32>(f.self(), kLoaderVtable); }

// SizeOf (kind): the bytes Create takes for a node of that kind.
GX_FN(000622C0, 4) { f.ret(node_size(f.argi(0))); }

// ---- sizing, creation and the post-pass -------------------------------------------------------

// Sizing pass: the arena for every node the header announces (and a window per sound line),
// zero-filled. A header that runs past the block gives no arena.
GX_FN(00062B80, 0) {
  va l = f.self();
  va tmp = f.local(4);
  va cur0 = ld<u32>(l + kLCursor);
  va start = ld<u32>(l + kLStart);
  u64 block_end = static_cast<u64>(start) + ld<u32>(l + kLSize);
  u64 room = cur0 >= start && cur0 <= block_end ? block_end - cur0 : 0;
  st<u32>(l + kLArena, 0);
  st<u32>(l + kLArenaEnd, 0);
  if (room < 4) {
    f.ret(0);
    return;
  }
  i32 pairs = static_cast<i32>(read_word(f, l, tmp));
  if (pairs > 0 && static_cast<u64>(pairs) > (room - 4) / 8) {
    f.ret(0);
    return;
  }
  u32 total = 0;
  for (i32 i = 0; i < pairs; i++) {
    i32 kind = static_cast<i32>(read_word(f, l, tmp));
    u32 count = read_word(f, l, tmp);
    total += size_of(f, l, kind) * count;
    if (kind == kSoundLine) total += kWindowBytes * count;
  }
  va ctx = f.local(8);
  f.call<sub_00061BB0>(ctx, kTagData);
  va block = f.call<sub_0001A4F0>(total, ctx);
  if (block) fill(block, 0, total);
  st<u32>(l + kLHeaderSize, ld<u32>(l + kLCursor) - cur0);
  st<u32>(l + kLArena, block);
  st<u32>(l + kLArenaEnd, block ? block + total : 0);
  f.ret(block);
}

// Create (record): the node of the record's kind, from the arena. Refused (0) for a kind without a
// node, a record whose head lies outside the block, a tree deeper than the open-node stack, and a
// node that would pass the arena's end; after a refusal every later record is refused too, so the
// load ends there as it does at a record of no kind.
GX_FN(00062430, 4) {
  va l = f.self();
  va rec = f.arg(0);
  va start = ld<u32>(l + kLStart);
  u64 block_end = static_cast<u64>(start) + ld<u32>(l + kLSize);
  va node = 0;
  const KindEntry* e = nullptr;
  if (!ld<u32>(l + kLRefused) && rec >= start && static_cast<u64>(rec) + 8 <= block_end) e = entry(ld<i32>(rec));
  if (e && ld<u32>(l + kLOpenCount) < kOpenMax && e->size <= arena_room(l)) {
    node = f.call<sub_001A56A0>(e->size, l + kLArena);
    construct(f, e->ctor, node, rec);
    if (e->hook) f.vcall(node, 12, f.thiscall<sub_001A5660>(l));
  } else {
    st<u32>(l + kLRefused, 1);
  }
  st<u32>(l + kLLatest, node);
  if (!ld<u32>(l + kLFirst)) st<u32>(l + kLFirst, node);
  f.ret(node);
}

// Post-pass: every sound line before the latest node gets its window. The walk never passes the
// nodes placed before it began (when the latest Create gave 0 there is no latest node to stop at).
GX_FN(00062C40, 0) {
  va l = f.self();
  va p = ld<u32>(l + kLFirst);
  va latest = ld<u32>(l + kLLatest);
  va nodes_end = ld<u32>(l + kLArena);
  while (p && p != latest && p < nodes_end) {
    i32 kind = static_cast<i32>(f.thiscall<sub_00052FF0>(p));
    u32 step;
    if (kind == kSoundLine) {
      f.thiscall<sub_00063EE0>(p, l);
      step = size_of(f, l, kSoundLine);
    } else if (kind == kWindowKind) {
      step = kWindowBytes;
    } else {
      step = size_of(f, l, kind);
    }
    if (!step) break;
    p += step;
  }
}

// Create a timed window (owner, start, end) after the nodes; 0 when the arena has no room.
GX_FN(00062B10, 12) {
  va l = f.self();
  if (arena_room(l) < kWindowBytes) {
    f.ret(0);
    return;
  }
  va w = f.call<sub_001A56A0>(kWindowBytes, l + kLArena);
  f.ret(w ? f.thiscall<sub_00064420>(w, f.arg(0), f.arg(1), f.arg(2)) : 0u);
}
