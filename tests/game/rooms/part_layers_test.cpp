// The part layer manager: the singleton, container lists, model release and binding, the fetch of a
// part's element, element creation and the draw layer sets.
#include "tests/game/rooms/rooms_fixture.h"

GX_DECL(0004E5F0);
GX_DECL(0004DBF0);
GX_DECL(0004E420);
GX_DECL(0004E510);
GX_DECL(0004D9A0);
GX_DECL(0004D9B0);
GX_DECL(0004DA90);
GX_DECL(0004DB70);
GX_DECL(0004DA50);
GX_DECL(0004E010);
GX_DECL(0004DE60);
GX_DECL(0004DDB0);
GX_DECL(0004DDD0);
GX_DECL(0004E480);
GX_DECL(0004E3E0);

namespace rooms_test {
namespace {

class PartLayerTest : public RoomsTest {
 protected:
  Fake *freed = nullptr, *drop = nullptr, *init = nullptr, *at_exit = nullptr;
  void SetUp() override {
    RoomsTest::SetUp();
    freed = &fake(0x1A510, 0, 1);
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    fake(0x1A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
      va a = alloc(c.arg(0) + 4);
      fill(a, 0xAB, c.arg(0));
      regs().eax = a;
    };
    drop = &fake(0x5AB20, 0, 0);
    init = &fake(0x5AAB0, 0, 0);
    at_exit = &fake(0x13D945, 0, 1);
  }
  va model(u16 parts) {
    va m = alloc(528);
    st<u16>(m + 200, parts);
    return m;
  }
  va manager() {
    va m = alloc(8204);
    call_this(sub_0004DBF0, m);
    return m;
  }
};

TEST_F(PartLayerTest, SingletonIsBuiltOnceAndTornDownAtExit) {
  EXPECT_EQ(call_cdecl(sub_0004E5F0), 0x35DE10u);
  EXPECT_EQ(call_cdecl(sub_0004E5F0), 0x35DE10u);
  EXPECT_EQ(at_exit->count(), 1u);
  EXPECT_EQ(at_exit->calls[0].arg(0), 0x264310u);
  EXPECT_EQ(ld<u32>(0x35DE10), 0x2CD13Cu);
  va list = ld<u32>(0x35DE10 + 4);
  ASSERT_NE(list, 0u);
  EXPECT_EQ(ld<u32>(list), 0u);
  EXPECT_EQ(ld<u32>(list + 4), 0u);
  EXPECT_EQ(ld<u32>(0x35DE10 + 8), 0u);
  call_this(sub_0004E420, 0x35DE10u);
  EXPECT_EQ(ld<u32>(0x35DE10), 0x2CD118u);
  EXPECT_EQ(freed->calls.back().arg(0), list);
  va m = manager();
  EXPECT_EQ(call_this(sub_0004E510, m, 1u), m);
  EXPECT_EQ(freed->calls.back().arg(0), m);
  call_this(sub_0004D9A0, m);
  EXPECT_EQ(ld<u32>(m), 0x2CD118u);
  EXPECT_EQ(call_this(sub_0004D9B0, m, 0u), m);
}

TEST_F(PartLayerTest, ContainerListAppendAndUnlink) {
  va list = alloc(8);
  va a = model(3), b = model(0), c = model(2);
  va ca = call_this(sub_0004DA90, list, a), cb = call_this(sub_0004DA90, list, b), cc = call_this(sub_0004DA90, list, c);
  EXPECT_EQ(ld<u32>(list), ca);
  EXPECT_EQ(ld<u32>(list + 4), cc);
  EXPECT_EQ(ld<u32>(ca + 16), 3u);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(ld<u32>(ld<u32>(ca + 12) + 4 * i), 0u);
  EXPECT_EQ(ld<u32>(cb + 4), ca);
  EXPECT_EQ(ld<u32>(cc + 0), 0u);
  EXPECT_EQ(call_this(sub_0004DB70, list, alloc(4)), 0u);
  EXPECT_EQ(call_this(sub_0004DB70, list, a), ca);
  EXPECT_EQ(ld<u32>(list), cb);
  EXPECT_EQ(ld<u32>(cb + 4), 0u);
  EXPECT_EQ(ld<u32>(ca), cb) << "the unlinked container keeps its links";
  va ca2 = call_this(sub_0004DA90, list, a);
  EXPECT_EQ(ld<u32>(cc), ca2);
  EXPECT_EQ(call_this(sub_0004DB70, list, a), ca2);
  EXPECT_EQ(ld<u32>(list + 4), cc);
  EXPECT_EQ(ld<u32>(cc), 0u);
  EXPECT_EQ(call_this(sub_0004DB70, list, b), cb);
  EXPECT_EQ(call_this(sub_0004DB70, list, c), cc);
  EXPECT_EQ(ld<u32>(list), 0u);
  EXPECT_EQ(ld<u32>(list + 4), 0u);
}

TEST_F(PartLayerTest, ElementsReleaseBindAndFetch) {
  va mgr = manager();
  va list = ld<u32>(mgr + 4);
  va md = model(2);
  va c = call_this(sub_0004DA90, list, md);
  st<u32>(md + 520, c);
  va e = call_this(sub_0004E480, c, 1u);
  ASSERT_NE(e, 0u);
  EXPECT_EQ(ld<u32>(e), 0x2CD174u);
  EXPECT_EQ(ld<u32>(e + 4), 1u);
  EXPECT_EQ(init->calls[0].ecx, e);
  // The layer set: each record's four vectors (0, 0, 0, 1), +88..+96 cleared.
  for (u32 k = 0; k < 4; k++) {
    va rec = e + 104 + 432 * k;
    EXPECT_EQ(at(rec, 16), (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1})) << k;
    EXPECT_EQ(ld<u32>(rec + 88) | ld<u32>(rec + 92) | ld<u32>(rec + 96), 0u);
  }
  va e0 = call_this(sub_0004E480, c, 2u);
  EXPECT_EQ(e0, ld<u32>(ld<u32>(c + 12))) << "index = count uses entry 0";
  EXPECT_NE(e0, e);
  // Fetch through the bound container.
  call_this(sub_0004DDB0, mgr, md);
  EXPECT_EQ(ld<u32>(mgr + 8), c);
  va out = words({0x5555});
  st<u32>(e + 40, 0);
  EXPECT_EQ(call_this(sub_0004DDD0, mgr, 1u, out), 0u);
  EXPECT_EQ(ld<u32>(out), e + 8) << "stored even with no active layer";
  st<u32>(e + 40, 4);
  EXPECT_EQ(call_this(sub_0004DDD0, mgr, 1u, out), e + 104);
  st<u32>(out, 0x5555);
  EXPECT_EQ(call_this(sub_0004DDD0, mgr, 2u, out), 0u);
  EXPECT_EQ(ld<u32>(out), 0x5555u);
  // A shared element is released once per entry.
  st<u32>(ld<u32>(c + 12), e);
  call_this(sub_0004DA50, c);
  EXPECT_EQ(drop->count(), 2u);
  EXPECT_EQ(ld<u32>(ld<u32>(c + 12) + 4), 0u);
  // Release the model: container gone, +520 cleared, unbound.
  st<u32>(ld<u32>(c + 12), e);
  call_this(sub_0004DE60, mgr, md);
  EXPECT_EQ(drop->count(), 3u);
  EXPECT_EQ(ld<u32>(md + 520), 0u);
  EXPECT_EQ(ld<u32>(list), 0u);
  EXPECT_EQ(ld<u32>(mgr + 8), 0u) << "the freed container is no longer bound";
  EXPECT_EQ(call_this(sub_0004DDD0, mgr, 0u, out), 0u);
  EXPECT_EQ(freed->calls.back().arg(0), c);
  // A model without a container: only +520 cleared.
  va other = model(1);
  st<u32>(other + 520, 0x77);
  size_t frees = freed->count();
  call_this(sub_0004DE60, mgr, other);
  EXPECT_EQ(ld<u32>(other + 520), 0u);
  EXPECT_EQ(freed->count(), frees);
  // Element deleting destructor.
  EXPECT_EQ(call_this(sub_0004E3E0, e, 1u), e);
  EXPECT_EQ(ld<u32>(e), 0x2CA768u);
  // Clearing a list frees every container and array.
  va c1 = call_this(sub_0004DA90, list, model(1));
  call_this(sub_0004DA90, list, model(0));
  frees = freed->count();
  call_this(sub_0004E010, list);
  EXPECT_EQ(freed->count(), frees + 4);
  EXPECT_EQ(ld<u32>(list), c1) << "the list words stay";
}

}  // namespace
}  // namespace rooms_test
