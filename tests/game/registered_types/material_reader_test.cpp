// The material definition reader over placed records: layer counts, extensions, name padding, and
// the refusals of records that run past their block or outside the format.
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;
using namespace gx::testing;

GX_DECL(00040250);
GX_DECL(00040260);
GX_DECL(0004026C);
GX_DECL(00040274);
GX_DECL(00040288);
GX_DECL(000402F0);
GX_DECL(00040304);
GX_DECL(0004033C);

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

// The entries inside the reader resume its frame (the Material at -4, the extension at -8, the
// layer addresses at -24, the name addresses at -40, the header at -44, the loop index at -48, the
// name buffers at -1072, EBX, ESI and EDI saved below them) with ESI the cursor, and finish the
// read: the set-up sees the same record as after a whole read, and the caller's registers return.
TEST_F(MaterialReaderTest, EntriesFinishTheRead) {
  const std::vector<u8> bytes = record(2, {5, 1}, {"ab", "cde"});
  const u32 length = 72 + 12 + 68 + 12 + 4 + 4;
  struct Row {
    fn_t fn;
    int stage;  // how far the body had got: 0 = 0x40260 ... 6 = 0x4033C
  };
  const Row rows[] = {{sub_00040260, 0}, {sub_0004026C, 1}, {sub_00040274, 2}, {sub_00040288, 3},
                      {sub_000402F0, 4}, {sub_00040304, 5}, {sub_0004033C, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stage);
    seen_.clear();
    va block = alloc(static_cast<u32>(bytes.size()) + 16);
    place(block, bytes.data(), bytes.size());
    va cursor = words({block, block + static_cast<u32>(bytes.size())});
    va base = alloc(2048) + 1200;
    place_u32s(base, {0xE1, 0xDEAD, cursor});
    place_u32s(base - 1084, {0xE4, 0xE3, 0xE2});  // EDI, ESI, EBX
    va layer0 = block + 72, ext = block + 84, layer1 = block + 152, names = block + 164;
    r().ebp = r().seh_ebp = base;
    r().esp = base - 1084;
    r().esi = cursor;
    r().ecx = mat_;
    r().eax = block;
    r().ebx = 0x55;
    if (row.stage >= 1) {  // past the header
      st<u32>(base - 44, block);
      st<u32>(cursor, block + 72);
    }
    if (row.stage >= 2) st<u32>(base - 4, mat_);
    if (row.stage >= 3) {
      place_u32s(base - 24, {0, 0, 0, 0});
      st<u32>(base - 8, 0);
      st<u32>(base - 48, 0);
    }
    if (row.stage >= 4) {  // layers read, name buffers set up
      place_u32s(base - 24, {layer0, layer1, 0, 0});
      st<u32>(base - 8, ext);
      stf(ext + 64, 255.0f);
      for (u32 i = 0; i < 4; i++) st<u32>(base - 40 + 4 * i, base - 1072 + 256 * i);
      st<u32>(cursor, names);
      r().ebx = base - 1072;
    }
    if (row.stage >= 5) {  // the first name read into buffer 0
      place_str(base - 1072, "ab");
      st<u32>(cursor, names + 4);
    }
    if (row.stage == 6) r().eax = 0xFFFFFF01;
    row.fn();
    EXPECT_EQ(r().esp, base + 12) << "returned with ret 4";
    EXPECT_EQ(r().ebp, 0xE1u);
    EXPECT_EQ(r().ebx, 0xE2u);
    EXPECT_EQ(r().esi, 0xE3u);
    EXPECT_EQ(r().edi, 0xE4u);
    EXPECT_EQ(r().eax & 0xFF, 1u);
    if (row.stage == 6) {
      EXPECT_TRUE(seen_.empty());
      continue;
    }
    EXPECT_EQ(ld<u32>(cursor) - block, length);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].header, block);
    EXPECT_EQ(seen_[0].layers[0], layer0);
    EXPECT_EQ(seen_[0].layers[1], layer1);
    EXPECT_EQ(seen_[0].layers[2], 0u);
    EXPECT_EQ(seen_[0].ext, ext);
    EXPECT_EQ(ldf(ext + 64), 255.0f);
    EXPECT_EQ(seen_[0].names[0], "ab");
    EXPECT_EQ(seen_[0].names[1], "cde");
  }
}
}  // namespace
