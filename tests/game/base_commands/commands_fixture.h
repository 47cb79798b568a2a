// Fixture of the script-command tests: a command interface with its command table and string pool
// in guest memory, a test heap that records each allocation's size and tag and can refuse one, the
// table's filing routines faked as the real ones behave, and typed-value arguments.
#pragma once
#include <string>
#include <vector>

#include "game/base_commands/command_kit.h"
#include "guest/testing.h"

namespace commands_test {
using namespace gx;
using namespace gx::testing;

constexpr va kPoolHeap = 0x3C21DC;       // the command-object pool
constexpr va kRecordVtable = 0x2EA498;   // CommandRecord
constexpr u8 kFresh = 0xCD;              // what the test heap leaves in a block

struct Allocation {
  u32 size;
  i32 tag;
  va heap;
  va block;
};

class CommandsTest : public GuestTest {
 protected:
  void SetUp() override;

  // An interface of `size` bytes whose table holds `capacity` records and whose pool holds
  // `strings` strings (`capacity` when 0; no pool with `pool` false).
  va make_interface(u32 capacity = 64, bool pool = true, u32 size = 120, u32 strings = 0);
  va table(va iface) const { return iface + commands::kTable; }
  va record(va iface, u32 index) const { return ld<u32>(ld<u32>(table(iface) + 8) + 4 * index); }
  u32 pool_count(va iface) const { return ld<u16>(ld<u32>(table(iface) + 28) + 10); }
  u8 use_count(va iface, u32 id) const { return ld<u8>(ld<u32>(ld<u32>(table(iface) + 28) + 4) + id); }
  std::vector<u16> words_of(va rec) const;

  // Typed values: a string reference (tag 7), int, float, bool, vector, and one with a word at +12.
  va tv_str(const std::string& s);
  va tv_int(i32 v);
  va tv_float(float v);
  va tv_bool(u32 payload);
  va tv_vec(float x, float y, float z);
  va tv_word(u32 w);
  va args(std::initializer_list<va> slots) { return words(slots); }

  // The test heap: every allocation through the game's operator new, in order.
  std::vector<Allocation> allocations;
  int refuse_size = -1;  // an allocation of this size gets 0
  u32 records_filed = 0;
};

}  // namespace commands_test
