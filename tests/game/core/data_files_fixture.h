// Set-up for the stream, value-table, record and loader tests: the Stream, StreamValueTable and
// NamedRecord vtables placed at their console addresses, the file system's loaders and the
// typed-value node pool faked (a node's payload is 4 bytes for tags 1 and 5, nothing for others).
#pragma once
#include <string>
#include <vector>

#include "game/core/array_inline.h"
#include "game/core/file_streams.h"
#include "game/core/named_records.h"
#include "game/core/value_tables.h"
#include "tests/game/core/data_fixture.h"

namespace game_test {
namespace stream = game::stream;
namespace vtab = game::vtab;
namespace rec = game::rec;

inline std::string le16(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
inline std::string le32(u32 v) {
  std::string s;
  for (int i = 0; i < 4; i++) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}
// A value table in the file format: slot count, values {tag, payload}.
inline std::string table_bytes(int slots, const std::vector<std::pair<int, u32>>& values) {
  std::string s = le16(slots) + le16(static_cast<int>(values.size()));
  for (auto [tag, payload] : values) s += le16(tag) + (tag == 1 || tag == 5 ? le32(payload) : "");
  return s;
}
// A record in the file format: name (length with terminator), 16-bit values, value table.
inline std::string record_bytes(const std::string& name, const std::vector<int>& values, const std::string& table) {
  std::string s = le32(static_cast<u32>(name.size() + 1)) + name + '\0' + le32(static_cast<u32>(values.size()));
  for (int v : values) s += le16(v);
  return s + table;
}

class DataFiles : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    array_fallbacks();
    ststr(0x2FA200, "");
    st<u32>(0x2FA120, 0x2FA200);
    place_str(0x2C836C, ".");
    place_str(0x2C8368, "pak");
    place_str(0x2C81CC, "");
    plain = &file_loader(0x0013A060, false);
    packed = &file_loader(0x0013A020, false);
    place_u32s(stream::kMemoryVtable, {0x000188F0, 0x00500100, 0x000187F0});
    place_u32s(vtab::kStreamVtable, {0x00019F10, 0, 0, 0, 0x00019280, 0x00019290, 0, 0x00019FE0, 0, 0x00019F30});
    place_u32s(vtab::kVtable, {0x00019F10, 0, 0, 0, 0x00019280, 0x00019290, 0, 0x00019FE0, 0, 0x00019650});
    // Typed-value nodes.
    Fake& make = fake(0x000649A0, 0, 1);
    make.body = [this](Fake&, FakeCall& c) {
      va node = alloc(16);
      st<u32>(node, c.arg(0));
      regs().eax = node;
    };
    Fake& payload = fake(0x00064720, 0, 2);
    payload.body = [this](Fake&, FakeCall& c) {
      if (ld<u32>(c.arg(0)) == 1 || ld<u32>(c.arg(0)) == 5) f_read(c.arg(1), c.arg(0) + 4, 4);
    };
    released = &fake(0x00064B90, 0, 0);
    // Length-prefixed text into a buffer.
    Fake& text = fake(0x00064EB0, 4, 1);
    text.body = [this](Fake&, FakeCall& c) {
      va tmp = alloc(260);
      call_this(sub_000187F0, c.ecx, tmp, 4u);
      u32 n = ld<u32>(tmp);
      ASSERT_LE(n, 256u);
      call_this(sub_000187F0, c.ecx, tmp, n);
      ststr(c.arg(0), ldstr(tmp, n));
    };
    Fake& self = fake(0x00039A30, 0, 0);
    self.body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  }
  // Reads through a stream's slot 2.
  void f_read(va s, va dst, u32 n) {
    va target = ld<u32>(ld<u32>(s) + 8);
    GuestRegisterFile& g = regs();
    u32 esp = g.esp;
    push(n);
    push(dst);
    g.ecx = s;
    recomp_icall(target, 0x00500000);
    g.esp = esp;
  }
  // A MemoryFileStream over `bytes` (name "t.bin").
  va open(const std::string& bytes, const std::string& name = "t.bin") {
    files[name] = bytes;
    va s = alloc(16);
    EXPECT_EQ(call_this(sub_00018830, s, str(name), 1u), s);
    return s;
  }
  Fake* plain = nullptr;
  Fake* packed = nullptr;
  Fake* released = nullptr;
};

}  // namespace game_test
