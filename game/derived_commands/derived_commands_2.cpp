// Derived script commands, second group: commands with texts, scaled times and flags built by their
// classes' constructors, and five that store their objects themselves.
#include "game/base_commands/command_kit.h"

using namespace commands;

namespace {
constexpr u32 kTouched = 118;  // DerivedCommandInterface byte set by the last command here
constexpr u32 kOne = 0x3F800000;  // 1.0f
constexpr CtorArg Time(u8 slot) { return {kTime, slot}; }
constexpr CtorArg Flag(u8 slot) { return {kFlag, slot}; }
}  // namespace

// Wrapper, creator, slot kinds, (allocation tag, size, vtable, interned slots, words, fields),
// constructor, exception handler, constructor arguments.
KX_DERIVED_BUILT(001C9AA0, 001C87D0, "SSBSS", (derived_row(230, 24, 0x2EB214, {0, 3, 4}, {3, 4})), 0021A960, 0x2557C1,
                 A(1), A(2))
KX_DERIVED_BUILT(001C9B00, 001C8880, "SSFFFBF", (derived_row(232, 24, 0x2EB3C4, {0, 1}, {1})), 0021CF00, 0x2557E1,
                 A(2), A(3), A(4), A(5), Time(6))
KX_DERIVED_BUILT(001C9B90, 001C8940, "SSS", (derived_row(234, 36, 0x2EB344, {0, 2}, {2})), 0021CCA0, 0x255801, A(1))
KX_DERIVED_BUILT(001C9BD0, 001C89E0, "SSIISS", (derived_row(235, 28, 0x2EB374, {0, 5}, {5})), 0021CD20, 0x255821,
                 A(1), A(2), A(3), A(4))
KX_DERIVED_BUILT(001C9C40, 001C8A90, "SFSI", (derived_row(237, 12, 0x2EB3D4, {0, 2}, {2})), 0021CF30, 0x255841,
                 Time(1), A(3))
KX_DERIVED_BUILT(001C9C90, 001C8B40, "SSFBF", (derived_row(240, 16, 0x2EB384, {0, 1}, {1})), 0021CE70, 0x2558E1,
                 Flag(2), Time(2), A(3), A(4))
KX_DERIVED_BUILT(001C9D00, 001C8C10, "SSF", (derived_row(240, 8, 0x2EB394, {0, 1}, {1})), 0021CEA0, 0x255861, A(2))
KX_DERIVED_BUILT(001C9D50, 001C8CB0, "SSF", (derived_row(240, 8, 0x2EB3A4, {0, 1}, {1})), 0021CEC0, 0x255861, A(2))
KX_DERIVED_BUILT(001C9DA0, 001C8D50, "SSII", (derived_row(240, 12, 0x2EB3B4, {0, 1}, {1})), 0021CEE0, 0x255861,
                 A(2), A(3))
KX_DERIVED_BUILT(001C9DF0, 001C8DF0, "SSSI", (derived_row(241, 8, 0x2EB224, {0, 1, 2}, {1, 2})), 0021BE00, 0x255881,
                 A(3))
KX_DERIVED_CMD(001C9E40, 001C8EA0, "SFSS", (derived_row(242, 8, 0x2E73DC, {0, 2, 3}, {2, 3}, {{4, 1}})))
KX_DERIVED_CMD(001C9E90, 001C8F20, "SSSIB",
               (derived_row(248, 20, 0x2E73EC, {0, 1, 2}, {1, 2},
                            {{4, 3}, {8, 4, kByte}, {12, 0, kConst, 0}, {16, 0, kConst, kOne}})))
KX_DERIVED_CMD(001C9F00, 001C8FB0, "SSSIBFF",
               (derived_row(249, 20, 0x2E7400, {0, 1, 2}, {1, 2}, {{4, 3}, {8, 4, kByte}, {12, 5}, {16, 6}})))
KX_DERIVED_CMD(001C9F90, 001C9040, "SSSIIB",
               (derived_row(249, 24, 0x2E7414, {0, 1, 2}, {1, 2},
                            {{4, 3}, {8, 5, kByte}, {12, 0, kConst, 0}, {16, 0, kConst, kOne}, {20, 4}})))
KX_DERIVED_BUILT(001CA010, 001C90D0, "SSSI", (derived_row(251, 8, 0x2EB234, {0, 1, 2}, {1, 2})), 0021C420, 0x255881,
                 A(3))
KX_DERIVED_CMD(001CA060, 001C9180, "SSIS", (derived_row(252, 8, 0x2E7428, {0, 1, 3}, {1, 3}, {{4, 2}})))

// A flag command that also marks the interface, filed or not.
GX_DECL(0021C480);  // QueuedCommand constructor (flag)
GX_FN(001C9200, 8) {
  static constexpr Row kRow = derived_row(253, 8, 0x2EB244, {0}, {-1, -1});
  create_built(f, kRow, sub_0021C480, 0x2558A1, {A(1)});
  st<u8>(f.self() + kTouched, 1);
}
GX_FN(001CA0B0, 8) { wrap(f, "SB", sub_001C9200); }
