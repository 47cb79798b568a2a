// Text files: whole-file loading with line-end normalisation, token columns and the string lists
// filled from them, over files served by a fake file system.
#include <string>
#include <vector>

#include "tests/game/core/data_fixture.h"

using namespace game_test;

GX_DECL(00018A80);
GX_DECL(00018C70);
GX_DECL(000190C0);
GX_DECL(00018F00);
GX_DECL(000644C0);

// Caller of the column reader, which takes its array in EBX: cdecl (array, name, column, word).
GX_FN(00400700, 0) {
  u32 saved = f.r.ebx;
  f.r.ebx = f.arg(0);
  f.call<sub_00018C70>(f.arg(1), f.arg(2), f.arg(3));
  f.r.ebx = saved;
}

namespace {
class TextFiles : public DataTest {
 protected:
  void SetUp() override {
    DataTest::SetUp();
    array_fallbacks();
    file_loader(0x0013AA80, true);
    dtor = &fake(0x001AD2D0, 0, 0);
    place_str(0x2C8380, "COLUMNS");
    ststr(0x2FA200, "");
    st<u32>(0x2FA120, 0x2FA200);
  }
  // Loads `name`; returns the block's bytes (size bytes) or "<none>".
  std::string load(const std::string& name, u32* size_out = nullptr) {
    va words_ = alloc(8);
    u32 al = call_cdecl(sub_00018A80, str(name), words_, words_ + 4) & 0xFF;
    if (!al) return "<none>";
    u32 size = ld<u32>(words_ + 4);
    if (size_out) *size_out = size;
    return std::string(reinterpret_cast<const char*>(hp(ld<u32>(words_))), size);
  }
  // Reads a column into a fresh 4-byte array; returns its strings.
  std::vector<std::string> column(const std::string& name, u32 col, va* array_out = nullptr) {
    va a = alloc(24);
    call_cdecl(sub_000644C0, a + 16, 19u);
    st<u32>(a + 12, 3);
    call_cdecl(sub_00400700, a, str(name), col, 0x5A5A5A5Au);
    if (array_out) *array_out = a;
    std::vector<std::string> out;
    for (u32 i = 0; i < ld<u32>(a + 4); i++) out.push_back(ldstr(ld<u32>(ld<u32>(a) + 4 * i)));
    return out;
  }
  Fake* dtor = nullptr;
};
}  // namespace

TEST_F(TextFiles, LineEndsBecomeZeroBytes) {
  using namespace std::string_literals;
  struct Row {
    std::string file, loaded;
  } rows[] = {
      // The loader itself zeroes the last byte; a CR LF pair becomes one 0 and adds a 0 at the end.
      {"alpha 1\r\nbeta 2\r\n"s, "alpha 1\0beta 2\0\0\0"s},
      {"alpha 1\nbeta 2\n"s, "alpha 1\0beta 2\0"s},
      {"alpha 1\rbeta 2\r"s, "alpha 1\0beta 2\0"s},
      {"a\vb\n"s, "a b\0"s},
      {"x\r\r\ny\n"s, "x\0\0y\0\0"s},
      // Trailing Latin-1 letters and control bytes before the final 0 are cleared.
      {"word \xE9\xE8\n"s, "word \0\0\0"s},
      {"ab\x01\x02z"s, "ab\0\0\0"s},
  };
  for (const Row& row : rows) {
    files["f.txt"] = row.file;
    u32 size = 0;
    EXPECT_EQ(load("f.txt", &size), row.loaded) << row.file;
    EXPECT_EQ(size, row.file.size());
  }
  EXPECT_EQ(load("missing.txt"), "<none>");
}

TEST_F(TextFiles, ColumnsWithAndWithoutHeader) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    std::string e = eol;
    files["t.txt"] = "alpha 1" + e + "beta 2" + e;
    EXPECT_EQ(column("t.txt", 1), (std::vector<std::string>{"alpha", "1", "beta", "2"})) << e.size();
    files["h.txt"] = "columns any 2" + e + "alpha 1" + e + "beta 2" + e;
    EXPECT_EQ(column("h.txt", 1), (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_EQ(column("h.txt", 2), (std::vector<std::string>{"1", "2"}));
  }
  EXPECT_GT(dtor->count(), 0u);
}

TEST_F(TextFiles, HeaderCountBelowOneAndMissingFileGiveEmptyColumns) {
  files["z.txt"] = "COLUMNS x 0\nalpha 1\n";
  files["n.txt"] = "COLUMNS x -3\nalpha 1\n";
  EXPECT_TRUE(column("z.txt", 1).empty());
  EXPECT_TRUE(column("n.txt", 1).empty());
  va a = 0;
  EXPECT_TRUE(column("nothing.txt", 1, &a).empty());
  EXPECT_EQ(ld<u32>(a + 12), 10u);  // growth step set before the load
  EXPECT_EQ(ld<u32>(a), 0u);
}

TEST_F(TextFiles, LongTokensAreCutToTheCopyBuffer) {
  std::string big(600, 'k');
  files["l.txt"] = big + "\nshort\n";
  std::vector<std::string> got = column("l.txt", 1);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], big.substr(0, 255));
  EXPECT_EQ(got[1], "short");
}

TEST_F(TextFiles, FirstColumnIsAppendedToAStringList) {
  files["names.txt"] = "# names\nfire 1\nice 2\n";
  va list = alloc(24);
  call_cdecl(sub_000644C0, list + 16, 2u);
  // The list already holds one string.
  call_this(sub_00018F00, list, 1u, 0xFFFFFFFFu);
  EXPECT_EQ(call_cdecl(sub_000190C0, str("names.txt"), list) & 0xFF, 1u);
  ASSERT_EQ(ld<u32>(list + 4), 5u);
  std::vector<std::string> got;
  for (u32 i = 0; i < 5; i++) got.push_back(ldstr(ld<u32>(ld<u32>(list) + 4 * i)));
  EXPECT_EQ(got, (std::vector<std::string>{"", "fire", "1", "ice", "2"}));
  // A missing file appends nothing and still answers 1.
  EXPECT_EQ(call_cdecl(sub_000190C0, str("missing.txt"), list) & 0xFF, 1u);
  EXPECT_EQ(ld<u32>(list + 4), 5u);
}
