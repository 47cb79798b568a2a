// Fuzz target: a layer script parsed and committed by the static parser, with keyword tables and
// jump tables placed here (their entries lead to stand-in bodies: the commands themselves for the
// command table). Whatever the text, the parser's records stay bounded (16 words, 255 characters a
// line, 59-character names, four layers a block, four frames with a non-zero duration a layer),
// nothing past the text is read or written, and the text is not changed.
#include <array>
#include <utility>

#include "fuzz/light_nodes_fuzz.h"

using namespace lnf;

GX_DECL(0005BC60);  // the static parser
GX_DECL(0005BCC0);  // parse (text, length, commit, value)
GX_DECL(0005ABE0);
GX_DECL(0005ACB0);
GX_DECL(0005AD80);
GX_DECL(0005AFC0);
GX_DECL(0005B550);
GX_DECL(0005B6B0);
GX_DECL(0005B0C0);
GX_DECL(0005AE60);
GX_DECL(0005B000);
GX_DECL(0005B030);
GX_DECL(0005B060);
GX_DECL(0005B090);

namespace {
constexpr va kParser = 0x363218, kSurface = 0x01100000, kRooms = 0x01100800, kRoomsVt = 0x01100810;
constexpr va kLabels = 0x00600000, kSurfaceFor = 0x00600800, kTexts = 0x01101000;
using Cmd = void (*)();
constexpr Cmd kCommands[12] = {sub_0005ABE0, sub_0005ACB0, sub_0005AD80, sub_0005AFC0, sub_0005B550, sub_0005B6B0,
                               sub_0005B0C0, sub_0005AE60, sub_0005B000, sub_0005B030, sub_0005B060, sub_0005B090};

bool serve_target(uint32_t addr) {
  switch (addr) {
    case 0x00118B70: return serve_lookup();
    case 0x0004E5F0: return done(kRooms, 0);
    case 0x00053600:  // layer initialisation
      std::memset(hp(regs().ecx), 0, 432);
      st<u32>(regs().ecx + 416, 1);
      return done(0, 0);
    case 0x000540D0:  // frame j of a committed layer (name, j)
      check(arg(1) < 4 && terminated_within(arg(0), 60));
      return done(0, 8);
    case 0x0001D760: return done(0, 12);
    case 0x00116C00: return done(0, 0);
    default: return false;
  }
}

// Stand-in bodies. Commands: run the command on the parser, then return from the dispatch (4 bytes).
template <u32 B>
void command_body() {
  GuestRegisterFile& g = regs();
  if (B == 12) st<u32>(kParser + 8, 1);
  if (B < 12) {
    g.ecx = kParser;
    push(0x0BADC0DE);
    kCommands[B]();
  }
  done(0, 4);
}
template <u32... B>
constexpr std::array<recomp_fn, sizeof...(B)> command_bodies(std::integer_sequence<u32, B...>) {
  return {command_body<B>...};
}
constexpr auto kCommandBodies = command_bodies(std::make_integer_sequence<u32, 14>{});
// Value bodies return from the command (or from the wave reader, 8 bytes, AL 0).
void value_body() { done(0, 0); }
void wave_body() { done(0, 8); }
void surface_for() { done(kSurface, 8); }

recomp_fn lookup_target(uint32_t addr) {
  if (addr - kLabels < 14 * 16 && (addr & 15) == 0) return kCommandBodies[(addr - kLabels) / 16];
  if (addr == kLabels + 0x400) return value_body;
  if (addr == kLabels + 0x500) return wave_body;
  if (addr == kSurfaceFor) return surface_for;
  return nullptr;
}

void tables() {
  va t = kTexts;
  t = keyword_table(0x2FADA8, t, {{"FRAMES", 1}, {"BLEND", 2}, {"TEXADDR", 3}, {"TEXTURE", 4}, {"OPTION", 5},
                                  {"STEP", 6}, {"SHOW", 7}, {"}", 8}, {"PROJECT", 9}, {"L1", 10}, {"L2", 11},
                                  {"F1", 12}, {"F2", 13}, {"{", 14}});
  t = keyword_table(0x2FADB0, t, {{"ADD", 1}, {"MUL", 3}});
  t = keyword_table(0x2FADB8, t, {{"SINE", 3}, {"SPIN", 5}, {"ROT", 2}});
  t = keyword_table(0x2FADC0, t, {{"SINE", 3}, {"AXIS", 8}});
  t = keyword_table(0x2FADC8, t, {{"WRAP", 3}, {"CLAMP", 1}});
  t = keyword_table(0x2FADD0, t, {{"X", 0}, {"Y", 1}});
  keyword_table(0x2FADD8, t, {{"TWO", 2}});
  const u8 bytes[33] = {13, 0, 1, 2, 3, 4, 5, 6, 12, 7, 8, 9, 10, 11, 13, 13, 13, 13, 13, 13,
                        13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13};
  std::memcpy(hp(0x5BC37), bytes, sizeof bytes);
  for (u32 b = 0; b < 14; b++) st<u32>(0x5BBFC + 4 * b, kLabels + 16 * b);
  for (u32 id = 0; id < 12; id++) {
    for (va table : {0x5AD60u, 0x5B5D8u, 0x5B19Cu, 0x5B9F0u}) st<u32>(table + 4 * id, kLabels + 0x400);
    for (va table : {0x5B370u, 0x5B38Cu}) st<u32>(table + 4 * id, kLabels + 0x500);
  }
  std::memcpy(hp(0x2CD900), "NONE", 5);
  std_(0x2CD8F8, 600.0);
  stf(0x2CCCE8, 1.0f);
  stf(0x2CD908, 1.0f);
  st<u32>(kRooms, kRoomsVt);
  st<u32>(kRoomsVt + 28, kSurfaceFor);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8191) return 0;
  setup(serve_target, lookup_target);
  const va end = place_data(data, size);
  tables();
  std::memset(hp(kSurface), 0, 2048);
  std::memset(hp(0x363FBC), 0, 4);
  const va parser = call(sub_0005BC60, 0u);
  check(parser == kParser);
  call(sub_0005BCC0, kParser, kData, static_cast<u32>(size), 1u, 0u);
  check(g_popped == 16);
  check(std::memcmp(hp(kData), data, size) == 0);
  check_guard(end);
  check(ld<u16>(kParser + 80) <= 16 && ld<u16>(kParser + 82) <= 255);
  check(ld<u32>(kParser + 660) <= 4);
  check(terminated_within(kParser + 3372, 60));
  const u32 count = ld<u32>(kSurface + 1832);
  check(count <= 4 && ld<u32>(kSurface + 1836) <= count);
  for (u32 k = 0; k < count; k++) {
    const va l = kSurface + 104 + 432 * k;
    check(ld<u32>(l + 64) <= 4);
    if (ld<u32>(l + 64) > 1) check(ld<u32>(l + 68) != 0);
  }
  for (u32 k = 0; k < 4; k++) {
    const va pl = kParser + 668 + 676 * k;
    check(ld<u32>(pl) <= 4);
    for (u32 n = 0; n < 4; n++) check(terminated_within(pl + 436 + 60 * n, 60));
  }
  return 0;
}
