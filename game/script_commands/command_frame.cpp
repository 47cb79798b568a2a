// The handler and creator frame shared by the script commands of the ScriptCommandInterface.
#include "game/script_commands/command_frame.h"

#include <cstdio>

GX_DECL(00064B70);  // TypedValue: name (text address) getter
GX_DECL(001A8C30);  // TypedValue: int getter
GX_DECL(0005EFC0);  // TypedValue: float getter, onto the x87 stack
GX_DECL(00022F60);  // TypedValue: bool getter, into AL
GX_DECL(000647C0);  // TypedValue: vec3 getter into a buffer
GX_DECL(001E57C0);  // interface: intern a text
GX_DECL(001E57E0);  // interface: intern a text, counting a use
GX_DECL(00215CB0);  // command pool: heap handle for a tag
GX_DECL(0001A4F0);  // operator new on a heap handle
GX_DECL(00213FF0);  // command table: file a record with one word
GX_DECL(00214020);  // ... two words
GX_DECL(00214060);  // ... three words
GX_DECL(002140B0);  // ... four words

namespace game::script_commands {

namespace {
constexpr u32 kTable = 44;          // the CommandTable inside the interface
constexpr u32 kTableCapacity = 4;   // record slots
constexpr u32 kTableRecords = 8;    // record array

// Calls `fn` as a thiscall on `self` with the words already in `w`, first word nearest the
// return address.
u32 call_words(Fn& f, fn_t fn, va self, const u32* w, u32 n) {
  for (u32 i = n; i-- > 0;) push(w[i]);
  f.r.ecx = self;
  push(f.addr);
  fn();
  return f.r.eax;
}

void fill_fields(Fn& f, const Command& c, va obj) {
  for (const Field& fd : c.fields) {
    if (fd.op == kEnd) break;
    va at = obj + fd.off;
    u32 w = fd.op == kZero ? 0u : f.arg(fd.arg);
    switch (fd.op) {
      case kWord: st<u32>(at, w); break;
      case kByte: st<u8>(at, w); break;
      case kHalf: st<u16>(at, w); break;
      case kTimesK: stf(at, static_cast<float>(x87::mul(bitsf(w), ldf(c.konst)))); break;
      case kSquared: stf(at, static_cast<float>(x87::mul(bitsf(w), bitsf(w)))); break;
      case kPlusK: stf(at, static_cast<float>(x87::add(bitsf(w), ldf(c.konst)))); break;
      case kZero: st<u32>(at, 0); break;
      case kVecX: st<u32>(at, ld<u32>(w)); break;
      case kVecY: st<u32>(at, ld<u32>(w + 4)); break;
      case kVecZ: st<u32>(at, ld<u32>(w + 8)); break;
    }
  }
}
}  // namespace

void handle(Fn& f, const char* kinds, fn_t creator) {
  va list = f.arg(0);
  u32 vals[40];
  u32 n = 0;
  for (; kinds[n]; n++) {
    va tv = ld<u32>(list + 4 * n);
    switch (kinds[n]) {
      case 'N': vals[n] = f.thiscall<sub_00064B70>(tv); break;
      case 'I': vals[n] = f.thiscall<sub_001A8C30>(tv); break;
      case 'F':
        f.thiscall<sub_0005EFC0>(tv);
        vals[n] = fbits(static_cast<float>(x87::pop()));
        break;
      case 'B': vals[n] = f.thiscall<sub_00022F60>(tv); break;
      case 'V': vals[n] = f.thiscall<sub_000647C0>(tv, f.local(12)); break;
    }
  }
  f.ret(call_words(f, creator, f.self(), vals, n));
}

u32 intern(Fn& f, va iface, va text, bool counted) {
  return counted ? f.thiscall<sub_001E57E0>(iface, text) : f.thiscall<sub_001E57C0>(iface, text);
}

bool fileable(va iface, i32 id, va vtable) {
  va table = iface + kTable;
  if (id >= 0 && id < ld<i32>(table + kTableCapacity) && ld<u32>(table + kTableRecords) != 0) return true;
  std::fprintf(stderr,
               "script command 0x%X: its name has no record slot (id %d%s); the command is dropped\n",
               vtable, id, id < 0 ? ": empty name, or the string pool is full or gone" : "");
  return false;
}

va pool_new(Fn& f, u32 size, u32 tag, va vtable) {
  va handle = f.local(8);
  va obj = f.call<sub_0001A4F0>(size, f.call<sub_00215CB0>(handle, tag));
  if (!obj)
    std::fprintf(stderr, "script command 0x%X: the command pool has no room for %u bytes; the command is dropped\n",
                 vtable, size);
  return obj;
}

u32 file(Fn& f, va iface, u32 id0, va obj, const u32* ids, u32 nwords) {
  u32 w[6] = {id0, obj, ids[0], nwords > 1 ? ids[1] : 0u, nwords > 2 ? ids[2] : 0u, nwords > 3 ? ids[3] : 0u};
  static const fn_t kAppenders[4] = {sub_00213FF0, sub_00214020, sub_00214060, sub_002140B0};
  return call_words(f, kAppenders[nwords - 1], iface + kTable, w, 2 + nwords);
}

void create(Fn& f, const Command& c) {
  va self = f.self();
  const Ctor* k = c.ctor;
  if (k && k->seh_handler) {
    f.frame();
    f.seh_push(k->seh_handler, 0, -1);
  }
  u32 id0 = intern(f, self, f.arg(0), c.counted);
  u32 ids[4] = {};
  for (u32 i = 0; i < c.nwords; i++) ids[i] = intern(f, self, f.arg(c.words[i]), false);
  u32 rec = 0;
  if (fileable(self, static_cast<i32>(id0), c.vtable)) {
    va obj = pool_new(f, c.size, c.tag, c.vtable);
    if (k && k->seh_handler) f.seh_level(0);
    if (obj) {
      if (k) {
        u32 w[36];
        for (u32 i = 0; i < k->nargs; i++) w[i] = f.arg(k->args[i]);
        obj = call_words(f, k->fn, obj, w, k->nargs);
      } else {
        st<u32>(obj, c.vtable);
        fill_fields(f, c, obj);
      }
    }
    if (k && k->seh_handler) f.seh_level(-1);
    if (obj) rec = file(f, self, id0, obj, ids, c.nwords);
  }
  if (k && k->seh_handler) f.seh_pop();
  f.ret(rec);
}

}  // namespace game::script_commands
