// Packed chunks: headers, every command kind, the edge cases of the format, and chunks that are cut
// short or reach outside their bounds.
#include <string>
#include <vector>

#include "game/file_system/file_system.h"
#include "guest/testing.h"

using namespace gx;
namespace fsys = game::file_system;

GX_DECL(0013BF00);  // decode (ECX source, EAX destination)
GX_DECL(0013BED0);  // size peek (EAX)

namespace {

class PackedChunkTest : public gx::testing::GuestTest {
 protected:
  u32 decode(const std::string& chunk, va dst) {
    va src = alloc(static_cast<u32>(chunk.size()) + 16);
    place(src, chunk.data(), chunk.size());
    r().ecx = src;
    r().eax = dst;
    return call_cdecl(sub_0013BF00);
  }
};

std::string hdr(u32 size) { return std::string("\x10\xFB", 2) + char(size >> 16) + char(size >> 8) + char(size); }
std::string end(const std::string& lits = "") { return std::string(1, static_cast<char>(0xFC + lits.size())) + lits; }

TEST_F(PackedChunkTest, CommandsAndHeaders) {
  std::string lit112(112, 'q');
  for (size_t i = 0; i < lit112.size(); i++) lit112[i] = static_cast<char>('a' + i % 26);
  std::string abc(3, 'x');
  struct Case {
    const char* what;
    std::string chunk;
    u32 result;
    std::string out;
  } cases[] = {
      {"only the end command", hdr(0) + end(), 0, ""},
      {"end with literals", hdr(2) + end("hi"), 2, "hi"},
      {"one literal repeated (distance 1, count 3)", hdr(5) + std::string("\x01\x00" "A", 3) + end("Z"), 5, "AAAAZ"},
      {"0xE0: 4 literals", hdr(4) + "\xE0" "abcd" + end(), 4, "abcd"},
      {"0xFB: 112 literals", hdr(112) + "\xFB" + lit112 + end(), 112, lit112},
      {"two-byte distance", hdr(10) + "\xE0" "wxyz" + std::string("\x81\x40\x04", 3) + "!" + end(), 10,
       "wxyz!wxyz!"},
      {"largest count: 1,028", hdr(1031) + std::string("\xCF\x00\x00\xFF", 4) + "abc" + end(), 1031,
       "abc" + std::string(1028, 'c')},
      {"0x11FB header steps over 3 bytes", std::string("\x11\xFB\x01\x02\x03\x00\x00\x02", 8) + end("ok"), 2, "ok"},
      {"0x15FB: four size bytes", std::string("\x15\xFB\x00\x00\x00\x02", 6) + end("ok"), 2, "ok"},
      {"the stated size is reported, not compared", hdr(9) + end("ab"), 9, "ab"},
  };
  for (const Case& c : cases) {
    va dst = alloc(2048);
    fill(dst, 0xEE, 2048);
    EXPECT_EQ(decode(c.chunk, dst), c.result) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(hp(dst)), c.out.size()), c.out) << c.what;
    EXPECT_EQ(ld<u8>(dst + static_cast<u32>(c.out.size())), 0xEE) << c.what << ": nothing past the output";
  }
  r().ecx = 0;
  r().eax = alloc(4);
  EXPECT_EQ(call_cdecl(sub_0013BF00), 0u) << "no source";
  va p = alloc(8);
  place(p, "\x15\xFB\x01\x02\x03\x04", 6);
  r().eax = p;
  EXPECT_EQ(call_cdecl(sub_0013BED0), 0x01020304u);
  place(p, "\x10\xFB\x00\x00\x05", 5);
  r().eax = p;
  EXPECT_EQ(call_cdecl(sub_0013BED0), 0u) << "only 0x15FB is peeked";
}

TEST_F(PackedChunkTest, HostileAndTruncatedChunksStop) {
  va dst = alloc(4096);
  struct Case {
    const char* what;
    std::string chunk;
    u32 src_len;  // 0: the whole chunk
    u32 dst_len;
    u32 written;
  } cases[] = {
      {"copy reaching before the destination", hdr(8) + std::string("\x01\x05" "A", 3) + end(), 0, 64, 1},
      {"output beyond the stated size", hdr(3) + "\xE0" "abcd" + end(), 0, 64, 0},
      {"output beyond the destination", hdr(100) + "\xE0" "abcd" "\xE0" "efgh" + end(), 0, 6, 4},
      {"literals cut short", hdr(8) + "\xE1" "abc", 0, 64, 0},
      {"no end command", hdr(8) + "\xE0" "abcd", 0, 64, 4},
      {"parameters cut short", hdr(8) + "\xE0" "abcd" "\xC0", 0, 64, 4},
      {"header cut short", std::string("\x15\xFB\x00", 3), 0, 64, 0},
  };
  for (const Case& c : cases) {
    va src = alloc(static_cast<u32>(c.chunk.size()) + 64);
    fill(src, 0xE0, static_cast<u32>(c.chunk.size()) + 64);  // more literal commands past the end
    place(src, c.chunk.data(), c.chunk.size());
    fill(dst, 0xEE, 4096);
    u32 written = 99;
    i32 r = fsys::decode_chunk(src, c.src_len ? c.src_len : static_cast<u32>(c.chunk.size()), dst, c.dst_len, dst,
                               &written);
    EXPECT_EQ(r, -1) << c.what;
    EXPECT_EQ(written, c.written) << c.what;
    EXPECT_EQ(ld<u8>(dst + c.written), 0xEE) << c.what;
  }
  // Well-formed: the bounded form decodes as the register form does.
  std::string ok = hdr(10) + "\xE0" "wxyz" + std::string("\x81\x40\x04", 3) + "!" + end();
  va src = alloc(64);
  place(src, ok.data(), ok.size());
  u32 written = 0;
  EXPECT_EQ(fsys::decode_chunk(src, static_cast<u32>(ok.size()), dst, 10, dst, &written), 10);
  EXPECT_EQ(written, 10u);
}

}  // namespace
