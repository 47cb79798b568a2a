// The animation bank loader: banks of 0 and 2 entries, two loads in registry order, refused
// images, the small members, and the shared image freed once in either order of destruction.
#include <array>
#include <cstring>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(0003FC10);
GX_DECL(0003FE60);
GX_DECL(0003FE00);
GX_DECL(0003FE30);
GX_DECL(0003FDF0);
GX_DECL(0003E770);
GX_DECL(0001A510);

namespace {
constexpr va kRegistry = 0x37E120;

class AnimBankLoaderTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    stf(0x2CC330, 0.5f);
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    fake(0x12C400, 0, 2).body = [](Fake&, FakeCall& c) { regs().eax = c.arg(0); };
    new_ = &fake(0x1A4F0, 0, 2);
    new_->body = [this](Fake&, FakeCall& c) {
      regs().eax = (fail_record_ && c.arg(0) == 92) ? 0u : alloc(c.arg(0));
    };
    del_ = &fake(0x1A510, 0, 1);
    // The fix-up turns the stored offsets into addresses.
    fake(0x12BE20, 0, 2).body = [](Fake&, FakeCall& c) {
      va im = c.arg(0);
      st<u32>(im + 16, ld<u32>(im + 16) + im);
      for (u32 i = 0; i < ld<u16>(im + 8); i++) st<u32>(im + 32 + 48 * i + 44, ld<u32>(im + 32 + 48 * i + 44) + im);
    };
    fake(0x12A6B0, 20, 5).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0x2CC350);
      st<u32>(c.ecx + 4, 0);
      st<u32>(c.ecx + 8, 0);
      st<u32>(c.ecx + 16, 0);
      regs().eax = c.ecx;
    };
    fake(0x3FE80, 16, 4).body = [](Fake&, FakeCall& c) {
      fill(c.ecx, 0, 12);
      st<u32>(c.ecx + 12, 1);
    };
    fake(0x12B460, 8, 2).body = [this](Fake&, FakeCall& c) {
      st<u32>(c.ecx + 20, alloc(72 * c.arg(0) + 4));
      st<u32>(c.ecx + 24, c.arg(0));
    };
    size_ = &fake(0x129810, 4, 1);
    fake(0x129C80, 0);
    bind_ = &fake(0x12C300, 0, 2);
    fake(0x129800, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(ld<u32>(c.ecx + 48) + 16); };
    fake(0x12B680, 12, 3).body = [](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0);
      st<u32>(c.ecx + 4, 0);
      ststr(c.ecx + 8, ldstr(c.arg(0)));
      st<u32>(c.ecx + 72, c.arg(1));
      st<u32>(c.ecx + 76, c.arg(2));
      regs().eax = c.ecx;
    };
    fake(0x12BBC0, 0).result = kRegistry;
    // The bank's destructor body frees its image.
    fake(0x12B0B0, 0).body = [](Fake&, FakeCall& c) {
      va im = ld<u32>(c.ecx + 48);
      if (!im) return;
      u32 esp = regs().esp;
      push(im);
      push(0);
      sub_0001A510();
      regs().esp = esp;
    };
    fake(0x129780, 0);
  }
  // An image with the given entries (frame rate value, first, last).
  std::vector<u8> image(std::vector<std::array<u16, 3>> entries, const char* name = "bankA") {
    u32 count = static_cast<u32>(entries.size());
    std::vector<u8> b(32 + 48 * count, 0);
    u32 m = 0x1EE7F00D;
    std::memcpy(&b[0], &m, 4);
    b[4] = 1;
    b[5] = 7;
    u16 c16 = static_cast<u16>(count), tracks = 4;
    std::memcpy(&b[8], &c16, 2);
    std::memcpy(&b[10], &tracks, 2);
    u32 name_off = static_cast<u32>(b.size());
    std::memcpy(&b[16], &name_off, 4);
    for (u32 i = 0; i < count; i++) {
      u8* e = &b[32 + 48 * i];
      std::memcpy(e + 12, &entries[i][0], 2);
      std::memcpy(e + 28, &entries[i][1], 2);
      std::memcpy(e + 30, &entries[i][2], 2);
      u32 track = name_off;
      std::memcpy(e + 44, &track, 4);
    }
    for (const char* p = name; *p; p++) b.push_back(static_cast<u8>(*p));
    b.push_back(0);
    return b;
  }
  std::pair<u32, va> load(const std::vector<u8>& b, va res = 0, u32 cut = 0) {
    va block = alloc(static_cast<u32>(b.size()) + 8);
    place(block, b.data(), b.size());
    if (!res) res = alloc(16);
    va cursor = words({block, block + static_cast<u32>(b.size()) - cut});
    u32 al = call_this(sub_0003FC10, res, cursor) & 0xFF;
    return {al, block};
  }
  bool fail_record_ = false;
  Fake *new_, *del_, *size_, *bind_;
};

TEST_F(AnimBankLoaderTest, TwoEntriesAndTheRegistry) {
  st<u32>(0x362470, 0x55);
  va res = alloc(16);
  auto [al, im] = load(image({{60, 3, 9}, {24, 12, 2}}), res);
  EXPECT_EQ(al, 1u);
  EXPECT_EQ(ld<u32>(res + 4), im);
  va rec = ld<u32>(kRegistry);
  ASSERT_NE(rec, 0u);
  EXPECT_EQ(ld<u32>(kRegistry + 4), rec);
  EXPECT_EQ(ldstr(rec + 8), "bankA");
  EXPECT_EQ(ld<u32>(rec + 76), 0x55u);
  EXPECT_EQ(ld<u32>(0x362470), 0u);
  va bank = ld<u32>(rec + 72);
  EXPECT_EQ(ld<u32>(bank), 0x2CC334u);
  EXPECT_EQ(ld<u32>(bank + 48), im);
  va e1 = call_this(sub_0003FE60, bank, 1u);
  EXPECT_EQ(call_this(sub_0003FE60, bank, 0u), ld<u32>(bank + 20));
  EXPECT_EQ(e1, ld<u32>(bank + 20) + 72);
  EXPECT_EQ(ldf(e1 + 16), 12.0f);
  EXPECT_EQ(ld<u32>(e1 + 8), 12u);
  EXPECT_EQ(ld<u32>(e1 + 12), 2u);
  EXPECT_EQ(ld<u32>(e1 + 68), im + 32 + 48);
  EXPECT_EQ(size_->calls.at(1).arg(0), 4u);
  EXPECT_EQ(bind_->calls.at(1).args, (std::vector<u32>{e1 + 20, im + 80}));
  // A second load follows in the registry, with the cleared word.
  st<u32>(0x362470, 0x66);
  load(image({}, "bankB"));
  va rec2 = ld<u32>(kRegistry + 4);
  EXPECT_EQ(ld<u32>(rec), rec2);
  EXPECT_EQ(ld<u32>(rec2 + 4), rec);
  EXPECT_EQ(ld<u32>(rec2 + 76), 0x66u);
  EXPECT_EQ(ld<u32>(ld<u32>(rec2 + 72) + 24), 0u);
}

TEST_F(AnimBankLoaderTest, RefusedImages) {
  auto bad_magic = image({{1, 1, 1}});
  bad_magic[0] ^= 1;
  auto bad_version = image({});
  bad_version[5] = 6;
  auto bad_name = image({});
  bad_name[16] = 0xF0;
  auto bad_track = image({{1, 1, 1}});
  bad_track[32 + 44 + 2] = 0x10;
  auto long_name = image({}, "0123456789012345678901234567890123456789012345678901234567890123");
  EXPECT_EQ(load(bad_magic).first, 0u);
  EXPECT_EQ(load(bad_version).first, 0u);
  EXPECT_EQ(load(bad_name).first, 0u);
  EXPECT_EQ(load(bad_track).first, 0u);
  EXPECT_EQ(load(long_name).first, 0u);
  EXPECT_EQ(load(image({{1, 1, 1}}), 0, 10).first, 0u);  // name cut off
  EXPECT_EQ(ld<u32>(kRegistry), 0u);
  fail_record_ = true;
  st<u32>(0x362470, 7);
  EXPECT_EQ(load(image({})).first, 0u);
  EXPECT_EQ(ld<u32>(kRegistry), 0u);
  EXPECT_EQ(ld<u32>(0x362470), 0u);
}

TEST_F(AnimBankLoaderTest, ImageFreedOnceInEitherOrder) {
  for (int bank_first = 0; bank_first < 2; bank_first++) {
    del_->calls.clear();
    st<u32>(0x311844, 0);
    // The resource object, filed in a group so that the bank can see it.
    va res = alloc(16);
    st<u32>(res, 0x2CC1D4);
    va loader = alloc(4), group = alloc(12), table = alloc(1028);
    st<u32>(loader, group);
    st<u32>(group + 4, table);
    st<u32>(table, res);
    st<u32>(0x311844, loader);
    auto [al, im] = load(image({}), res);
    ASSERT_EQ(al, 1u);
    va bank = ld<u32>(ld<u32>(kRegistry + 4) + 72);
    auto frees_of = [&] {
      u32 n = 0;
      for (auto& c : del_->calls) n += c.arg(0) == im;
      return n;
    };
    if (bank_first) {
      call_this(sub_0003FE30, bank, 1u);
      EXPECT_EQ(frees_of(), 0u);
      st<u32>(table, 0);  // taken out of its group before it is destroyed
      call_this(sub_0003E770, res, 0u);
    } else {
      st<u32>(table, 0);
      call_this(sub_0003E770, res, 0u);
      EXPECT_EQ(frees_of(), 0u);
      call_this(sub_0003FE30, bank, 0u);
    }
    EXPECT_EQ(frees_of(), 1u) << bank_first;
  }
}

TEST_F(AnimBankLoaderTest, BaseDestructors) {
  va b = alloc(52);
  EXPECT_EQ(call_this(sub_0003FE00, b, 1u), b);
  EXPECT_EQ(ld<u32>(b), 0x2CC350u);
  EXPECT_EQ(del_->calls.at(0).arg(0), b);
  va c = alloc(52);
  st<u32>(c, 0x2CC334);
  call_this(sub_0003FDF0, c);
  EXPECT_EQ(ld<u32>(c), 0x2CC350u);
}
}  // namespace
