// Morph-set files: the reference-counted cache (one load per name, packing on release, eight
// blocks at most), the "MOTF" loader with its refusals, the set constructor and the installer.
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "game/materials/materials.h"
#include "tests/game/effects/effects_fixture.h"

using namespace effects_test;
using namespace mat;

GX_DECL(0003C760);
GX_DECL(0003CB80);
GX_DECL(0003C420);
GX_DECL(0003CB40);
GX_DECL(0003CB60);
GX_DECL(0003C8D0);
GX_DECL(0003CA00);
GX_DECL(0003C3A0);
GX_DECL(0003C5B0);
GX_DECL(0003C430);
GX_DECL(0003BFB0);

namespace {

struct Bytes {
  std::vector<u8> b;
  void u32_(u32 v) {
    for (int i = 0; i < 4; i++) b.push_back(static_cast<u8>(v >> (8 * i)));
  }
  void text(const std::string& s) {
    for (char c : s) b.push_back(static_cast<u8>(c));
    b.push_back(0);
    while (b.size() % 4) b.push_back(0);
  }
};

// A file of sets; each set has `targets` targets named "t<k>" with a 4-byte body.
Bytes motf(std::vector<std::pair<std::string, u32>> sets, u32 magic = 0x46544F4D, u32 version = 17) {
  Bytes f;
  f.u32_(magic);
  f.u32_(version);
  f.u32_(static_cast<u32>(sets.size()));
  for (auto& [name, n] : sets) f.text(name);
  for (auto& [name, n] : sets) {
    f.u32_(n);
    f.u32_(10);
    f.u32_(0);
    for (u32 k = 0; k < n; k++) {
      f.text("t" + std::to_string(k));
      f.u32_(0xB0D1);
    }
  }
  return f;
}

class MorphFileTest : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // The file system: the file's bytes in a heap buffer, or nothing.
    opened = &fake(0x5C270, 8);
    opened->body = [this](Fake&, FakeCall& c) {
      st<u32>(c.ecx, 0);
      st<u32>(c.ecx + 4, 0);
      st<u32>(c.ecx + 8, 0);
      std::string name = ldstr(c.arg(0));
      for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      auto it = files.find(name);
      if (it == files.end()) return;
      va buf = alloc(static_cast<u32>(it->second.b.size()) + 64);
      if (!it->second.b.empty()) place(buf, it->second.b.data(), it->second.b.size());
      st<u32>(c.ecx, buf);
      st<u32>(c.ecx + 4, buf + static_cast<u32>(it->second.b.size()));
      st<u32>(c.ecx + 8, buf);
    };
    closed = &fake(0x5C2C0, 0);
    fake(0x5C3A0, 4).body = [this](Fake&, FakeCall& c) {
      st<u32>(c.ecx, c.arg(0));
      st<u32>(c.ecx + 4, alloc(4 * c.arg(0) + 4));
      st<u32>(c.ecx + 8, alloc(4 * c.arg(0) + 4));
    };
    read_text = &fake(0x5C260, 8);
    read_text->body = [](Fake&, FakeCall& c) {
      va cur = ld<u32>(c.ecx);
      u32 n = strlen_g(cur);
      copy(c.arg(0), cur, n + 1);
      st<u32>(c.ecx, cur + ((n + 4) & ~3u));
      regs().eax = 1;
    };
    named = &fake(0x5C1D0, 4);
    named->body = [this](Fake&, FakeCall& c) { set_names.push_back(ldstr(c.arg(0))); };
    fake(0x5C190, 4).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); regs().eax = c.ecx; };
    // The set record: counts, then per target a padded name and a 4-byte body.
    set_read = &fake(0x5C580, 4);
    set_read->body = [](Fake&, FakeCall& c) {
      va r = c.arg(0), cur = ld<u32>(r);
      u32 n = ld<u32>(cur);
      st<u32>(c.ecx, n);
      st<u32>(c.ecx + 516, ld<u32>(cur + 4));
      st<u32>(c.ecx + 520, ld<u32>(cur + 8));
      cur += 12;
      for (u32 k = 0; k < n; k++) {
        u32 len = strlen_g(cur);
        cur += (len + 4) & ~3u;
        cur += 4;
      }
      st<u32>(r, cur);
      regs().eax = 1;
    };
    finished = &fake(0x5C480, 0);
    destroyed = &fake(0x5C6D0, 0);
    fake(0x13E041, 0, 2).body = [](Fake&, FakeCall& c) {
      std::string a = ldstr(c.arg(0)), b = ldstr(c.arg(1));
      for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      for (char& ch : b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      regs().eax = a == b ? 0 : 1;
    };
    vector_ctor = &fake(0x13F0CE, 20);
    call_cdecl(sub_0003C760);
    cache = ld<u32>(0x3113E0);
  }

  va acquire(const std::string& name) { return call_std(sub_0003CB40, str(name)); }
  void release(va file) { call_std(sub_0003CB60, file); }
  u32 blocks() { return ld<u32>(cache); }
  u32 used(u32 j) { return ld<u32>(cache + 4 + 4 * j); }
  va entry(u32 j, u32 k) { return ld<u32>(cache + 36 + 4 * j) + 12 * k; }

  std::map<std::string, Bytes> files;
  std::vector<std::string> set_names;
  va cache = 0;
  Fake *opened = nullptr, *closed = nullptr, *read_text = nullptr, *named = nullptr, *set_read = nullptr;
  Fake *finished = nullptr, *destroyed = nullptr, *vector_ctor = nullptr;
};

TEST_F(MorphFileTest, InstallerMakesTheScratchAndACacheWithOneBlock) {
  va holder = call_cdecl(sub_0003C420);
  ASSERT_NE(holder, 0u);
  EXPECT_EQ(allocations[0].size, 4u);
  EXPECT_EQ(allocations[0].tag, 182u);
  EXPECT_EQ(allocations[1].size, 0x6000u);
  EXPECT_EQ(ld<u32>(holder), allocations[1].block);
  EXPECT_EQ(allocations[2].size, 68u);
  EXPECT_EQ(allocations[2].tag, 184u);
  EXPECT_EQ(allocations[3].size, 384u);
  EXPECT_EQ(blocks(), 1u);
  call_cdecl(sub_0003CB80);
  EXPECT_EQ(freed, (std::vector<va>{cache, allocations[1].block, holder}));
}

TEST_F(MorphFileTest, OneLoadForTwoCasesOfAName) {
  files["face.mtf"] = motf({{"abc", 2}, {"abcd", 1}});
  va f1 = acquire("face.mtf");
  ASSERT_NE(f1, 0u);
  EXPECT_EQ(acquire("FACE.MTF"), f1);
  EXPECT_EQ(opened->count(), 1u);
  EXPECT_EQ(ld<u32>(entry(0, 0)), 2u);
  EXPECT_EQ(ldstr(ld<u32>(entry(0, 0) + 4)), "face.mtf");
  EXPECT_EQ(set_names, (std::vector<std::string>{"abc", "abcd"}));
  EXPECT_EQ(ld<u32>(f1), 2u);
  va set0 = ld<u32>(ld<u32>(f1 + 4));
  EXPECT_EQ(ld<u32>(set0), 2u);
  EXPECT_EQ(ld<u32>(set0 + 516), 10u);
  EXPECT_EQ(finished->count(), 1u);
  EXPECT_EQ(closed->count(), 1u);
  release(f1);
  EXPECT_EQ(destroyed->count(), 0u);
  release(f1);
  EXPECT_EQ(destroyed->count(), 1u);
  EXPECT_EQ(blocks(), 0u) << "the only block goes with its last file";
  release(f1);  // no longer cached: nothing
  EXPECT_EQ(destroyed->count(), 1u);
  EXPECT_NE(acquire("face.mtf"), 0u);
  EXPECT_EQ(blocks(), 1u);
}

TEST_F(MorphFileTest, ReleasingPacksTheEntries) {
  for (const char* n : {"a", "b", "c"}) files[n] = motf({{"s", 1}});
  va a = acquire("a");
  va b = acquire("b");
  va c = acquire("c");
  ASSERT_EQ(used(0), 3u);
  ASSERT_NE(a, b);
  release(a);
  EXPECT_EQ(used(0), 2u);
  EXPECT_EQ(ld<u32>(entry(0, 0) + 8), c);
  EXPECT_EQ(ld<u32>(entry(0, 1) + 8), b);
  EXPECT_EQ(ld<u32>(entry(0, 2) + 8), 0u);
}

TEST_F(MorphFileTest, ThirtyThirdFileOpensABlockAndTheTwoHundredFiftySeventhIsRefused) {
  for (u32 i = 0; i < 257; i++) files["f" + std::to_string(i)] = motf({{"s", 0}});
  std::vector<va> got;
  for (u32 i = 0; i < 33; i++) got.push_back(acquire("f" + std::to_string(i)));
  EXPECT_EQ(blocks(), 2u);
  EXPECT_EQ(used(1), 1u);
  release(got.back());
  EXPECT_EQ(blocks(), 1u);
  for (u32 i = 32; i < 256; i++) ASSERT_NE(acquire("f" + std::to_string(i)), 0u) << i;
  EXPECT_EQ(blocks(), 8u);
  EXPECT_EQ(used(7), 32u);
  size_t loads = opened->count();
  EXPECT_EQ(acquire("f256"), 0u);
  EXPECT_EQ(opened->count(), loads);
  EXPECT_EQ(blocks(), 8u);
  EXPECT_NE(acquire("F3"), 0u) << "a cached name is still found";
}

TEST_F(MorphFileTest, BadFilesGiveNothingAndAreNotCached) {
  Bytes long_set_name = motf({{std::string(130, 'x'), 1}});
  Bytes unterminated;
  unterminated.u32_(0x46544F4D);
  unterminated.u32_(17);
  unterminated.u32_(1);
  unterminated.b.push_back('a');
  Bytes too_many = motf({{"s", 65}});
  Bytes many_sets;
  many_sets.u32_(0x46544F4D);
  many_sets.u32_(17);
  many_sets.u32_(0x40000000);
  Bytes cut_record = motf({{"s", 2}});
  cut_record.b.resize(cut_record.b.size() - 12);
  Bytes short_header;
  short_header.u32_(0x46544F4D);
  struct Case {
    const char* what;
    Bytes bytes;
    bool present;
  };
  const Case cases[] = {
      {"missing", {}, false},
      {"bad magic", motf({{"s", 1}}, 0x46544F4E), true},
      {"bad version", motf({{"s", 1}}, 0x46544F4D, 16), true},
      {"short header", short_header, true},
      {"a set name over 127 characters", long_set_name, true},
      {"a name without its end", unterminated, true},
      {"65 targets", too_many, true},
      {"more sets than bytes", many_sets, true},
      {"a record cut short", cut_record, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    files.clear();
    if (k.present) files["bad"] = k.bytes;
    size_t loads = opened->count(), closes = closed->count();
    EXPECT_EQ(acquire("bad"), 0u);
    EXPECT_EQ(opened->count(), loads + 1);
    EXPECT_EQ(closed->count(), closes + 1);
    EXPECT_EQ(used(0), 0u);
  }
  // 64 targets are accepted, and a name of 127 characters.
  files["ok"] = motf({{std::string(127, 'y'), 64}});
  EXPECT_NE(acquire("ok"), 0u);
}

TEST_F(MorphFileTest, SetConstructorAndNameElements) {
  va s = alloc(524);
  fill(s, 0xEE, 524);
  EXPECT_EQ(call_this(sub_0003C430, s), s);
  EXPECT_EQ(ld<u32>(s), 0u);
  EXPECT_EQ(ld<u32>(s + 4 + 63 * 4), 0u);
  EXPECT_EQ(ld<u32>(s + 516), 0u);
  EXPECT_EQ(ld<u32>(s + 520), 0u);
  ASSERT_EQ(vector_ctor->count(), 1u);
  EXPECT_EQ(vector_ctor->calls[0].args, (std::vector<u32>{s + 260, 4, 64, 0x3BFB0, 0x129780}));
  va name = alloc(4);
  st<u32>(name, 0x1234);
  EXPECT_EQ(call_this(sub_0003BFB0, name), name);
  EXPECT_EQ(ld<u32>(name), 0u);
}

}  // namespace
