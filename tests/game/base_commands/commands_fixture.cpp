#include "tests/game/base_commands/commands_fixture.h"

namespace commands_test {

namespace {
constexpr u32 kEntry = 256;

// The table's filing, as the real routine does it: a new 20-byte record in the slot of the index,
// the record count raised past it, then the words appended.
void file_record(GuestTest* t, const FakeCall& c, u32 n_words, va block, u32* filed) {
  va table = c.ecx;
  u32 index = c.arg(0);
  va rec = block;
  st<u32>(rec, kRecordVtable);
  st<u32>(rec + 4, c.arg(1));
  st<u16>(rec + 8, static_cast<u16>(index));
  st<u16>(rec + 10, 0);
  st<u32>(ld<u32>(table + 8) + 4 * index, rec);
  if (static_cast<i32>(index) >= ld<i32>(table)) st<u32>(table, index + 1);
  for (u32 i = 0; i < n_words; i++) {
    u16 n = ld<u16>(rec + 10);
    st<u16>(rec + 12 + 2 * n, static_cast<u16>(c.arg(2 + i)));
    st<u16>(rec + 10, static_cast<u16>(n + 1));
  }
  (void)t;
  regs().eax = rec;
  ++*filed;
}

// Interning as the pool does it: the index of an equal entry, else a new entry; -1 for no pool, a
// null address or the empty string.
u32 intern(va iface, va text, bool counted) {
  va pool = ld<u32>(iface + commands::kTable + 28);
  if (!pool || !text || !ld<u8>(text)) return 0xFFFFFFFFu;
  std::string s = ldstr(text, kEntry);
  u16 count = ld<u16>(pool + 10), cap = ld<u16>(pool + 8);
  u32 i = 0;
  for (; i < count; i++)
    if (ldstr(ld<u32>(pool) + kEntry * i, kEntry) == s) break;
  if (i == count) {
    if (count == cap || s.size() >= kEntry) return 0xFFFFFFFFu;
    ststr(ld<u32>(pool) + kEntry * i, s);
    st<u16>(pool + 10, static_cast<u16>(count + 1));
  }
  if (counted) st<u8>(ld<u32>(pool + 4) + i, static_cast<u8>(ld<u8>(ld<u32>(pool + 4) + i) + 1));
  return i;
}
}  // namespace

void CommandsTest::SetUp() {
  GuestTest::SetUp();
  allocations.clear();
  refuse_size = -1;
  records_filed = 0;
  fake(0x001E57C0, 4).body = [](Fake&, FakeCall& c) { regs().eax = intern(c.ecx, c.arg(0), false); };
  fake(0x001E57E0, 4).body = [](Fake&, FakeCall& c) { regs().eax = intern(c.ecx, c.arg(0), true); };
  fake(0x00215CB0, 0, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), kPoolHeap);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  fake(0x0001A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
    u32 size = c.arg(0);
    va block = 0;
    if (static_cast<int>(size) != refuse_size) {
      block = alloc(size);
      fill(block, kFresh, size);
    }
    allocations.push_back({size, ld<i32>(c.arg(1) + 4), ld<u32>(c.arg(1)), block});
    regs().eax = block;
  };
  const u32 pops[4] = {12, 16, 20, 24};
  const va appenders[4] = {0x00213FF0, 0x00214020, 0x00214060, 0x002140B0};
  for (u32 n = 1; n <= 4; n++)
    fake(appenders[n - 1], pops[n - 1]).body = [this, n](Fake&, FakeCall& c) {
      file_record(this, c, n, alloc(20), &records_filed);
    };
  fake(0x002142C0, 0).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 28, 0); };
  fake(0x0015F930, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 12); };
}

va CommandsTest::make_interface(u32 capacity, bool pool, u32 size, u32 strings) {
  if (!strings) strings = capacity;
  va iface = alloc(size);
  fill(iface, 0xEE, size);
  va t = table(iface);
  st<u32>(t + 0, 0);
  st<u32>(t + 4, capacity);
  st<u32>(t + 8, alloc(4 * capacity));
  st<u32>(t + 12, 0);
  st<i32>(t + 16, -1);
  st<u32>(t + 20, 0);
  st<u8>(t + 24, 1);
  st<u8>(t + 25, 0);
  va p = 0;
  if (pool) {
    p = alloc(12);
    st<u32>(p, alloc(kEntry * strings));
    st<u32>(p + 4, alloc(strings));
    st<u16>(p + 8, static_cast<u16>(strings));
    st<u16>(p + 10, 0);
  }
  st<u32>(t + 28, p);
  return iface;
}

std::vector<u16> CommandsTest::words_of(va rec) const {
  std::vector<u16> w;
  for (u32 i = 0; i < ld<u16>(rec + 10); i++) w.push_back(ld<u16>(rec + 12 + 2 * i));
  return w;
}

va CommandsTest::tv_str(const std::string& s) {
  va holder = words({str(s)});
  return words({7, holder, 0, 0});
}
va CommandsTest::tv_int(i32 v) { return words({1, static_cast<u32>(v), 0, 0}); }
va CommandsTest::tv_float(float v) { return words({3, fbits(v), 0, 0}); }
va CommandsTest::tv_bool(u32 payload) { return words({0, payload, 0, 0}); }
va CommandsTest::tv_vec(float x, float y, float z) { return words({6, fbits(x), fbits(y), fbits(z)}); }
va CommandsTest::tv_word(u32 w) { return words({2, 0, 0, w}); }

}  // namespace commands_test
