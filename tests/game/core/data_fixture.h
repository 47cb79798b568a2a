// Set-up for the data-file tests: the main arena over a test region, the general heap of the game
// services at its console address, and a fake of that heap's HeapRef getter; plus a small in-memory
// file system behind the file loaders the data-file code calls.
#pragma once
#include <map>
#include <string>

#include "tests/game/core/core_fixture.h"

GX_DECL(0001A4F0);

namespace game_test {

class DataTest : public CoreTest {
 protected:
  static constexpr va kGeneralHeap = 0x365F8C;
  void SetUp() override {
    CoreTest::SetUp();
    main_arena(0x100000);
    // GameHeap: vtable, tag base 0, flags 4 (4-byte alignment), tag table of 55 plain tags.
    va tags = alloc(55 * 8);
    place_u32s(kGeneralHeap, {0x2E2E80, 0, 4, tags, 55});
    if (!linked(0x000644C0)) {
      Fake& getter = fake(0x000644C0, 0, 2);
      getter.body = [](Fake&, FakeCall& c) {
        st<u32>(c.arg(0), kGeneralHeap);
        st<u32>(c.arg(0) + 4, c.arg(1));
        regs().eax = c.arg(0);
      };
    }
  }
  // Stand-ins for the GameArray and GameString routines, used only while those are not linked into
  // this program: plain resizes that keep count, capacity and the block, a set that copies the text,
  // and the release of owned pointers.
  void array_fallbacks() {
    for (auto [addr, size] : {std::pair<va, u32>{0x000192C0, 4}, {0x00019820, 2}, {0x00018F00, 4}}) {
      if (linked(addr)) continue;
      Fake& rz = fake(addr, 8, 2);
      rz.body = [this, size = size, addr = addr](Fake&, FakeCall& c) {
        va a = c.ecx;
        u32 n = c.arg(0);
        if (c.arg(1) != 0xFFFFFFFFu) st<u32>(a + 12, c.arg(1));
        u32 cap = ld<u32>(a + 8), count = ld<u32>(a + 4);
        if (n > cap) {
          va blk = new_block(n * size, a + 16);
          if (ld<u32>(a)) copy(blk, ld<u32>(a), count * size);
          st<u32>(a, blk);
          st<u32>(a + 8, n);
        }
        for (u32 i = count; i < n; i++) {
          if (addr == 0x00018F00) st<u32>(ld<u32>(a) + 4 * i, ld<u32>(0x2FA120));
          else fill(ld<u32>(a) + i * size, 0, size);
        }
        st<u32>(a + 4, n);
      };
    }
    if (!linked(0x00016E30)) {
      Fake& set = fake(0x00016E30, 12, 3);
      set.body = [this](Fake&, FakeCall& c) {
        std::string text = c.arg(0) ? ldstr(c.arg(0)) : std::string();
        va blk = new_block(static_cast<u32>(text.size()) + 1, c.arg(1));
        ststr(blk, text);
        st<u32>(c.ecx, blk);
      };
    }
    if (!linked(0x00018BD0)) {
      Fake& rel = fake(0x00018BD0, 0, 0);
      rel.body = [](Fake&, FakeCall&) {
        va a = regs().esi;
        st<u32>(a + 4, 0);
      };
    }
  }
  // Files served by the loaders: name -> bytes.
  std::map<std::string, std::string> files;
  // A loader of the file system: cdecl (name, HeapRef*, block word, size word, ...); delivers a new
  // block from the HeapRef's heap, or a negative status for a missing file. With `zero_last` the
  // block's last byte is set to 0 (as the whole-file loader does).
  Fake& file_loader(va addr, bool zero_last) {
    Fake& ld_ = fake(addr, 0, 4);
    ld_.body = [this, zero_last](Fake&, FakeCall& c) {
      auto it = files.find(ldstr(c.arg(0)));
      if (it == files.end()) {
        regs().eax = 0xFFFFFFFFu;
        return;
      }
      const std::string& bytes = it->second;
      va block = new_block(static_cast<u32>(bytes.size()), c.arg(1));
      place(block, bytes.data(), bytes.size());
      if (zero_last && !bytes.empty()) st<u8>(block + static_cast<u32>(bytes.size()) - 1, 0);
      st<u32>(c.arg(2), block);
      if (c.arg(3)) st<u32>(c.arg(3), static_cast<u32>(bytes.size()));
      regs().eax = 0;
    };
    return ld_;
  }
  // A block from the heap named by a HeapRef, taken through the heap's allocate slot.
  va new_block(u32 size, va ref) { return call_cdecl(sub_0001A4F0, size, ref); }
  // The ArrayStatistics words.
  i32 stat(va w) { return ld<i32>(w); }
};

}  // namespace game_test
