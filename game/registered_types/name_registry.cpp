// The name registry of shared resources: 32 buckets of reference-counted objects keyed by a
// normalised name, the key and path composers with the alias map, and the resource type table.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A530);  // operator new on the small game heap (size)
GX_DECL(00041530);  // 16 MB game heap getter (HeapRef, tag)
GX_DECL(0002DA60);  // creates a 72-byte registered resource
GX_DECL(00054200);  // registered resource: base name
GX_DECL(001A71D0);  // start-up setting lookup (name, buffer, size)
GX_DECL(001A75E0);  // bounded string copy (source, destination, end) -> the written NUL
GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(0013E204);  // console runtime: _strnicmp
GX_DECL(0013EFE0);  // console runtime: strstr
GX_DECL(0013F09D);  // console runtime: tolower
GX_DECL(0003CF40);
GX_DECL(0003CF80);
GX_DECL(0003CFC0);
GX_DECL(0003CD50);
GX_DECL(0003D050);

namespace {
constexpr va kRegistry = 0x3113E8;
constexpr va kTypeTable = 0x3114F8, kTypeGuard = 0x311594;
constexpr va kAliasSwitch = 0x3114F1, kAliasGuard = 0x3114F4, kAliasSetting = 0x2CC04C;
constexpr va kSuffixPtr = 0x2FA748, kAtPrefix = 0x2CC0DC, kTypeTwelvePrefix = 0x2CC0D4;
constexpr va kResourceChain = 0x362464;
constexpr u32 kBuckets = 32, kCount = 128;
constexpr u32 kRefs = 4, kState = 16, kRequest = 24, kName = 28, kChainNext = 32, kBucketNext = 40;
constexpr u32 kRegistered = 0x20, kLoaded = 0x200;

struct TypeRow {
  va prefix;
  u32 tag;
};
constexpr TypeRow kTypes[13] = {{0x2CC0C8, 61}, {0x2CC0BC, 60}, {0x2CC0B0, 64}, {0x2CC0C8, 61}, {0x2CC0A4, 62},
                                {0x2CC094, 63}, {0x2CC0C8, 68}, {0x2CC0C8, 67}, {0x2CC074, 70}, {0x2CC060, 66},
                                {0x2CC060, 71}, {0x2CC0C8, 67}, {0x2CC050, 67}};

struct AliasRow {
  va compared;
  u32 count[2];
  va result[2];
};
constexpr AliasRow kAliases[4] = {{0x2CC038, {19, 19}, {0x2CBF8C, 0x2CBFB4}},
                                  {0x2CC028, {14, 14}, {0x2CC018, 0x2CBFA0}},
                                  {0x2CC004, {18, 19}, {0x2CBFF0, 0x2CBF8C}},
                                  {0x2CBFE0, {13, 19}, {0x2CBFCC, 0x2CC018}}};

u8 al(u32 v) { return static_cast<u8>(v); }

// Appends `text` at `at`, bounded by `end`; returns the new NUL.
va append(Fn& f, va at, va text, va end) { return f.call<sub_001A75E0>(text, at, end); }

// Gives up every reference of the object (it is destroyed when the count reaches 0).
void release(Fn& f, va obj) { f.vcall(obj, 0); }
}  // namespace

// Installer: builds the registry once.
GX_FN(0003D240, 0) {
  if (ld<u32>(kRegistry)) return;
  va reg = f.call<sub_0001A530>(132u);
  if (reg) fill(reg, 0, 132);
  st<u32>(kRegistry, reg);
}

// Hash (name): stdcall; the tolower-folded byte sum, modulo 32.
GX_FN(0003CF40, 4) {
  i32 sum = 0;
  for (va p = f.arg(0); u8 c = ld<u8>(p); p++) sum += static_cast<i32>(f.call<sub_0013F09D>(static_cast<u32>(c)));
  f.ret(static_cast<u32>(sum % 32));
}

// Find (key, bucket): no reference is taken.
GX_FN(0003CF80, 8) {
  va key = f.arg(0);
  for (va o = ld<u32>(f.self() + 4 * f.arg(1)); o; o = ld<u32>(o + kBucketNext)) {
    if (f.call<sub_0013E041>(ld<u32>(o + kName), key) == 0) return f.ret(o);
  }
  f.ret(0);
}

// Find with a reference (key).
GX_FN(0003D290, 4) {
  va reg = f.self(), key = f.arg(0);
  u32 b = f.stdcall<sub_0003CF40>(key);
  va o = f.thiscall<sub_0003CF80>(reg, key, b);
  if (o) st<u32>(o + kRefs, ld<u32>(o + kRefs) + 1);
  f.ret(o);
}

// Insert (key, object) at the head of the key's bucket.
GX_FN(0003D2C0, 8) {
  va reg = f.self(), obj = f.arg(1);
  u32 b = f.stdcall<sub_0003CF40>(f.arg(0));
  st<u32>(obj + kBucketNext, ld<u32>(reg + 4 * b));
  st<u32>(reg + 4 * b, obj);
  st<u32>(obj + kState, ld<u32>(obj + kState) | kRegistered);
  st<u32>(reg + kCount, ld<u32>(reg + kCount) + 1);
  f.retb(1);
}

// Remove (object): AL = 1 when unlinked. Only an unlink lowers the count, so a stray call for an
// object that is not filed cannot make the count drift.
GX_FN(0003D2F0, 4) {
  va reg = f.self(), obj = f.arg(0);
  u32 b = f.stdcall<sub_0003CF40>(ld<u32>(obj + kName));
  va prev = 0;
  for (va o = ld<u32>(reg + 4 * b); o; prev = o, o = ld<u32>(o + kBucketNext)) {
    if (o != obj) continue;
    st<u32>(prev ? prev + kBucketNext : reg + 4 * b, ld<u32>(o + kBucketNext));
    st<u32>(reg + kCount, ld<u32>(reg + kCount) - 1);
    return f.retb(1);
  }
  f.retb(0);
}

// Release matching (text): every object whose name contains the text loses all its references.
GX_FN(0003D1E0, 4) {
  va reg = f.self(), text = f.arg(0);
  for (u32 b = 0; b < kBuckets; b++) {
    for (va o = ld<u32>(reg + 4 * b), next; o; o = next) {
      next = ld<u32>(o + kBucketNext);
      if (!f.call<sub_0013EFE0>(ld<u32>(o + kName), text)) continue;
      while (f.vcall(o, 0) != 0) {
      }
    }
  }
}

// Find by base name (name): stdcall over the global resource chain; takes a reference.
GX_FN(0003CEE0, 4) {
  va name = f.arg(0);
  for (va o = ld<u32>(kResourceChain); o; o = ld<u32>(o + kChainNext)) {
    if (!ld<u32>(o + kName)) continue;
    va base = f.thiscall<sub_00054200>(o);
    if (f.call<sub_0013E041>(base, name) != 0) continue;
    st<u32>(o + kRefs, ld<u32>(o + kRefs) + 1);
    return f.ret(o);
  }
  f.ret(0);
}

// Key composer (name, request, buffer, size): the base name (the whole name after '@'), backslashes
// turned into '/', a three-letter extension cut.
GX_FN(0003CFC0, 0) {
  va name = f.arg(0), buf = f.arg(2);
  u32 size = f.arg(3);
  va base = name;
  if (ld<u8>(name) != '@') {
    for (va p = name + strlen_g(name); p > name; p--) {
      u8 c = ld<u8>(p - 1);
      if (c == '/' || c == '\\') {
        base = p;
        break;
      }
    }
  }
  append(f, buf, base, buf + size);
  for (va p = buf; u8 c = ld<u8>(p); p++) {
    if (c == '\\') st<u8>(p, '/');
    if (c == '.' && strlen_g(p) == 4) {
      st<u8>(p, 0);
      break;
    }
  }
}

// Alias map (name): the alias string of the first matching row, or the name.
GX_FN(0003CD50, 0) {
  va name = f.arg(0);
  if (guard_once(kAliasGuard)) st<u8>(kAliasSwitch, al(f.call<sub_001A71D0>(kAliasSetting, 0u, 0xFFFFFFFFu)));
  u32 sw = ld<u8>(kAliasSwitch) ? 1 : 0;
  for (const AliasRow& row : kAliases) {
    if (f.call<sub_0013E204>(name, row.compared, row.count[sw]) == 0) return f.ret(row.result[sw]);
  }
  f.ret(name);
}

// Type entry (request): builds the type table on first use.
GX_FN(0003D050, 0) {
  if (guard_once(kTypeGuard)) {
    for (u32 i = 0; i < 13; i++) {
      va e = kTypeTable + 12 * i;
      st<u32>(e, kTypes[i].prefix);
      f.call<sub_00041530>(e + 4, kTypes[i].tag);
    }
  }
  u32 code = f.arg(0) & 0xF;
  f.ret(kTypeTable + 12 * (code <= 12 ? code : 0));
}

// Type heap (request): the entry's HeapRef.
GX_FN(0003D430, 0) { f.ret(f.call<sub_0003D050>(f.arg(0)) + 4); }

// Path composer (name, request, buffer, size): returns the final NUL.
GX_FN(0003D360, 0) {
  va name = f.arg(0), buf = f.arg(2);
  u32 req = f.arg(1);
  va end = buf + f.arg(3), at = buf;
  if (ld<u8>(name) == '@') {
    at = append(f, at, kAtPrefix, end);
    at = append(f, at, name + 1, end);
  } else if (req & 0x40000000) {
    at = append(f, at, name, end);
  } else {
    if (req & 8) {
      if (f.call<sub_0013E204>(name, kTypeTwelvePrefix, 7u) == 0) req = (req & ~3u) | 0xC;
      name = f.call<sub_0003CD50>(name);
    }
    at = append(f, at, ld<u32>(f.call<sub_0003D050>(req)), end);
    at = append(f, at, name, end);
  }
  f.ret(append(f, at, ld<u32>(kSuffixPtr), end));
}

// Resolve (name, request): the registered object with one more reference, or a new one that has
// initialised (and unless bit 29, loaded) itself; 0 when any step fails.
GX_FN(0003D450, 8) {
  va reg = f.self(), name = f.arg(0);
  u32 req = f.arg(1);
  va key = f.local(256);
  f.call<sub_0003CFC0>(name, req, key, 256u);
  u32 b = f.stdcall<sub_0003CF40>(key);
  va obj = f.thiscall<sub_0003CF80>(reg, key, b);
  if (obj) {
    st<u32>(obj + kRefs, ld<u32>(obj + kRefs) + 1);
    return f.ret(obj);
  }
  obj = f.call<sub_0002DA60>();
  if (!obj) return f.ret(0);
  st<u32>(obj + kRequest, req);
  va heap = f.call<sub_0003D050>(req) + 4;
  if (!al(f.vcall(obj, 12, heap, key, 0u, (req & 0x80000000u) ? 0u : 1u))) {
    release(f, obj);
    return f.ret(0);
  }
  if (!(req & 0x20000000)) {
    if (!al(f.vcall(obj, 16, 0u, 0u))) {
      release(f, obj);
      return f.ret(0);
    }
    st<u32>(obj + kState, ld<u32>(obj + kState) | kLoaded);
  }
  st<u32>(obj + kBucketNext, ld<u32>(reg + 4 * b));
  st<u32>(reg + 4 * b, obj);
  st<u32>(obj + kState, ld<u32>(obj + kState) | kRegistered);
  st<u32>(reg + kCount, ld<u32>(reg + kCount) + 1);
  f.ret(obj);
}
