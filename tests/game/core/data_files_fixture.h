// Set-up for the stream, value-table, record and loader tests: the Stream, StreamValueTable and
// NamedRecord vtables placed at their console addresses, the file system's loaders faked, and the
// typed-value pool of the game on the general heap.
#pragma once
#include <string>
#include <vector>

#include "game/core/array_inline.h"
#include "game/core/file_streams.h"
#include "game/core/named_records.h"
#include "game/core/value_tables.h"
#include "tests/game/core/data_fixture.h"

GX_DECL(00064F00);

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
// A typed value's payload on a stream, its first word `w` and the others 0: 12 bytes for the vector
// tags 1 and 6, 8 for the triple, 4 for the boolean, integer and float tags, nothing for tag 9 on.
inline std::string payload_bytes(int tag, u32 w) {
  if (tag == 1 || tag == 6) return le32(w) + le32(0) + le32(0);
  if (tag == 5) return le32(w) + le32(0);
  return tag >= 0 && tag <= 4 ? le32(w) : "";
}
// A value table in the file format: slot count, values {tag, payload}.
inline std::string table_bytes(int slots, const std::vector<std::pair<int, u32>>& values) {
  std::string s = le16(slots) + le16(static_cast<int>(values.size()));
  for (auto [tag, payload] : values) s += le16(tag) + payload_bytes(tag, payload);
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
    // The typed-value pool (the heap is the one placed at 0x365F8C).
    st<u8>(0x365FC0, 1);
    call_cdecl(sub_00064F00);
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
  // The nodes on the typed-value pool's free list, most recently released first.
  std::vector<va> released_nodes() {
    std::vector<va> v;
    for (va n = ld<u32>(ld<u32>(0x365FC4) + 4); n && v.size() < 64; n = ld<u32>(n)) v.push_back(n);
    return v;
  }
};

}  // namespace game_test
