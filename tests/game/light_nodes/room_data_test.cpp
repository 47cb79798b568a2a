// Room data entries: removals by name, rooms added with boxes, volumes and doorways, the ancestor
// marks and doorway pairing afterwards; reading bounded by the entry's size; the loop-head entries.
#include <map>
#include <string>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(000573A0);
GX_DECL(00057447);
GX_DECL(000573D0);
GX_DECL(000573E6);
GX_DECL(00057400);
GX_DECL(0005741E);
GX_DECL(00057453);

namespace light_test {
namespace {

constexpr u32 kRecSize = 84;

// Room data bytes.
struct Chunk {
  std::string b;
  Chunk& u32v(u32 v) {
    b.append(reinterpret_cast<const char*>(&v), 4);
    return *this;
  }
  Chunk& f32(float v) { return u32v(fb(v)); }
  Chunk& text(const std::string& s) {
    b += s;
    b.push_back('\0');
    return *this;
  }
  Chunk& bytes(size_t n) {
    b.append(n, '\x5A');
    return *this;
  }
};

class RoomDataTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
    world = alloc(0x200);
    set = alloc(16);
    st<u32>(set + 4, world);
    loader = words({0x2CD4E0, set});
    st<u32>(world + 0xD8, 0x00AB0000);
    fake(0x28670, 12, 3).body = [this](Fake&, FakeCall& c) {
      auto it = nodes.find(ldstr(c.arg(0)));
      const va n = it == nodes.end() ? 0 : it->second;
      if (c.arg(1)) st<u32>(c.arg(1), n);
      regs().eax = n ? 1 : 0;
    };
    // Record creation at the front, named after the node; removal unlinks.
    make = &fake(0x45EC0, 12, 3);
    make->body = [this](Fake&, FakeCall& c) {
      const va r = alloc(kRecSize);
      st<u32>(r, c.arg(0));
      st<u32>(r + 0x44, str(node_names[c.arg(0)]));
      st<u32>(r + 4, ld<u32>(set + 8));
      st<u32>(set + 8, r);
      regs().eax = r;
    };
    remove = &fake(0x45D80, 4, 1);
    remove->body = [this](Fake&, FakeCall& c) {
      va prev = 0;
      for (va r = ld<u32>(set + 8); r; prev = r, r = ld<u32>(r + 4)) {
        if (r != c.arg(0)) continue;
        st<u32>(prev ? prev + 4 : set + 8, ld<u32>(r + 4));
        break;
      }
    };
    mark = &fake(0x45CA0, 4, 1);
    pair = &fake(0x45D10, 0);
    changed = &fake(0x352F0, 0);
  }
  va node(const std::string& name) {
    const va n = alloc(0x90);
    nodes[name] = n;
    node_names[n] = name;
    return n;
  }
  va old_record(const std::string& name) {
    const va r = alloc(kRecSize);
    st<u32>(r + 0x44, str(name));
    st<u32>(r + 4, ld<u32>(set + 8));
    st<u32>(set + 8, r);
    return r;
  }
  std::vector<va> records() {
    std::vector<va> out;
    for (va r = ld<u32>(set + 8); r; r = ld<u32>(r + 4)) out.push_back(r);
    return out;
  }
  // Runs the reader on the chunk; returns its buffer.
  va run(const Chunk& c, u32 size_cut = 0) {
    const va data = alloc(static_cast<u32>(c.b.size()) + 8);
    place(data, c.b.data(), c.b.size());
    const va e = words({0x4D4F4F52, 0, static_cast<u32>(c.b.size()) - size_cut});
    call_this(sub_000573A0, loader, e, words({data, 0}));
    return data;
  }

  std::map<std::string, va> nodes;
  std::map<va, std::string> node_names;
  va world = 0, set = 0, loader = 0;
  Fake *make = nullptr, *remove = nullptr, *mark = nullptr, *pair = nullptr, *changed = nullptr;
};

TEST_F(RoomDataTest, RemovesAndAddsRoomsWithVolumesAndDoorways) {
  const va gone1 = old_record("Hall"), stays = old_record("cellar"), gone2 = old_record("HALL");
  const va hall = node("HALL_NODE"), door_a = node("DOOR_A"), door_b = node("DOOR_B");
  Chunk c;
  c.u32v(2).text("x").text("hall").text("y").text("nothing");
  c.u32v(1).text("label").text("HALL_NODE");
  c.f32(-1).f32(-2).f32(-3).f32(4).f32(5).f32(6);
  c.u32v(2);                                                 // volumes
  c.u32v(2).f32(1).f32(0).f32(0).f32(-4).f32(0).f32(1).f32(0).f32(-5);
  c.u32v(0);
  c.u32v(3);                                                 // doorways
  c.text("t1").text("t2").text("DOOR_A").bytes(64).u32v(2).bytes(24);
  c.text("t1").text("t2").text("NO_SUCH_DOOR").bytes(64).u32v(0);
  c.text("").text("").text("DOOR_B").bytes(64).u32v(1).bytes(12);
  const va data = run(c);

  EXPECT_EQ(remove->count(), 2u);
  const std::vector<va> rs = records();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[1], stays);
  EXPECT_NE(rs[0], gone1);
  EXPECT_NE(rs[0], gone2);
  const va r = rs[0];
  ASSERT_EQ(make->count(), 1u);
  EXPECT_EQ(make->calls[0].arg(0), hall);
  EXPECT_EQ(make->calls[0].arg(1), 0u) << "rooms of a chunk have no parent";
  EXPECT_EQ(ldstr(make->calls[0].arg(2)), "label");
  const float box[8] = {-1, -2, -3, 1, 4, 5, 6, 1};
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(ldf(r + 0x10 + 4 * i), box[i]) << i;
  ASSERT_EQ(ld<u32>(r + 0x30), 2u);
  const va vols = ld<u32>(r + 0x34);
  EXPECT_EQ(blocks[vols].size, 16u);
  EXPECT_EQ(ld<u32>(vols), 2u);
  const va planes = ld<u32>(vols + 4);
  EXPECT_EQ(blocks[planes].size, 32u);
  const float p[8] = {1, 0, 0, -4, 0, 1, 0, -5};
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(ldf(planes + 4 * i), p[i]) << i;
  EXPECT_EQ(ld<u32>(vols + 8), 0u);
  EXPECT_EQ(ld<u32>(vols + 12), 0u) << "a volume without planes has no array";
  // Doorways: B in front of A, both pointing back at the record; the unknown name is skipped.
  EXPECT_EQ(ld<u32>(r + 8), door_b);
  EXPECT_EQ(ld<u32>(door_b + 0x78), door_a);
  for (va d : {door_a, door_b}) {
    EXPECT_EQ(ld<u32>(d + 0x7C), r);
    EXPECT_EQ(ld<u32>(d + 0x80), 0u);
  }
  EXPECT_EQ(freed(data), 1u);
  ASSERT_EQ(mark->count(), 1u);
  EXPECT_EQ(mark->calls[0].arg(0), 0x00AB0000u);
  ASSERT_EQ(pair->count(), 1u);
  EXPECT_EQ(pair->calls[0].ecx, set);
  EXPECT_EQ(ld<u8>(0x310133), 1u);
  ASSERT_EQ(changed->count(), 1u);
  EXPECT_EQ(changed->calls[0].ecx, 0x30FB30u);
}

TEST_F(RoomDataTest, AnEmptyChunkOnlyMarksAndPairs) {
  run(Chunk().u32v(0).u32v(0));
  EXPECT_EQ(make->count(), 0u);
  EXPECT_EQ(remove->count(), 0u);
  EXPECT_EQ(mark->count(), 1u);
  EXPECT_EQ(pair->count(), 1u);
  EXPECT_EQ(ld<u8>(0x310133), 1u);
}

TEST_F(RoomDataTest, ARoomNamingNoNodeIsSkippedWhole) {
  node("REAL");
  Chunk c;
  c.u32v(0).u32v(2);
  c.text("l").text("GHOST").bytes(24).u32v(1).u32v(1).bytes(16).u32v(1).text("a").text("b").text("REAL").bytes(64).u32v(0);
  c.text("l").text("REAL").bytes(24).u32v(0).u32v(0);
  run(c);
  ASSERT_EQ(make->count(), 1u);
  EXPECT_EQ(make->calls[0].arg(0), nodes["REAL"]);
  EXPECT_EQ(ld<u32>(nodes["REAL"] + 0x7C), 0u) << "the skipped room's doorway joins no room";
}

TEST_F(RoomDataTest, ANameWithoutItsNulWithin256BytesNamesNothing) {
  int lookups = 0;
  fake(0x28670, 12, 3).body = [&](Fake&, FakeCall& c) {
    lookups++;
    if (c.arg(1)) st<u32>(c.arg(1), 0);
    regs().eax = 0;
  };
  Chunk c;
  c.u32v(0).u32v(1).text("l");
  c.b.append(256, 'N');  // the skip ends it after 256 bytes
  c.bytes(24).u32v(0).u32v(0);
  c.b.append(64, 'N');  // more name bytes after the room, as far as a lookup would read
  c.b.push_back('\0');
  run(c);
  EXPECT_EQ(lookups, 0) << "the unterminated name is not looked up";
  EXPECT_EQ(make->count(), 0u);
  EXPECT_EQ(mark->count(), 1u) << "the rest of the entry is read as usual";
}

TEST_F(RoomDataTest, ReadingStopsAtTheEntrysEndKeepingWhatItRead) {
  node("A");
  node("B");
  Chunk c;
  c.u32v(0).u32v(2);
  c.text("l").text("A").bytes(24).u32v(0).u32v(0);
  c.text("l").text("B").bytes(24).u32v(3).u32v(1000000).bytes(16);
  const va data = run(c);
  const std::vector<va> rs = records();
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(ld<u32>(rs[1]), nodes["A"]);
  // B's volumes announce more planes than the entry holds: B stays with its volume array zeroed.
  const va vols = ld<u32>(rs[0] + 0x34);
  ASSERT_NE(vols, 0u);
  EXPECT_EQ(ld<u32>(vols), 0u);
  EXPECT_EQ(ld<u32>(vols + 4), 0u);
  EXPECT_EQ(freed(data), 1u);
  EXPECT_EQ(pair->count(), 1u);
  // A chunk cut inside its first text.
  Chunk d;
  d.u32v(1).text("abcdef");
  run(d, 3);
  EXPECT_EQ(mark->count(), 2u);
}

TEST_F(RoomDataTest, TheRoomLoopEntryResumesInTheFrame) {
  node("N");
  Chunk c;
  c.text("l").text("N").bytes(24).u32v(0).u32v(0);
  const va data = alloc(static_cast<u32>(c.b.size()));
  place(data, c.b.data(), c.b.size());
  // The frame as the function holds it at its room loop head: cursor, set, end, one room left.
  const va frame = alloc(256) + 128;
  st<u32>(frame - 4, data);
  st<u32>(frame - 8, set);
  st<u32>(frame - 12, data + static_cast<u32>(c.b.size()));
  st<u32>(frame - 16, 1);
  const va buffer = words({data, 0});
  st<u32>(frame, 0x1234);            // the caller's EBP
  st<u32>(frame + 4, kReturnSentinel);
  st<u32>(frame + 8, 0);
  st<u32>(frame + 12, buffer);
  const u32 esp = r().esp, ebp = r().ebp;
  r().ebp = frame;
  r().esp = frame - 64;
  push(0xDEAD);  // the entry is jumped to; its "return address" slot is not used
  sub_00057447();
  EXPECT_EQ(r().ebp, 0x1234u);
  EXPECT_EQ(r().esp, frame + 16) << "returns as the function does, popping its 8 bytes";
  r().esp = esp;
  r().ebp = ebp;
  ASSERT_EQ(make->count(), 1u);
  EXPECT_EQ(make->calls[0].arg(0), nodes["N"]);
  EXPECT_EQ(freed(data), 1u);
}

TEST_F(RoomDataTest, TheRemovalLoopEntriesResumeInTheFrame) {
  node("N");
  struct Case {
    void (*fn)();
    const char* what;
    size_t removed, made;
  };
  const Case cases[] = {
      {sub_000573D0, "removal head", 1, 1},  {sub_000573E6, "comparison head", 1, 1},
      {sub_00057400, "record removal", 1, 1}, {sub_0005741E, "end test", 0, 1},
      {sub_00057453, "room lookup", 0, 1},
  };
  for (const Case& k : cases) {
    const va rec = old_record("Hall");
    // Data: a removal (skipped text, name), then one room.
    Chunk c;
    c.text("t").text("HALL").u32v(1).text("l").text("N").bytes(24).u32v(0).u32v(0);
    const va data = alloc(static_cast<u32>(c.b.size()));
    place(data, c.b.data(), c.b.size());
    const va name = data + 2, after_name = data + 7, room_label = data + 11, room_name = data + 13;
    const va frame = alloc(256) + 128;
    st<u32>(frame - 8, set);
    st<u32>(frame - 12, data + static_cast<u32>(c.b.size()));
    st<u32>(frame - 16, 1);
    st<u32>(frame - 28, name);
    if (k.fn == sub_000573D0) st<u32>(frame - 4, data);
    if (k.fn == sub_000573E6) {
      st<u32>(frame - 4, name);
      st<u32>(frame - 20, rec);
    }
    if (k.fn == sub_00057400) {
      st<u32>(frame - 4, name);
      st<u32>(frame - 20, rec);
      st<u32>(frame - 24, 0);
    }
    if (k.fn == sub_0005741E) {
      st<u32>(frame - 4, after_name);
      st<u32>(frame - 16, 0);
    }
    if (k.fn == sub_00057453) {
      st<u32>(frame - 4, room_name);
      st<u32>(frame - 36, room_label);
    }
    st<u32>(frame, 0x1234);
    st<u32>(frame + 12, words({data, 0}));
    const size_t removed_before = remove->count(), made_before = make->count();
    const u32 esp = r().esp, ebp = r().ebp;
    r().ebp = frame;
    r().esp = frame - 64;
    push(0xDEAD);
    k.fn();
    EXPECT_EQ(r().esp, frame + 16) << k.what;
    EXPECT_EQ(r().ebp, 0x1234u) << k.what;
    r().esp = esp;
    r().ebp = ebp;
    EXPECT_EQ(remove->count() - removed_before, k.removed) << k.what;
    EXPECT_EQ(make->count() - made_before, k.made) << k.what;
    EXPECT_EQ(freed(data), 1u) << k.what;
    st<u32>(set + 8, 0);
  }
}

}  // namespace
}  // namespace light_test
