// Test fixture for translated functions and host replacements: a fresh console address space per
// test, helpers that place image data, fakes at console addresses, and checked calls.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "guest/gx.h"

namespace gx::testing {

struct FakeCall {
  u32 ecx = 0;
  u32 edx = 0;
  u32 ret = 0;             // return address found on the stack
  std::vector<u32> args;   // the first `nargs` argument words
  u32 arg(size_t i) const { return i < args.size() ? args[i] : 0; }
};

struct Fake {
  va addr = 0;
  u32 pops = 0;           // bytes popped beyond the return address
  u32 nargs = 0;          // argument words recorded per call
  u32 result = 0;         // EAX on return unless the body sets it
  std::function<void(Fake&, FakeCall&)> body;  // runs with the guest registers at entry
  std::vector<FakeCall> calls;
  size_t count() const { return calls.size(); }
};

class GuestTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  GuestRegisterFile& r() { return regs(); }

  // Data placement. alloc() hands out zeroed memory from a test region (0x01000000 up).
  va alloc(u32 size, u32 align = 16);
  va place(va at, const void* data, size_t n);
  va place_str(va at, std::string_view s);
  va place_u32s(va at, std::initializer_list<u32> words);
  va place_floats(va at, std::initializer_list<float> values);
  va str(std::string_view s) { return place_str(alloc(static_cast<u32>(s.size()) + 1), s); }
  va words(std::initializer_list<u32> w) { return place_u32s(alloc(static_cast<u32>(w.size()) * 4), w); }
  va floats(std::initializer_list<float> f) { return place_floats(alloc(static_cast<u32>(f.size()) * 4), f); }
  va vtable(std::initializer_list<va> slots) { return words(slots); }
  // An object whose first word points at `vtbl`, `size` bytes, zeroed otherwise.
  va object(va vtbl, u32 size);

  // A fake at a console address: reached by dispatch (indirect and virtual calls) and by direct
  // calls, also where this test program defines the translated function at that address.
  Fake& fake(va addr, u32 pops = 0, u32 nargs = ~0u);
  // Whether this test program defines a translated function at `addr` (fallback fakes skip those).
  static bool linked(va addr) { return recomp_lookup_binary(addr) != nullptr; }

  // Checked calls: fail the test when the callee pops the wrong number of bytes, changes EBX, ESI,
  // EDI or EBP, or leaves the x87 stack at the wrong depth. Arguments: u32, i32, float, double.
  template <class... A>
  u32 call_cdecl(fn_t fn, A... a) {
    return checked(fn, false, 0, 0, 0, a...);
  }
  template <class... A>
  u32 call_std(fn_t fn, A... a) {
    return checked(fn, false, 0, detail::total_bytes<A...>(), 0, a...);
  }
  template <class... A>
  u32 call_this(fn_t fn, u32 self, A... a) {
    return checked(fn, true, self, detail::total_bytes<A...>(), 0, a...);
  }
  // The same, for functions whose result is on the x87 stack top: pops and returns it.
  template <class... A>
  double call_cdecl_f(fn_t fn, A... a) {
    checked(fn, false, 0, 0, 1, a...);
    return x87::pop();
  }
  template <class... A>
  double call_std_f(fn_t fn, A... a) {
    checked(fn, false, 0, detail::total_bytes<A...>(), 1, a...);
    return x87::pop();
  }
  template <class... A>
  double call_this_f(fn_t fn, u32 self, A... a) {
    checked(fn, true, self, detail::total_bytes<A...>(), 1, a...);
    return x87::pop();
  }
  // Full control: expected pops and x87 depth change.
  template <class... A>
  u32 checked(fn_t fn, bool thiscall, u32 self, u32 expect_pops, int fp_delta, A... a) {
    GuestRegisterFile& g = regs();
    const u32 base = g.esp;
    detail::push_rev(a...);
    if (thiscall) g.ecx = self;
    push(kReturnSentinel);
    Saved s = save();
    fn();
    verify(s, base - detail::total_bytes<A...>() + expect_pops, fp_delta);
    g.esp = base;
    return g.eax;
  }

  static constexpr u32 kReturnSentinel = 0x0BADC0DE;

 private:
  struct Saved {
    u32 ebx, esi, edi, ebp, fp_top;
  };
  Saved save();
  void verify(const Saved& s, u32 expect_esp, int fp_delta);
  va next_ = 0x01000000;
};

}  // namespace gx::testing
