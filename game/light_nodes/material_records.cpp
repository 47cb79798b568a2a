// Material library records: the MaterialTable of a library file, its MaterialRecords with up to 64
// named parts, and the parts themselves (IndexedVertexContainer: a vertex container with one index
// list per array and bit sets over the material's index pools).
//
// Everything is read within the cursor's end: a header, array or list that would pass it fails the
// record with a report. Part counts above 64, texture-set counts above four and list entries at or
// beyond the pool size are refused the same way.
#include "game/scene/scene.h"

using namespace gx;

GX_DECL(0005D290);  // heap 49 allocation argument (out, tag)
GX_DECL(0005C260);  // DataCursor: read a string (destination, size)
GX_DECL(0005C1D0);  // SmallString: assign a text
GX_DECL(0003BFB0);  // SmallString: element constructor
GX_DECL(00129780);  // SmallString: element destructor (owning pointer release)
GX_DECL(0013F0CE);  // runtime: array construction (array, size, count, ctor, dtor), stdcall
GX_DECL(0013E998);  // runtime: array destruction (array, size, count, dtor), stdcall
GX_DECL(0005CAB0);  // VertexContainer: construct empty
GX_DECL(0005CB00);  // VertexContainer: allocate the arrays (weights, extra 1, extra 2)
GX_DECL(0005CD20);  // VertexContainer: release the arrays
GX_DECL(0005D160);  // VertexContainer destructor
GX_DECL(0005C3A0);
GX_DECL(0005C6D0);
GX_DECL(0005C480);
GX_DECL(0005C580);
GX_DECL(0005C2D0);
GX_DECL(0005C460);
GX_DECL(0005C310);
GX_DECL(0005D1B0);
GX_DECL(0005CDF0);
GX_DECL(0005C9E0);
GX_DECL(0005D060);
GX_DECL(0005CF80);
GX_DECL(0005D000);
GX_DECL(0005CF00);
GX_DECL(0005C530);
GX_DECL(0005C500);

namespace {
// MaterialTable
constexpr u32 kTabCount = 0, kTabRecords = 4, kTabNames = 8;
// MaterialRecord
constexpr u32 kRecParts = 0, kRecPart = 4, kRecName = 260, kRecPool0 = 516, kRecPool1 = 520, kMaxParts = 64;
// IndexedVertexContainer (on top of the VertexContainer's counts +8.. and arrays +40..)
constexpr va kPartVtable = 0x2CD96C;
constexpr u32 kCounts = 8, kTexSets = 36, kPositions = 40, kNormals = 44, kColours = 48, kTexArrays = 52;
constexpr u32 kLists = 84, kBitSets = 112, kBitSetCount = 7, kPartSize = 140, kMaxSets = 4;
constexpr u32 kSlotDelete = 1 * 4;
constexpr i32 kTagRecords = 6, kTagNames = 4, kTagPart = 21, kTagBits = 16;
constexpr i32 kListTags[4] = {17, 18, 19, 20};
constexpr va kStringCtor = 0x3BFB0, kStringDtor = 0x129780;
constexpr u32 kPos = 0, kEnd = 4;

va heap49(Fn& f, u32 bytes, i32 tag) {
  const va ref = f.local(8);
  f.call<sub_0005D290>(ref, tag);
  return f.call<sub_0001A4F0>(bytes, ref);
}
void free_slot(Fn& f, va slot) {
  if (const va p = ld<u32>(slot)) scene::game_delete(f, p);
  st<u32>(slot, 0);
}
u32 sets_of(va part) {
  const u32 s = ld<u32>(part + kTexSets);
  return s < kMaxSets ? s : kMaxSets;
}
// Number of index lists of a part: positions, normals, colours and its texture sets.
u32 lists_of(va part) { return 3 + sets_of(part); }
u32 list_count(va part, u32 k) { return ld<u32>(part + kCounts + 4 * k); }

u32 left(va cursor) {
  const va p = ld<u32>(cursor + kPos), e = ld<u32>(cursor + kEnd);
  return p < e ? e - p : 0;
}
// Takes n bytes at the cursor into dst (dst 0: skips them); false (reported) past the end.
bool take(va cursor, va dst, u64 n, const char* what) {
  if (n > left(cursor)) {
    SCENE_REPORT_ONCE("material library: %s runs past the end of the data", what);
    return false;
  }
  if (dst && n) copy(dst, ld<u32>(cursor + kPos), static_cast<u32>(n));
  st<u32>(cursor + kPos, ld<u32>(cursor + kPos) + static_cast<u32>(n));
  return true;
}
}  // namespace

// ---- MaterialTable -------------------------------------------------------------------------------

// Constructor (n): n empty record slots and n empty names.
GX_FN(0005C3A0, 4) {
  const va t = f.self();
  const u32 n = f.arg(0);
  st<u32>(t + kTabCount, n);
  const va records = heap49(f, n * 4, kTagRecords);
  st<u32>(t + kTabRecords, records);
  const va names = heap49(f, n * 4 + 4, kTagNames);
  if (names) {
    st<u32>(names, n);
    f.stdcall<sub_0013F0CE>(names + 4, 4u, n, kStringCtor, kStringDtor);
  }
  st<u32>(t + kTabNames, names ? names + 4 : 0);
  if (records) fill(records, 0, n * 4);
  else if (n) SCENE_REPORT_ONCE("material library: no room for %u records", n);
  f.ret(t);
}

// Destructor: every record with its parts and names, the pointer array, the names.
GX_FN(0005C6D0, 0) {
  const va t = f.self(), records = ld<u32>(t + kTabRecords);
  for (u32 i = 0; records && i < ld<u32>(t + kTabCount); i++) {
    const va r = ld<u32>(records + 4 * i);
    if (!r) continue;
    f.thiscall<sub_0005C2D0>(r);
    f.thiscall<sub_0005C460>(r);
    scene::game_delete(f, r);
  }
  scene::game_delete(f, records);
  if (const va names = ld<u32>(t + kTabNames)) {
    f.stdcall<sub_0013E998>(names, 4u, ld<u32>(names - 4), kStringDtor);
    scene::game_delete(f, names - 4);
    st<u32>(t + kTabNames, 0);
  }
}

// Link every part to its material's index pools: bit sets 0 and 1.
GX_FN(0005C480, 0) {
  const va t = f.self(), records = ld<u32>(t + kTabRecords);
  for (u32 i = 0; records && i < ld<u32>(t + kTabCount); i++) {
    const va r = ld<u32>(records + 4 * i);
    if (!r) continue;
    const u32 parts = ld<u32>(r + kRecParts) < kMaxParts ? ld<u32>(r + kRecParts) : kMaxParts;
    for (u32 p = 0; p < parts; p++) {
      const va part = ld<u32>(r + kRecPart + 4 * p);
      if (!part) continue;
      if (const u32 size = ld<u32>(r + kRecPool0)) f.thiscall<sub_0005CF80>(part, 0u, size);
      if (const u32 size = ld<u32>(r + kRecPool1)) f.thiscall<sub_0005CF80>(part, 1u, size);
    }
  }
}

// ---- MaterialRecord ------------------------------------------------------------------------------

// Read (cursor) -> AL: the 12-byte header, then each part's name and data.
GX_FN(0005C580, 4) {
  const va r = f.self(), cursor = f.arg(0);
  f.thiscall<sub_0005C2D0>(r);
  const va header = f.local(12);
  if (!take(cursor, header, 12, "a material header")) return f.retb(0);
  const u32 parts = ld<u32>(header);
  if (parts > kMaxParts) {
    SCENE_REPORT_ONCE("material library: a record of %u parts (at most %u)", parts, kMaxParts);
    return f.retb(0);
  }
  st<u32>(r + kRecParts, parts);
  st<u32>(r + kRecPool0, ld<u32>(header + 4));
  st<u32>(r + kRecPool1, ld<u32>(header + 8));
  const va name = f.local(256);
  for (u32 i = 0; i < parts; i++) {
    f.thiscall<sub_0005C260>(cursor, name, 256u);
    f.thiscall<sub_0005C1D0>(r + kRecName + 4 * i, name);
    va part = heap49(f, kPartSize, kTagPart);
    if (part) {
      f.thiscall<sub_0005CAB0>(part);
      st<u32>(part, kPartVtable);
      fill(part + kLists, 0, kPartSize - kLists);
    }
    st<u32>(r + kRecPart + 4 * i, part);
    if (!part) {
      SCENE_REPORT_ONCE("material library: no room for a part");
      st<u32>(r + kRecParts, i);
      return f.retb(0);
    }
    if (!(f.thiscall<sub_0005D1B0>(part, cursor) & 0xFF)) return f.retb(0);
  }
  f.retb(1);
}

// Destroy the parts: each part deleted, the count 0.
GX_FN(0005C2D0, 0) {
  const va r = f.self();
  const u32 parts = ld<u32>(r + kRecParts) < kMaxParts ? ld<u32>(r + kRecParts) : kMaxParts;
  for (u32 i = 0; i < parts; i++) {
    const va part = ld<u32>(r + kRecPart + 4 * i);
    if (!part) continue;
    f.vcall(part, kSlotDelete, 1u);
    st<u32>(r + kRecPart + 4 * i, 0);
  }
  st<u32>(r + kRecParts, 0);
}

// Destroy the 64 part names.
GX_FN(0005C460, 0) { f.stdcall<sub_0013E998>(f.self() + kRecName, 4u, kMaxParts, kStringDtor); }

// Fit test (reference container) -> AL: every part has the reference's set count and no count
// above the reference's.
GX_FN(0005C310, 4) {
  const va r = f.self(), ref = f.arg(0);
  const u32 parts = ld<u32>(r + kRecParts) < kMaxParts ? ld<u32>(r + kRecParts) : kMaxParts;
  if (!parts) return f.retb(0);
  const u32 sets = ld<u32>(ref + kTexSets);
  const u32 n = 3 + (sets < kMaxSets ? sets : kMaxSets);
  for (u32 i = 0; i < parts; i++) {
    const va part = ld<u32>(r + kRecPart + 4 * i);
    if (ld<u32>(part + kTexSets) != sets) return f.retb(0);
    for (u32 k = 0; k < n; k++)
      if (list_count(part, k) > list_count(ref, k)) return f.retb(0);
  }
  f.retb(1);
}

// ---- IndexedVertexContainer ----------------------------------------------------------------------

// Read (cursor) -> AL: the arrays, then the index lists in order.
GX_FN(0005D1B0, 4) {
  const va part = f.self(), cursor = f.arg(0);
  if (!(f.thiscall<sub_0005CDF0>(part, cursor) & 0xFF)) return f.retb(0);
  f.thiscall<sub_0005C9E0>(part);
  for (u32 k = 0; k < lists_of(part); k++) {
    const va list = ld<u32>(part + kLists + 4 * k);
    const u32 n = list_count(part, k);
    if (n && !list) return f.retb(0);
    if (!(f.stdcall<sub_0005D060>(cursor, list, n) & 0xFF)) return f.retb(0);
  }
  f.retb(1);
}

// Read the 32-byte header and the arrays (cursor) -> AL 1; 0 (reported) when a count is out of
// range or an array passes the end.
GX_FN(0005CDF0, 4) {
  const va part = f.self(), cursor = f.arg(0);
  f.thiscall<sub_0005CD20>(part);
  const va header = f.local(32);
  if (!take(cursor, header, 32, "a part header")) {
    fill(part + kCounts, 0, 32);
    return f.retb(0);
  }
  if (ld<u32>(header + 28) > kMaxSets) {
    SCENE_REPORT_ONCE("material library: a part of %u texture sets (at most %u)", ld<u32>(header + 28), kMaxSets);
    fill(part + kCounts, 0, 32);
    return f.retb(0);
  }
  copy(part + kCounts, header, 28);
  st<u32>(part + kTexSets, ld<u32>(header + 28));
  // The arrays must lie in the data before anything is allocated for them.
  u64 need = 12ull * list_count(part, 0) + 12ull * list_count(part, 1) + 4ull * list_count(part, 2);
  for (u32 i = 0; i < sets_of(part); i++) need += 8ull * list_count(part, 3 + i);
  if (need > left(cursor)) {
    SCENE_REPORT_ONCE("material library: the arrays of a part run past the end of the data");
    fill(part + kCounts, 0, 32);
    return f.retb(0);
  }
  f.thiscall<sub_0005CB00>(part, 0u, 0u, 0u);
  take(cursor, ld<u32>(part + kPositions), 12ull * list_count(part, 0), "positions");
  take(cursor, ld<u32>(part + kNormals), 12ull * list_count(part, 1), "normals");
  take(cursor, ld<u32>(part + kColours), 4ull * list_count(part, 2), "colours");
  for (u32 i = 0; i < sets_of(part); i++)
    take(cursor, ld<u32>(part + kTexArrays + 4 * i), 8ull * list_count(part, 3 + i), "texture coordinates");
  f.retb(1);
}

// Allocate the index lists: one uint16 a counted entry, 0 for an empty list.
GX_FN(0005C9E0, 0) {
  const va part = f.self();
  for (u32 k = 0; k < lists_of(part); k++) {
    const u32 n = list_count(part, k);
    const va list = n ? heap49(f, 2 * n, kListTags[k < 3 ? k : 3]) : 0;
    if (n && !list) SCENE_REPORT_ONCE("material library: no room for an index list of %u entries", n);
    st<u32>(part + kLists + 4 * k, list);
  }
}

// Read a list (cursor, destination, count) -> AL: count entries and the padding to four bytes;
// 0 (the position at the end) when they pass the end.
GX_FN(0005D060, 12) {
  const va cursor = f.arg(0), dest = f.arg(1);
  const u32 n = f.arg(2);
  const u64 bytes = 2ull * n + (n & 1 ? 2 : 0);
  if (bytes > left(cursor)) {
    st<u32>(cursor + kPos, ld<u32>(cursor + kEnd));
    return f.retb(0);
  }
  if (n) copy(dest, ld<u32>(cursor + kPos), 2 * n);
  st<u32>(cursor + kPos, ld<u32>(cursor + kPos) + static_cast<u32>(bytes));
  f.retb(1);
}

namespace {
// The bit loop of a bit set: list k's entries below the pool size set their bits; others are
// refused with a report.
void fill_bits(va part, u32 k, u32 size, va bits) {
  const va list = ld<u32>(part + kLists + 4 * k);
  for (u32 i = 0; i < list_count(part, k); i++) {
    const u32 z = ld<u16>(list + 2 * i);
    if (z >= size) {
      SCENE_REPORT_ONCE("material library: index %u is beyond the pool of %u entries", z, size);
      continue;
    }
    st<u32>(bits + 4 * (z >> 5), ld<u32>(bits + 4 * (z >> 5)) | (1u << (z & 31)));
  }
}
constexpr u32 kFrameK = 8, kFrameSize = 12, kFrameBits = 4;
}  // namespace

// Build bit set k (list k, pool size): once, when list k has entries.
GX_FN(0005CF80, 8) {
  const va part = f.self();
  const u32 k = f.arg(0) & 0xFFFF, size = f.arg(1);
  if (k >= kBitSetCount || k >= lists_of(part)) return;
  if (!list_count(part, k) || !ld<u32>(part + kLists + 4 * k) || ld<u32>(part + kBitSets + 4 * k)) return;
  const va ebp = f.frame(16);
  const u32 bytes = ((size + 31) >> 5) * 4;
  const va bits = heap49(f, bytes ? bytes : 4, kTagBits);
  if (!bits) {
    SCENE_REPORT_ONCE("material library: no room for a bit set of %u entries", size);
    return;
  }
  fill(bits, 0, bytes);
  st<u32>(ebp - kFrameBits, bits);
  st<u32>(ebp - kFrameK, k);
  st<u32>(ebp - kFrameSize, size);
  st<u32>(ebp - 16, part);
  fill_bits(part, k, size, bits);
  st<u32>(part + kBitSets + 4 * k, bits);
}

// Second entry of the bit-set build: the list selection and the bit loop, in its frame.
GX_FN(0005D000, 0) {
  const va ebp = f.r.ebp;
  const va part = ld<u32>(ebp - 16), bits = ld<u32>(ebp - kFrameBits);
  const u32 k = ld<u32>(ebp - kFrameK), size = ld<u32>(ebp - kFrameSize);
  fill_bits(part, k, size, bits);
  st<u32>(part + kBitSets + 4 * k, bits);
  scene::leave_frame(f, 8);
}

// Free the index lists and bit sets.
GX_FN(0005CF00, 0) {
  const va part = f.self();
  for (u32 k = 0; k < lists_of(part); k++) free_slot(f, part + kLists + 4 * k);
  for (u32 k = 0; k < kBitSetCount; k++) free_slot(f, part + kBitSets + 4 * k);
}

// Destructor.
GX_FN(0005C530, 0) {
  const va part = f.self();
  st<u32>(part, kPartVtable);
  f.thiscall<sub_0005CF00>(part);
  f.thiscall<sub_0005D160>(part);
}

// Deleting destructor (flags).
GX_FN(0005C500, 4) {
  const va part = f.self();
  f.thiscall<sub_0005C530>(part);
  if (f.arg(0) & 1) scene::game_delete(f, part);
  f.ret(part);
}
