// The material definition reader over placed records: layer counts, extensions, name padding, and
// the refusals of records that run past their block or outside the format.
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(00040250);

namespace {
constexpr va kSetUp = 0x00E00A00;

struct Seen {
  va header = 0, ext = 0;
  va layers[4] = {};
  std::string names[4];
};

class MaterialReaderTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // The cursor's text read: the text, then its length plus one rounded up to 4.
    fake(0x5C260, 8, 2).body = [](Fake&, FakeCall& c) {
      va cur = ld<u32>(c.ecx);
      std::string t = ldstr(cur);
      ststr(c.arg(0), t);
      st<u32>(c.ecx, cur + ((static_cast<u32>(t.size()) + 1 + 3) & ~3u));
      regs().eax = (regs().eax & ~0xFFu) | 1;
    };
    setup_ = &fake(kSetUp, 16, 4);
    setup_->body = [this](Fake&, FakeCall& c) {
      Seen s;
      s.header = c.arg(0);
      s.ext = c.arg(3);
      for (u32 i = 0; i < 4; i++) {
        s.layers[i] = ld<u32>(c.arg(1) + 4 * i);
        s.names[i] = ldstr(ld<u32>(c.arg(2) + 4 * i));
      }
      seen_.push_back(s);
    };
    mat_ = object(vtable({0, 0, 0, kSetUp}), 140);
  }

  // A record: header with `count`, layers of the given kinds, names.
  std::vector<u8> record(u8 count, std::vector<i32> kinds, std::vector<std::string> names) {
    std::vector<u8> b(72, 0);
    b[68] = count;
    for (size_t i = 0; i < kinds.size(); i++) {
      std::vector<u8> layer(12, 0);
      i32 slot = static_cast<i32>(i), kind = kinds[i];
      std::memcpy(&layer[0], &slot, 4);
      std::memcpy(&layer[4], &kind, 4);
      b.insert(b.end(), layer.begin(), layer.end());
      if (kind == 5) b.insert(b.end(), 68, 0x11);
    }
    for (const std::string& n : names) {
      size_t padded = (n.size() + 1 + 3) & ~size_t{3};
      std::vector<u8> t(padded, 0);
      std::memcpy(t.data(), n.data(), n.size());
      b.insert(b.end(), t.begin(), t.end());
    }
    return b;
  }
  // Places the bytes, reads them; returns AL and the cursor's advance.
  std::pair<u32, u32> read(const std::vector<u8>& b, u32 cut = 0) {
    block_ = alloc(static_cast<u32>(b.size()) + 16);
    place(block_, b.data(), b.size());
    cursor_ = words({block_, block_ + static_cast<u32>(b.size()) - cut});
    u32 al = call_this(sub_00040250, mat_, cursor_) & 0xFF;
    return {al, ld<u32>(cursor_) - block_};
  }
  va mat_ = 0, block_ = 0, cursor_ = 0;
  Fake* setup_ = nullptr;
  std::vector<Seen> seen_;
};

TEST_F(MaterialReaderTest, Records) {
  struct Case {
    u8 count;
    std::vector<i32> kinds;
    std::vector<std::string> names;
    u32 length;
  } cases[] = {
      {0, {}, {}, 72},
      {1, {5}, {"ab"}, 72 + 12 + 68 + 4},
      {2, {5, 5}, {"abc", "abcd"}, 72 + 2 * 80 + 4 + 8},
      {2, {1, 2}, {"", "x"}, 72 + 24 + 4 + 4},
  };
  for (const Case& c : cases) {
    seen_.clear();
    auto [al, advance] = read(record(c.count, c.kinds, c.names));
    EXPECT_EQ(al, 1u);
    EXPECT_EQ(advance, c.length);
    ASSERT_EQ(seen_.size(), 1u);
    const Seen& s = seen_[0];
    EXPECT_EQ(s.header, block_);
    va at = block_ + 72, last_ext = 0;
    for (u32 i = 0; i < 4; i++) {
      if (i < c.count) {
        EXPECT_EQ(s.layers[i], at);
        at += 12;
        if (c.kinds[i] == 5) {
          last_ext = at;
          EXPECT_EQ(ldf(at + 64), 255.0f);
          at += 68;
        }
        EXPECT_EQ(s.names[i], c.names[i]);
      } else {
        EXPECT_EQ(s.layers[i], 0u);
      }
    }
    EXPECT_EQ(s.ext, last_ext);
  }
}

TEST_F(MaterialReaderTest, RefusedRecords) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    u32 cut;
  } cases[] = {
      {"truncated header", record(0, {}, {}), 1},
      {"truncated layer", record(1, {1}, {"a"}), 4 + 8},
      {"truncated extension", record(1, {5}, {"a"}), 4 + 10},
      {"unterminated name", record(1, {1}, {"abc"}), 1},
      {"five layers", record(5, {1, 1, 1, 1, 1}, {"a", "b", "c", "d", "e"}), 0},
      {"name of 256 characters", record(1, {1}, {std::string(256, 'n')}), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.bytes, c.cut).first, 0u) << c.what;
  }
  EXPECT_TRUE(seen_.empty());
  // 255 characters still fit.
  EXPECT_EQ(read(record(1, {1}, {std::string(255, 'n')})).first, 1u);
  EXPECT_EQ(seen_.at(0).names[0], std::string(255, 'n'));
}
}  // namespace
