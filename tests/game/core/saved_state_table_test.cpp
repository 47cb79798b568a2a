// SavedStateTable: attach, detach, write and read back through a stream kept by the test, with game
// objects faked (state size, restore, save).
#include <string>
#include <vector>

#include "game/core/saved_state_table.h"
#include "tests/game/core/data_files_fixture.h"

using namespace game_test;
namespace sst = game::sst;

namespace {
class StateTable : public DataFiles {
 protected:
  static constexpr va kWrite = 0x00500700, kRead = 0x00500710;
  static constexpr va kObjSize = 0x00500720, kObjRestore = 0x00500730, kObjSave = 0x00500740;
  void SetUp() override {
    DataFiles::SetUp();
    place_u32s(sst::kVtable, {0x00019F10, 0, 0, 0, 0x00019280, 0x00019290, 0, 0, 0, 0x00018090});
    // The stream of the test: slot 1 appends to `written`, slot 2 reads from `input`.
    hs = object(vtable({0, kWrite, kRead}), 4);
    Fake& w = fake(kWrite, 8, 2);
    w.body = [this](Fake&, FakeCall& c) {
      written.append(reinterpret_cast<const char*>(hp(c.arg(0))), c.arg(1));
    };
    Fake& r = fake(kRead, 8, 2);
    r.body = [this](Fake&, FakeCall& c) {
      for (u32 i = 0; i < c.arg(1); i++) st<u8>(c.arg(0) + i, in_pos < input.size() ? input[in_pos++] : 0);
    };
    Fake& zero = fake(0x000AB760, 0, 2);
    zero.body = [](Fake&, FakeCall& c) { fill(c.arg(0), 0, 8 * c.arg(1)); };
    Fake& second = fake(0x0015F940, 0, 0);
    second.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 8); };
    Fake& sc = fake(0x0015F930, 0, 0);
    sc.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 12); };
    Fake& vc = fake(0x000F2A60, 0, 0);
    vc.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 36); };
    // Game objects: +4 state size, +8.. state bytes.
    Fake& size = fake(kObjSize, 0, 0);
    size.body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
    restore = &fake(kObjRestore, 8, 2);
    restore->body = [](Fake&, FakeCall& c) { copy(c.ecx + 8, c.arg(0), c.arg(1) < 32 ? c.arg(1) : 32); };
    save = &fake(kObjSave, 8, 2);
    save->body = [](Fake&, FakeCall& c) { copy(c.arg(0), c.ecx + 8, c.arg(1) < 32 ? c.arg(1) : 32); };
  }
  va game_object(u32 state_size, const std::string& state) {
    va o = object(vtable({0, 0, kObjSize, kObjRestore, kObjSave}), 48);
    st<u32>(o + 4, state_size);
    place(o + 8, state.data(), state.size());
    return o;
  }
  va read_full(const std::string& bytes) {
    input = bytes;
    in_pos = 0;
    va out = alloc(4);
    call_cdecl(sub_00017FE0, hs, out);
    return ld<u32>(out);
  }
  va hs = 0;
  std::string written, input;
  size_t in_pos = 0;
  Fake* restore = nullptr;
  Fake* save = nullptr;
};
}  // namespace

TEST_F(StateTable, EmptyTwoSlotTableWritesTwelveBytes) {
  va t = read_full(le16(2) + le16(0) + le32(0) + le32(0));
  ASSERT_NE(t, 0u);
  EXPECT_EQ(ld<u32>(t), sst::kVtable);
  EXPECT_EQ(ld<u32>(t + 12), 2u);
  EXPECT_EQ(ld<u32>(t + sst::kEntries + 4), 2u);
  call_this(sub_00017C30, t, hs);
  EXPECT_EQ(written, le16(2) + le16(0) + le32(0) + le32(0));
}

TEST_F(StateTable, AttachSaveWriteAndRestoreRoundTrip) {
  va t = read_full(le16(2) + le16(2) + le16(5) + payload_bytes(5, 0xABCD) + le16(1) + le32(0) + le32(0) +
                   payload_bytes(5, 0xABCD) + payload_bytes(1, 0x77));
  ASSERT_EQ(ld<u32>(t + 36), 2u);
  va v0 = call_this(sub_00019290, t, 0u), v1 = call_this(sub_00019290, t, 1u);
  EXPECT_EQ(ld<u32>(v0 + 4), 0xABCDu);  // tag 5: payload in part 2 and again in part 4
  EXPECT_EQ(ld<u32>(v1 + 4), 0x77u);
  EXPECT_EQ(in_pos, input.size());

  // An object with 16 bytes of state gets a zero-filled block; one of size 0 gets none.
  va a = game_object(16, "0123456789abcdef");
  va b = game_object(0, "");
  call_this(sub_00017B80, t, 0u, a);
  call_this(sub_00017B80, t, 1u, b);
  EXPECT_EQ(call_this(sub_00019280, t, 0u), a);
  va e0 = ld<u32>(t + sst::kEntries);
  EXPECT_EQ(ld<u32>(e0), 16u);
  ASSERT_NE(ld<u32>(e0 + 4), 0u);
  EXPECT_EQ(ld<u32>(e0 + 12), 0u);  // slot 1 has no block
  EXPECT_EQ(restore->count(), 0u);
  // Detach saves into the block, which stays; detaching the stateless object saves nothing.
  call_this(sub_00017BD0, t, 0u);
  call_this(sub_00017BD0, t, 1u);
  EXPECT_EQ(save->count(), 1u);
  EXPECT_EQ(ldstr(ld<u32>(e0 + 4), 16), "0123456789abcdef");
  EXPECT_EQ(call_this(sub_00019280, t, 0u), 0u);
  // Re-attach and change the state; writing saves it first.
  call_this(sub_00017B80, t, 0u, a);
  EXPECT_EQ(restore->count(), 1u);
  place(a + 8, "ZYXWVUTSRQPONMLK", 16);
  call_this(sub_00017C30, t, hs);
  std::string want = le16(2) + le16(2) + le16(5) + payload_bytes(5, 0xABCD) + le16(1) + le32(16) +
                     "ZYXWVUTSRQPONMLK" + le32(0) + payload_bytes(5, 0xABCD) + payload_bytes(1, 0x77);
  EXPECT_EQ(written, want);

  // Read back: an object attaching to the slot restores from the 16 bytes, whatever its own size.
  va t2 = read_full(written);
  va c = game_object(4, "");
  call_this(sub_00017B80, t2, 0u, c);
  ASSERT_EQ(restore->count(), 2u);
  EXPECT_EQ(restore->calls[1].arg(1), 16u);
  EXPECT_EQ(ldstr(c + 8, 16), "ZYXWVUTSRQPONMLK");
  EXPECT_EQ(ld<u32>(ld<u32>(t2 + sst::kEntries)), 16u);
  // The value-list reader alone stops after part 2.
  input = written;
  in_pos = 0;
  va out = alloc(4);
  call_cdecl(sub_00017F40, hs, out);
  EXPECT_EQ(in_pos, 2u + 2 + 2 + 8 + 2);
  // Destruction frees the blocks and the entry storage.
  i32 frees = stat(game::arr::kFrees);
  call_this(sub_00018090, t2, 1u);
  EXPECT_GE(stat(game::arr::kFrees) - frees, 1);
}

TEST_F(StateTable, EntryArrayResizeDropsAndFreesBlocks) {
  va t = alloc(sst::kSizeof);
  call_this(sub_00017EA0, t);
  call_this(sub_00019610, t, 3u);
  call_this(sub_00017C70, t + sst::kEntries, 3u, 0xFFFFFFFFu);
  for (u32 i = 0; i < 3; i++) call_this(sub_00017930, t, i, 8u);
  va e = ld<u32>(t + sst::kEntries);
  for (u32 i = 0; i < 3; i++) EXPECT_NE(ld<u32>(e + 8 * i + 4), 0u);
  i32 used = stat(game::arr::kUsed);
  call_this(sub_00017C70, t + sst::kEntries, 1u, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(t + sst::kEntries + 4), 1u);
  EXPECT_EQ(stat(game::arr::kUsed) - used, -16);
  // Growing back gives {0, 0} entries.
  call_this(sub_00017C70, t + sst::kEntries, 3u, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(e + 8 + 4), 0u);
  EXPECT_EQ(ld<u32>(e + 8), 0u);
  i32 frees = stat(game::arr::kFrees);
  call_this(sub_00017C70, t + sst::kEntries, 0u, 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(t + sst::kEntries), 0u);
  EXPECT_EQ(stat(game::arr::kFrees) - frees, 1);
  // Slots beyond the table are refused, not written.
  call_this(sub_00017930, t, 7u, 8u);
  call_this(sub_00017B80, t, 7u, game_object(4, ""));
  EXPECT_EQ(ld<u32>(t + sst::kEntries), 0u);
}

TEST_F(StateTable, HugeStoredSizeDoesNotReadOutsideMemory) {
  va t = read_full(le16(1) + le16(0) + le32(0x7FFFFFF0));
  ASSERT_NE(t, 0u);
  va e = ld<u32>(t + sst::kEntries);
  EXPECT_EQ(ld<u32>(e + 4), 0u);
}
