// Part layer control: lookup by node name, attaching shared elements, switching layers with clock
// stamps, layer parameters, and layer files run through the interpreter.
#include <string>

#include "tests/game/rooms/rooms_fixture.h"

GX_DECL(0004DBF0);
GX_DECL(0004E540);
GX_DECL(0004E070);
GX_DECL(0004E1F0);
GX_DECL(0004DF50);
GX_DECL(0004DC80);
GX_DECL(0004DEA0);

namespace rooms_test {
namespace {

class LayerControlTest : public RoomsTest {
 protected:
  va mgr = 0, clock_obj = 0;
  Fake* drop = nullptr;
  void SetUp() override {
    RoomsTest::SetUp();
    fake(0x1A510, 0, 1);
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    fake(0x1A4F0, 0, 2).body = [this](Fake&, FakeCall& c) { regs().eax = alloc(c.arg(0) + 4); };
    drop = &fake(0x5AB20, 0, 0);
    fake(0x5AAB0, 0, 0);
    fake(0x13E041, 0, 2).body = [](Fake&, FakeCall& c) {
      std::string a = ldstr(c.arg(0)), b = ldstr(c.arg(1));
      for (auto& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (auto& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      regs().eax = a == b ? 0 : 1;
    };
    clock_obj = alloc(8);
    st<u32>(clock_obj + 4, 1000);
    fake(0x39A40, 0, 0).body = [this](Fake&, FakeCall&) { regs().eax = clock_obj; };
    mgr = alloc(8204);
    call_this(sub_0004DBF0, mgr);
    // The manager's table: slot 1 releases a model.
    va vt = alloc(32);
    st<u32>(vt + 4, 0x4DE60);
    st<u32>(mgr, vt);
  }
  va model(std::initializer_list<const char*> names) {
    va m = alloc(528);
    va parts = alloc(4 * static_cast<u32>(names.size()));
    u32 i = 0;
    for (const char* n : names) {
      va part = alloc(16), node = alloc(32);
      st<u32>(part + 8, node);
      st<u32>(node + 28, str(n));
      st<u32>(parts + 4 * i++, part);
    }
    st<u32>(m + 196, parts);
    st<u16>(m + 200, static_cast<u16>(names.size()));
    return m;
  }
  u32 lookup(va m, const char* name, u32 start, u32* cursor_out) {
    va cursor = words({start});
    u32 i = call_std(sub_0004DEA0, m, str(name), cursor);
    *cursor_out = ld<u32>(cursor);
    return i;
  }
  va entry(va m, u32 i) { return ld<u32>(ld<u32>(ld<u32>(m + 520) + 12) + 4 * i); }
};

TEST_F(LayerControlTest, LookupByNodeName) {
  va m = model({"Arm", "@x/Head", "@nohead", "Leg"});
  u32 cur = 0;
  EXPECT_EQ(lookup(m, "head", 0, &cur), 1u);
  EXPECT_EQ(cur, 2u);
  EXPECT_EQ(lookup(m, "", 0, &cur), 2u) << "an at sign without a slash answers to the empty name";
  EXPECT_EQ(lookup(m, "LEG", 0, &cur), 3u);
  EXPECT_EQ(cur, 0xFFFFFFFFu) << "a match on the last part ends the search";
  EXPECT_EQ(lookup(m, "Tail", 0, &cur), 0u);
  EXPECT_EQ(cur, 0xFFFFFFFFu);
  EXPECT_EQ(lookup(m, "Arm", 0xFFFFFFFF, &cur), 0u);
  EXPECT_EQ(cur, 0xFFFFFFFFu);
  st<u8>(0x3118A4, 1);
  EXPECT_EQ(lookup(m, "Leg", 0, &cur), 0u) << "no nodes while the switch is set";
}

TEST_F(LayerControlTest, AttachSharesTheElementAcrossParts) {
  va xyx = model({"x", "y", "x"});
  va e = call_this(sub_0004E540, mgr, str("x"), xyx);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(entry(xyx, 0), e);
  EXPECT_EQ(entry(xyx, 2), 0u) << "the last match ends the loop before it is used";
  EXPECT_EQ(ld<u32>(e + 4), 1u);
  va xxy = model({"x", "x", "y"});
  e = call_this(sub_0004E540, mgr, str("x"), xxy);
  EXPECT_EQ(entry(xxy, 1), e);
  EXPECT_EQ(ld<u32>(e + 4), 2u);
  // An unknown name attaches nothing.
  va other = model({"a", "b"});
  EXPECT_EQ(call_this(sub_0004E540, mgr, str("zz"), other), 0u);
  EXPECT_EQ(ld<u32>(other + 520), 0u);
}

TEST_F(LayerControlTest, SwitchingLayersWithStamps) {
  va m = model({"p", "q"});
  va e = call_this(sub_0004E540, mgr, str("q"), m);
  va r2 = e + 104 + 432;
  stf(r2 + 420, 0.5f);
  stf(r2 + 424, 0.5f);
  // All layers on for q.
  call_this(sub_0004E070, mgr, m, 1u, str("q"));
  EXPECT_EQ(ld<u32>(e + 40), 15u);
  EXPECT_EQ(ld<u32>(e + 64), 1000u);
  EXPECT_EQ(ld<u32>(e + 48), 1000u) << "layer 2 has an in-transition";
  EXPECT_EQ(ld<u32>(e + 44), 0u);
  // Layer 2 off: kept with the negated stamp while its out-transition runs.
  st<u32>(clock_obj + 4, 2000);
  call_this(sub_0004E1F0, mgr, m, 2u, 0u, str("q"));
  EXPECT_EQ(ld<u32>(e + 40), 15u);
  EXPECT_EQ(ld<i32>(e + 48), -2000);
  // Layer 3 (no out-transition) off at once, for every part.
  call_this(sub_0004E1F0, mgr, m, 3u, 0u, 0u);
  EXPECT_EQ(ld<u32>(e + 40), 11u);
  // Layers outside 1..4 do nothing; an unknown name leaves entry 0 alone.
  call_this(sub_0004E1F0, mgr, m, 5u, 0u, 0u);
  call_this(sub_0004E1F0, mgr, m, 0u, 0u, 0u);
  EXPECT_EQ(ld<u32>(e + 40), 11u);
  st<u32>(ld<u32>(ld<u32>(m + 520) + 12), e);  // entry 0 shares the element
  call_this(sub_0004E070, mgr, m, 0u, str("nothing"));
  EXPECT_EQ(ld<u32>(e + 40), 11u);
  // All off: the mask clears, the stamps stay.
  call_this(sub_0004E070, mgr, m, 0u, 0u);
  EXPECT_EQ(ld<u32>(e + 40), 0u);
  EXPECT_EQ(ld<i32>(e + 48), -2000);
  // A model without a container: nothing.
  call_this(sub_0004E070, mgr, model({"q"}), 1u, 0u);
}

TEST_F(LayerControlTest, LayerParameters) {
  va m = model({"p"});
  va e = call_this(sub_0004E540, mgr, str("p"), m);
  va r = e + 104 + 432 * 2;
  st<u32>(r + 408, 5);
  va w = words({7, 8, 9});
  call_this(sub_0004DF50, mgr, m, 0xAB0u, str("p"), 3u, w, 0u, 1u, 0u, 1u);
  EXPECT_EQ(ld<u32>(r + 408), 7u);
  EXPECT_EQ(ld<u32>(r + 84), 0xAB0u);
  EXPECT_EQ(ld<u32>(r + 96), 9u);
  call_this(sub_0004DF50, mgr, m, 0xAB0u, str("p"), 3u, w, 1u, 0u, 0u, 1u);
  EXPECT_EQ(ld<u32>(r + 408), 1u);
  call_this(sub_0004DF50, mgr, m, 0xAB0u, str("p"), 3u, w, 1u, 1u, 1u, 0u);
  EXPECT_EQ(ld<u32>(r + 408), 0u);
  EXPECT_EQ(ld<u32>(r + 84), 0u);
  call_this(sub_0004DF50, mgr, m, 0xAB0u, str("p"), 7u, w, 1u, 1u, 1u, 1u);
  EXPECT_EQ(ld<u32>(r + 408), 0u);
}

TEST_F(LayerControlTest, LayerFilesRunThroughTheInterpreter) {
  place_str(0x2CD168, "d:\\layers\\");
  place_str(0x2CD160, ".lyr");
  u32 file_size = 8191;
  std::vector<std::string> paths;
  Fake& read = fake(0x13A060, 0, 4);
  read.body = [&](Fake&, FakeCall& c) {
    paths.push_back(ldstr(c.arg(0)));
    va d = alloc(file_size + 4);
    fill(d, 'k', file_size);
    st<u32>(c.arg(2), d);
    st<u32>(c.arg(3), file_size);
  };
  fake(0x5BC60, 0, 0).result = 0x4321;
  Fake& run = fake(0x5BCC0, 16, 4);
  va m = model({"p"});
  call_this(sub_0004E540, mgr, str("p"), m);
  run.body = [&](Fake&, FakeCall& c) {
    // A layer file loading another one while it runs is refused.
    call_this(sub_0004DC80, mgr, str("inner"), c.arg(3));
  };
  call_this(sub_0004DC80, mgr, str("hero"), m);
  EXPECT_EQ(paths, (std::vector<std::string>{"d:\\layers\\hero.lyr"}));
  EXPECT_EQ(ld<u32>(m + 520), 0u) << "the model released before the load";
  ASSERT_EQ(run.count(), 1u);
  EXPECT_EQ(run.calls[0].args, (std::vector<u32>{mgr + 12, 8191, 1, m}));
  EXPECT_EQ(run.calls[0].ecx, 0x4321u);
  EXPECT_EQ(ld<u8>(mgr + 12 + 8190), 'k');
  file_size = 8192;
  st<u8>(mgr + 12, 'z');
  call_this(sub_0004DC80, mgr, str("big"), m);
  EXPECT_EQ(run.count(), 1u);
  EXPECT_EQ(ld<u8>(mgr + 12), 'z');
  // A path past 128 bytes is not read.
  call_this(sub_0004DC80, mgr, str(std::string(114, 'n')), m);
  EXPECT_EQ(paths.size(), 2u);
  call_this(sub_0004DC80, mgr, str(std::string(113, 'n')), m);
  EXPECT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths.back().size(), 127u);
}

}  // namespace
}  // namespace rooms_test
