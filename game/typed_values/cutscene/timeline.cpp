// The cutscene timeline: a list of time keys kept in time order between a head and a tail
// sentinel, and the timed windows that open 500 units before each sound line.
#include "game/typed_values/cutscene/cutscene.h"

using namespace gx;
using namespace game::cutscene;

GX_DECL(001B3E40);  // kind-260 node constructor (record)
GX_DECL(001A5B70);  // kind-0 list node constructor (record)
GX_DECL(001A5E50);  // kind-1 key node constructor (record)
GX_DECL(001A61C0);  // typed node constructor (kind, record)
GX_DECL(001A5F60);  // key node: time
GX_DECL(001A60F0);  // key node: next key node
GX_DECL(001A5170);  // cutscene player: timeline start (list word, value)
GX_DECL(001A5270);  // cutscene player: timeline step (list word, time)
GX_DECL(001E7660);  // word +32 (the player's current time)
GX_DECL(001B4060);  // kind-260 base steps
GX_DECL(001B4090);
GX_DECL(001B4120);
GX_DECL(00064220);  // SoundLineNode: window opening

GX_DECL(00063CC0);

namespace {
constexpr va kTimelineVtable = 0x2CF410, kWindowVtable = 0x2CF4AC;
// TimelineNode: the list record, its list node, the sentinel key nodes and their records.
constexpr u32 kList = 20, kListWord = 40, kListNode = 44, kHeadNode = 80, kTailNode = 88, kHeadRec = 96,
              kTailRec = 120;
// Key records.
constexpr u32 kKeyNode = 4, kKeyKind = 8, kKeyOwner = 12, kKeyNext = 16, kKeyPrev = 20;
// TimedWindow.
constexpr u32 kOwner = 16, kOwnRec = 20, kStartNode = 44, kEndNode = 52, kStartRec = 60, kEndRec = 84;

void key_record(va rec, va node, u32 kind, va owner, va next, va prev) {
  st<u32>(rec + kKeyNode, node);
  st<u32>(rec + kKeyKind, kind);
  st<u32>(rec + kKeyOwner, owner);
  st<u32>(rec + kKeyNext, next);
  st<u32>(rec + kKeyPrev, prev);
}
}  // namespace

GX_FN(00063C10, 4) {
  va t = f.self();
  f.thiscall<sub_001B3E40>(t, f.arg(0));
  st<u32>(t, kTimelineVtable);
  f.thiscall<sub_001A5B70>(t + kListNode, t + kList);
  f.thiscall<sub_001A5E50>(t + kHeadNode, t + kHeadRec);
  f.thiscall<sub_001A5E50>(t + kTailNode, t + kTailRec);
  st<u32>(t + kList + 4, 0);
  st<u32>(t + kList + 8, t + kHeadRec);
  st<u32>(t + kList + 12, t + kTailRec);
  st<u32>(t + kList + 16, 0);
  key_record(t + kHeadRec, t + kHeadNode, 3, 0, t + kTailRec, 0);
  key_record(t + kTailRec, t + kTailNode, 4, 0, 0, t + kHeadRec);
  f.ret(t);
}

// Parent hook: the timeline created last receives the windows.
GX_FN(00063CA0, 4) { st<u32>(kActiveTimeline, f.self()); }

// Insert a key (after or 0, key node, time): after every key of a time at or below it. A time that
// would pass the tail sentinel links the key last.
GX_FN(00063CC0, 12) {
  va t = f.self();
  va prev = f.arg(0) ? f.arg(0) : t + kHeadNode;
  va key = f.arg(1);
  i32 time = f.argi(2);
  va cur = f.thiscall<sub_001A60F0>(prev);
  while (cur && time >= static_cast<i32>(f.thiscall<sub_001A5F60>(cur))) {
    prev = cur;
    cur = f.thiscall<sub_001A60F0>(cur);
  }
  va key_rec = ld<u32>(key + 4), prev_rec = ld<u32>(prev + 4), cur_rec = cur ? ld<u32>(cur + 4) : 0;
  st<u32>(prev_rec + kKeyNext, key_rec);
  if (cur_rec) st<u32>(cur_rec + kKeyPrev, key_rec);
  st<u32>(key_rec + kKeyPrev, prev_rec);
  st<u32>(key_rec + kKeyNext, cur_rec);
}

GX_FN(00063D60, 0) {
  va t = f.self();
  f.thiscall<sub_001A5170>(ld<u32>(kPlayerWord), ld<u32>(t + kListWord), 0u);
  f.thiscall<sub_001B4090>(t);
}

GX_FN(00063D80, 0) {
  va t = f.self();
  va player = ld<u32>(kPlayerWord);
  u32 now = f.thiscall<sub_001E7660>(player);
  f.thiscall<sub_001A5270>(player, ld<u32>(t + kListWord), now);
  f.thiscall<sub_001B4120>(t);
}

GX_FN(00063CB0, 0) { f.jump<sub_001B4060>(); }

// Window constructor (owner, start, end): its start and end keys enter the active timeline (none
// when no timeline is active).
GX_FN(00064420, 12) {
  va w = f.self();
  va owner = f.arg(0);
  u32 start = f.arg(1), end = f.arg(2);
  f.thiscall<sub_001A61C0>(w, static_cast<u32>(kWindowKind), w + kOwnRec);
  st<u32>(w + kOwner, owner);
  st<u32>(w, kWindowVtable);
  f.thiscall<sub_001A5E50>(w + kStartNode, w + kStartRec);
  f.thiscall<sub_001A5E50>(w + kEndNode, w + kEndRec);
  st<u32>(w + kOwnRec + 8, start);
  st<u32>(w + kOwnRec + 12, end - start);
  st<u32>(w + kStartRec + kKeyNode, w + kStartNode);
  st<u32>(w + kStartRec + kKeyKind, 1);
  st<u32>(w + kStartRec + kKeyOwner, w + kOwnRec);
  st<u32>(w + kEndRec + kKeyNode, w + kEndNode);
  st<u32>(w + kEndRec + kKeyKind, 2);
  st<u32>(w + kEndRec + kKeyOwner, w + kOwnRec);
  if (va tl = ld<u32>(kActiveTimeline)) {
    f.thiscall<sub_00063CC0>(tl, 0u, w + kStartNode, start);
    f.thiscall<sub_00063CC0>(tl, w + kStartNode, w + kEndNode, end);
  }
  f.ret(w);
}

GX_FN(00064410, 0) { f.thiscall<sub_00064220>(ld<u32>(f.self() + kOwner)); }
