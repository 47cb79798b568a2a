// Fuzz target: a light file parsed into a light set (header lines, lights of both types with names
// and the two markers). Whatever the text, nothing past it is read or written, every name handed to
// a light ends within the 256-byte name buffer, and the set's count matches its chain of lights.
#include "fuzz/light_nodes_fuzz.h"

using namespace lnf;

GX_DECL(00044EB0);  // LightSet: parse (text, size)

namespace {
constexpr va kSet = 0x01100000;

bool serve_target(uint32_t addr) {
  GuestRegisterFile& g = regs();
  switch (addr) {
    case 0x00042C90:  // SceneNode constructor (type)
      std::memset(hp(g.ecx), 0, 108);
      st<u32>(g.ecx, 0x2CCCF8);
      st<u8>(g.ecx + 84, static_cast<u8>(arg(0)));
      return done(g.ecx, 4);
    case 0x000429F0: check(terminated_within(arg(0), 256)); return done(0, 4);  // set name
    default: return false;
  }
}
void place_str(va at, const char* s) { std::memcpy(hp(at), s, std::strlen(s) + 1); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxData) return 0;
  setup(serve_target);
  const va end = place_data(data, size);
  place_str(0x2CD020, "V %d");
  place_str(0x2CD010, "N %d");
  place_str(0x2CCFF0, "L %f %f %f %f %f %f %s");
  place_str(0x2CCFD4, "L %f %f %f %f %f %f");
  place_str(0x2CCFB4, "P %f %f %f %f %f %f %f %s");
  place_str(0x2CCF94, "P %f %f %f %f %f %f %f");
  place_str(0x2CCF88, "%s");
  place_str(0x2CCF8C, "NOSH");
  place_str(0x2CCF80, "AMB");
  const float weights[3] = {0.25f, 0.5f, 0.125f};
  std::memcpy(hp(0x2CD498), weights, 12);
  stf(0x2CA5D0, 0.5f);
  place_u32s(kSet, {0, 0, 0});
  call(sub_00044EB0, kSet, kData, static_cast<u32>(size));
  check(g_popped == 8);
  check_guard(end);
  u32 n = 0;
  for (va l = ld<u32>(kSet + 4); l && n <= 0x100000; l = ld<u32>(l + 144)) n++;
  check(n == ld<u32>(kSet));
  return 0;
}
