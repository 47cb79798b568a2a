// Script commands of the ScriptCommandInterface, third set; the creator of the command 0x2E7A70 is
// written out, with the further entries that resume it.
#include "game/script_commands/command_frame.h"

using namespace gx;
using namespace game::script_commands;

GX_DECL(001CE110);  // constructor of the command 0x2E7A70
GX_DECL(001D0010);  // creator of the command 0x2E7A70 (below)
GX_DECL(001E57C0);  // interface: intern a text
GX_DECL(001E57E0);  // interface: intern a text, counting a use
GX_DECL(001FEB90);  // constructor of the command 0x2E9838: words and a 35-byte text

namespace {
constexpr Command k001CFF90{"NNNI", true, 2, {1, 2}, 8, 117, 0x2E7CCC, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001CFD40{"NNNFFIF", true, 2, {1, 2}, 24, 113, 0x2E7AA8, 0x2CA2A8, nullptr,
    {{4, kWord, 3}, {8, kWord, 5}, {12, kTimesK, 6}, {20, kWord, 4}}};
constexpr Command k001CFDD0{"NNNIIIF", true, 2, {1, 2}, 20, 114, 0x2E7AB8, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}}};
constexpr Command k001D0010{"NNNVIBFFFFFFF", true, 2, {1, 2}, 52, 118, 0x2E7A70, 0, nullptr, {}};
constexpr Command k001D00C0{"NNNFI", true, 2, {1, 2}, 12, 119, 0x2E7AC8, 0, nullptr, {{4, kWord, 3}, {8, kWord, 4}}};
constexpr Command k001D0140{"NNNF", true, 2, {1, 2}, 8, 120, 0x2E7CDC, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D01C0{"NNNFIF", true, 2, {1, 2}, 16, 122, 0x2E7CEC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}}};
constexpr Command k001D0240{"NNNVIIIB", true, 2, {1, 2}, 32, 123, 0x2E7A5C, 0, nullptr,
    {{4, kVecX, 3}, {8, kVecY, 3}, {12, kVecZ, 3}, {16, kWord, 4}, {20, kWord, 5}, {24, kWord, 6},
     {29, kByte, 7}}};
constexpr Command k001D02F0{"NNNIIIIIII", true, 2, {1, 2}, 32, 124, 0x2E7CFC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}, {24, kWord, 8},
     {28, kWord, 9}}};
constexpr Command k001D0390{"NNNIIIIII", true, 2, {1, 2}, 28, 125, 0x2E7D0C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}, {24, kWord, 8}}};
constexpr Command k001D0430{"NNNFFB", true, 2, {1, 2}, 16, 126, 0x2E7BCC, 0x2CA2A8, nullptr,
    {{4, kTimesK, 3}, {8, kTimesK, 4}, {12, kByte, 5}}};
constexpr Command k001CF340{"NNN", true, 2, {1, 2}, 4, 102, 0x2E7BBC, 0, nullptr, {}};
constexpr Ctor kCtor001D04C0{sub_001FEB90, 0x255CE1, 5, {3, 4, 5, 6, 7}};
constexpr Command k001D04C0{"NNNNIBFI", true, 2, {1, 2}, 56, 164, 0x2E9838, 0, &kCtor001D04C0, {}};
constexpr Command k001D0580{"NNNIIII", true, 2, {1, 2}, 20, 165, 0x2E7C0C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}}};
constexpr Command k001D0610{"NNNIFFBI", true, 2, {1, 2}, 24, 168, 0x2E7C6C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 7}, {20, kByte, 6}}};
constexpr Command k001D06A0{"NNNFFBF", true, 2, {1, 2}, 20, 167, 0x2E7C7C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kByte, 5}, {16, kWord, 6}}};
constexpr Command k001D0730{"NNNBF", true, 2, {1, 2}, 12, 173, 0x2E7D1C, 0, nullptr, {{4, kWord, 4}, {8, kByte, 3}}};
constexpr Command k001D07B0{"NNNBF", true, 2, {1, 2}, 12, 174, 0x2E7D2C, 0, nullptr, {{4, kWord, 4}, {8, kByte, 3}}};
constexpr Command k001D0830{"NNNBB", true, 2, {1, 2}, 8, 175, 0x2E7D3C, 0, nullptr, {{4, kByte, 3}, {5, kByte, 4}}};
constexpr Command k001D08B0{"NNNFBIB", true, 2, {1, 2}, 20, 176, 0x2E7D4C, 0, nullptr,
    {{4, kWord, 3}, {8, kByte, 4}, {12, kWord, 5}, {16, kByte, 6}}};
constexpr Command k001D0940{"NNNIFB", true, 2, {1, 2}, 16, 176, 0x2E7D5C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kByte, 5}}};
constexpr Command k001D09D0{"NNNFIIFB", true, 2, {1, 2}, 24, 96, 0x2E7D6C, 0x2CA2A8, nullptr,
    {{4, kTimesK, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kTimesK, 6}, {20, kByte, 7}}};
constexpr Command k001D0A70{"NNNIII", true, 2, {1, 2}, 20, 192, 0x2E7D7C, 0, nullptr,
    {{4, kWord, 4}, {8, kWord, 5}, {12, kZero, 0}, {16, kWord, 3}}};
constexpr Command k001D0B00{"NNNI", true, 2, {1, 2}, 8, 187, 0x2E7D94, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D0B80{"NNNI", true, 2, {1, 2}, 8, 128, 0x2E7E44, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D1330{"NNNI", true, 2, {1, 2}, 8, 145, 0x2E7E94, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001D0C00{"NNNIF", true, 2, {1, 2}, 12, 129, 0x2E7DA4, 0, nullptr, {{4, kWord, 3}, {8, kWord, 4}}};
constexpr Command k001D0C80{"NNNIF", true, 2, {1, 2}, 12, 130, 0x2E7DB4, 0, nullptr, {{4, kWord, 3}, {8, kWord, 4}}};
}  // namespace

// Creators.
GX_FN(001CFF90, 16) { create(f, k001CFF90); }
GX_FN(001CFD40, 28) { create(f, k001CFD40); }
GX_FN(001CFDD0, 28) { create(f, k001CFDD0); }
GX_FN(001D00C0, 20) { create(f, k001D00C0); }
GX_FN(001D0140, 16) { create(f, k001D0140); }
GX_FN(001D01C0, 24) { create(f, k001D01C0); }
GX_FN(001D0240, 32) { create(f, k001D0240); }
GX_FN(001D02F0, 40) { create(f, k001D02F0); }
GX_FN(001D0390, 36) { create(f, k001D0390); }
GX_FN(001D0430, 24) { create(f, k001D0430); }
GX_FN(001CF340, 12) { create(f, k001CF340); }
GX_FN(001D04C0, 32) { create(f, k001D04C0); }
GX_FN(001D0580, 28) { create(f, k001D0580); }
GX_FN(001D0610, 32) { create(f, k001D0610); }
GX_FN(001D06A0, 28) { create(f, k001D06A0); }
GX_FN(001D0730, 20) { create(f, k001D0730); }
GX_FN(001D07B0, 20) { create(f, k001D07B0); }
GX_FN(001D0830, 20) { create(f, k001D0830); }
GX_FN(001D08B0, 28) { create(f, k001D08B0); }
GX_FN(001D0940, 24) { create(f, k001D0940); }
GX_FN(001D09D0, 32) { create(f, k001D09D0); }
GX_FN(001D0A70, 24) { create(f, k001D0A70); }
GX_FN(001D0B00, 16) { create(f, k001D0B00); }
GX_FN(001D0B80, 16) { create(f, k001D0B80); }
GX_FN(001D1330, 16) { create(f, k001D1330); }
GX_FN(001D0C00, 20) { create(f, k001D0C00); }
GX_FN(001D0C80, 20) { create(f, k001D0C80); }

// Handlers.
GX_FN(001D3830, 8) { handle(f, k001CFF90.kinds, sub_001CFF90); }
GX_FN(001D3880, 8) { handle(f, k001CFD40.kinds, sub_001CFD40); }
GX_FN(001D3910, 8) { handle(f, k001CFDD0.kinds, sub_001CFDD0); }
GX_FN(001D39A0, 8) { handle(f, k001D0010.kinds, sub_001D0010); }
GX_FN(001D3A80, 8) { handle(f, k001D00C0.kinds, sub_001D00C0); }
GX_FN(001D3AE0, 8) { handle(f, k001D0140.kinds, sub_001D0140); }
GX_FN(001D3B40, 8) { handle(f, k001D01C0.kinds, sub_001D01C0); }
GX_FN(001D3BC0, 8) { handle(f, k001D0240.kinds, sub_001D0240); }
GX_FN(001D3C60, 8) { handle(f, k001D02F0.kinds, sub_001D02F0); }
GX_FN(001D3D10, 8) { handle(f, k001D0390.kinds, sub_001D0390); }
GX_FN(001D3DB0, 8) { handle(f, k001D0430.kinds, sub_001D0430); }
GX_FN(001D3E30, 8) { handle(f, k001CF340.kinds, sub_001CF340); }
GX_FN(001D3E70, 8) { handle(f, k001D04C0.kinds, sub_001D04C0); }
GX_FN(001D3F00, 8) { handle(f, k001D0580.kinds, sub_001D0580); }
GX_FN(001D3F80, 8) { handle(f, k001D0610.kinds, sub_001D0610); }
GX_FN(001D4010, 8) { handle(f, k001D06A0.kinds, sub_001D06A0); }
GX_FN(001D40A0, 8) { handle(f, k001D0730.kinds, sub_001D0730); }
GX_FN(001D4110, 8) { handle(f, k001D07B0.kinds, sub_001D07B0); }
GX_FN(001D4180, 8) { handle(f, k001D0830.kinds, sub_001D0830); }
GX_FN(001D41F0, 8) { handle(f, k001D08B0.kinds, sub_001D08B0); }
GX_FN(001D4280, 8) { handle(f, k001D0940.kinds, sub_001D0940); }
GX_FN(001D4300, 8) { handle(f, k001D09D0.kinds, sub_001D09D0); }
GX_FN(001D43A0, 8) { handle(f, k001D0A70.kinds, sub_001D0A70); }
GX_FN(001D4410, 8) { handle(f, k001D0B00.kinds, sub_001D0B00); }
GX_FN(001D4460, 8) { handle(f, k001D0B80.kinds, sub_001D0B80); }
GX_FN(001D44B0, 8) { handle(f, k001D1330.kinds, sub_001D1330); }
GX_FN(001D4500, 8) { handle(f, k001D0C00.kinds, sub_001D0C00); }
GX_FN(001D4570, 8) { handle(f, k001D0C80.kinds, sub_001D0C80); }

// The creator of the command 0x2E7A70 (names a0 to a2, vec3 a3, int a4, bool a5, floats a6 to
// a12), on a frame of its own that the further entries resume: EBP-relative locals below.
namespace {
constexpr i32 kId0 = -8, kVec = -28;
constexpr u32 kLocals = 36, kArgBytes = 52;

enum Resume { kPushA0, kInternA0, kInternA1 };

// The body from the given point: `this` in ECX, a0 in EAX (kPushA0) or already pushed (kInternA0),
// a1 pushed and id(a0) in its local (kInternA1). Returns the record, or 0.
void creator_0x2E7A70(Fn& f, va ebp, Resume from) {
  auto a = [&](u32 k) { return ld<u32>(ebp + 8 + 4 * k); };
  va self = f.r.ecx;
  const Command& c = k001D0010;
  if (from == kPushA0) push(f.r.eax);
  if (from <= kInternA0) {
    f.r.ecx = self;
    push(f.addr);
    sub_001E57E0();
    st<u32>(ebp + kId0, f.r.eax);
    push(a(1));
    f.r.ecx = self;
  }
  push(f.addr);
  sub_001E57C0();
  u32 ids[2] = {f.r.eax, 0};
  ids[1] = intern(f, self, a(2), false);
  u32 id0 = ld<u32>(ebp + kId0);
  copy(ebp + kVec, a(3), 12);
  u32 rec = 0;
  if (fileable(self, static_cast<i32>(id0), c.vtable)) {
    if (va obj = pool_new(f, c.size, c.tag, c.vtable)) {
      obj = f.thiscall<sub_001CE110>(obj, ebp + kVec, a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11), a(12));
      rec = file(f, self, id0, obj, ids, 2);
    }
  }
  f.ret(rec);
}

// A further entry: the body on the creator's frame (g_seh_ebp), returning as the creator does.
void resume(Fn& f, Resume from) {
  va ebp = f.r.seh_ebp;
  f.r.ebp = ebp;
  creator_0x2E7A70(f, ebp, from);
  f.r.ebp = f.r.seh_ebp = ld<u32>(ebp);
  f.set_pops(ebp + 8 + kArgBytes - f.esp0 - 4);
}
}  // namespace

GX_FN(001D0010, 52) {
  va ebp = f.frame(kLocals);
  f.r.eax = f.arg(0);
  f.r.ecx = f.self();
  creator_0x2E7A70(f, ebp, kPushA0);
}

GX_FN(001D001C, 0) { resume(f, kPushA0); }    // at the push of a0
GX_FN(001D001D, 0) { resume(f, kInternA0); }  // a0 pushed, at the first intern
GX_FN(001D002C, 0) { resume(f, kInternA1); }  // a1 pushed, at the second intern
