// The shared bodies of the script commands' argument wrappers and command creators.
#include "game/base_commands/command_kit.h"

#include <atomic>

#include "kernel/kernel_log.h"

using namespace gx;

GX_DECL(00064B70);  // TypedValue: value (string pointer) getter
GX_DECL(001A8C30);  // TypedValue: int getter
GX_DECL(0005EFC0);  // TypedValue: float getter (x87)
GX_DECL(00022F60);  // TypedValue: bool getter (AL)
GX_DECL(000647C0);  // TypedValue: vector getter (out)
GX_DECL(0015F930);  // word at +12
GX_DECL(001E57C0);  // interface: intern a string
GX_DECL(001E57E0);  // interface: intern a string, counting a use
GX_DECL(00215CB0);  // command-object pool: allocation record (record, tag), cdecl
GX_DECL(0001A4F0);  // operator new with an allocation record (size, record), cdecl
GX_DECL(00213FF0);  // CommandTable: file with one word
GX_DECL(00214020);  // CommandTable: file with two words
GX_DECL(00214060);  // CommandTable: file with three words
GX_DECL(002140B0);  // CommandTable: file with four words
GX_DECL(0013E9F8);  // _ftol2

namespace commands {
namespace {
constexpr va kTimeScale = 0x2CA5CC;   // timed transitions: units per second
constexpr va kZero = 0x2C8738;        // the float compared with by the flag arguments
constexpr va kLipScale1 = 0x2CD908, kLipScale2 = 0x2E73CC;
constexpr va kEmptyString = 0x2C81CC;  // the image's empty string
constexpr u32 kStringTag = 7, kStringTag2 = 8;  // TypedValue tags of string references

std::atomic<u32> g_dropped{0};
std::atomic<u32> g_bad_arguments{0};

}  // namespace

void report_dropped(va creator, const char* why, i32 index) {
  u32 n = ++g_dropped;
  if (n <= 16)
    xbox_log(kLogWarn, "SCRIPT", "script command of creator 0x%08X not filed: %s (index %d)%s", creator, why, index,
             n == 16 ? "; further drops are not logged" : "");
}
u32 dropped_commands() { return g_dropped.load(); }

namespace {
// A 32-bit float loaded onto the x87 stack and stored back: the same bits, a signalling NaN quieted.
u32 through_x87(u32 bits) {
  bool nan = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu);
  return nan ? bits | 0x00400000u : bits;
}
}  // namespace

void report_bad_argument(va wrapper, u32 slot, u32 tag) {
  u32 n = ++g_bad_arguments;
  if (n <= 16)
    xbox_log(kLogWarn, "SCRIPT", "script command wrapper 0x%08X: slot %u holds no string (tag %u); read as empty%s",
             wrapper, slot, tag, n == 16 ? "; further ones are not logged" : "");
}
u32 bad_arguments() { return g_bad_arguments.load(); }

EhFrame::EhFrame(va handler) {
  va head = regs().fs_base;
  push(0xFFFFFFFFu);
  push(handler);
  push(ld<u32>(head));
  rec_ = regs().esp;
  st<u32>(head, rec_);
}

void EhFrame::unlink() {
  if (!linked_) return;
  st<u32>(regs().fs_base, ld<u32>(rec_));
  linked_ = false;
}

void wrap(Fn& f, const char* kinds, fn_t creator, va array) {
  f.frame();
  const va self = f.self();
  u32 n = arg_count(kinds);
  u32 value[40];
  for (u32 k = 0; k < n; k++) {
    va tv = ld<u32>(array + 4 * k);
    switch (kinds[k]) {
      case 'S':
        // A string slot that holds no string reference would hand its payload on as a character
        // pointer: it is read as the empty string instead.
        if (u32 tag = ld<u32>(tv); tag == kStringTag || tag == kStringTag2) {
          value[k] = f.thiscall<sub_00064B70>(tv);
        } else {
          report_bad_argument(f.addr, k, tag);
          value[k] = kEmptyString;
        }
        break;
      case 'I': value[k] = f.thiscall<sub_001A8C30>(tv); break;
      case 'W': value[k] = f.thiscall<sub_0015F930>(tv); break;
      case 'B': value[k] = f.thiscall<sub_00022F60>(tv) & 0xFFu; break;
      case 'F':
        f.thiscall<sub_0005EFC0>(tv);
        value[k] = fbits(static_cast<float>(x87::pop()));
        break;
      case 'V': {
        va copy = f.local(12);
        f.thiscall<sub_000647C0>(tv, copy);
        value[k] = copy;
        break;
      }
    }
  }
  for (u32 k = n; k-- > 0;) push(value[k]);
  f.r.ecx = self;
  push(f.addr);
  creator();
}

i32 Interned::of_slot(const Row& row, int slot) const {
  for (u32 i = 0; i < row.n_interned; i++)
    if (row.interned[i] == slot) return id[i];
  return -1;
}

Interned intern(Fn& f, const Row& row) {
  Interned ids;
  for (u32 i = 0; i < row.n_interned; i++) {
    u32 text = f.arg(row.interned[i]);
    ids.id[i] = static_cast<i32>(i == 0 && row.counted ? f.thiscall<sub_001E57E0>(f.self(), text)
                                                       : f.thiscall<sub_001E57C0>(f.self(), text));
  }
  return ids;
}

bool fileable(Fn& f, i32 index) {
  va table = f.self() + kTable;
  if (index < 0) {
    report_dropped(f.addr, "its first string has no id", index);
    return false;
  }
  if (index >= ld<i32>(table + kTableCapacity) || !ld<u32>(table + kTableRecords)) {
    report_dropped(f.addr, "the first string's id lies outside the command table", index);
    return false;
  }
  return true;
}

va allocate(Fn& f, va rec, u16 tag, u32 size) {
  // Both calls' arguments go with one stack adjustment, as the console code does.
  push(tag);
  push(rec);
  push(f.addr);
  sub_00215CB0();
  push(f.r.eax);
  push(size);
  push(f.addr);
  sub_0001A4F0();
  f.r.esp += 16;
  return f.r.eax;
}

u32 file(Fn& f, const Row& row, const Interned& ids, u32 value) {
  u32 w[4];
  for (u32 i = 0; i < row.n_words; i++)
    w[i] = row.words[i] < 0 ? 0xFFFFFFFFu : static_cast<u32>(ids.of_slot(row, row.words[i]));
  va table = f.self() + kTable;
  u32 index = static_cast<u32>(ids.id[0]);
  switch (row.n_words) {
    case 1: return f.thiscall<sub_00213FF0>(table, index, value, w[0]);
    case 2: return f.thiscall<sub_00214020>(table, index, value, w[0], w[1]);
    case 3: return f.thiscall<sub_00214060>(table, index, value, w[0], w[1], w[2]);
    default: return f.thiscall<sub_002140B0>(table, index, value, w[0], w[1], w[2], w[3]);
  }
}

void store_fields(Fn& f, const Row& row, va obj) {
  for (u32 i = 0; i < row.n_fields; i++) {
    const Field& fd = row.fields[i];
    u32 a = fd.kind == kConst ? fd.value : f.arg(fd.slot);
    switch (fd.kind) {
      case kWord:
      case kConst: st<u32>(obj + fd.off, a); break;
      case kByte: st<u8>(obj + fd.off, static_cast<u8>(a)); break;
      case kNotByte: st<u8>(obj + fd.off, static_cast<u8>(a) == 0 ? 1 : 0); break;
      case kVec: copy(obj + fd.off, a, 12); break;
      case kVecFld:
        st<u32>(obj + fd.off, through_x87(ld<u32>(a)));
        st<u32>(obj + fd.off + 4, through_x87(ld<u32>(a + 4)));
        st<u32>(obj + fd.off + 8, ld<u32>(a + 8));
        break;
    }
  }
  st<u32>(obj, row.vtable);
}

void create(Fn& f, const Row& row) {
  f.frame(8);
  va rec = f.r.ebp - 8;
  Interned ids = intern(f, row);
  if (!fileable(f, ids.id[0])) return f.ret(0);
  va obj = allocate(f, rec, row.tag, row.size);
  if (!obj) {
    report_dropped(f.addr, "the command-object pool has no room for the command", ids.id[0]);
    return f.ret(0);
  }
  store_fields(f, row, obj);
  file(f, row, ids, obj);
}

namespace {
// A float argument through the x87 stack, as the console code loads it.
double fld(u32 bits) { return static_cast<double>(bitsf(bits)); }

u32 time_units(Fn& f, u32 bits) {
  x87::push(x87::mul(fld(bits), ldf(kTimeScale)));
  f.call<sub_0013E9F8>();
  return f.r.eax;
}
}  // namespace

void create_built(Fn& f, const Row& row, fn_t ctor, va handler, std::initializer_list<CtorArg> args) {
  f.frame();
  EhFrame eh(handler);
  va rec = f.local(8);
  va block_slot = f.local(4);
  Interned ids = intern(f, row);
  // The flag argument is settled before the allocation, in the first argument's slot.
  for (const CtorArg& a : args)
    if (a.kind == kFlag) {
      double z = ldf(kZero), x = fld(f.arg(a.slot));
      st<u8>(f.arg_va(0), x == z ? 0 : 1);
    }
  if (!fileable(f, ids.id[0])) return f.ret(0);
  va block = allocate(f, rec, row.tag, row.size);
  st<u32>(block_slot, block);
  eh.level(0);
  if (!block) {
    eh.level(-1);
    report_dropped(f.addr, "the command-object pool has no room for the command", ids.id[0]);
    return f.ret(0);
  }
  u32 value[8];
  u32 n = 0;
  for (const CtorArg& a : args) {
    u32 w = f.arg(a.slot);
    switch (a.kind) {
      case kArg: value[n] = w; break;
      case kVecCopy: {
        va c = f.local(12);
        copy(c, w, 12);
        value[n] = c;
        break;
      }
      case kVecX: value[n] = ld<u32>(w); break;
      case kVecY: value[n] = ld<u32>(w + 4); break;
      case kVecZ: value[n] = ld<u32>(w + 8); break;
      case kTime: value[n] = time_units(f, w); break;
      case kProduct: {
        double p = x87::mul(x87::mul(fld(w), ldf(kLipScale1)), ldf(kLipScale2));
        value[n] = fbits(static_cast<float>(p));
        break;
      }
      case kFlag: value[n] = ld<u8>(f.arg_va(0)); break;
    }
    n++;
  }
  for (u32 k = n; k-- > 0;) push(value[k]);
  f.r.ecx = block;
  push(f.addr);
  ctor();
  u32 obj = f.r.eax;
  eh.level(-1);
  file(f, row, ids, obj);
  eh.unlink();
}

}  // namespace commands
