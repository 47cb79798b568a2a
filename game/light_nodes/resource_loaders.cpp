// The loaders the file system calls for resource package entries: the ResourceChunkLoader (handler
// entries, raw entries kept as fix-up text for the next entry), the plain buffer loaders, the
// end-of-load tag notification, the release-list loader and the path helpers.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005C760);  // tag -> type index
GX_DECL(0005C240);  // DataCursor over (block, size)
GX_DECL(0003EFD0);  // type factory (index, name) -> handler
GX_DECL(0003F880);  // registry: find "group/item"
GX_DECL(0003F8E0);  // registry: remove (full name, item)
GX_DECL(0003F0F0);  // registry: insert (group name, item) -> AL taken
GX_DECL(000352B0);  // address after a text (at most 256 bytes)
GX_DECL(000352D0);  // byte copy (destination, source, count) -> source + count
GX_DECL(00035460);  // renderer object: keep an item
GX_DECL(00139EC0);  // loaded files: unload by name
GX_DECL(0013F772);  // runtime: sscanf
GX_DECL(0013F070);  // runtime: strrchr
GX_DECL(00056EF0);
GX_DECL(00057230);
GX_DECL(00056FF0);
GX_DECL(00057040);
GX_DECL(00057350);
GX_DECL(00057380);
GX_DECL(000570C0);
GX_DECL(00057060);
GX_DECL(00056E50);
GX_DECL(00056EA0);
GX_DECL(00056AB0);
GX_DECL(00056B00);
GX_DECL(00056AE0);
GX_DECL(00057710);

namespace {
// ResourceEntry and EntryBuffer.
constexpr u32 kEntryPath = 0x04, kEntrySize = 0x08, kBufData = 0x00, kBufHandler = 0x04;
// ResourceChunkLoader.
constexpr u32 kPendingText = 0x04, kPendingSize = 0x08;
// Handler slots.
constexpr u32 kSlotDestroy = 0, kSlotLoad = 2 * 4, kSlotKeepsBuffer = 3 * 4, kSlotDropUntaken = 4 * 4;
constexpr u32 kSlotReleased = 5 * 4, kSlotHeap = 9 * 4;
// Release-list items.
constexpr u32 kSlotHandOver = 6 * 4;

constexpr va kRegistryPtr = 0x311844, kRenderer = 0x30FB30, kEndOfLoad = 0x31014C;
constexpr va kNumberFormat = 0x2C8C04;
constexpr va kRoomLoaderVtable = 0x2CD4E0;
constexpr u32 kEndlTag = 0x4C444E45;
constexpr u32 kRawIndex = 2;
constexpr i32 kChunkTag = 0, kReleaseTag = 201;

bool al(u32 eax) { return (eax & 0xFF) != 0; }

// A new buffer of `size` bytes from the scene heap, or 0 for size 0.
va scene_buffer(Fn& f, u32 size) { return size ? scene::scene_new(f, size, kChunkTag) : 0; }

bool separator(u8 c) { return c == ' ' || c == '\r' || c == '\n'; }

// The token reading of the fix-up text (cursor word, end): see the register-call reader below.
va next_token(va cursor_word, va end) {
  va p = ld<u32>(cursor_word);
  while (p < end && separator(ld<u8>(p))) p++;
  if (p >= end) {
    st<u32>(cursor_word, p);
    return 0;
  }
  const va start = p;
  while (p < end && !separator(ld<u8>(p))) p++;
  if (p < end) {
    st<u8>(p, 0);
    p++;
  } else {
    st<u8>(end - 1, 0);  // a token running to the end loses its last character
  }
  st<u32>(cursor_word, p);
  return start;
}

// The token's number (the runtime's scan with the one-word format); 0 when it does not convert.
u32 token_number(Fn& f, va token) {
  const va out = f.local(4);
  st<u32>(out, 0);
  f.call<sub_0013F772>(token, kNumberFormat, out);
  return ld<u32>(out);
}
}  // namespace

// ---- ResourceChunkLoader -----------------------------------------------------------------------

// Prepare (entry, buffer): raw entries get a scene-heap buffer; the others a handler from the type
// factory and a buffer from the handler's heap or the scene heap.
GX_FN(00056EF0, 8) {
  const va e = f.arg(0), b = f.arg(1);
  const u32 size = ld<u32>(e + kEntrySize);
  const u32 t = f.call<sub_0005C760>(ld<u32>(e));
  if (t == kRawIndex) {
    st<u32>(b + kBufData, scene_buffer(f, size));
    st<u32>(b + kBufHandler, 0);
    return;
  }
  const va name = f.call<sub_00056EA0>(ld<u32>(e + kEntryPath));
  const va h = f.stdcall<sub_0003EFD0>(t, name);
  st<u32>(b + kBufHandler, h);
  if (!h) return;
  if (al(f.vcall(h, kSlotKeepsBuffer))) {
    if (!size) {
      st<u32>(b + kBufData, 0);
      return;
    }
    const va ref = f.local(8);
    f.vcall(h, kSlotHeap, ref);
    st<u32>(b + kBufData, f.call<sub_0001A4F0>(size, ref));
  } else {
    st<u32>(b + kBufData, scene_buffer(f, size));
  }
}

// Finish (entry, buffer): a raw entry becomes the pending fix-up text; a handler gets the pending
// text applied to its data, loads itself and goes to the registry or is released.
GX_FN(00057230, 8) {
  const va s = f.self(), e = f.arg(0), b = f.arg(1);
  const u32 size = ld<u32>(e + kEntrySize);
  const va h = ld<u32>(b + kBufHandler);
  if (!h) {
    st<u32>(s + kPendingText, ld<u32>(b + kBufData));
    st<u32>(s + kPendingSize, size);
    return;
  }
  const va view = f.local(8);
  f.thiscall<sub_0005C240>(view, ld<u32>(b + kBufData), size);
  if (ld<u32>(s + kPendingText)) f.thiscall<sub_000570C0>(s, ld<u32>(b + kBufData), size);
  f.vcall(h, kSlotLoad, view);
  const va registry = ld<u32>(kRegistryPtr);
  const va path = ld<u32>(e + kEntryPath);
  if (al(f.vcall(h, kSlotReleased))) {
    f.thiscall<sub_0003F8E0>(registry, path, h);
    f.vcall(h, kSlotDestroy, 1u);
  } else {
    const va group = f.local(256);
    f.call<sub_00056E50>(path, group);
    const bool taken = al(f.thiscall<sub_0003F0F0>(registry, group, h));
    if (!al(f.vcall(h, kSlotKeepsBuffer)) && ld<u32>(b + kBufData)) {
      scene::game_delete(f, ld<u32>(b + kBufData));
      st<u32>(b + kBufData, 0);
    }
    if (!taken && al(f.vcall(h, kSlotDropUntaken))) f.vcall(h, kSlotDestroy, 1u);
  }
  st<u32>(s + kPendingText, 0);
  st<u32>(s + kPendingSize, 0);
}

// Discard (entry, buffer): the handler is destroyed; the buffer is freed unless the handler kept it.
GX_FN(00056FF0, 8) {
  const va b = f.arg(1);
  bool kept = false;
  if (const va h = ld<u32>(b + kBufHandler)) {
    kept = al(f.vcall(h, kSlotKeepsBuffer));
    f.vcall(h, kSlotDestroy, 1u);
    st<u32>(b + kBufHandler, 0);
  }
  if (!kept && ld<u32>(b + kBufData)) {
    scene::game_delete(f, ld<u32>(b + kBufData));
    st<u32>(b + kBufData, 0);
  }
}

// Tag notification (tag, unused): "ENDL" raises the end-of-load byte.
GX_FN(00057040, 8) {
  if (f.arg(0) == kEndlTag) st<u8>(kEndOfLoad, 1);
}

// Plain prepare and discard: a scene-heap buffer and nothing else.
GX_FN(00057350, 8) {
  const va e = f.arg(0), b = f.arg(1);
  st<u32>(b + kBufData, scene::scene_new(f, ld<u32>(e + kEntrySize), kChunkTag));
}
GX_FN(00057380, 8) { scene::game_delete(f, ld<u32>(f.arg(1) + kBufData)); }

// Token reader: EDI = the cursor word's address, ESI = the end. EAX = the token, or 0 at the end.
// Separators are space, CR and LF; the token's end byte becomes NUL and the cursor moves past it.
GX_FN(00057060, 0) {
  const va t = next_token(f.r.edi, f.r.esi);
  f.r.ecx = ld<u32>(f.r.edi);
  f.r.edx = t;
  f.ret(t);
}

// Apply the pending fix-up text (data, data size): groups of an item name, a count and that many
// byte offsets; each offset's word receives the item's +4 word (0 for an unknown item). Offsets
// whose word would leave the data are skipped with a report, and a text that ends inside a group
// ends the walk.
GX_FN(000570C0, 8) {
  const va s = f.self(), data = f.arg(0);
  const u32 data_size = f.arg(1);
  const va text = ld<u32>(s + kPendingText);
  const u32 size = ld<u32>(s + kPendingSize);
  if (!size || !text) return;
  const va cursor = f.local(4);
  st<u32>(cursor, text);
  const va end = text + size;
  for (va name = next_token(cursor, end); name; name = next_token(cursor, end)) {
    const va item = f.thiscall<sub_0003F880>(ld<u32>(kRegistryPtr), name);
    const u32 value = item ? ld<u32>(item + 4) : 0;
    const va count_token = next_token(cursor, end);
    if (!count_token) {
      SCENE_REPORT_ONCE("fix-up text: '%s' has no count", ldstr(name, 256).c_str());
      break;
    }
    const u32 n = token_number(f, count_token);
    bool cut = false;
    for (u32 i = 0; i < n; i++) {
      const va tok = next_token(cursor, end);
      if (!tok) {
        SCENE_REPORT_ONCE("fix-up text: '%s' ends before its %u offsets", ldstr(name, 256).c_str(), n);
        cut = true;
        break;
      }
      const u32 o = token_number(f, tok);
      if (o > data_size || data_size - o < 4) {
        SCENE_REPORT_ONCE("fix-up text: offset %u of '%s' lies outside the %u-byte entry", o,
                          ldstr(name, 256).c_str(), data_size);
        continue;
      }
      st<u32>(data + o, value);
    }
    if (cut) break;
  }
  scene::game_delete(f, text);
  st<u32>(s + kPendingText, 0);
}

// Directory part (path, out) -> AL 1 with the text before the last '/', else an empty text and 0.
GX_FN(00056E50, 0) {
  const va path = f.arg(0), out = f.arg(1);
  const va slash = f.call<sub_0013F070>(path, static_cast<u32>('/'));
  if (!slash) {
    st<u8>(out, 0);
    return f.retb(0);
  }
  const u32 n = slash - path;
  copy(out, path, n);
  st<u8>(out + n, 0);
  f.retb(1);
}

// File-name part (path): the whole path when it starts with '@'; else the text after the last
// '/', else after the last '\', else after the last '>'; 0 when there is none.
GX_FN(00056EA0, 0) {
  const va path = f.arg(0);
  if (ld<u8>(path) == '@') return f.ret(path);
  for (const u32 c : {u32('/'), u32('\\'), u32('>')})
    if (const va p = f.call<sub_0013F070>(path, c)) return f.ret(p + 1);
  f.ret(0);
}

// ---- ReleaseListLoader ---------------------------------------------------------------------------

// Prepare (entry, buffer): a scene-heap block of the entry's size.
GX_FN(00056AB0, 8) {
  const va e = f.arg(0), b = f.arg(1);
  st<u32>(b + kBufData, scene::scene_new(f, ld<u32>(e + kEntrySize), kReleaseTag));
}

// Discard (entry, buffer).
GX_FN(00056AE0, 8) {
  const va b = f.arg(1);
  scene::game_delete(f, ld<u32>(b + kBufData));
  st<u32>(b + kBufData, 0);
}

// Finish (entry, buffer): for each listed name, a registered item leaves the registry and is handed
// to the renderer object or destroyed; an unregistered name unloads the loaded file of that name.
// The count and the names are read only within the entry's size: a list that runs past it stops
// there with a report.
GX_FN(00056B00, 8) {
  const va e = f.arg(0), b = f.arg(1), d = ld<u32>(b + kBufData);
  const u32 size = ld<u32>(e + kEntrySize);
  const va end = d + size;
  const va count = f.local(4);
  st<u32>(count, 0);
  va p = d;
  if (size >= 4) p = f.call<sub_000352D0>(count, d, 4u);
  else if (d) SCENE_REPORT_ONCE("release list: %u bytes hold no count", size);
  const i32 n = ld<i32>(count);
  const va registry = ld<u32>(kRegistryPtr);
  for (i32 i = 0; i < n; i++) {
    const va name = p;
    u32 len = 0;
    while (name + len < end && len < 256 && ld<u8>(name + len)) len++;
    if (name + len >= end || len >= 256) {
      SCENE_REPORT_ONCE("release list: name %d of %d runs past the entry", i + 1, n);
      break;
    }
    p = f.call<sub_000352B0>(name);
    const va item = f.thiscall<sub_0003F880>(registry, name);
    if (item) {
      f.thiscall<sub_0003F8E0>(registry, name, item);
      if (al(f.vcall(item, kSlotHandOver))) f.thiscall<sub_00035460>(kRenderer, item);
      else f.vcall(item, kSlotDestroy, 1u);
    } else {
      f.call<sub_00139EC0>(name);
    }
  }
  scene::game_delete(f, d);
  st<u32>(b + kBufData, 0);
}

// RoomDataLoader constructor.
GX_FN(00057710, 0) {
  st<u32>(f.self(), kRoomLoaderVtable);
  st<u32>(f.self() + 4, 0);
  f.ret(f.self());
}
