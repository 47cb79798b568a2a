// Script commands of the ScriptCommandInterface, first set: the commands built by constructors of
// their classes, and the first commands filed with two words.
#include "game/script_commands/command_frame.h"

using namespace gx;
using namespace game::script_commands;

GX_DECL(001CDF30);  // constructor of the command 0x2E7A34 (below)
GX_DECL(00204650);  // constructor of the command 0x2E9890: per-step change
GX_DECL(00204690);  // constructor of the command 0x2E98A0: words and a text
GX_DECL(002046D0);  // constructor of the command 0x2E98B0
GX_DECL(002048C0);  // constructor of the command 0x2E98C0
GX_DECL(002048F0);  // constructor of the command 0x2E98D0
GX_DECL(00204920);  // constructor of the command 0x2E98E0
GX_DECL(00204970);  // constructor of the command 0x2E98F0
GX_DECL(00204990);  // constructor of the command 0x2E9900
GX_DECL(002049B0);  // constructor of the command 0x2E9910
GX_DECL(002049E0);  // constructor of the command 0x2E9920: five words
GX_DECL(00204A70);  // constructor of the command 0x2E9930
GX_DECL(00204AD0);  // constructor of the command 0x2E9940
GX_DECL(00204B30);  // constructor of the command 0x2E9950
GX_DECL(00204B70);  // constructor of the command 0x2E9960
GX_DECL(00204BB0);  // constructor of the command 0x2E9970

namespace {
constexpr Ctor kCtor001CE840{sub_002049E0, 0x255CC1, 5, {2, 3, 4, 5, 6}};
constexpr Command k001CE840{"NNIIFII", true, 1, {1}, 24, 197, 0x2E9920, 0, &kCtor001CE840, {}};
constexpr Ctor kCtor001CE8F0{sub_00204A70, 0x255CC1, 2, {2, 3}};
constexpr Command k001CE8F0{"NNIF", true, 1, {1}, 12, 199, 0x2E9930, 0, &kCtor001CE8F0, {}};
constexpr Ctor kCtor001CE990{sub_00204AD0, 0x255CC1, 1, {2}};
constexpr Command k001CE990{"NNI", true, 1, {1}, 8, 198, 0x2E9940, 0, &kCtor001CE990, {}};
constexpr Ctor kCtor001CE280{sub_00204650, 0x255CC1, 5, {2, 3, 4, 5, 6}};
constexpr Command k001CE280{"NNFFIBB", true, 1, {1}, 20, 15, 0x2E9890, 0, &kCtor001CE280, {}};
constexpr Ctor kCtor001CE330{sub_00204690, 0x255CA1, 3, {3, 4, 1}};
constexpr Command k001CE330{"NNNII", true, 1, {2}, 32, 18, 0x2E98A0, 0, &kCtor001CE330, {}};
constexpr Ctor kCtor001CE3D0{sub_002046D0, 0x255CC1, 6, {2, 3, 4, 5, 6, 7}};
constexpr Command k001CE3D0{"NNNIBIFF", true, 1, {1}, 56, 40, 0x2E98B0, 0, &kCtor001CE3D0, {}};
constexpr Ctor kCtor001CE480{sub_002048C0, 0x255CC1, 2, {2, 3}};
constexpr Command k001CE480{"NNIN", true, 1, {1}, 88, 75, 0x2E98C0, 0, &kCtor001CE480, {}};
constexpr Ctor kCtor001CE520{sub_002048F0, 0x255CC1, 2, {2, 3}};
constexpr Command k001CE520{"NNNB", true, 1, {1}, 28, 82, 0x2E98D0, 0, &kCtor001CE520, {}};
constexpr Ctor kCtor001CE5C0{sub_00204920, 0x255CC1, 4, {2, 3, 4, 5}};
constexpr Command k001CE5C0{"NNNIBI", true, 1, {1}, 100, 82, 0x2E98E0, 0, &kCtor001CE5C0, {}};
constexpr Ctor kCtor001CE660{sub_00204970, 0x255CC1, 2, {2, 3}};
constexpr Command k001CE660{"NNII", true, 1, {1}, 12, 83, 0x2E98F0, 0, &kCtor001CE660, {}};
constexpr Ctor kCtor001CE700{sub_00204990, 0x255CC1, 2, {2, 3}};
constexpr Command k001CE700{"NNBI", true, 1, {1}, 12, 83, 0x2E9900, 0, &kCtor001CE700, {}};
constexpr Ctor kCtor001CE7A0{sub_002049B0, 0x255CC1, 1, {2}};
constexpr Command k001CE7A0{"NNN", true, 1, {1}, 84, 75, 0x2E9910, 0, &kCtor001CE7A0, {}};
constexpr Ctor kCtor001CEA30{sub_00204B30, 0x255CC1, 4, {2, 3, 4, 5}};
constexpr Command k001CEA30{"NNIINF", false, 1, {1}, 24, 203, 0x2E9950, 0, &kCtor001CEA30, {}};
constexpr Ctor kCtor001CEAE0{sub_00204B70, 0x255CC1, 4, {2, 3, 4, 5}};
constexpr Command k001CEAE0{"NNNIIN", false, 1, {1}, 28, 203, 0x2E9960, 0, &kCtor001CEAE0, {}};
constexpr Ctor kCtor001CEB90{sub_00204BB0, 0x255CC1, 2, {2, 3}};
constexpr Command k001CEB90{"NNII", false, 1, {1}, 12, 206, 0x2E9970, 0, &kCtor001CEB90, {}};
constexpr Ctor kCtor001CEC30{sub_001CDF30, 0, 36,
    {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
    32, 33, 34, 35, 36, 37, 38}};
constexpr Command k001CEC30{"NNNIFFFFFFFFFFFFBBIFFFFIIIIIIIIIIIIIIII", true, 2, {1, 2}, 164, 90, 0x2E7A34, 0, &kCtor001CEC30, {}};
constexpr Command k001CED50{"NNNFFBF", true, 2, {1, 2}, 20, 90, 0x2E7A48, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 6}, {16, kByte, 5}}};
constexpr Command k001CEDE0{"NNNIII", true, 2, {1, 2}, 16, 91, 0x2E7ADC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}}};
constexpr Command k001CEF60{"NNNVFFBBB", true, 2, {1, 2}, 28, 94, 0x2E7B0C, 0, nullptr,
    {{4, kVecX, 3}, {8, kVecY, 3}, {12, kVecZ, 3}, {16, kWord, 4}, {20, kWord, 5}, {24, kByte, 6},
     {25, kByte, 7}, {26, kByte, 8}}};
constexpr Command k001CF000{"NNN", true, 2, {1, 2}, 4, 95, 0x2E7B1C, 0, nullptr, {}};
constexpr Command k001CF070{"NNNFF", true, 2, {1, 2}, 12, 97, 0x2E7B2C, 0x2CA2A8, nullptr,
    {{4, kWord, 3}, {8, kTimesK, 4}}};
constexpr Command k001CF0F0{"NNNFFI", true, 2, {1, 2}, 16, 98, 0x2E7B3C, 0x2CA2A8, nullptr,
    {{4, kWord, 3}, {8, kTimesK, 4}, {12, kWord, 5}}};
}  // namespace

// Creators.
GX_FN(001CE840, 28) { create(f, k001CE840); }
GX_FN(001CE8F0, 16) { create(f, k001CE8F0); }
GX_FN(001CE990, 12) { create(f, k001CE990); }
GX_FN(001CE280, 28) { create(f, k001CE280); }
GX_FN(001CE330, 20) { create(f, k001CE330); }
GX_FN(001CE3D0, 32) { create(f, k001CE3D0); }
GX_FN(001CE480, 16) { create(f, k001CE480); }
GX_FN(001CE520, 16) { create(f, k001CE520); }
GX_FN(001CE5C0, 24) { create(f, k001CE5C0); }
GX_FN(001CE660, 16) { create(f, k001CE660); }
GX_FN(001CE700, 16) { create(f, k001CE700); }
GX_FN(001CE7A0, 12) { create(f, k001CE7A0); }
GX_FN(001CEA30, 24) { create(f, k001CEA30); }
GX_FN(001CEAE0, 24) { create(f, k001CEAE0); }
GX_FN(001CEB90, 16) { create(f, k001CEB90); }
GX_FN(001CEC30, 156) { create(f, k001CEC30); }
GX_FN(001CED50, 28) { create(f, k001CED50); }
GX_FN(001CEDE0, 24) { create(f, k001CEDE0); }
GX_FN(001CEF60, 36) { create(f, k001CEF60); }
GX_FN(001CF000, 12) { create(f, k001CF000); }
GX_FN(001CF070, 20) { create(f, k001CF070); }
GX_FN(001CF0F0, 24) { create(f, k001CF0F0); }

// Handlers.
GX_FN(001D1FD0, 8) { handle(f, k001CE840.kinds, sub_001CE840); }
GX_FN(001D2050, 8) { handle(f, k001CE8F0.kinds, sub_001CE8F0); }
GX_FN(001D20B0, 8) { handle(f, k001CE990.kinds, sub_001CE990); }
GX_FN(001D20F0, 8) { handle(f, k001CE280.kinds, sub_001CE280); }
GX_FN(001D2180, 8) { handle(f, k001CE330.kinds, sub_001CE330); }
GX_FN(001D21E0, 8) { handle(f, k001CE3D0.kinds, sub_001CE3D0); }
GX_FN(001D2280, 8) { handle(f, k001CE480.kinds, sub_001CE480); }
GX_FN(001D22D0, 8) { handle(f, k001CE520.kinds, sub_001CE520); }
GX_FN(001D2330, 8) { handle(f, k001CE5C0.kinds, sub_001CE5C0); }
GX_FN(001D23A0, 8) { handle(f, k001CE660.kinds, sub_001CE660); }
GX_FN(001D23F0, 8) { handle(f, k001CE700.kinds, sub_001CE700); }
GX_FN(001D2440, 8) { handle(f, k001CE7A0.kinds, sub_001CE7A0); }
GX_FN(001D2480, 8) { handle(f, k001CEA30.kinds, sub_001CEA30); }
GX_FN(001D2500, 8) { handle(f, k001CEAE0.kinds, sub_001CEAE0); }
GX_FN(001D2570, 8) { handle(f, k001CEB90.kinds, sub_001CEB90); }
GX_FN(001D25C0, 8) { handle(f, k001CEC30.kinds, sub_001CEC30); }
GX_FN(001D2850, 8) { handle(f, k001CED50.kinds, sub_001CED50); }
GX_FN(001D28E0, 8) { handle(f, k001CEDE0.kinds, sub_001CEDE0); }
GX_FN(001D2950, 8) { handle(f, k001CEF60.kinds, sub_001CEF60); }
GX_FN(001D2A00, 8) { handle(f, k001CF000.kinds, sub_001CF000); }
GX_FN(001D2A40, 8) { handle(f, k001CF070.kinds, sub_001CF070); }
GX_FN(001D2AB0, 8) { handle(f, k001CF0F0.kinds, sub_001CF0F0); }

namespace {
constexpr va kDegrees = 0x2E7A28, kToRadians = 0x2CD908;  // the two factors of the angle fields

float angle(u32 bits) { return static_cast<float>(x87::mul(x87::mul(bitsf(bits), ldf(kDegrees)), ldf(kToRadians))); }
}  // namespace

// Constructor of the command 0x2E7A34: the 36 words a3 ... a38 of its creator.
GX_FN(001CDF30, 144) {
  va s = f.self();
  auto a = [&](u32 k) { return f.arg(k - 3); };
  st<u32>(s, 0x2E7A34);
  st<u32>(s + 4, a(3));
  st<u32>(s + 8, a(18));
  for (u32 k = 4; k <= 7; k++) st<u32>(s + 20 + 4 * (k - 4), a(k));
  for (u32 k = 8; k <= 12; k++) st<u32>(s + 40 + 4 * (k - 8), a(k));
  stf(s + 60, angle(a(13)));
  stf(s + 64, angle(a(14)));
  st<u32>(s + 68, a(15));
  st<u32>(s + 72, a(19));
  for (u32 k = 20; k <= 22; k++) stf(s + 76 + 4 * (k - 20), angle(a(k)));
  st<u8>(s + 88, a(16));
  st<u8>(s + 89, a(17));
  for (u32 k = 23; k <= 38; k++) st<u32>(s + 100 + 4 * (k - 23), a(k));
  f.ret(s);
}
