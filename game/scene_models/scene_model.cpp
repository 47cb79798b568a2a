// The SceneModel record: its factory, constructor and destructor, the list of live models, the
// reference-counted interface, its state accessors and the deferred destruction of released models.
#include "game/scene_models/scene_models.h"

using namespace gx;
using namespace sm;
using namespace sm::mdl;

GX_DECL(00129030);  // animation-set base: constructor
GX_DECL(00128D20);  // animation-set base: destructor
GX_DECL(00128E20);  // animation-set base: release of the animation bindings
GX_DECL(00129780);  // owning pointer: release
GX_DECL(0005C190);  // SmallString: construct from a text
GX_DECL(0005C1D0);  // SmallString: assign
GX_DECL(0005C260);  // read cursor: string (buffer, size)
GX_DECL(00032C60);  // view object: new LightSet
GX_DECL(00027090);  // look rotation (out, direction, up)
GX_DECL(00044DC0);  // ModelLightList: destructor
GX_DECL(00045600);  // NodeBlock: clean-up with its nodes
GX_DECL(00045990);  // scene-hierarchy record: clean-up
GX_DECL(0004E5F0);  // rooms singleton
GX_DECL(0003A1D0);  // material manager
GX_DECL(0003A2F0);  // material manager: forget a model
GX_DECL(00040670);  // model part: entry selection
GX_DECL(00028DF0);  // model cache: removal
GX_DECL(0002A930);
GX_DECL(0002ACC0);
GX_DECL(0002C060);
GX_DECL(00027CA0);
GX_DECL(0002A700);
GX_DECL(0002A750);
GX_DECL(00027FB0);

namespace {
constexpr va kListHead = 0x30F6EC, kListTail = 0x30F6E8, kListCount = 0x30F6F0;
constexpr va kPending = 0x30F6CC, kDefaultDir = 0x2FA5C0, kUp = 0x300EB8, kSetColour = 0x2FA4EC;
constexpr va kEmpty = 0x2C81CC;

void zero_box(va box) {
  if (box) fill(box, 0, 32);
}
}  // namespace

GX_FN(0002BFF0, 0) {  // factory
  va m = scene_new(f, kSize, 4);
  if (m) f.thiscall<sub_0002A930>(m);
  f.ret(m);
}

GX_FN(0002A930, 0) {  // constructor
  va m = f.self();
  f.thiscall<sub_00129030>(m);
  st<u32>(m + kIface, mdl::kVtblBase);
  st<u32>(m + kRefs, 1);
  st<u32>(m + kVtbl, kVtblModel);
  st<u32>(m + kIface, kVtblIface);
  st<u32>(m + kFlags, 0xC02);
  st<u32>(m + 188, 0);
  st<u32>(m + kBlocks, 0);
  st<u32>(m + kMatTable, 0);
  st<u16>(m + kMatCount, 0);
  st<u32>(m + kMatArray, 0);
  va box = scene_new(f, 32, 4);
  if (box) {
    for (u32 c = 0; c < 2; c++) {
      set3(box + 16 * c, 0, 0, 0);
      stf(box + 16 * c + 12, 1.0f);
    }
  }
  st<u32>(m + kBox, box);
  f.thiscall<sub_0005C190>(m + kName, 0u);
  stf(m + kOpacity, 1.0f);
  for (u32 off : {kRoot, kPose, kLoadFlags, kMaster, kRoutine, kMeshTable, kMeshCount, kSetA, kSetB,
                  kOwnLight, kVisCode, kCopied, kHier})
    st<u32>(m + off, 0);
  set3(m + kLightDir, 0, 0, 0);
  st<u32>(m + kRotPair, scene_new(f, 32, 23));
  for (u32 off : {448u, 452u, 456u, kCacheNext, kLightList, 480u, 484u, 488u, kPrev, kNext, kCleared532})
    st<u32>(m + off, 0);
  zero_box(ld<u32>(m + kBox));
  st<u32>(m + kColour, 0xFF7F7F7Fu);
  f.thiscall<sub_00027CA0>(m);
  st<u32>(m + kCleared292, 0);
  copy3(m + kLightDir, kDefaultDir);
  va pair = ld<u32>(m + kRotPair);
  if (pair) {
    va q = f.local(16);
    f.call<sub_00027090>(q, m + kLightDir, kUp);
    copy(pair, q, 16);
  }
  f.thiscall<sub_0002A700>(m);
  st<u32>(m + kOwned, 0);
  st<u8>(m + kPendingName, 0);
  st<u8>(m + kPendingArg, 0);
  st<u32>(m + kInRooms, 0);
  st<u32>(m + kImage, 0);
  st<u32>(m + kStamp, 0);
  f.ret(m);
}

GX_FN(00027CA0, 0) {  // the two light sets
  va m = f.self();
  va view = ld<u32>(kViewPtr);
  st<u32>(m + kSetA, f.thiscall<sub_00032C60>(view));
  st<u32>(m + kSetB, f.thiscall<sub_00032C60>(view));
  for (u32 off : {kSetA, kSetB}) {
    va set = ld<u32>(m + off);
    if (!set) continue;  // a set that could not be made is left out
    f.vcall(set, 4, kSetColour);
    f.vcall(set, 16);
  }
}

GX_FN(0002A700, 0) {  // insert at the head of the list of live models
  va m = f.self();
  va head = ld<u32>(kListHead);
  if (!head) {
    st<u32>(kListHead, m);
    st<u32>(kListTail, m);
    st<u32>(m + kNext, 0);
  } else {
    st<u32>(m + kNext, head);
    st<u32>(head + kPrev, m);
    st<u32>(kListHead, m);
  }
  st<u32>(m + kPrev, 0);
  st<i32>(kListCount, ld<i32>(kListCount) + 1);
}

GX_FN(0002A750, 0) {  // remove from the list of live models
  va m = f.self();
  va next = ld<u32>(m + kNext), prev = ld<u32>(m + kPrev);
  if (next) st<u32>(next + kPrev, prev);
  else if (ld<u32>(kListTail) == m) st<u32>(kListTail, prev);
  if (prev) st<u32>(prev + kNext, next);
  else if (ld<u32>(kListHead) == m) st<u32>(kListHead, next);
  st<i32>(kListCount, ld<i32>(kListCount) - 1);
}

GX_FN(0002ACC0, 0) {  // destructor
  va m = f.self();
  st<u32>(m + kVtbl, kVtblModel);
  st<u32>(m + kIface, kVtblIface);
  f.thiscall<sub_0002A750>(m);
  game_delete(f, ld<u32>(m + kBox));
  st<u32>(m + kBox, 0);
  u32 flags = ld<u32>(m + kFlags);
  if (!(flags & 0x200)) {
    va list = ld<u32>(m + kLightList);
    if (list) {
      f.thiscall<sub_00044DC0>(list);
      game_delete(f, list);
    }
    st<u32>(m + kLightList, 0);
  }
  if (flags & 1) f.thiscall<sub_00028DF0>(m);
  va pose = ld<u32>(m + kPose);
  if (pose) {
    game_delete(f, ld<u32>(pose + 16));
    st<u32>(pose + 16, 0);
    game_delete(f, ld<u32>(pose + 8));
    game_delete(f, pose);
    st<u32>(m + kPose, 0);
  }
  for (va b = ld<u32>(m + kBlocks); b;) {
    va next = ld<u32>(b + blk::kNext);
    f.thiscall<sub_00045600>(b);
    game_delete(f, b);
    b = next;
  }
  st<u32>(m + kBlocks, 0);
  for (u32 off : {kSetA, kSetB}) {
    va set = ld<u32>(m + off);
    if (set) f.vcall(set, 0, 1u);
    st<u32>(m + off, 0);
  }
  game_delete(f, ld<u32>(m + kRotPair));
  st<u32>(m + kRoot, 0);
  if (ld<u32>(m + kLoadFlags) & 0x20) f.thiscall<sub_00027FB0>(m);
  game_delete(f, ld<u32>(m + kMatTable));
  st<u32>(m + kMatTable, 0);
  va arr = ld<u32>(m + kMatArray);
  if (arr) {
    if (ld<u32>(arr - 4) == 0) game_delete(f, arr - 4);
    else f.vcall(arr, 0, 3u);
  }
  st<u32>(m + kMatArray, 0);
  va hier = ld<u32>(m + kHier);
  if (hier) {
    f.thiscall<sub_00045990>(hier);
    game_delete(f, hier);
    st<u32>(m + kHier, 0);
  }
  va master = ld<u32>(m + kMaster);
  if (master) {
    i32 refs = ld<i32>(master + kRefs) - 1;
    st<i32>(master + kRefs, refs);
    if (refs == 0) f.vcall(master + kIface, 4, 1u);
  }
  va owned = ld<u32>(m + kOwned);
  if (owned) f.vcall(owned, 0, 1u);
  if (ld<u32>(m + kInRooms)) f.vcall(f.call<sub_0004E5F0>(), 4, m);
  f.thiscall<sub_0003A2F0>(f.call<sub_0003A1D0>(), m);
  va image = ld<u32>(m + kImage);
  if (image) {
    i32 n = ld<i32>(image + 8) - 1;
    st<i32>(image + 8, n);
    if (n == 0) {
      if (ld<u32>(image)) game_delete(f, ld<u32>(image));
      game_delete(f, image);
    }
  }
  f.thiscall<sub_00129780>(m + kName);
  st<u32>(m + kIface, mdl::kVtblBase);
  f.thiscall<sub_00128D20>(m);
}

GX_FN(0002C060, 4) {  // deleting destructor
  va m = f.self();
  f.thiscall<sub_0002ACC0>(m);
  if (f.arg(0) & 1) game_delete(f, m);
  f.ret(m);
}

GX_FN(0002ACB0, 4) {  // deleting destructor entry of the interface at +176
  f.r.ecx = f.self() - kIface;
  f.jump<sub_0002C060>();
}

GX_FN(00027FB0, 0) {  // destroys the model's own material copies
  va m = f.self();
  for (u32 i = 0; i < ld<u16>(m + kMatCount); i++) {
    va e = ld<u32>(m + kMatTable) + 4 * i;
    if (ld<u32>(e)) {
      f.vcall(ld<u32>(e), 0, 1u);
      st<u32>(e, 0);
    }
  }
}

// ---- state accessors ----

GX_FN(0002A4B0, 4) {  // fixed base colour
  va m = f.self();
  u32 flags = ld<u32>(m + kFlags);
  if (f.arg(0)) {
    copy3(m + kBaseColour, f.arg(0));
    flags |= 0x40;
  } else {
    flags &= ~0x40u;
  }
  st<u32>(m + kFlags, flags);
}

GX_FN(0002A4F0, 4) { st<u32>(f.self() + kColour, ld<u32>(f.arg(0))); }

GX_FN(0002A510, 4) { copy3(ld<u32>(f.self() + kRoot) + node::kTrans, f.arg(0)); }

GX_FN(0002A540, 0) { f.ret(ld<u32>(f.self() + kRoot) + node::kTrans); }

GX_FN(0002A550, 0) { f.ret(ld<u32>(f.self() + kRoot) + node::kLocal); }

GX_FN(0002A560, 4) {
  va root = ld<u32>(f.self() + kRoot);
  if (root) copy(root + node::kLocal, f.arg(0), 64);
}

GX_FN(0002A7C0, 8) {  // light query point and weight
  va m = f.self();
  copy3(m + kQueryPoint, f.arg(0));
  st<u32>(m + kQueryWeight, f.arg(1));
  st<u32>(m + kFlags, ld<u32>(m + kFlags) | 0x800000);
}

GX_FN(0002AC10, 8) {  // explicit box
  va m = f.self();
  va box = ld<u32>(m + kBox);
  copy3(box, f.arg(0));
  stf(box + 12, 1.0f);
  copy3(box + 16, f.arg(1));
  stf(box + 28, 1.0f);
  st<u32>(m + kFlags, ld<u32>(m + kFlags) | 0x100000);
}

GX_FN(0002ABE0, 4) {  // two instances of one master
  u32 mine = ld<u32>(f.self() + kMaster);
  f.ret(mine && mine == ld<u32>(f.arg(0) + kMaster) ? 1 : 0);
}

GX_FN(0002ACA0, 0) {
  va s = ld<u32>(f.self() + kName);
  f.ret(s ? s : kEmpty);
}

GX_FN(00027F50, 4) {
  va m = f.self();
  f.thiscall<sub_0005C1D0>(m + kName, f.arg(0));
  f.ret(m + kName);
}

GX_FN(00027FF0, 0) {
  va root = ld<u32>(f.self() + kRoot);
  f.ret(root && !(ld<u8>(root + node::kFlags) & 1) ? 1 : 0);
}

GX_FN(000282A0, 0) {  // box record
  va m = f.self();
  if (ld<u32>(m + kFlags) & 0x100000) {
    f.ret(ld<u32>(m + kBox));
    return;
  }
  va root = ld<u32>(m + kRoot);
  f.ret((ld<u8>(root + node::kFlags) & 8) ? ld<u32>(root + node::kBoxRec) : 0);
}

GX_FN(00027EF0, 12) {  // part selection
  va part = ld<u32>(ld<u32>(f.self() + kMatTable) + 4 * f.arg(0));
  f.thiscall<sub_00040670>(part, f.arg(2));
}

GX_FN(0002A670, 16) {  // opacity and translucency
  va m = f.self();
  float a = f.argf(0);
  u8 b = static_cast<u8>(f.arg(1)), c = static_cast<u8>(f.arg(2)), d = static_cast<u8>(f.arg(3));
  u32 flags = ld<u32>(m + kFlags);
  if (!(a < ldf(0x2CA5B8)) && c == 0) {
    flags &= ~0x1C000u;
  } else {
    flags |= 0x4000;
    if (b) flags |= 0x10000;
    if (c) flags |= 0x8000;
    if (d) flags |= 0x40000000;
  }
  st<u32>(m + kFlags, flags);
  stf(m + kOpacity, a);
}

GX_FN(000288A0, 4) {  // set-up record from a read cursor
  va m = f.self(), cur = f.arg(0);
  va buf = f.local(256);
  f.thiscall<sub_0005C260>(cur, buf, 256u);
  va rec = ld<u32>(cur);
  if (rec + 32 > ld<u32>(cur + 4) || rec + 32 < rec) {  // a record past the file's end is not read
    f.ret(0);
    return;
  }
  st<u32>(cur, rec + 32);
  copy3(m + kHeaderVec, rec + 16);
  u8 b = ld<u8>(rec + 28);
  u32 flags = ld<u32>(m + kFlags);
  if (b & 1) flags |= 0x10000000;
  if (b & 2) flags |= 0x80000000u;
  if (b & 4) flags |= 0x8;
  st<u32>(m + kFlags, flags);
  st<u32>(m + kMeshCount, ld<u16>(rec + 10));
  f.ret(1);
}

// ---- reference counting and deferred destruction ----

GX_FN(0002A900, 0) {  // release (this = the interface at +176)
  va iface = f.self();
  i32 n = ld<i32>(iface + 4) - 1;
  st<i32>(iface + 4, n);
  if (n == 0) {
    va m = iface - kIface;
    st<u32>(m + kPendLink, ld<u32>(kPending));
    st<u32>(kPending, m);
    st<i32>(m + kPendCount, 2);
  }
}

GX_FN(00027330, 0) {  // one pass over the pending-destruction list
  va m = ld<u32>(kPending);
  st<u32>(kPending, 0);
  u32 kept = 0;
  while (m) {
    va next = ld<u32>(m + kPendLink);
    i32 c = ld<i32>(m + kPendCount) - 1;
    st<i32>(m + kPendCount, c);
    if (c != 0) {
      st<u32>(m + kPendLink, ld<u32>(kPending));
      st<u32>(kPending, m);
      kept++;
    } else if (ld<i32>(m + kRefs) == 0) {
      f.thiscall<sub_00128E20>(m);
      f.vcall(m, 0, 1u);
    }
    m = next;
  }
  f.ret(kept);
}

GX_DECL(00027330);
GX_FN(0002BF70, 0) { f.call<sub_00027330>(); }
