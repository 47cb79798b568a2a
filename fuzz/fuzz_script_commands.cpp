// Fuzz target: script commands. Arbitrary messages (ids, argument kinds, strings up to 300
// characters) reach a DerivedCommandInterface through both message handlers, with updates and jumps of
// its command program in between. No record is ever filed outside the record array, no interning
// gives an id past the pool, and the program's update reads only records of the array.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "fuzz/fuzz_guest.h"

using namespace gx;

GX_DECL(001CB2F0);  // DerivedCommandInterface: message handler
GX_DECL(001DBA00);  // ScriptCommandInterface: message handler
GX_DECL(00213D70);  // CommandTable: update
GX_DECL(00213E50);  // CommandTable: jump

namespace {
constexpr va kIface = 0x01000000, kArgs = 0x01000100, kValues = 0x01001000, kTexts = 0x01010000;
constexpr va kHeap = 0x01100000, kHeapEnd = 0x01F00000;
constexpr va kRecords = 0x01000800, kPool = 0x01000400, kEntries = 0x01020000, kCounters = 0x01000C00;
constexpr va kSlots = 0x00FE0000;  // fake targets of every queued command's four operations
constexpr u32 kStackTop = 0x00F7FFF0;
constexpr u32 kMaxCapacity = 48;

// Case labels of the two handlers' jump tables (what the image's tables hold).
constexpr va kBaseLabels[] = {
    0x1DBA1B, 0x1DBA27, 0x1DBA38, 0x1DBA46, 0x1DBA57, 0x1DBA68, 0x1DBA79, 0x1DBA8A,
    0x1DBA9B, 0x1DBAAC, 0x1DBABD, 0x1DBACE, 0x1DBADF, 0x1DBAF0, 0x1DBB01, 0x1DBB12,
    0x1DBB23, 0x1DBB34, 0x1DBB45, 0x1DBB56, 0x1DBB67, 0x1DBB78, 0x1DBB89, 0x1DBB9A,
    0x1DBBAB, 0x1DBBBC, 0x1DBBCD, 0x1DBBDE, 0x1DBBEF, 0x1DBC00, 0x1DBC11, 0x1DBC22,
    0x1DBC33, 0x1DBC44, 0x1DBC55, 0x1DBC66, 0x1DBC77, 0x1DBC88, 0x1DBC99, 0x1DBCAA,
    0x1DBCBB, 0x1DBCCC, 0x1DBCDD, 0x1DBCEE, 0x1DBCFF, 0x1DBD10, 0x1DBD21, 0x1DBD32,
    0x1DBD43, 0x1DBD54, 0x1DBD65, 0x1DBD76, 0x1DBD87, 0x1DBD98, 0x1DBDA9, 0x1DBDBA,
    0x1DBDCB, 0x1DBDDC, 0x1DBDED, 0x1DBDFE, 0x1DBE0F, 0x1DBE20, 0x1DBE31, 0x1DBE42,
    0x1DBE53, 0x1DBE64, 0x1DBE75, 0x1DBE86, 0x1DBE97, 0x1DBEA8, 0x1DBEB9, 0x1DBECA,
    0x1DBEDB, 0x1DBEEC, 0x1DBEFD, 0x1DBF0E, 0x1DBF1F, 0x1DBF30, 0x1DBF41, 0x1DBF52,
    0x1DBF63, 0x1DBF74, 0x1DBF85, 0x1DBF96, 0x1DBFA7, 0x1DBFB8, 0x1DBFC9, 0x1DBFDA,
    0x1DBFEB, 0x1DBFFC, 0x1DC00D, 0x1DC01E, 0x1DC02F, 0x1DC040, 0x1DC051, 0x1DC062,
    0x1DC073, 0x1DC084, 0x1DC095, 0x1DC0A6, 0x1DC0B7, 0x1DC0C8, 0x1DC0D9, 0x1DC0EA,
    0x1DC0FB, 0x1DC10C, 0x1DC11D, 0x1DC12E, 0x1DC13F, 0x1DC150, 0x1DC161, 0x1DC172,
    0x1DC183, 0x1DC194, 0x1DC1A5, 0x1DC1B6, 0x1DC1C7, 0x1DC1D8, 0x1DC1E9, 0x1DC1FA,
    0x1DC20B, 0x1DC21C, 0x1DC22D, 0x1DC23E, 0x1DC24F, 0x1DC260, 0x1DC271, 0x1DC282,
    0x1DC293, 0x1DC2A4, 0x1DC2B5, 0x1DC2C6, 0x1DC2D7, 0x1DC2E8, 0x1DC2F9, 0x1DC30A,
    0x1DC31B, 0x1DC32C, 0x1DC33D, 0x1DC34E, 0x1DC35F, 0x1DC370, 0x1DC381, 0x1DC392,
    0x1DC3A3, 0x1DC3B4, 0x1DC3C5, 0x1DC3D6, 0x1DC3E7, 0x1DC3F8, 0x1DC409, 0x1DC41A,
    0x1DC42B, 0x1DC43C, 0x1DC44D, 0x1DC45E, 0x1DC46F, 0x1DC480, 0x1DC491, 0x1DC4A2,
    0x1DC4B3, 0x1DC4C4, 0x1DC4D5, 0x1DC4E6, 0x1DC4F7, 0x1DC508, 0x1DC519, 0x1DC52A,
    0x1DC53B, 0x1DC54C, 0x1DC55D, 0x1DC56E, 0x1DC57F, 0x1DC590, 0x1DC5A1, 0x1DC5B2,
    0x1DC5C3, 0x1DC5D4, 0x1DC5E5, 0x1DC5F6, 0x1DC607, 0x1DC618, 0x1DC629, 0x1DC63A,
    0x1DC64B, 0x1DC65C, 0x1DC66D, 0x1DC67E, 0x1DC68F, 0x1DC6A0, 0x1DC6B1, 0x1DC6C2,
    0x1DC6D3, 0x1DC6E4, 0x1DC6F5, 0x1DC706, 0x1DC717, 0x1DC728, 0x1DC739, 0x1DC74A,
    0x1DC75B, 0x1DC76C, 0x1DC77D, 0x1DC78E, 0x1DC79F, 0x1DC7B0, 0x1DC7C1, 0x1DC7D2,
    0x1DC7E3, 0x1DC7F4, 0x1DC805, 0x1DC816, 0x1DC827, 0x1DC838, 0x1DC849, 0x1DC85A,
    0x1DC86B, 0x1DC87C, 0x1DC88D, 0x1DC89E, 0x1DC8AF, 0x1DC8C0, 0x1DC8D1, 0x1DC8E2,
    0x1DC8F3, 0x1DC904, 0x1DC915, 0x1DC926, 0x1DC937, 0x1DC948, 0x1DC959, 0x1DC96A,
    0x1DC97B, 0x1DC98C, 0x1DC99D, 0x1DC9AE, 0x1DC9BF,
};
constexpr va kDerivedLabels[] = {
    0x1CB30C, 0x1CB31D, 0x1CB32E, 0x1CB33F, 0x1CB350, 0x1CB361, 0x1CB372, 0x1CB383,
    0x1CB394, 0x1CB3A5, 0x1CB3B6, 0x1CB3C7, 0x1CB3D8, 0x1CB3E9, 0x1CB3FA, 0x1CB40B,
    0x1CB41C, 0x1CB42D, 0x1CB43E, 0x1CB44F, 0x1CB460, 0x1CB471, 0x1CB482, 0x1CB493,
    0x1CB4A4, 0x1CB4B5, 0x1CB4C6, 0x1CB4D7, 0x1CB4E8, 0x1CB4F9, 0x1CB50A, 0x1CB51B,
    0x1CB52C, 0x1CB53D, 0x1CB54E, 0x1CB55F, 0x1CB570, 0x1CB581, 0x1CB592, 0x1CB5A3,
    0x1CB5B4, 0x1CB5C5, 0x1CB5D6, 0x1CB5E7, 0x1CB5F8, 0x1CB609, 0x1CB61A, 0x1CB62B,
    0x1CB63C, 0x1CB64D, 0x1CB65E, 0x1CB66F, 0x1CB680, 0x1CB691, 0x1CB6A2, 0x1CB6B3,
    0x1CB6C4, 0x1CB6D5, 0x1CB6E6,
};
// The three-string wrappers of the other half of the base commands: they pop 8 and answer 0 here.
constexpr va kOtherWrappers[] = {
    0x1D1F00, 0x1D1FD0, 0x1D2050, 0x1D20B0, 0x1D20F0, 0x1D2180, 0x1D21E0, 0x1D2280,
    0x1D22D0, 0x1D2330, 0x1D23A0, 0x1D23F0, 0x1D2440, 0x1D2480, 0x1D2500, 0x1D2570,
    0x1D25C0, 0x1D2850, 0x1D28E0, 0x1D2950, 0x1D2A00, 0x1D2A40, 0x1D2AB0, 0x1D2B20,
    0x1D2BB0, 0x1D2C20, 0x1D2C90, 0x1D2CF0, 0x1D2E00, 0x1D2E80, 0x1D2EE0, 0x1D2FB0,
    0x1D3050, 0x1D30D0, 0x1D3170, 0x1D3230, 0x1D32A0, 0x1D3310, 0x1D3380, 0x1D3410,
    0x1D34D0, 0x1D3580, 0x1D3610, 0x1D3670, 0x1D3710, 0x1D37B0, 0x1D3830, 0x1D3880,
    0x1D3910, 0x1D39A0, 0x1D3A80, 0x1D3AE0, 0x1D3B40, 0x1D3BC0, 0x1D3C60, 0x1D3D10,
    0x1D3DB0, 0x1D3E30, 0x1D3E70, 0x1D3F00, 0x1D3F80, 0x1D4010, 0x1D40A0, 0x1D4110,
    0x1D4180, 0x1D41F0, 0x1D4280, 0x1D4300, 0x1D43A0, 0x1D4410, 0x1D4460, 0x1D44B0,
    0x1D4500, 0x1D4570, 0x1D45E0, 0x1D4650, 0x1D46A0, 0x1D4710, 0x1D47A0, 0x1D47F0,
    0x1D4870, 0x1D48D0, 0x1D4920, 0x1D4970, 0x1D49C0, 0x1D4A10, 0x1D4A70, 0x1D4B00,
    0x1D4B40, 0x1D4B90, 0x1D4C10, 0x1D4C80, 0x1D4D10, 0x1D4D60, 0x1D4DD0, 0x1D4E30,
    0x1D4E80, 0x1D4EF0, 0x1D4F60,
};
// Queued-command constructors and their pops.
constexpr std::pair<va, u32> kCtors[] = {
    {0x21C810, 12}, {0x21C840, 16}, {0x21C870, 12}, {0x21CA10, 12}, {0x21CBC0, 12}, {0x21C9F0, 4},
    {0x21CBF0, 12}, {0x21CC30, 16}, {0x21CC60, 28}, {0x21CCD0, 20}, {0x21CD00, 4},  {0x21C4E0, 4},
    {0x21C500, 8},  {0x21C550, 24}, {0x21C520, 12}, {0x21A760, 8},  {0x21A960, 8},  {0x21CF00, 20},
    {0x21CCA0, 4},  {0x21CD20, 16}, {0x21CF30, 8},  {0x21CE70, 16}, {0x21CEA0, 4},  {0x21CEC0, 4},
    {0x21CEE0, 8},  {0x21BE00, 4},  {0x21C420, 4},  {0x21C480, 4},
};

va g_next = kHeap;
u32 g_allocs = 0;
u32 g_capacity = 0, g_strings = 0;
const uint8_t* g_in = nullptr;
size_t g_left = 0;

u8 next_byte() {
  if (!g_left) return 0;
  g_left--;
  return *g_in++;
}
u32 next_word() {
  u32 w = 0;
  for (int i = 0; i < 4; i++) w |= static_cast<u32>(next_byte()) << (8 * i);
  return w;
}

va heap_alloc(u32 size) {
  if (g_next + size > kHeapEnd) return 0;
  va b = g_next;
  g_next += (size + 15) & ~15u;
  std::memset(hp(b), 0xCD, size);
  return b;
}

u32 intern(va text, bool counted) {
  va pool = ld<u32>(kIface + 44 + 28);
  if (!pool || !text || !ld<u8>(text)) return 0xFFFFFFFFu;
  u32 len = strlen_g(text, 300);
  if (len >= 256) return 0xFFFFFFFFu;
  u16 count = ld<u16>(pool + 10), cap = ld<u16>(pool + 8);
  u32 i = 0;
  const char* s = reinterpret_cast<const char*>(hp(text));
  for (; i < count; i++)
    if (std::strcmp(reinterpret_cast<const char*>(hp(ld<u32>(pool) + 256 * i)), s) == 0) break;
  if (i == count) {
    if (count == cap) return 0xFFFFFFFFu;
    std::memcpy(hp(ld<u32>(pool) + 256 * i), hp(text), len + 1);
    st<u16>(pool + 10, static_cast<u16>(count + 1));
  }
  if (counted) st<u8>(ld<u32>(pool + 4) + i, static_cast<u8>(ld<u8>(ld<u32>(pool + 4) + i) + 1));
  return i;
}

// The filing, as the table does it; an index outside the record array is a finding.
u32 file(u32 words) {
  va table = regs().ecx;
  u32 index = fz::arg(0);
  fz::check(table == kIface + 44 && index < g_capacity);
  va rec = heap_alloc(20);
  if (!rec) return 0;
  st<u32>(rec, 0x2EA498);
  st<u32>(rec + 4, fz::arg(1));
  st<u16>(rec + 8, static_cast<u16>(index));
  st<u16>(rec + 10, static_cast<u16>(words));
  for (u32 i = 0; i < words; i++) st<u16>(rec + 12 + 2 * i, static_cast<u16>(fz::arg(2 + i)));
  st<u32>(kRecords + 4 * index, rec);
  if (static_cast<i32>(index) >= ld<i32>(table)) st<u32>(table, index + 1);
  return rec;
}

bool serve(uint32_t addr) {
  GuestRegisterFile& g = regs();
  auto ret = [&](u32 eax, u32 pops) {
    g.eax = eax;
    g.esp += 4 + pops;
    return true;
  };
  if (addr >= kSlots && addr < kSlots + 16) {
    // A queued command's operation: the slot follows from its vtable's place (see set-up).
    va obj = g.ecx;
    fz::check(obj >= kHeap && obj < kHeapEnd);
    u32 slot = ((addr - kSlots) - (ld<u32>(obj) & 15) + 16) % 16 / 4;
    if (slot == 0) return ret(ld<u8>(obj + 4) & 1, 0);      // kind from the object's bytes
    if (slot == 1) return ret((ld<u8>(obj + 4) >> 1) % 6, 4);  // step: a word position, sometimes too far
    return ret(0, 4);
  }
  switch (addr) {
    case 0x001E57C0: {
      u32 id = intern(fz::arg(0), false);
      fz::check(id == 0xFFFFFFFFu || id < g_strings);
      return ret(id, 4);
    }
    case 0x001E57E0: {
      u32 id = intern(fz::arg(0), true);
      fz::check(id == 0xFFFFFFFFu || id < g_strings);
      return ret(id, 4);
    }
    case 0x00215CB0:
      st<u32>(fz::arg(0), 0x3C21DC);
      st<u32>(fz::arg(0) + 4, fz::arg(1));
      return ret(fz::arg(0), 0);
    case 0x0001A4F0:
      return ret(++g_allocs % 7 == 3 ? 0 : heap_alloc(fz::arg(0)), 0);  // every seventh fails
    case 0x00213FF0: return ret(file(1), 12);
    case 0x00214020: return ret(file(2), 16);
    case 0x00214060: return ret(file(3), 20);
    case 0x002140B0: return ret(file(4), 24);
    case 0x002142C0:
      st<u32>(g.ecx + 28, 0);
      return ret(0, 0);
    case 0x0015F930: return ret(ld<u32>(g.ecx + 12), 0);
    case 0x0006DBA0: return ret(g.ecx, 0);
    case 0x0006DC00: fz::check(g.ecx != 0); return ret(0, 16);
    default: break;
  }
  for (auto [ctor, pops] : kCtors)
    if (addr == ctor) {
      st<u32>(g.ecx, 0x2E8244);  // a vtable of the fake operations
      return ret(g.ecx, pops);
    }
  for (va w : kOtherWrappers)
    if (addr == w) return ret(0, 8);
  // The creators of the three-string commands behind five wrappers of this half.
  for (auto [creator, pops] :
       {std::pair<va, u32>{0x1D1AA0, 16}, {0x1D1B20, 32}, {0x1D1BB0, 32}, {0x1D1C40, 16}, {0x1D1CC0, 16}})
    if (addr == creator) return ret(0, pops);
  return false;
}

// A typed value of a kind the input picks: a string of up to 300 characters, or a plain payload.
va value(va at, va& text) {
  u8 kind = next_byte();
  u32 tag = kind & 15;
  std::memset(hp(at), 0, 16);
  st<u32>(at, tag);
  if (tag == 7 || tag == 8) {
    u32 len = next_byte() + ((kind & 0x10) ? 45u : 0u);  // up to 300
    u8 fillc = next_byte();
    for (u32 i = 0; i < len; i++) st<u8>(text + i, static_cast<u8>('a' + (fillc + i * (kind >> 5)) % 26));
    st<u8>(text + len, 0);
    va holder = text + 304;
    st<u32>(holder, (kind & 0x20) ? 0 : text);
    st<u32>(at + 4, (kind & 0x40) ? 0 : holder);
    text += 320;
  } else {
    for (int i = 1; i < 4; i++) st<u32>(at + 4 * i, next_word());
  }
  return at;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  fz::map_once();
  static bool hooked = [] {
    recomp_dispatch_init();
    g_recomp_missing_hook = serve;
    g_recomp_override_hook = serve;
    return true;
  }();
  (void)hooked;
  fz::reset(kStackTop, {{kIface, 0x1000}, {kEntries, 256 * kMaxCapacity}});
  g_in = data;
  g_left = size;
  g_next = kHeap;
  // The image's data: both jump tables, and every queued command's vtable pointing at the fakes
  // (word at a: kSlots + a mod 16, so that each object's vtable gives its four operations).
  for (u32 id = 3; id <= 243; id++) st<u32>(0x1DC9CC + 4 * id, kBaseLabels[(id * 7) % std::size(kBaseLabels)]);
  for (u32 id = 245; id <= 303; id++) st<u32>(0x1CB33C + 4 * id, kDerivedLabels[id - 245]);
  for (va a = 0x2E7300; a < 0x2EB400; a += 4) st<u32>(a, kSlots + (a & 15));
  // The interface: a table of `capacity` records, a pool of as many strings.
  g_capacity = 1 + next_byte() % kMaxCapacity;
  g_strings = g_capacity - (next_byte() & 1);  // sometimes one string short
  va t = kIface + 44;
  st<u32>(t + 4, g_capacity);
  st<u32>(t + 8, kRecords);
  st<i32>(t + 16, -1);
  st<u8>(t + 24, 1);
  st<u32>(t + 28, kPool);
  st<u32>(kPool, kEntries);
  st<u32>(kPool + 4, kCounters);
  st<u16>(kPool + 8, static_cast<u16>(g_strings));
  const u32 head = ld<u32>(regs().fs_base);
  while (g_left) {
    u8 op = next_byte();
    if (op < 0xE0) {
      u32 id = (op & 1) ? next_byte() + 3u : 245u + next_byte() % 60u;
      if (op & 2) id = next_word();
      va text = kTexts;
      for (u32 k = 0; k < 12; k++) st<u32>(kArgs + 4 * k, value(kValues + 16 * k, text));
      fz::call((op & 4) ? sub_001DBA00 : sub_001CB2F0, kIface, id, kArgs, kValues + 0x200, 0u);
      fz::check(fz::g_popped == 16);
    } else if (op < 0xF0) {
      fz::call(sub_00213D70, t);
      fz::check(fz::g_popped == 0);
    } else {
      fz::call(sub_00213E50, t, next_word() % (g_capacity + 4) - 2);
      fz::check(fz::g_popped == 4);
    }
    fz::check(regs().esp == kStackTop);
    fz::check(ld<u32>(regs().fs_base) == head);  // every exception frame is gone again
  }
  return 0;
}
