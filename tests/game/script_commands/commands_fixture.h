// Set-up for the command-table and script-command tests: the command pool's heap routines as
// recording fakes (size, tag, block; blocks pre-filled so that unwritten bytes show; failures on
// request), typed values for argument lists, and interfaces with a set-up command table.
#pragma once
#include <string>
#include <vector>

#include "guest/testing.h"

GX_DECL(002141F0);
GX_DECL(00213E90);

namespace script_commands_fixture {

using namespace gx;
using namespace gx::testing;

class CommandsTest : public GuestTest {
 protected:
  struct Allocation {
    u32 size, tag;
    va heap, block;
  };
  static constexpr u8 kFill = 0xCD;               // what a new block holds
  static constexpr u32 kHeapLimit = 0x200000;     // the command pool's size
  static constexpr va kEmptyText = 0x2C81CC;

  void SetUp() override {
    GuestTest::SetUp();
    place_str(kEmptyText, "");
    Fake& a = fake(0x1A4F0, 0, 2);
    a.body = [this](Fake&, FakeCall& c) {
      u32 size = c.arg(0);
      va block = 0;
      if (fail_next == 0 && size <= kHeapLimit) {
        block = alloc(size ? size : 4);
        fill(block, kFill, size);
      }
      if (fail_next > 0) fail_next--;
      allocations.push_back({size, ld<u32>(c.arg(1) + 4), ld<u32>(c.arg(1)), block});
      regs().eax = block;
    };
    fake(0x1A510, 0, 1).body = [this](Fake&, FakeCall& c) { freed.push_back(c.arg(0)); };
    heap_ctor = &fake(0x1A6A90, 20);
    at_exit = &fake(0x13D945, 0, 1);
  }

  // A zero-terminated text in test memory.
  va text(const std::string& s) { return str(s); }
  // TypedValues: tag and payload word.
  va value(u32 tag, u32 payload) { return words({tag, payload, 0, 0}); }
  va name_value(va text_addr) { return value(7, text_addr ? words({text_addr}) : 0u); }
  va int_value(u32 v) { return value(1, v); }
  va float_value(float v) { return value(2, fbits(v)); }
  va bool_value(u8 b) { return value(3, 0xA5A5A500u | b); }
  va vec_value(float x, float y, float z) { return words({4, fbits(x), fbits(y), fbits(z)}); }
  va list(const std::vector<va>& values) {
    va l = alloc(static_cast<u32>(values.size()) * 4 + 4);
    for (size_t i = 0; i < values.size(); i++) st<u32>(l + 4 * static_cast<u32>(i), values[i]);
    return l;
  }

  // A 76-byte interface whose command table (+44) is set up for `capacity`.
  va interface(i32 capacity) {
    va iface = alloc(76);
    call_this(sub_002141F0, iface + 44, static_cast<u32>(capacity));
    return iface;
  }
  static va table_of(va iface) { return iface + 44; }
  static va pool_of(va table) { return ld<u32>(table + 28); }
  static va record_at(va table, u32 i) { return ld<u32>(ld<u32>(table + 8) + 4 * i); }
  static std::string entry(va table, u32 id) { return ldstr(ld<u32>(pool_of(table)) + 256 * id); }
  static u32 uses(va table, u32 id) { return ld<u8>(ld<u32>(pool_of(table) + 4) + id); }
  static u32 pool_count(va table) { return ld<u16>(pool_of(table) + 10); }
  u32 intern(va table, va t, u32 counted) { return call_this(sub_00213E90, table, t, counted); }

  // Calls a thiscall function with a run of argument words, checking that it pops them all and
  // keeps EBX, ESI, EDI, EBP.
  u32 call_words(fn_t fn, va self, const std::vector<u32>& w) {
    GuestRegisterFile& g = regs();
    const u32 base = g.esp;
    for (size_t i = w.size(); i-- > 0;) push(w[i]);
    g.ecx = self;
    push(kReturnSentinel);
    const u32 ebx = g.ebx, esi = g.esi, edi = g.edi, ebp = g.ebp;
    fn();
    EXPECT_EQ(g.esp, base) << "argument words popped";
    EXPECT_EQ(g.ebp, ebp);
    EXPECT_TRUE(g.ebx == ebx && g.esi == esi && g.edi == edi);
    g.esp = base;
    return g.eax;
  }

  std::vector<Allocation> allocations;
  std::vector<va> freed;
  int fail_next = 0;  // allocations that fail from now on
  Fake* heap_ctor = nullptr;
  Fake* at_exit = nullptr;
};

}  // namespace script_commands_fixture
