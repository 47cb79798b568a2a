// Typed-value payloads on byte streams, 16-bit words and length-prefixed texts, the handle lookup
// and the service object.
#include <vector>

#include "tests/game/typed_values/typed_value_fixture.h"

using namespace tv_test;

GX_DECL(00064E90);
GX_DECL(00064720);
GX_DECL(00064CD0);
GX_DECL(00064CB0);
GX_DECL(00064F10);
GX_DECL(00064EB0);
GX_DECL(00064B70);
GX_DECL(000649D0);
GX_DECL(00064A90);
GX_DECL(00064F90);
GX_DECL(00064F50);
GX_DECL(00064F80);
GX_DECL(00064FB0);

namespace {
class TypedValueStreams : public TypedValueTest {
 protected:
  void write(va v) { call_cdecl(sub_00064E90, v, stream); }
  void read(va v) { call_cdecl(sub_00064720, v, stream); }
  va with_words(u32 tag, std::initializer_list<u32> w) {
    va v = value(tag);
    u32 i = 1;
    for (u32 x : w) st<u32>(v + 4 * i++, x);
    return v;
  }
};
std::string bytes_of(std::initializer_list<u32> words) {
  std::string s;
  for (u32 w : words) s += le32(w);
  return s;
}
}  // namespace

TEST_F(TypedValueStreams, EveryTagsEncodingAndItsRoundTrip) {
  struct Case {
    u32 tag;
    std::vector<u32> payload;  // the three payload words placed
    std::string encoded;
    std::vector<u32> read_back;  // the payload words after reading into a fresh value
  } cases[] = {
      {0, {5, 0, 0}, bytes_of({1}), {1}},
      {0, {0x100, 0, 0}, bytes_of({0}), {0}},
      {1, {0x3F800000, 2, 3}, bytes_of({0x3F800000, 2, 3}), {0x3F800000, 2, 3}},
      {2, {0xFFFFFFFE, 9, 9}, bytes_of({0xFFFFFFFE}), {0xFFFFFFFE}},
      {3, {0x40490FDB, 9, 9}, bytes_of({0x40490FDB}), {0x40490FDB}},
      {4, {77, 9, 9}, bytes_of({77}), {77}},
      {5, {10, 20, 30}, bytes_of({10, 20}), {10, 20, 0}},
      {6, {4, 5, 6}, bytes_of({4, 5, 6}), {4, 5, 6}},
  };
  for (const Case& c : cases) {
    va v = with_words(c.tag, {c.payload[0], c.payload[1], c.payload[2]});
    written.clear();
    write(v);
    EXPECT_EQ(written, c.encoded) << c.tag;
    feed(written);
    va w = value(c.tag);
    place_u32s(w + 4, {0xEEEEEEEE, 0xEEEEEEEE, 0xEEEEEEEE});
    read(w);
    EXPECT_EQ(in_pos, input.size()) << c.tag;
    for (size_t i = 0; i < c.read_back.size(); i++) {
      u32 got = c.tag == 0 ? ld<u8>(w + 4) : ld<u32>(w + 4 + 4 * static_cast<u32>(i));
      EXPECT_EQ(got, c.read_back[i]) << c.tag << " word " << i;
    }
  }
  // Texts: the length with the NUL, then the bytes.
  for (u32 tag : {7u, 8u}) {
    va v = value(tag);
    if (tag == 7) call_this(sub_000649D0, v, str("abc"));
    else call_this(sub_00064A90, v, str("abc"));
    written.clear();
    write(v);
    EXPECT_EQ(written, le32(4) + std::string("abc", 4));
    feed(written);
    va w = value(tag);
    read(w);
    EXPECT_EQ(ldstr(call_this(sub_00064B70, w)), "abc");
    // A value without text writes the image's no-text text.
    written.clear();
    write(value(tag));
    EXPECT_EQ(written, le32(7) + std::string("(none)", 7));
  }
  // Tag 9 and above: nothing written, nothing read; the next value's bytes follow.
  written.clear();
  write(value(9));
  EXPECT_TRUE(written.empty());
  feed(bytes_of({42}));
  read(value(9));
  va next = value(2);
  read(next);
  EXPECT_EQ(ld<u32>(next + 4), 42u);
}

TEST_F(TypedValueStreams, SixteenBitWords) {
  call_cdecl(sub_00064CD0, 0xABCD1234u, stream);
  EXPECT_EQ(written, std::string("\x34\x12", 2));
  feed(std::string("\x34\x12", 2));
  Fake& rd = fake(kRead, 8, 2);
  auto body = rd.body;
  rd.body = [body](Fake& fk, FakeCall& c) {
    body(fk, c);
    regs().eax = 0x55550000;  // what the stream's Read leaves in EAX
  };
  EXPECT_EQ(call_cdecl(sub_00064CB0, stream), 0x55551234u);
}

TEST_F(TypedValueStreams, OverLongTextsAreCutAndTheRestIsReadPast) {
  // 300 characters and the NUL: the first 255 are kept, the other bytes skipped, and the stream
  // continues with the next value's payload.
  std::string text(300, 'x');
  feed(le32(301) + text + '\0' + le32(0x99));
  va v = value(7);
  read(v);
  EXPECT_EQ(ldstr(call_this(sub_00064B70, v)), std::string(255, 'x'));
  va next = value(4);
  read(next);
  EXPECT_EQ(ld<u32>(next + 4), 0x99u);
  for (u32 n : reads) EXPECT_LE(n, 256u);
  // 256 bytes without a NUL: cut at the buffer's end.
  feed(le32(256) + std::string(256, 'y'));
  va w = value(8);
  read(w);
  EXPECT_EQ(ldstr(call_this(sub_00064B70, w)), std::string(255, 'y'));
  // 5 bytes without a NUL: the five characters.
  feed(le32(5) + "hello" + "zzzz");
  va u = value(8);
  read(u);
  EXPECT_EQ(ldstr(call_this(sub_00064B70, u)), "hello");
  // The text reader alone writes at most 256 bytes into its output.
  va out = alloc(300);
  fill(out, 0x5A, 300);
  feed(le32(400) + std::string(400, 'q'));
  call_this(sub_00064EB0, stream, out);
  EXPECT_EQ(ld<u8>(out + 255), 0u);
  EXPECT_EQ(ld<u8>(out + 256), 0x5Au);
  EXPECT_EQ(in_pos, input.size());
}

TEST_F(TypedValueStreams, WriteTextSendsLengthAndBytes) {
  call_this(sub_00064F10, stream, str("hi"));
  EXPECT_EQ(written, le32(3) + std::string("hi", 3));
}

TEST_F(TypedValueStreams, HandleLookupAndTheServiceObject) {
  st<u32>(0x3BDCF0 + 4 * 7, 0x1234);
  st<u32>(0x3BDCF0 + 4 * 4095, 0x5678);
  st<u32>(0x3BDCF0, 0x9999);  // handle 0 reads nothing
  struct Case {
    u32 arg, want;
  } cases[] = {{0, 0}, {7, 0x1234}, {0xFFFF0007, 0x1234}, {4095, 0x5678}, {4096, 0}, {8, 0}, {0xF005, 0}};
  for (const Case& c : cases) EXPECT_EQ(call_cdecl(sub_00064F90, c.arg), c.want) << c.arg;
  EXPECT_EQ(call_cdecl(sub_00064F50), 0x365FC8u);
  EXPECT_EQ(ld<u32>(0x365FC8), 0x2CF6A4u);
  st<u32>(0x365FC8, 0xAB);  // a second call stores nothing
  EXPECT_EQ(call_cdecl(sub_00064F50), 0x365FC8u);
  EXPECT_EQ(ld<u32>(0x365FC8), 0xABu);
}

TEST_F(TypedValueStreams, StartUpStepsCreateTheirSingletonsInOrder) {
  std::vector<u32> order;
  for (u32 a : {0x001194F0u, 0x00084FF0u, 0x00084690u, 0x0012C780u, 0x0012FCC0u, 0x0012ED90u, 0x00086E60u,
                0x0004ED30u, 0x00085930u})
    fake(a, 0, 0).body = [&order, a](Fake&, FakeCall&) {
      order.push_back(a);
      regs().eax = a + 1;
    };
  EXPECT_EQ(call_cdecl(sub_00064F80), 0x00084691u);
  EXPECT_EQ(order, (std::vector<u32>{0x001194F0, 0x00084FF0, 0x00084690}));
  order.clear();
  EXPECT_EQ(call_cdecl(sub_00064FB0), 0x00085931u);
  EXPECT_EQ(order, (std::vector<u32>{0x0012C780, 0x0012FCC0, 0x0012ED90, 0x00086E60, 0x0004ED30, 0x00085930}));
}
