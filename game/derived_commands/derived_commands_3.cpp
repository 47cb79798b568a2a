// Derived script commands, third group: steps of the command program that store their objects
// themselves; their word strings name the places the program goes on to.
#include "game/base_commands/command_kit.h"

using namespace commands;

GX_DECL(001CA210);

namespace {
constexpr va kZero = 0x2C8738;  // the float the choice compares with
}  // namespace

// Wrapper, creator, slot kinds, (allocation tag, size, vtable, interned slots, words, fields).
KX_DERIVED_CMD(001CA8C0, 001CA0F0, "SSBV", (derived_row(212, 20, 0x2E74F8, {0, 1}, {1}, {{4, 3, kVecFld}, {16, 2, kByte}})))
KX_DERIVED_CMD(001CB140, 001CAD50, "SS", (derived_row(208, 4, 0x2E7588, {0, 1}, {1})))
KX_DERIVED_CMD(001CB170, 001CADC0, "SS", (derived_row(209, 4, 0x2E7598, {0, 1}, {1})))
KX_DERIVED_CMD(001CB1A0, 001CAE30, "SS", (derived_row(221, 4, 0x2E75A8, {0, 1}, {1})))
KX_DERIVED_CMD(001CB1D0, 001CAEA0, "SS", (derived_row(222, 4, 0x2E75B8, {0, 1}, {1})))
KX_DERIVED_CMD(001CA920, 001CA190, "SSFF", (derived_row(222, 12, 0x2E7508, {0, 1}, {1}, {{4, 2}, {8, 3}})))
KX_DERIVED_CMD(001CA9E0, 001CA2B0, "SSI", (derived_row(223, 8, 0x2E7528, {0, 1}, {1}, {{4, 2}})))
KX_DERIVED_CMD(001CAA20, 001CA330, "SS", (derived_row(224, 4, 0x2E7488, {0, 1}, {1, -1})))
KX_DERIVED_CMD(001CB200, 001CAF10, "SS", (derived_row(231, 4, 0x2E75C8, {0, 1}, {1})))
KX_DERIVED_CMD(001CB230, 001CAF80, "SS", (derived_row(232, 4, 0x2E75D8, {0, 1}, {1})))
KX_DERIVED_CMD(001CB260, 001CAFF0, "SS", (derived_row(233, 4, 0x2E75E8, {0, 1}, {1})))
KX_DERIVED_CMD(001CB290, 001CB060, "SS", (derived_row(235, 4, 0x2E75F8, {0, 1}, {1})))
KX_DERIVED_CMD(001CAA50, 001CA390, "SSI", (derived_row(235, 8, 0x2E7538, {0, 1}, {1}, {{4, 2}})))
KX_DERIVED_CMD(001CAA90, 001CA410, "SSIII", (derived_row(236, 16, 0x2E7548, {0, 1}, {1}, {{4, 2}, {8, 3}, {12, 4}})))
KX_DERIVED_CMD(001CAAF0, 001CA4A0, "SIS", (derived_row(237, 8, 0x2E7568, {0, 2}, {2}, {{4, 1}})))
KX_DERIVED_CMD(001CB2C0, 001CB0D0, "SS", (derived_row(238, 4, 0x2E7608, {0, 1}, {1})))
KX_DERIVED_CMD(001CAB30, 001CA520, "SSII", (derived_row(239, 12, 0x2E7558, {0, 1}, {1}, {{4, 2}, {8, 3}})))
KX_DERIVED_CMD(001CAB80, 001CA5A0, "SSS", (derived_row(241, 4, 0x2E7498, {0, 1, 2}, {1, 2})))
KX_DERIVED_CMD(001CABC0, 001CA610, "SSS", (derived_row(243, 4, 0x2E74A8, {0, 1, 2}, {1, 2})))
KX_DERIVED_CMD(001CAC00, 001CA680, "SSS", (derived_row(243, 4, 0x2E74B8, {0, 1, 2}, {1, 2})))
KX_DERIVED_CMD(001CAC40, 001CA6F0, "SSS", (derived_row(245, 4, 0x2E74C8, {0, 1, 2}, {1, 2})))
KX_DERIVED_CMD(001CAC80, 001CA760, "SSF", (derived_row(246, 8, 0x2E7578, {0, 1}, {1}, {{4, 2}})))
KX_DERIVED_CMD(001CACD0, 001CA7E0, "SSS", (derived_row(247, 4, 0x2E74D8, {0, 1, 2}, {1, 2})))
KX_DERIVED_CMD(001CAD10, 001CA850, "SSS", (derived_row(250, 4, 0x2E74E8, {0, 1, 2}, {1, 2})))

// A choice between two floats: E = 1 when the first equals the zero constant (ordered), and then the
// second takes its place; the object keeps E and the chosen float.
GX_FN(001CA210, 16) {
  static constexpr Row kRow = derived_row(220, 12, 0x2E7518, {0, 1}, {1}, {{8, 2}});
  f.frame(8);
  va rec = f.r.ebp - 8;
  Interned ids = intern(f, kRow);
  double z = ldf(kZero), x = static_cast<double>(f.argf(2));
  u32 e = x == z ? 1 : 0;
  if (e) st<u32>(f.arg_va(2), f.arg(3));
  if (!fileable(f, ids.id[0])) return f.ret(0);
  va obj = allocate(f, rec, kRow.tag, kRow.size);
  if (!obj) {
    report_dropped(f.addr, "the command-object pool has no room for the command", ids.id[0]);
    return f.ret(0);
  }
  st<u32>(obj + 4, e);
  store_fields(f, kRow, obj);
  file(f, kRow, ids, obj);
}
GX_FN(001CA980, 8) { wrap(f, "SSFF", sub_001CA210); }
