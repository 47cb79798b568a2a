// The guest helper library: the one way translated functions and host replacements read and write
// console memory, take their arguments, return with the right pops and call other guest code.
//
//   GX_FN(00127A20, 8) {                       // thiscall (ch, weight): pops 8
//     va ch = ld<u32>(f.self() + 8) + 60 * f.arg(0);
//     st<u32>(ch + 48, f.arg(1));
//   }
//
// A GX_FN body gets `f`, the function's frame: its console address, the stack pointer at entry,
// `this` (ECX at entry) and the argument words. However the body returns, the frame pops the
// return address and the declared argument bytes. Calls to other translated functions push their
// arguments and a return address on the guest stack exactly as the console code did.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/guest_regs.h"
#include "runtime/recomp_dispatch.h"

namespace gx {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using i8 = int8_t;
using i16 = int16_t;
using i32 = int32_t;
using i64 = int64_t;
using va = uint32_t;  // console address
using fn_t = void (*)();

// ---- memory ------------------------------------------------------------------------------------

inline u8* hp(va a) { return reinterpret_cast<u8*>(g_xbox_mem_offset + a); }

template <class T>
inline T ld(va a) {
  static_assert(std::is_trivially_copyable_v<T>);
  T v;
  std::memcpy(&v, hp(a), sizeof(T));
  return v;
}
template <class T, class V>
inline void st(va a, V v) {
  static_assert(std::is_trivially_copyable_v<T>);
  T t = static_cast<T>(v);
  std::memcpy(hp(a), &t, sizeof(T));
}
inline float ldf(va a) { return ld<float>(a); }
inline void stf(va a, float v) { st<float>(a, v); }
inline double ldd(va a) { return ld<double>(a); }
inline void std_(va a, double v) { st<double>(a, v); }

inline void copy(va dst, va src, u32 n) { std::memmove(hp(dst), hp(src), n); }
inline void fill(va dst, u8 byte, u32 n) { std::memset(hp(dst), byte, n); }
// A zero-terminated console string, read at most `max` bytes.
std::string ldstr(va a, u32 max = 0x10000);
// Writes the text with its terminating zero.
void ststr(va a, std::string_view s);
u32 strlen_g(va a, u32 max = 0xFFFFFFFFu);

// ---- float bits ----------------------------------------------------------------------------------

inline u32 fbits(float f) {
  u32 b;
  std::memcpy(&b, &f, 4);
  return b;
}
inline float bitsf(u32 b) {
  float f;
  std::memcpy(&f, &b, 4);
  return f;
}

// ---- the stack -------------------------------------------------------------------------------------

inline void push(u32 v) {
  GuestRegisterFile& r = regs();
  r.esp -= 4;
  st<u32>(r.esp, v);
}
inline u32 pop() {
  GuestRegisterFile& r = regs();
  u32 v = ld<u32>(r.esp);
  r.esp += 4;
  return v;
}

namespace detail {
// Number of stack bytes an argument takes, and its push.
template <class T>
constexpr u32 arg_bytes() {
  if constexpr (sizeof(T) == 8) return 8;
  else return 4;
}
template <class T>
inline void push_one(T v) {
  if constexpr (std::is_same_v<T, float>) {
    push(fbits(v));
  } else if constexpr (std::is_same_v<T, double> || sizeof(T) == 8) {
    u64 b;
    if constexpr (std::is_same_v<T, double>) std::memcpy(&b, &v, 8);
    else b = static_cast<u64>(v);
    push(static_cast<u32>(b >> 32));
    push(static_cast<u32>(b));
  } else if constexpr (std::is_pointer_v<T>) {
    static_assert(!std::is_pointer_v<T>, "pass console addresses, not host pointers");
  } else {
    push(static_cast<u32>(v));
  }
}
inline void push_rev() {}
template <class T, class... R>
inline void push_rev(T first, R... rest) {
  push_rev(rest...);
  push_one(first);
}
template <class... A>
constexpr u32 total_bytes() {
  return (0u + ... + arg_bytes<A>());
}
}  // namespace detail

// ---- x87 ----------------------------------------------------------------------------------------

namespace x87 {
// Rounds a result the way the x87 does under the current precision control (single precision
// rounds to 24 significant bits with the extended exponent range).
inline double round(double x) {
  u32 pc = (regs().fp_control_word >> 8) & 3;
  return pc == 0 ? recomp_fp_round24(x) : x;
}
inline void push(double v) {
  GuestRegisterFile& r = regs();
  r.fp_top = (r.fp_top + 7) & 7;
  r.fp_stack[r.fp_top] = v;
}
inline double pop() {
  GuestRegisterFile& r = regs();
  double v = r.fp_stack[r.fp_top];
  r.fp_top = (r.fp_top + 1) & 7;
  return v;
}
inline double& st(int i) {
  GuestRegisterFile& r = regs();
  return r.fp_stack[(r.fp_top + static_cast<u32>(i)) & 7];
}
inline double add(double a, double b) { return round(a + b); }
inline double sub(double a, double b) { return round(a - b); }
inline double mul(double a, double b) { return round(a * b); }
inline double div(double a, double b) { return round(a / b); }
double sqrt(double a);
// fistp with the control word's rounding mode; out-of-range and NaN give the integer indefinite.
i32 fist32(double v);
i64 fist64(double v);
}  // namespace x87

// _ftol2-style truncation: NaN and out-of-range values give the integer indefinite (0x80000000 /
// 0x8000000000000000), never undefined behaviour.
i32 ftoi(double v);
i64 ftol(double v);
// Loads of integers onto the x87 stack, as fild does.
inline double fild_i32(i32 v) { return static_cast<double>(v); }
inline double fild_u32(u32 v) { return static_cast<double>(v); }

// ---- the frame ----------------------------------------------------------------------------------

class Fn {
 public:
  GuestRegisterFile& r;
  const va addr;   // console address of this function
  const u32 esp0;  // g_esp at entry: the return address is at [esp0]
  const u32 ecx0;  // ECX at entry (`this` of a thiscall)

  Fn(va address, u32 pops) : r(regs()), addr(address), esp0(r.esp), ecx0(r.ecx), pops_(pops) {}
  Fn(const Fn&) = delete;
  Fn& operator=(const Fn&) = delete;
  ~Fn() {
    if (framed_) {
      r.ebp = saved_ebp_;
      r.seh_ebp = saved_seh_ebp_;
    }
    if (!tail_) r.esp = esp0 + 4 + pops_;
  }

  // Arguments.
  u32 self() const { return ecx0; }
  va arg_va(unsigned i) const { return esp0 + 4 + 4 * i; }  // address of the i-th argument word
  u32 arg(unsigned i) const { return ld<u32>(arg_va(i)); }
  i32 argi(unsigned i) const { return static_cast<i32>(arg(i)); }
  float argf(unsigned i) const { return ldf(arg_va(i)); }
  double argd(unsigned i) const { return ldd(arg_va(i)); }  // a double taking words i and i+1
  u64 arg64(unsigned i) const { return ld<u64>(arg_va(i)); }
  u32 ret_va() const { return ld<u32>(esp0); }

  // Results.
  void ret(u32 v) { r.eax = v; }
  void reti(i32 v) { r.eax = static_cast<u32>(v); }
  void retb(u8 v) { r.eax = (r.eax & 0xFFFFFF00u) | v; }  // AL only
  void ret64(u64 v) {
    r.eax = static_cast<u32>(v);
    r.edx = static_cast<u32>(v >> 32);
  }
  void retf(double v) { x87::push(v); }  // floating-point result on the x87 stack top
  void set_pops(u32 n) { pops_ = n; }

  // Locals on the guest stack (4-byte aligned); stay until the function returns.
  va local(u32 bytes) {
    r.esp -= (bytes + 3) & ~3u;
    return r.esp;
  }
  // push ebp; mov ebp, esp; sub esp, locals. g_seh_ebp follows g_ebp; both are restored on return.
  va frame(u32 locals = 0) {
    saved_ebp_ = r.ebp;
    saved_seh_ebp_ = r.seh_ebp;
    framed_ = true;
    r.esp -= 4;
    st<u32>(r.esp, r.ebp);
    r.ebp = r.seh_ebp = r.esp;
    if (locals) local(locals);
    return r.ebp;
  }

  // Calls. Arguments are pushed right to left, then the return address (this function's address,
  // so a stack walk sees which function made the call). cdecl: the caller pops afterwards.
  template <fn_t F, class... A>
  u32 call(A... a) {
    detail::push_rev(a...);
    push(addr);
    F();
    r.esp += detail::total_bytes<A...>();
    return r.eax;
  }
  // stdcall: the callee pops its arguments.
  template <fn_t F, class... A>
  u32 stdcall(A... a) {
    detail::push_rev(a...);
    push(addr);
    F();
    return r.eax;
  }
  // thiscall: `this` in ECX, the callee pops.
  template <fn_t F, class... A>
  u32 thiscall(u32 self, A... a) {
    detail::push_rev(a...);
    r.ecx = self;
    push(addr);
    F();
    return r.eax;
  }
  // Virtual call: thiscall through the vtable of `self`, slot given as a byte offset into the table.
  template <class... A>
  u32 vcall(u32 self, u32 slot_offset, A... a) {
    va target = ld<u32>(ld<u32>(self) + slot_offset);
    detail::push_rev(a...);
    r.ecx = self;
    recomp_icall(target, addr);
    return r.eax;
  }
  // Indirect calls through dispatch: callee-pops (stdcall / thiscall) and cdecl.
  template <class... A>
  u32 icall(va target, A... a) {
    detail::push_rev(a...);
    recomp_icall(target, addr);
    return r.eax;
  }
  template <class... A>
  u32 icall_cdecl(va target, A... a) {
    u32 esp = r.esp;
    detail::push_rev(a...);
    recomp_icall(target, addr);
    r.esp = esp;
    return r.eax;
  }
  // The same calls pushing a given return address: for call sites that a host replacement of the
  // callee recognises by the address the console code returns to.
  template <fn_t F, class... A>
  u32 call_at(va ret_addr, A... a) {
    detail::push_rev(a...);
    push(ret_addr);
    F();
    r.esp += detail::total_bytes<A...>();
    return r.eax;
  }
  template <fn_t F, class... A>
  u32 stdcall_at(va ret_addr, A... a) {
    detail::push_rev(a...);
    push(ret_addr);
    F();
    return r.eax;
  }
  template <fn_t F, class... A>
  u32 thiscall_at(va ret_addr, u32 self, A... a) {
    detail::push_rev(a...);
    r.ecx = self;
    push(ret_addr);
    F();
    return r.eax;
  }
  template <class... A>
  u32 vcall_at(va ret_addr, u32 self, u32 slot_offset, A... a) {
    va target = ld<u32>(ld<u32>(self) + slot_offset);
    detail::push_rev(a...);
    r.ecx = self;
    recomp_icall(target, ret_addr);
    return r.eax;
  }
  // Tail jumps: the target returns to our caller, with our caller's arguments.
  template <fn_t F>
  void jump() {
    unwind_for_tail();
    F();
  }
  void jump(va target) {
    unwind_for_tail();
    recomp_ijump(target);
  }

  // Structured exception frame record on the guest stack: [prev][handler][scope table][try level],
  // linked at fs:[0]. seh_pop unlinks it; the record stays in the frame until the function returns.
  // A switch through a jump table of the image: reads the entry for `index` and returns the position
  // of the matching label in `labels`. An entry that matches no known label is taken as an indirect
  // jump (reported by the runtime when it resolves to nothing) and -1 is returned: the body must then
  // return at once.
  int switch_label(va table, u32 index, const va* labels, int count);

  va seh_push(va handler, va scope_table, i32 try_level = -1);
  void seh_level(i32 try_level) { st<i32>(seh_rec_ + 12, try_level); }
  void seh_pop();

 private:
  void unwind_for_tail() {
    if (framed_) {
      r.ebp = saved_ebp_;
      r.seh_ebp = saved_seh_ebp_;
      framed_ = false;
    }
    r.esp = esp0;
    tail_ = true;
  }
  u32 pops_;
  bool tail_ = false;
  bool framed_ = false;
  u32 saved_ebp_ = 0, saved_seh_ebp_ = 0;
  va seh_rec_ = 0;
};

// A function-local static guard of the console code: bit `bit` of the guard word. Returns true the
// first time (and sets the bit), so the initialiser runs once.
inline bool guard_once(va guard_word, u32 bit = 1) {
  u32 w = ld<u32>(guard_word);
  if (w & bit) return false;
  st<u32>(guard_word, w | bit);
  return true;
}

// The same for a guard byte.
inline bool guard_once8(va guard_byte, u8 bit = 1) {
  u8 b = ld<u8>(guard_byte);
  if (b & bit) return false;
  st<u8>(guard_byte, static_cast<u8>(b | bit));
  return true;
}

}  // namespace gx

// Defines the translated function at console address `hex` (eight upper-case digits) popping `pops`
// bytes beyond the return address.
#define GX_FN(hex, pops)                                 \
  static void gx_body_##hex(::gx::Fn& f);                \
  extern "C" void sub_##hex() {                          \
    if (__builtin_expect(g_recomp_override_hook != nullptr, 0) && \
        g_recomp_override_hook(0x##hex##u))              \
      return;                                            \
    ::gx::Fn f(0x##hex##u, pops);                        \
    gx_body_##hex(f);                                    \
  }                                                      \
  static void gx_body_##hex([[maybe_unused]] ::gx::Fn& f)

// The same for the translated logic of a function that the host replaces (the replacement keeps
// the name sub_XXXXXXXX and runs sub_XXXXXXXX_gen): defines sub_##hex##_gen.
#define GX_FN_GEN(hex, pops)                             \
  static void gx_body_gen_##hex(::gx::Fn& f);            \
  extern "C" void sub_##hex##_gen() {                    \
    ::gx::Fn f(0x##hex##u, pops);                        \
    gx_body_gen_##hex(f);                                \
  }                                                      \
  static void gx_body_gen_##hex([[maybe_unused]] ::gx::Fn& f)
#define GX_DECL_GEN(hex) extern "C" void sub_##hex##_gen()

// Declares translated functions defined elsewhere (or stubbed until they are).
#define GX_DECL(hex) extern "C" void sub_##hex()
