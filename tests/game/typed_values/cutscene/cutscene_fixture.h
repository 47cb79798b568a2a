// Set-up for the cutscene tests: the game-services heap as a recording stand-in, a file system that
// records its requests, the option watch, the cutscene player, and the record reader and node base
// classes of the node-class subsystem as stand-ins that behave as the cutscene code relies on; plus
// a small builder of cutscene data blocks.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/file_system/file_system.h"
#include "game/typed_values/cutscene/cutscene.h"
#include "guest/testing.h"

GX_DECL(000616A0);
GX_DECL(00061170);
GX_DECL(00061D60);

namespace cutscene_test {

using namespace gx;
using namespace gx::testing;
namespace cs = game::cutscene;

// Calls from inside a fake's body: arguments pushed, the stack put back afterwards.
template <class... A>
u32 vcall_in(va obj, u32 slot, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = obj;
  recomp_icall(ld<u32>(ld<u32>(obj) + 4 * slot), 0x0BADC0DEu);
  g.esp = esp;
  return g.eax;
}
template <class... A>
u32 this_in(fn_t fn, va self, A... a) {
  GuestRegisterFile& g = regs();
  u32 esp = g.esp;
  detail::push_rev(a...);
  g.ecx = self;
  push(0x0BADC0DEu);
  fn();
  g.esp = esp;
  return g.eax;
}

// A record of a cutscene data block: kind, the words after the node word, and its children.
struct Rec {
  i32 kind;
  std::vector<u32> words;
  std::vector<Rec> kids;
};

class CutsceneTest : public GuestTest {
 protected:
  static constexpr va kService = cs::kService;
  static constexpr va kFsVtable = 0x00500000, kRequest = 0x00500010, kRegister = 0x00500020;
  static constexpr va kBaseVtable = 0x00500100, kLoad = 0x00500110, kHook = 0x00500120;
  static constexpr va kWatchOwnerVtable = 0x00500200;
  static constexpr va kGuardByte = 0xCD;
  static constexpr u32 kGuardBytes = 64;

  struct Block {
    u32 size, tag;
  };

  void SetUp() override {
    GuestTest::SetUp();
    // The game-services heap: blocks from the test region with a guard after each.
    fake(0x0001A4F0, 0, 2).body = [this](Fake&, FakeCall& c) { regs().eax = heap_new(c.arg(0), ld<u32>(c.arg(1) + 4)); };
    fake(0x0001A530, 0, 1).body = [this](Fake&, FakeCall& c) { regs().eax = heap_new(c.arg(0), 0); };
    fake(0x0001A510, 0, 1).body = [this](Fake&, FakeCall& c) {
      if (c.arg(0)) freed.push_back(c.arg(0));
    };
    fake(0x001A6A90, 20);
    fake(0x0013D945, 0, 1);
    // The file system: requests recorded, the item handler registered.
    va vt = alloc(40);
    st<u32>(vt + game::file_system::fs_slot::kRequest, kRequest);
    st<u32>(vt + game::file_system::fs_slot::kRegister, kRegister);
    fake(kRequest, 4, 1).body = [this](Fake&, FakeCall& c) { requests.push_back(ldstr(c.arg(0))); };
    fake(kRegister, 8, 2);
    st<u32>(game::file_system::kFileSystem, object(vt, 64));
    // The option watch: the node reports its value (+108) to its owner unless disabled (+104).
    watch_owner = object(alloc(8), 16);
    fake(0x001A4C80).body = [this](Fake&, FakeCall&) { regs().eax = watch_owner; };
    fake(0x001A4D00, 16, 4).body = [this](Fake&, FakeCall&) { regs().eax = watch_node; };
    fake(0x00101E60, 4, 1).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 116, c.arg(0)); };
    fake(0x001A4840, 8, 2).body = [](Fake&, FakeCall& c) {
      va node = c.ecx;
      if (ld<u32>(node + 104) || !ld<u32>(node + 116) || c.arg(1) == 2) return;
      vcall_in(ld<u32>(node + 116), 0, node, c.arg(1));
    };
    fake(0x001A46F0).body = [](Fake&, FakeCall& c) {
      regs().eax = ld<u32>(c.ecx + 104) ? 0 : ld<u8>(c.ecx + 108);
    };
    // Switch, event recorder, player publication.
    fake(0x001A71D0, 0, 3).body = [this](Fake&, FakeCall&) { regs().eax = streaming ? 1 : 0; };
    fake(0x001A78D0, 0, 1).body = [this](Fake&, FakeCall& c) { events.push_back(ldstr(c.arg(0))); };
    fake(0x001B3E10).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, 0x00500300u); };
    fake(0x001A5050, 0, 1).body = [](Fake&, FakeCall& c) { st<u32>(cs::kPlayerWord, c.arg(0)); };
    fake(0x001A5060).body = [](Fake&, FakeCall&) { st<u32>(cs::kPlayerWord, 0); };
    texts();
    place_u32s(cs::kServiceVtable, {0x000614D0});
  }

  // The image's texts this folder reads.
  void texts() {
    place_str(0x2CF00C, "queue %s");
    place_str(0x2CEFE8, "%s.lip");
    place_str(0x2CEFA8, "streamcutscenes");
    place_str(0x2CEF78, "stream request");
    place_str(0x2CEF54, "cut\\%s.orc");
    place_str(0x2CF100, "EndOfItem");
    place_str(0x2CF0D4, ".done");
    place_str(0x2CEFC0, "play %s");
    place_str(0x2CF0DC, "end %s");
    place_str(0x2CEF40, "skip request");
    place_str(0x2C81CC, "");
  }

  // The service, constructed through its accessor, and the player.
  va service() {
    va s = call_cdecl(sub_000616A0);
    if (!ld<u32>(cs::kPlayerWord)) call_this(sub_00061170, s);
    return s;
  }

  va heap_new(u32 size, u32 tag) {
    if (fail_alloc) return 0;
    va b = alloc(size + kGuardBytes, 16);
    fill(b + size, kGuardByte, kGuardBytes);
    blocks[b] = {size, tag};
    order.push_back(b);
    return b;
  }
  bool guards_intact() {
    for (auto& [b, info] : blocks)
      for (u32 i = 0; i < kGuardBytes; i++)
        if (ld<u8>(b + info.size + i) != kGuardByte) return false;
    return true;
  }
  bool is_freed(va b) {
    for (va x : freed)
      if (x == b) return true;
    return false;
  }

  // ---- the record reader and node classes of the node-class subsystem ----------------------------

  // Node base constructors: vtable, record; kinds from 256 stamp their kind and address in the record.
  void base_ctor(va addr, i32 kind, va vtable = kBaseVtable) {
    fake(addr, 4, 1).body = [kind, vtable](Fake&, FakeCall& c) {
      va n = c.ecx, rec = c.arg(0);
      st<u32>(n, vtable);
      st<u32>(n + 4, rec);
      if (kind >= 256) {
        st<i32>(rec, kind);
        st<u32>(rec + 4, n);
      }
      regs().eax = n;
    };
  }

  void install_reader() {
    fake(0x001A5590, 8, 2).body = [](Fake&, FakeCall& c) {
      va l = c.ecx;
      st<u32>(l, 0x2E2D38);
      st<u32>(l + cs::kLHeaderSize, 0);
      st<u32>(l + cs::kLCursor, c.arg(0) + 4);
      st<u32>(l + cs::kLStart, c.arg(0));
      st<u32>(l + cs::kLSize, c.arg(1));
      st<u32>(l + cs::kLOpenCount, 0);
    };
    fake(0x001A55C0, 4, 1).body = [](Fake&, FakeCall& c) {
      va l = c.ecx;
      u32 last = 0;
      for (u32 i = 0; i < c.arg(0); i++) {
        va cur = ld<u32>(l + cs::kLCursor);
        if (cur - ld<u32>(l + cs::kLStart) >= ld<u32>(l + cs::kLSize)) {
          last = 0;
          break;
        }
        va node = vcall_in(l, 1, cur);
        last = node;
        if (!node) break;
        u32 n = ld<u32>(l + cs::kLOpenCount);
        EXPECT_LT(n, 8u) << "open-node stack overrun";
        st<u32>(l + cs::kLOpen + 4 * n, node);
        st<u32>(l + cs::kLOpenCount, n + 1);
        vcall_in(node, 2, l);
        st<u32>(l + cs::kLOpenCount, n);
      }
      regs().eax = last;
    };
    fake(0x001A5630, 8, 2).body = [](Fake&, FakeCall& c) {
      va l = c.ecx;
      copy(c.arg(0), ld<u32>(l + cs::kLCursor), c.arg(1));
      st<u32>(l + cs::kLCursor, ld<u32>(l + cs::kLCursor) + c.arg(1));
    };
    fake(0x001A5660).body = [](Fake&, FakeCall& c) {
      regs().eax = ld<u32>(c.ecx + 20 + 4 * ld<u32>(c.ecx + cs::kLOpenCount));
    };
    fake(0x001A5670, 4, 1).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + cs::kLOpen + 4 * c.arg(0)); };
    fake(0x001A56A0, 0, 2).body = [](Fake&, FakeCall& c) {
      va cur = ld<u32>(c.arg(1));
      st<u32>(c.arg(1), cur + c.arg(0));
      regs().eax = cur;
    };
    fake(0x001E7640).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 20); };
    fake(0x001A6290).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(ld<u32>(c.ecx + 4) + 8); };
    fake(kLoad, 4, 1).body = [this](Fake&, FakeCall& c) { load_record(c); };
    fake(0x001B7F10, 4, 1).body = [this](Fake&, FakeCall& c) { load_record(c); };
    fake(kHook, 4, 1);
    place_u32s(kBaseVtable, {0, 0, kLoad, kHook});
    // Key nodes: time and next key.
    fake(0x001A5F60).body = [](Fake&, FakeCall& c) {
      va kr = ld<u32>(c.ecx + 4);
      va owner = ld<u32>(kr + 12);
      switch (ld<u32>(kr + 8)) {
        case 3: regs().eax = 0x80000001u; break;
        case 4: regs().eax = 0x7FFFFFFFu; break;
        case 1: regs().eax = ld<u32>(owner + 8); break;
        default: regs().eax = ld<u32>(owner + 8) + ld<u32>(owner + 12); break;
      }
    };
    fake(0x001A60F0).body = [](Fake&, FakeCall& c) {
      va next = ld<u32>(ld<u32>(c.ecx + 4) + 16);
      regs().eax = next ? ld<u32>(next + 4) : 0;
    };
    fake(0x001A61C0, 8, 2).body = [](Fake&, FakeCall& c) {
      va n = c.ecx, rec = c.arg(1);
      st<u32>(n, 0x2E2DC4);
      st<u32>(n + 4, rec);
      st<u32>(rec, c.arg(0));
      st<u32>(rec + 4, n);
      st<u32>(n + 8, 0);
      st<u32>(n + 12, 0);
    };
    // Node classes of the node-class subsystem and the bases of the game-side classes.
    const std::pair<va, i32> bases[] = {
        {0x001A5B70, 0},   {0x001A5E50, 1},   {0x001A58E0, 2},   {0x001B5870, 256}, {0x001B7D20, 257},
        {0x001B6760, 258}, {0x001B5510, 259}, {0x001B3E40, 260}, {0x001B5270, 261}, {0x001B7C10, 262},
        {0x001B7A10, 263}, {0x001B7790, 264}, {0x001B76E0, 265}, {0x001B7390, 266}, {0x001B51D0, 267},
        {0x001B5140, 268}, {0x001B7100, 269}, {0x001B6E80, 270}, {0x001B50F0, 271}, {0x001B5DF0, 274},
        {0x001B4F00, 275}, {0x001B4ED0, 276}, {0x001B4E60, 277}, {0x001B4990, 278}, {0x001B4660, 279},
        {0x001B44F0, 280}, {0x001B4D40, 281}, {0x001B4FD0, 282}, {0x001B43A0, 283}, {0x001B42B0, 284},
        {0x001B41D0, 285}, {0x001B4200, 286}};
    for (auto [addr, kind] : bases) base_ctor(addr, kind);
    // The game-side classes' tables: Load from the stand-in (the sound line has its own), the
    // parent hook a recording stand-in except where a test wants the class's own.
    for (va vt : {0x2CF3A8u, 0x2CF2FCu, 0x2CF2B4u, 0x2CF25Cu, 0x2CF21Cu, 0x2CF1D8u, 0x2CF198u, 0x2CF148u})
      place_u32s(vt, {0, 0, kLoad, kHook});
    place_u32s(0x2CF410, {0, 0, kLoad, 0x00063CA0});
    place_u32s(0x2CF34C, {0, 0, kLoad, 0x000637B0});
    place_u32s(0x2CF470, {0, 0, 0x00063E60, kHook});
    place_u32s(cs::kLoaderVtable, {0x001A55C0, 0x00062430, 0x000622C0});
    st<u32>(cs::kActiveTimeline, 0);
  }
  // Load (loader): past the record as the builder laid it out, then its children.
  void load_record(FakeCall& c) {
    va l = c.arg(0), rec = ld<u32>(c.ecx + 4);
    auto it = layout.find(rec);
    ASSERT_NE(it, layout.end()) << "Load of a record the builder did not place";
    st<u32>(l + cs::kLCursor, rec + it->second.first);
    if (it->second.second) vcall_in(l, 0, it->second.second);
  }

  // ---- data blocks ---------------------------------------------------------------------------------

  // A block: the skipped word, the kind/count pairs (from the tree unless given), the records in
  // tree order. Each record's place, length and child count go to `layout` for the Load stand-in.
  va build(const std::vector<Rec>& roots, std::vector<std::pair<i32, i32>> pairs = {}, bool count_pairs = true) {
    if (count_pairs && pairs.empty()) {
      std::map<i32, i32> counts;
      std::function<void(const Rec&)> count = [&](const Rec& r) {
        counts[r.kind]++;
        for (const Rec& k : r.kids) count(k);
      };
      for (const Rec& r : roots) count(r);
      for (auto [k, n] : counts) pairs.push_back({k, n});
    }
    std::vector<u32> words = {0, static_cast<u32>(pairs.size())};
    for (auto [k, n] : pairs) {
      words.push_back(static_cast<u32>(k));
      words.push_back(static_cast<u32>(n));
    }
    std::vector<std::pair<u32, std::pair<u32, u32>>> recs;  // word index, length, kids
    std::function<void(const Rec&)> put = [&](const Rec& r) {
      u32 at = static_cast<u32>(words.size());
      words.push_back(static_cast<u32>(r.kind));
      words.push_back(0);
      for (u32 w : r.words) words.push_back(w);
      recs.push_back({at, {8 + 4 * static_cast<u32>(r.words.size()), static_cast<u32>(r.kids.size())}});
      for (const Rec& k : r.kids) put(k);
    };
    for (const Rec& r : roots) put(r);
    va b = alloc(4 * static_cast<u32>(words.size()) + kGuardBytes);
    for (size_t i = 0; i < words.size(); i++) st<u32>(b + 4 * static_cast<u32>(i), words[i]);
    fill(b + 4 * static_cast<u32>(words.size()), kGuardByte, kGuardBytes);
    block_size = 4 * static_cast<u32>(words.size());
    record_at.clear();
    for (auto& [at, info] : recs) {
      layout[b + 4 * at] = info;
      record_at.push_back(b + 4 * at);
    }
    return b;
  }
  // A cutscene record over a block, its tree loaded.
  va load(va block, u32 size) {
    va rec = alloc(cs::kRecordSize);
    st<u32>(rec + cs::kRData, block);
    st<u32>(rec + cs::kRSize, size);
    call_this(sub_00061D60, rec);
    return rec;
  }

  std::map<va, Block> blocks;
  std::vector<va> order, freed;
  std::vector<std::string> requests, events;
  std::map<va, std::pair<u32, u32>> layout;
  std::vector<va> record_at;
  u32 block_size = 0;
  bool fail_alloc = false, streaming = false;
  va watch_owner = 0, watch_node = 0;
};

}  // namespace cutscene_test
