#include "guest/testing.h"

#include <array>
#include <cstdio>
#include <utility>

#include "runtime/xbox_memory_layout.h"

namespace gx::testing {

namespace {
constexpr int kMaxFakes = 192;
std::map<va, std::unique_ptr<Fake>> s_fakes;
Fake* s_slots[kMaxFakes];
int s_nslots = 0;

void run_fake(Fake& fk) {
  GuestRegisterFile& g = regs();
  FakeCall c;
  c.ecx = g.ecx;
  c.edx = g.edx;
  c.ret = ld<u32>(g.esp);
  u32 n = fk.nargs == ~0u ? fk.pops / 4 : fk.nargs;
  for (u32 i = 0; i < n; i++) c.args.push_back(ld<u32>(g.esp + 4 + 4 * i));
  u32 esp = g.esp;
  g.eax = fk.result;
  if (fk.body) fk.body(fk, c);
  fk.calls.push_back(std::move(c));
  g.esp = esp + 4 + fk.pops;
}

template <int I>
void trampoline() {
  run_fake(*s_slots[I]);
}
template <int... I>
constexpr std::array<fn_t, sizeof...(I)> make_tramps(std::integer_sequence<int, I...>) {
  return {&trampoline<I>...};
}
const auto s_tramps = make_tramps(std::make_integer_sequence<int, kMaxFakes>{});

recomp_fn lookup_hook(uint32_t addr) {
  for (int i = 0; i < s_nslots; i++) {
    if (s_slots[i]->addr == addr) return s_tramps[static_cast<size_t>(i)];
  }
  return nullptr;
}

bool missing_hook(uint32_t addr) {
  auto it = s_fakes.find(addr);
  if (it == s_fakes.end()) return false;
  run_fake(*it->second);
  return true;
}
}  // namespace

void GuestTest::SetUp() {
  xbox_MemoryLayoutSetQuiet(true);
  xbox_MemoryLayoutShutdown();
  ASSERT_EQ(xbox_MemoryLayoutInit(nullptr, 0), 1) << "guest address space could not be reserved";
  recomp_dispatch_init();
  regs() = GuestRegisterFile{};
  regs().esp = 0x00F7FFF0;
  regs().fs_base = 0x00004000;
  s_fakes.clear();
  s_nslots = 0;
  g_recomp_lookup_hook = lookup_hook;
  g_recomp_missing_hook = missing_hook;
  next_ = 0x01000000;
}

void GuestTest::TearDown() {
  g_recomp_lookup_hook = nullptr;
  g_recomp_missing_hook = nullptr;
  s_fakes.clear();
  s_nslots = 0;
  xbox_MemoryLayoutShutdown();
}

va GuestTest::alloc(u32 size, u32 align) {
  va a = (next_ + align - 1) & ~(align - 1);
  next_ = a + (size ? size : 1);
  EXPECT_LT(next_, 0x03F00000u) << "test data region exhausted";
  fill(a, 0, size);
  return a;
}

va GuestTest::place(va at, const void* data, size_t n) {
  std::memcpy(hp(at), data, n);
  return at;
}
va GuestTest::place_str(va at, std::string_view s) {
  ststr(at, s);
  return at;
}
va GuestTest::place_u32s(va at, std::initializer_list<u32> w) {
  va p = at;
  for (u32 v : w) {
    st<u32>(p, v);
    p += 4;
  }
  return at;
}
va GuestTest::place_floats(va at, std::initializer_list<float> f) {
  va p = at;
  for (float v : f) {
    stf(p, v);
    p += 4;
  }
  return at;
}
va GuestTest::object(va vtbl, u32 size) {
  va o = alloc(size < 4 ? 4 : size);
  st<u32>(o, vtbl);
  return o;
}

Fake& GuestTest::fake(va addr, u32 pops, u32 nargs) {
  auto& slot = s_fakes[addr];
  if (!slot) {
    slot = std::make_unique<Fake>();
    if (s_nslots < kMaxFakes) s_slots[s_nslots++] = slot.get();
    else ADD_FAILURE() << "too many fakes in one test";
  }
  slot->addr = addr;
  slot->pops = pops;
  slot->nargs = nargs;
  return *slot;
}

GuestTest::Saved GuestTest::save() {
  GuestRegisterFile& g = regs();
  g.ebx = 0xB0B0B0B0;
  g.esi = 0x51515151;
  g.edi = 0xD1D1D1D1;
  g.ebp = 0xEBEBEB00;
  return Saved{g.ebx, g.esi, g.edi, g.ebp, g.fp_top};
}

void GuestTest::verify(const Saved& s, u32 expect_esp, int fp_delta) {
  GuestRegisterFile& g = regs();
  EXPECT_EQ(g.esp, expect_esp) << "wrong pops: ESP after the call is off by "
                               << static_cast<int32_t>(g.esp - expect_esp) << " bytes";
  EXPECT_EQ(g.ebx, s.ebx) << "EBX clobbered";
  EXPECT_EQ(g.esi, s.esi) << "ESI clobbered";
  EXPECT_EQ(g.edi, s.edi) << "EDI clobbered";
  EXPECT_EQ(g.ebp, s.ebp) << "EBP clobbered";
  u32 expect_top = (s.fp_top + 8u - static_cast<u32>(fp_delta)) & 7;
  EXPECT_EQ(g.fp_top, expect_top) << "x87 stack left at the wrong depth";
}

}  // namespace gx::testing
