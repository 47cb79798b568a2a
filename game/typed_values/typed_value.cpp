// TypedValue: the tagged value that scripts, commands, the manager registry and the UI exchange. Its
// accessors, the typed-value heap, the pool of 16-byte value nodes and the owned text payloads.
#include "game/typed_values/typed_value.h"

using namespace gx;
using namespace game::tv;

GX_DECL(001A6A90);  // GameHeap constructor (name, size, flags, second name, id): thiscall
GX_DECL(0013D945);  // atexit (routine)
GX_DECL(0001A530);  // new on the default small heap (size)
GX_DECL(0001A4F0);  // new on a heap (size, AllocContext*)
GX_DECL(0001A510);  // delete (block)
GX_DECL(001A7BD0);  // NodePool: initialise (node size, first count, later count, AllocContext*)
GX_DECL(001A7AF0);  // NodePool: get (unused word)
GX_DECL(001A7B40);  // NodePool: put (node)
GX_DECL(00016DD0);  // GameString: construct empty
GX_DECL(00016E30);  // GameString: set (text, AllocContext*, argument list)
GX_DECL(000644C0);
GX_DECL(000647E0);
GX_DECL(000648B0);
GX_DECL(00064940);
GX_DECL(000649A0);
GX_DECL(00064830);
GX_DECL(00064870);
GX_DECL(00064A90);
GX_DECL(00064B70);
GX_DECL(00064BB0);

namespace {
constexpr va kHeapName = 0x2CF698, kHeapSecondName = 0x2CF4E0, kHeapExit = 0x2643D0;
constexpr u32 kHeapSize = 0x40000, kHeapId = 55;
constexpr u32 kPoolBytes = 36, kFirstBlock = 16384, kLaterBlocks = 2048;

// An AllocContext {TypedValueHeap, tag} in the caller's frame.
va context(Fn& f, u32 tag) {
  va ctx = f.local(8);
  f.call<sub_000644C0>(ctx, tag);
  return ctx;
}

// Empties and deletes the owned GameString node at +4, if any.
void drop_text(Fn& f, va v, u32 tag) {
  va node = ld<u32>(v + kPayload);
  if (!node) return;
  f.thiscall<sub_00016E30>(node, 0u, context(f, tag), 0u);
  f.call<sub_0001A510>(node);
}

// The five steps of setting an owned text: the old one dropped, nothing held for an empty text.
void set_owned_text(Fn& f, va v, va text, u32 tag, bool second) {
  drop_text(f, v, tag);
  st<u32>(v + kPayload, 0);
  if (!ld<u8>(text)) return;
  va node = f.call<sub_0001A4F0>(4u, context(f, tag));
  if (!node) return;
  node = second ? f.call<sub_00064870>(node, text) : f.call<sub_00064830>(node, text);
  st<u32>(v + kPayload, node);
}

// A GameString in the 4-byte node holding a copy of the text.
void text_node(Fn& f, u32 tag) {
  va node = f.arg(0);
  f.thiscall<sub_00016DD0>(node);
  f.thiscall<sub_00016E30>(node, f.arg(1), context(f, tag), 0u);
  f.ret(node);
}
}  // namespace

// ---- getters (thiscall) ----------------------------------------------------------------------------

// General get: the owned text's characters (the no-text text when none), else the first payload word.
GX_FN(00064B70, 0) {
  va v = f.self();
  u32 tag = ld<u32>(v + kTag);
  if (tag == kOwnedText || tag == kOwnedText2) {
    va node = ld<u32>(v + kPayload);
    f.ret(node ? ld<u32>(node) : kNoText);
    return;
  }
  f.ret(ld<u32>(v + kPayload));
}

GX_FN(001A8C30, 0) { f.ret(ld<u32>(f.self() + 4)); }
GX_FN(00022F60, 0) { f.retb(ld<u8>(f.self() + kPayload)); }
GX_FN(0005EFC0, 0) { f.retf(ldf(f.self() + kPayload)); }
GX_FN(000647B0, 0) { f.ret(ld<u32>(f.self())); }

// Vector get (out): EAX = out.
GX_FN(000647C0, 4) {
  copy(f.arg(0), f.self() + kPayload, 12);
  f.ret(f.arg(0));
}

// ---- setters (thiscall) ----------------------------------------------------------------------------

GX_FN(0013B710, 4) { st<u32>(f.self() + kPayload, f.arg(0)); }
GX_FN(00064740, 4) { st<u8>(f.self() + kPayload, f.arg(0)); }
GX_FN(00064750, 4) { copy(f.self() + kPayload, f.arg(0), 12); }

GX_FN(00064770, 12) {
  va v = f.self();
  st<u32>(v + 4, f.arg(0));
  st<u32>(v + 8, f.arg(1));
  st<u32>(v + 12, f.arg(2));
}
GX_FN(00064790, 12) {
  va v = f.self();
  st<u32>(v + 4, f.arg(0));
  st<u32>(v + 8, f.arg(1));
  st<u32>(v + 12, f.arg(2));
}

// Set tag (tag): the payload of tags 5 to 9 initialised by tag (the image's table 0x64814 has one
// entry per tag): a triple starts as (-1, -1), text values (owned or borrowed) hold none, a second
// vector keeps its words.
GX_FN(000647E0, 4) {
  va v = f.self();
  u32 tag = f.arg(0);
  st<u32>(v + kTag, tag);
  switch (tag) {
    case kTriple:
      st<u32>(v + 4, 0xFFFFFFFFu);
      st<u32>(v + 8, 0xFFFFFFFFu);
      break;
    case kOwnedText:
    case kOwnedText2:
    case kBorrowedText:
      st<u32>(v + kPayload, 0);
      break;
    default:
      break;
  }
}

// Set the text of a tag-7 value (text).
GX_FN(000649D0, 4) { set_owned_text(f, f.self(), f.arg(0), kText7Tag, false); }

// Set text (text): a copy for tag 8, the pointer itself for tag 9, nothing for other tags.
GX_FN(00064A90, 4) {
  va v = f.self();
  u32 tag = ld<u32>(v + kTag);
  if (tag == kOwnedText2) set_owned_text(f, v, f.arg(0), kText8Tag, true);
  else if (tag == kBorrowedText) st<u32>(v + kPayload, f.arg(0));
}

// Assign (source): the source's payload copied by this value's tag; a tag-7 value keeps its text.
GX_FN(00064BB0, 4) {
  va v = f.self(), src = f.arg(0);
  switch (ld<u32>(v + kTag)) {
    case kBool:
      st<u8>(v + 4, ld<u8>(src + 4));
      break;
    case kInt:
    case kFloat:
    case kInt2:
      st<u32>(v + 4, ld<u32>(src + 4));
      break;
    case kVector:
    case kTriple:
    case kVector2:
      copy(v + 4, src + 4, 12);
      break;
    case kOwnedText2:
    case kBorrowedText:
      f.thiscall<sub_00064A90>(v, f.thiscall<sub_00064B70>(src));
      break;
    default:
      break;
  }
}

// ---- storage ---------------------------------------------------------------------------------------

// Heap accessor (AllocContext* out, allocation tag): EAX = out.
GX_FN(000644C0, 0) {
  if (guard_once8(kHeapBuilt)) {
    f.thiscall<sub_001A6A90>(kHeap, kHeapName, kHeapSize, 0u, kHeapSecondName, kHeapId);
    f.call<sub_0013D945>(kHeapExit);
  }
  va out = f.arg(0);
  st<u32>(out, kHeap);
  st<u32>(out + 4, f.arg(1));
  f.ret(out);
}

// Pool accessor: the pool, created on first use.
GX_FN(000648B0, 0) {
  if (u32 pool = ld<u32>(kPool)) {
    f.ret(pool);
    return;
  }
  va block = f.call<sub_0001A530>(kPoolBytes);
  if (block) f.thiscall<sub_001A7BD0>(block, 16u, kFirstBlock, kLaterBlocks, context(f, kPoolTag));
  st<u32>(kPool, block);
  f.ret(block);
}
GX_FN(00064930, 0) { f.jump<sub_000648B0>(); }
GX_FN(00064F00, 0) { f.jump<sub_000648B0>(); }

// Create (tag): a pooled value with that tag, or 0.
GX_FN(000649A0, 0) {
  va node = f.thiscall<sub_001A7AF0>(ld<u32>(kPool), 0u);
  if (node) f.thiscall<sub_000647E0>(node, f.arg(0));
  f.ret(node);
}

// Release (thiscall: ECX = the value, no stack arguments, as its callers make it): its owned text
// freed, the node back to the pool; 0 is ignored.
GX_FN(00064B90, 0) {
  va v = f.self();
  if (!v) return;
  f.thiscall<sub_00064940>(v);
  f.thiscall<sub_001A7B40>(ld<u32>(kPool), v);
}

// Clone (source).
GX_FN(00064C80, 0) {
  va src = f.arg(0);
  va v = f.call<sub_000649A0>(ld<u32>(src + kTag));
  f.thiscall<sub_00064BB0>(v, src);
  f.ret(v);
}

// Free payload (thiscall): the owned text of tags 7 and 8; +4 keeps its word.
GX_FN(00064940, 0) {
  va v = f.self();
  u32 tag = ld<u32>(v + kTag);
  if (tag == kOwnedText) drop_text(f, v, kText7Tag);
  else if (tag == kOwnedText2) drop_text(f, v, kText8Tag);
}

// Text nodes (node, text): a GameString holding a copy of the text; EAX = node.
GX_FN(00064830, 0) { text_node(f, kText7Tag); }
GX_FN(00064870, 0) { text_node(f, kText8Tag); }
