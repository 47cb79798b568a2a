// The render list: 32 priority chains and the second chain, membership, and the scans that find
// model render objects by their scene object's name.
#include "game/registered_types/render_list.h"

using namespace gx;

GX_DECL(0013E041);  // console runtime: _stricmp
GX_DECL(00040F20);
GX_DECL(00040F80);

namespace {
constexpr va kEmptyText = 0x2C81CC;
constexpr u32 kSecondHead = 128;

va head_of(va list, va obj) { return list + 64 + 4 * static_cast<i32>(ld<i8>(obj + rl::kPriority)); }
void set_flags(va obj, u32 bits) { st<u32>(obj + rl::kFlags, ld<u32>(obj + rl::kFlags) | bits); }
void clear_flags(va obj, u32 bits) { st<u32>(obj + rl::kFlags, ld<u32>(obj + rl::kFlags) & ~bits); }

void link_front(va list, va obj) {
  va head = head_of(list, obj);
  st<u32>(obj + rl::kNext, ld<u32>(head));
  st<u32>(head, obj);
  set_flags(obj, 1);
}

bool name_matches(Fn& f, va obj, va query) {
  if (ld<i32>(obj + 4) != 1) return false;
  va scene = ld<u32>(obj + 32);
  if (!scene) return false;
  va name = ld<u32>(scene + 212);
  return f.call<sub_0013E041>(query, name ? name : kEmptyText) == 0;
}
}  // namespace

bool rl::for_each(va list, const std::function<bool(va)>& visit) {
  for (i32 p = 124; p >= 0; p -= 4) {
    for (va o = ld<u32>(list + p); o; o = ld<u32>(o + kNext)) {
      if (!visit(o)) return false;
    }
  }
  return true;
}

// Scan order then the model chain.
static void scan_models(Fn& f, va list, va query, const std::function<bool(va)>& hit) {
  auto visit = [&](va o) { return !name_matches(f, o, query) || hit(o); };
  if (!rl::for_each(list, visit)) return;
  for (va o = ld<u32>(rl::kModelHead); o; o = ld<u32>(o + 16)) {
    if (!visit(o)) return;
  }
}

// Insert (object): front of its priority chain, then the insertion hook.
GX_FN(000414B0, 4) {
  va obj = f.arg(0);
  if (!obj || (ld<u32>(obj + rl::kFlags) & 1)) return;
  link_front(f.self(), obj);
  f.vcall(obj, 4);
}

// Link by priority (object).
GX_FN(00040EF0, 4) { link_front(f.self(), f.arg(0)); }

// Unlink by priority (object).
GX_FN(00040F20, 4) {
  va obj = f.arg(0), head = head_of(f.self(), obj);
  va prev = 0;
  for (va o = ld<u32>(head); o; prev = o, o = ld<u32>(o + rl::kNext)) {
    if (o != obj) continue;
    st<u32>(prev ? prev + rl::kNext : head, ld<u32>(obj + rl::kNext));
    clear_flags(obj, 1);
    return;
  }
}

// Remove (object): the removal hook, the priority chain, the second chain when it was ever there.
GX_FN(000414F0, 4) {
  va list = f.self(), obj = f.arg(0);
  f.vcall(obj, 0);
  f.thiscall<sub_00040F20>(list, obj);
  if (ld<u32>(obj + rl::kFlags) & 4) f.thiscall<sub_00040F80>(list, obj);
}

// Add to the second chain (object).
GX_FN(00040EC0, 4) {
  va list = f.self(), obj = f.arg(0);
  if (ld<u32>(obj + rl::kFlags) & 2) return;
  set_flags(obj, 4);
  st<u32>(obj + 12, ld<u32>(list + kSecondHead));
  st<u32>(list + kSecondHead, obj);
  set_flags(obj, 2);
}

// Remove from the second chain (object); the flag is cleared whether found or not.
GX_FN(00040F80, 4) {
  va list = f.self(), obj = f.arg(0);
  va prev = 0;
  for (va o = ld<u32>(list + kSecondHead); o; prev = o, o = ld<u32>(o + 12)) {
    if (o != obj) continue;
    st<u32>(prev ? prev + 12 : list + kSecondHead, ld<u32>(obj + 12));
    break;
  }
  clear_flags(obj, 2);
}

// Contains (object): AL.
GX_FN(00041470, 4) {
  va obj = f.arg(0);
  bool found = !rl::for_each(f.self(), [&](va o) { return o != obj; });
  f.retb(found ? 1 : 0);
}

// Find by name (name).
GX_FN(00041300, 4) {
  va found = 0;
  scan_models(f, f.self(), f.arg(0), [&](va o) {
    found = o;
    return false;
  });
  f.ret(found);
}

// Find all by name (name, out, max): stops once max are stored.
GX_FN(000413B0, 12) {
  va out = f.arg(1);
  i32 max = f.argi(2), n = 0;
  scan_models(f, f.self(), f.arg(0), [&](va o) {
    st<u32>(out + 4 * n, o);
    return ++n < max;
  });
}
