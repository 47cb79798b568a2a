// Entries that begin inside another function and finish it. Such an entry is reached with the
// function's frame already set up: its base in g_seh_ebp, the caller's EBP saved at [base], the
// return address at [base + 4] and the arguments above it. The function keeps every local the entry
// reads in that frame.
#pragma once
#include "guest/gx.h"

namespace game {

// The frame base of the function an entry resumes.
inline gx::va resumed_frame(gx::Fn& f) { return f.r.seh_ebp; }

// Returns from the resumed function as its own epilogue does: unlinks its exception record when it
// has one (`seh_record`), restores the caller's EBP and pops the return address and `pops` bytes.
inline void leave_resumed(gx::Fn& f, gx::va base, gx::u32 pops, gx::va seh_record = 0) {
  if (seh_record) gx::st<gx::u32>(f.r.fs_base, gx::ld<gx::u32>(seh_record));
  f.r.ebp = f.r.seh_ebp = gx::ld<gx::u32>(base);
  f.set_pops(base + 4 + pops - f.esp0);
}

// A resumable body's frame: EBP frame of `locals` bytes with EBX, ESI and EDI saved below the
// locals, so the entries that resume it can restore them on the way out.
inline gx::va enter_saving(gx::Fn& f, gx::u32 locals) {
  gx::va base = f.frame(locals);
  gx::push(f.r.ebx);
  gx::push(f.r.esi);
  gx::push(f.r.edi);
  return base;
}
inline void restore_saved(gx::Fn& f, gx::va base, gx::u32 locals) {
  f.r.ebx = gx::ld<gx::u32>(base - locals - 4);
  f.r.esi = gx::ld<gx::u32>(base - locals - 8);
  f.r.edi = gx::ld<gx::u32>(base - locals - 12);
}

// Returns from a resumed function whose return address is at the guest stack top (`ret pops`).
inline void ret_resumed(gx::Fn& f, gx::u32 pops) { f.set_pops(f.r.esp + pops - f.esp0); }

// Calls a translated function whose arguments the body has already pushed. `cleanup` is the bytes
// the caller pops afterwards (a cdecl callee); callee-pops callees take 0.
template <gx::fn_t F>
inline gx::u32 call_pushed(gx::Fn& f, gx::u32 cleanup = 0) {
  gx::push(f.addr);
  F();
  f.r.esp += cleanup;
  return f.r.eax;
}

}  // namespace game
