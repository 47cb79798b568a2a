// Package manifest tags read in place: names, packed attributes, lookups and malformed tags.
#include <string>
#include <vector>

#include "guest/testing.h"

using namespace gx;

GX_DECL(0013CB40);  // next tag
GX_DECL(0013C940);  // attribute value

namespace {

class ManifestTagTest : public gx::testing::GuestTest {
 protected:
  // An adapter whose cursor stands after the text's first '<'.
  va reader(const std::string& text) {
    va t = str(text);
    va a = alloc(20);
    st<u32>(a + 8, t + static_cast<u32>(text.find('<')) + 1);
    return a;
  }
  std::string value(va a, const char* key) {
    va v = call_this(sub_0013C940, a, str(key));
    return v ? ldstr(v) : "<none>";
  }
};

TEST_F(ManifestTagTest, TagsAndAttributes) {
  struct Case {
    const char* text;
    bool ok;
    const char* name;
    const char* file;  // value of "file=", or "<none>"
    const char* type;  // value of "type="
  } cases[] = {
      {"<entry file=\"a.bin\" type='TEXT'/>", true, "entry", "a.bin", "TEXT"},
      {"< entry\tfile \t= \"b c\" >", true, "entry", "b c", "<none>"},
      {"<pkg/>", true, "pkg", "<none>", "<none>"},
      {"<pkg>", true, "pkg", "<none>", "<none>"},
      {"</pkg>", true, "/pkg", "<none>", "<none>"},
      {"<entry file=a.bin>", false, "entry", "<none>", "<none>"},
      {"<entry file=\"open to the end", false, "entry", "<none>", "<none>"},
      {"<entry file", false, "entry", "<none>", "<none>"},
      {"<entry", false, "entry", "<none>", "<none>"},
      {"<   ", false, "", "<none>", "<none>"},
  };
  for (const Case& c : cases) {
    va a = reader(c.text);
    EXPECT_EQ(call_this(sub_0013CB40, a) & 0xFF, c.ok ? 1u : 0u) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(ldstr(ld<u32>(a + 12)), c.name) << c.text;
    EXPECT_EQ(value(a, "file="), c.file) << c.text;
    EXPECT_EQ(value(a, "type="), c.type) << c.text;
  }
  // Packed strings, consecutive after the name.
  va a = reader("<entry file=\"a.bin\" type='TEXT'>rest");
  ASSERT_EQ(call_this(sub_0013CB40, a) & 0xFF, 1u);
  va p = ld<u32>(a + 16);
  EXPECT_EQ(ldstr(p), "file=a.bin");
  EXPECT_EQ(ldstr(p + 11), "type=TEXT");
  EXPECT_EQ(ldstr(ld<u32>(a + 8)), "rest");
  // A following tag without attributes forgets the packed strings.
  va b = reader("<x k=\"v\"><y>");
  ASSERT_EQ(call_this(sub_0013CB40, b) & 0xFF, 1u);
  EXPECT_EQ(value(b, "k="), "v");
  st<u32>(b + 8, ld<u32>(b + 8) + 1);  // past the '<'
  ASSERT_EQ(call_this(sub_0013CB40, b) & 0xFF, 1u);
  EXPECT_EQ(ldstr(ld<u32>(b + 12)), "y");
  EXPECT_EQ(value(b, "k="), "<none>");
}

}  // namespace
