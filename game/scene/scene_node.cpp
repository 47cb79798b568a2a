// SceneNode: the scene heap, construction, copying, assignment, destruction, naming, the world
// matrix and the matrix relative to the root, and the walks that count and collect a node tree.
#include "game/scene/scene.h"

using namespace gx;
using namespace scene;

GX_DECL(001A6A90);  // GameHeap constructor (name, size, flags, second name, id)
GX_DECL(0013D945);  // atexit
GX_DECL(0001AD60);  // Matrix4 copy (ECX = destination; source)
GX_DECL(0001ADC0);  // Matrix4 product (ECX = left; out, right)
GX_DECL(0005C190);  // SmallString from a text
GX_DECL(0005C1B0);  // SmallString assignment from a SmallString
GX_DECL(0005C1D0);  // SmallString assignment from a text
GX_DECL(00129780);  // owning pointer release (ECX = the word)
GX_DECL(00041840);
GX_DECL(00042C90);
GX_DECL(00042DD0);
GX_DECL(000429C0);
GX_DECL(00041C60);
GX_DECL(00041C90);

namespace {
constexpr va kSceneHeap = 0x311A58, kSceneHeapGuard = 0x311A8C;
constexpr va kHeapName = 0x2CCCC8, kHeapName2 = 0x2CC458, kHeapExit = 0x2642F0;
constexpr va kWorldScratch = 0x311AF0, kWorldGuard = 0x311B30;
constexpr va kRootScratch = 0x311B38, kRootGuard = 0x311B78;
constexpr va kUnusedWord = 0x311A9C;

// A NodeBounds record of the scene heap (tag 9), both corners (0, 0, 0, 1); 0 when refused.
va new_bounds(Fn& f) {
  va b = scene_new(f, 32, 9);
  if (b) {
    set_vec4(b, 0, 0, 0, kOneBits);
    set_vec4(b + 16, 0, 0, 0, kOneBits);
  }
  return b;
}

// scratch = scratch x right, through a stack temporary.
void multiply_into(Fn& f, va scratch, va right) {
  va tmp = f.local(64);
  f.thiscall<sub_0001ADC0>(scratch, tmp, right);
  copy(scratch, tmp, 64);
  f.r.esp += 64;
}

// Scalar deleting destructor shared by the two entries.
void delete_node(Fn& f) {
  va node = f.self();
  u8 flags = static_cast<u8>(f.arg(0));
  f.thiscall<sub_00041840>(node);
  if (flags & 1) game_delete(f, node);
  f.ret(node);
}
}  // namespace

// Scene heap getter (out, tag): the heap is built and registered for exit on first use.
GX_FN(00041530, 0) {
  va out = f.arg(0);
  if (guard_once(kSceneHeapGuard)) {
    f.thiscall<sub_001A6A90>(kSceneHeap, kHeapName, 0x1000000u, 0u, kHeapName2, 270u);
    f.call<sub_0013D945>(kHeapExit);
  }
  st<u32>(out, kSceneHeap);
  st<u32>(out + 4, f.arg(1));
  f.ret(out);
}

// SceneNode constructor (node type).
GX_FN(00042C90, 4) {
  va n = f.self();
  st<u32>(n, kNodeVtable);
  st<u32>(n + kParent, 0);
  st<u32>(n + kFirstChild, 0);
  st<u32>(n + kNextSibling, 0);
  default_rows(n + kLocal);
  f.thiscall<sub_0005C190>(n + kName, 0u);
  st<u8>(n + kType, static_cast<u8>(f.arg(0)));
  st<u16>(n + kMatrixIndex, 0);
  st<u32>(n + kFlags, 0);
  st<u32>(n + kBounds, new_bounds(f));
  st<u32>(n + kOwner, 0);
  st<u32>(n + kRoom, 0);
  fill(n + kLocal, 0, 64);
  for (u32 d = 0; d < 4; d++) st<u32>(n + kLocal + 20 * d, kOneBits);
  st<u8>(n + kLevelByte, 0);
  f.ret(n);
}

// A plain node from the scene heap (tag 10), or 0.
GX_FN(00042E50, 0) {
  va block = scene_new(f, kNodeSize, 10);
  if (!block) return f.ret(0);
  f.thiscall<sub_00042C90>(block, 0u);
  f.ret(block);
}

// Constructor of the type-4 (matrix-indexed) node class.
GX_FN(00043230, 0) {
  va n = f.self();
  f.thiscall<sub_00042C90>(n, 4u);
  st<u32>(n, kType4Vtable);
  f.ret(n);
}

// World matrix (out): local x parent x ... x root.
GX_FN(00042A00, 4) {
  va n = f.self(), out = f.arg(0);
  if (!ld<u32>(n + kParent)) {
    f.thiscall<sub_0001AD60>(out, n + kLocal);
    return f.ret(out);
  }
  if (guard_once(kWorldGuard)) default_rows(kWorldScratch);
  copy(kWorldScratch, n + kLocal, 64);
  for (va a = ld<u32>(n + kParent); a; a = ld<u32>(a + kParent)) multiply_into(f, kWorldScratch, a + kLocal);
  f.thiscall<sub_0001AD60>(out, kWorldScratch);
  f.ret(out);
}

// Matrix relative to the root of the tree (out): the root's own matrix is left out.
GX_FN(00042B40, 4) {
  va n = f.self(), out = f.arg(0);
  if (!ld<u32>(n + kParent)) {
    f.thiscall<sub_0001AD60>(out, kIdentity);
    return f.ret(out);
  }
  if (guard_once(kRootGuard)) default_rows(kRootScratch);
  copy(kRootScratch, n + kLocal, 64);
  for (va a = ld<u32>(n + kParent); a && ld<u32>(a + kParent); a = ld<u32>(a + kParent))
    multiply_into(f, kRootScratch, a + kLocal);
  f.thiscall<sub_0001AD60>(out, kRootScratch);
  f.ret(out);
}

// ---- copying, assignment, destruction ------------------------------------------------------------

// Copy constructor (src): every field, with a NodeBounds of its own holding a copy of src's box.
GX_FN(00043290, 4) {
  va n = f.self(), src = f.arg(0);
  st<u32>(n, kNodeVtable);
  default_rows(n + kLocal);
  f.thiscall<sub_0005C190>(n + kName, 0u);
  f.thiscall<sub_00042DD0>(n, src);
  va src_bounds = ld<u32>(n + kBounds);
  va b = new_bounds(f);
  st<u32>(n + kBounds, b);
  // Without a record on either side there is nothing to copy: the node then has no box, as the
  // bounds queries read a missing record.
  if (b && src_bounds) copy(b, src_bounds, 32);
  f.ret(n);
}

// Assignment of every field after the vtable; the bounds record is shared afterwards.
GX_FN(00042DD0, 4) {
  va n = f.self(), s = f.arg(0);
  st<u32>(n + kParent, ld<u32>(s + kParent));
  st<u32>(n + kFirstChild, ld<u32>(s + kFirstChild));
  st<u32>(n + kNextSibling, ld<u32>(s + kNextSibling));
  copy(n + kLocal, s + kLocal, 64);
  f.thiscall<sub_0005C1B0>(n + kName, s + kName);
  st<u8>(n + kType, ld<u8>(s + kType));
  st<u8>(n + kLevelByte, ld<u8>(s + kLevelByte));
  st<u16>(n + kMatrixIndex, ld<u16>(s + kMatrixIndex));
  st<u32>(n + kFlags, ld<u32>(s + kFlags));
  st<u32>(n + kVisibility, ld<u32>(s + kVisibility));
  st<u32>(n + kBounds, ld<u32>(s + kBounds));
  st<u32>(n + kOwner, ld<u32>(s + kOwner));
  st<u32>(n + kRoom, ld<u32>(s + kRoom));
  f.ret(n);
}

// Scalar deleting destructors (flags: bit 0 frees the memory).
GX_FN(00042DA0, 4) { delete_node(f); }
GX_FN(00043250, 4) { delete_node(f); }

GX_FN(00043280, 0) { f.jump<sub_00041840>(); }

// Deletes first, its following siblings and all their descendants; each node before its children.
GX_FN(000429C0, 0) {
  for (va n = f.arg(0); n;) {
    va next = ld<u32>(n + kNextSibling), child = ld<u32>(n + kFirstChild);
    f.vcall(n, kSlotDelete, 1u);
    f.call<sub_000429C0>(child);
    n = next;
  }
}

// Set name (text).
GX_FN(000429F0, 0) {
  f.r.ecx = f.self() + kName;
  f.jump<sub_0005C1D0>();
}

// Flag bit 1 on or off.
GX_FN(00042530, 4) {
  va n = f.self();
  u32 flags = ld<u32>(n + kFlags);
  flags = (f.arg(0) & 0xFF) ? (flags | kFlagPassed) : (flags & ~kFlagPassed);
  st<u32>(n + kFlags, flags);
  f.ret(flags);
}

// Forwarders to virtual slots 8, 9 and 10.
GX_FN(00042690, 0) {
  f.r.eax = ld<u32>(f.self());
  f.jump(ld<u32>(f.r.eax + 32));
}
GX_FN(00042670, 0) {
  f.r.eax = ld<u32>(f.self());
  f.jump(ld<u32>(f.r.eax + 36));
}
GX_FN(000426A0, 0) {
  f.r.eax = ld<u32>(f.self());
  f.jump(ld<u32>(f.r.eax + 40));
}

// ---- teardown and tree collection ------------------------------------------------------------------

// SceneNode destructor body: frees the bounds record, clears the node's room's pointer to it,
// releases the name. The tree links stay as they are.
GX_FN(00041840, 0) {
  va n = f.self();
  st<u32>(n, kNodeVtable);
  if (va b = ld<u32>(n + kBounds)) game_delete(f, b);
  va room = ld<u32>(n + kRoom);
  st<u32>(n + kBounds, 0);
  va set = ld<u32>(kRoomSetPtr);
  if (room && set) {
    for (va sec = ld<u32>(set); sec; sec = ld<u32>(sec))
      for (va r = ld<u32>(sec + 8); r; r = ld<u32>(r + 4))
        if (r == room && ld<u32>(r) == n) st<u32>(r, 0);
  }
  f.thiscall<sub_00129780>(n + kName);
}

// Number of nodes of the chain from ECX and every subtree below it.
GX_FN(00041C60, 0) {
  u32 count = 0;
  for (va n = f.self(); n; n = ld<u32>(n + kNextSibling)) {
    count++;
    if (va c = ld<u32>(n + kFirstChild)) {
      f.r.ecx = c;
      count += f.thiscall<sub_00041C60>(c);
    }
  }
  f.ret(count);
}

// Stores the chain and its subtrees in pre-order from out[index]; EAX = the index after the last.
GX_FN(00041C90, 8) {
  u32 index = f.arg(0);
  va out = f.arg(1);
  for (va n = f.self(); n; n = ld<u32>(n + kNextSibling)) {
    st<u32>(out + 4 * index, n);
    index++;
    if (va c = ld<u32>(n + kFirstChild)) index = f.thiscall<sub_00041C90>(c, index, out);
  }
  f.ret(index);
}

// A virtual method that answers true: AL = 1, the rest of EAX as it was.
GX_FN(000418F0, 8) { f.retb(1); }

GX_FN(00041900, 0) { st<u32>(kUnusedWord, 0); }

// A one-byte entry between two functions: returns at once.
GX_FN(000417BC, 0) {}
