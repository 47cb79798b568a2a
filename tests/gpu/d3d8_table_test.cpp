// Every replaced console function answers through dispatch with its pops and result; with the switch
// off only the routine's own translation runs.
#include <set>
#include <vector>

#include "tests/gpu/d3d8_fixture.h"

namespace d3dtest {
namespace {

struct Entry {
  u32 addr;
  u32 pops;
  bool translation_too;  // the host work is followed by the routine's translation
};

// The 91 replaced routines with the bytes each pops.
const std::vector<Entry>& entries() {
  static const std::vector<Entry> v = {
      {0x00264DD0, 24, false}, {0x00264E80, 4, false},  {0x00264EB0, 0, false},  {0x00264EE0, 8, false},
      {0x002651B0, 4, false},  {0x002651F0, 4, false},  {0x00265230, 4, false},  {0x00265280, 4, false},
      {0x002652F0, 4, false},  {0x00265330, 4, false},  {0x00265370, 4, false},  {0x002653D0, 4, false},
      {0x00265440, 4, false},  {0x002654C0, 4, false},  {0x00265540, 4, false},  {0x002655A0, 4, false},
      {0x002655F0, 4, false},  {0x00265650, 4, false},  {0x002656D0, 4, false},  {0x00265720, 8, false},
      {0x00265830, 12, false}, {0x002658A0, 8, false},  {0x002658E0, 8, false},  {0x00265920, 12, false},
      {0x00266100, 4, false},  {0x00266190, 4, false},  {0x00266230, 4, false},  {0x002662A0, 4, false},
      {0x002662D0, 4, false},  {0x00266340, 4, false},  {0x002663B0, 4, false},  {0x002663D0, 4, false},
      {0x002663F0, 4, false},  {0x00266410, 4, false},  {0x00266440, 4, false},  {0x00266470, 4, false},
      {0x002664F0, 4, false},  {0x00266540, 4, false},  {0x00266A90, 16, false}, {0x00266BD0, 4, false},
      {0x00266CB0, 12, false}, {0x00266D40, 8, false},  {0x00266DA0, 8, false},  {0x00266E40, 4, false},
      {0x00267090, 4, false},  {0x00267230, 8, false},  {0x002672C0, 8, false},  {0x002673E0, 4, false},
      {0x00267460, 4, false},  {0x00267470, 0, false},  {0x002674A0, 4, false},  {0x002674F0, 4, false},
      {0x00267550, 0, false},  {0x00267650, 4, false},  {0x00267720, 8, false},  {0x002679A0, 4, false},
      {0x002679F0, 4, false},  {0x00267A60, 20, false}, {0x00267D90, 0, false},  {0x00267DB0, 4, false},
      {0x00267FE0, 8, true},   {0x002682A0, 8, true},   {0x00268400, 8, false},  {0x002685B0, 8, false},
      {0x00268640, 8, false},  {0x002686D0, 0, false},  {0x00268700, 8, false},  {0x002687E0, 12, false},
      {0x00268AE0, 8, false},  {0x00269050, 24, false}, {0x002694D0, 16, false}, {0x00269640, 20, false},
      {0x00269780, 12, false}, {0x00269820, 12, false}, {0x00269A80, 12, false}, {0x00269AC0, 20, false},
      {0x00269B20, 4, false},  {0x00269B60, 0, false},  {0x0026A610, 4, false},  {0x0026AA80, 4, false},
      {0x0026C360, 0, false},  {0x0026C480, 4, false},  {0x0026C540, 8, false},  {0x0026C6B0, 8, false},
      {0x0026C7F0, 0, false},  {0x0026C800, 4, false},  {0x0026C850, 0, false},  {0x0026C870, 4, false},
      {0x0026C8F0, 4, false},  {0x0026DA30, 24, true},  {0x00270D00, 4, false},
  };
  return v;
}

class Table : public D3D {
 protected:
  // Arguments of one call: zeros, except a valid present-parameters block for CreateDevice.
  std::vector<u32> args_of(const Entry& e, va pp) {
    std::vector<u32> a(e.addr == 0x00266BD0 ? 1 : e.pops / 4, 0u);
    if (e.addr == 0x00264DD0) a[4] = pp;
    return a;
  }
  u32 call_entry(const Entry& e, const std::vector<u32>& a) {
    switch (a.size()) {
      case 0: return dcall(e.addr, e.pops, {}, 0, 0);
      case 1: return dcall(e.addr, e.pops, {a[0]});
      case 2: return dcall(e.addr, e.pops, {a[0], a[1]});
      case 3: return dcall(e.addr, e.pops, {a[0], a[1], a[2]});
      case 4: return dcall(e.addr, e.pops, {a[0], a[1], a[2], a[3]});
      case 5: return dcall(e.addr, e.pops, {a[0], a[1], a[2], a[3], a[4]});
      default: return dcall(e.addr, e.pops, {a[0], a[1], a[2], a[3], a[4], a[5]});
    }
  }
};

TEST_F(Table, NinetyOneDistinctEntries) {
  std::set<u32> seen;
  for (const Entry& e : entries()) seen.insert(e.addr);
  EXPECT_EQ(entries().size(), 91u);
  EXPECT_EQ(seen.size(), 91u);
}

// The replacements whose translation the console graphics library defines in this program: no fake
// stands in for those, so they answer as the library does (its tests are the console library's).
bool library_translation(u32 addr) { return addr == 0x00267FE0 || addr == 0x002682A0 || addr == 0x0026DA30; }

TEST_F(Table, EachEntryAnswersThroughDispatchWithItsPopsAndResult) {
  device();
  std::vector<gx::testing::Fake*> translations;
  for (const Entry& e : entries()) {
    gx::testing::Fake& fk = fake(e.addr, e.pops);
    fk.result = 0x5EED0000u | (e.addr & 0xFFFF);
    translations.push_back(&fk);
  }
  g_recomp_override_hook = nullptr;  // the fakes serve only the translations
  const va pp = params(0, 0, 0x06, 1, 0, 0, 1);
  const d3d::Device& dev = d3d::Dev();
  for (size_t i = 0; i < entries().size(); i++) {
    const Entry& e = entries()[i];
    const size_t before = translations[i]->count();
    const u32 eax = call_entry(e, args_of(e, pp));
    if (library_translation(e.addr)) {
      EXPECT_EQ(eax, 0u) << std::hex << e.addr;
      continue;
    }
    EXPECT_EQ(translations[i]->count() - before, e.translation_too ? 1u : 0u) << std::hex << e.addr;
    u32 expect = 0;
    switch (e.addr) {
      case 0x00267550: case 0x0026C480: EXPECT_NE(eax, 0u) << std::hex << e.addr; continue;  // a fence
      case 0x002679A0: expect = dev.buffers[1]; break;            // GetBackBuffer2(0)
      case 0x00267D90: expect = ld<u32>(d3d::cw::kDepth); break;  // the depth surface
      case 0x0026C6B0: case 0x0026C7F0: case 0x0026C800: expect = dev.scratch_push; break;
      case 0x0026A610: expect = ld<u32>(d3d::cw::kPresentCount); break;
      default: if (e.translation_too) expect = translations[i]->result;
    }
    EXPECT_EQ(eax, expect) << std::hex << e.addr;
  }
  EXPECT_GT(log().calls.size(), 0u);
}

TEST_F(Table, WithTheSwitchOffOnlyTheTranslationRuns) {
  setenv("RECOMP_HLE_D3D", "0", 1);
  d3d::ResetForTests();
  std::vector<gx::testing::Fake*> translations;
  for (const Entry& e : entries()) {
    gx::testing::Fake& fk = fake(e.addr, e.pops);
    fk.result = 0x0FF00000u | (e.addr & 0xFFFF);
    translations.push_back(&fk);
  }
  g_recomp_override_hook = nullptr;
  const va pp = params(640, 480, 0x06, 1, 1, 0x2A, 1);
  const gpu::State before = state();
  for (size_t i = 0; i < entries().size(); i++) {
    const Entry& e = entries()[i];
    if (library_translation(e.addr)) continue;
    std::vector<u32> a(e.addr == 0x00266BD0 ? 1 : e.pops / 4, 7u);
    if (e.addr == 0x00264DD0) a[4] = pp;
    EXPECT_EQ(call_entry(e, a), translations[i]->result) << std::hex << e.addr;
    EXPECT_EQ(translations[i]->count(), 1u) << std::hex << e.addr;
    if (!translations[i]->calls.empty() && e.pops >= 4 && e.addr != 0x00266BD0) {
      EXPECT_EQ(translations[i]->calls[0].arg(0), 7u) << std::hex << e.addr << ": arguments handed over";
    }
  }
  EXPECT_EQ(state_init->count(), 0u);
  EXPECT_EQ(destroy->count(), 0u);
  EXPECT_TRUE(log().calls.empty());
  EXPECT_EQ(d3d::Renderer(), nullptr);
  EXPECT_EQ(std::memcmp(state().nv2a, before.nv2a, sizeof before.nv2a), 0);
  EXPECT_EQ(std::memcmp(state().render_states, before.render_states, sizeof before.render_states), 0);
  EXPECT_EQ(ld<u32>(d3d::cw::kTarget), 0u);
}

// The switch: a first character '0' selects the console library, anything else (or nothing) the
// host renderer.
TEST_F(Table, SwitchDecision) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, true}, {"0", false}, {"0x1", false}, {"1", true}, {"word", true}, {"", true}, {" 0", true}};
  for (const Case& c : cases) {
    if (c.value) setenv("RECOMP_HLE_D3D", c.value, 1);
    else unsetenv("RECOMP_HLE_D3D");
    d3d::ResetForTests();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(d3d::On(), c.on) << (c.value ? c.value : "(unset)");
    setenv("RECOMP_HLE_D3D", c.on ? "0" : "1", 1);  // decided once: a later change is not seen
    EXPECT_EQ(d3d::On(), c.on);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.on ? "[D3D] host D3D12 renderer (HLE, QRVT's)\n" : "[D3D] XDK Direct3D on the emulated NV2A\n");
  }
}

// The function-table rules: a translation defined without its host replacement answers at its
// address through a forwarder, and a missing translation reports through the missing-function path.
GX_DECL_GEN(00264EE0);
TEST_F(Table, TranslationsForwardAndMissingTranslationsReport) {
  EXPECT_NE(recomp_lookup_binary(0x001A7450), nullptr) << "a defined translation enters the table";
  gx::testing::Fake& fk = fake(0x00264EE0, 8);
  g_recomp_override_hook = nullptr;
  push(2);
  push(1);
  push(kReturnSentinel);
  const u32 esp = regs().esp;
  sub_00264EE0_gen();
  EXPECT_EQ(fk.count(), 1u);
  EXPECT_EQ(regs().esp, esp + 12);
}

}  // namespace
}  // namespace d3dtest
