// Initialisers that build the start-up tables of handlers: the front end's UI command table, the
// non-player characters' action and state tables, the common states every state machine shares,
// and the member-function tables the hero's climbing code is handed.
#include <initializer_list>

#include "guest/gx.h"

using namespace gx;

GX_DECL(001AE6C0);  // UiCommandEntry constructor (name, handler)

namespace {
struct UiCommand {
  va name, handler;
};
// A MemberHandlerRef's two handlers of one record: update (or first) and exit (or second).
struct HandlerPair {
  va first, second;
};

constexpr UiCommand kUiCommands[84] = {
    {0x2C9FA8, 0x205A0}, {0x2C9F9C, 0x21A60}, {0x2C9F90, 0x21C90}, {0x2C9F84, 0x21D00},
    {0x2C9F7C, 0x1E980}, {0x2C9F6C, 0x1E9D0}, {0x2C9F58, 0x21DA0}, {0x2C9F40, 0x1EE30},
    {0x2C9F34, 0x1EC10}, {0x2C9F24, 0x1E9A0}, {0x2C8FBC, 0x1EE70}, {0x2C9144, 0x1FB60},
    {0x2C9F14, 0x1FB90}, {0x2C9F08, 0x1E5F0}, {0x2C9EF8, 0x1E670}, {0x2C9EE0, 0x1E4C0},
    {0x2C9EC8, 0x1E500}, {0x2C9EB4, 0x1E520}, {0x2C9EA8, 0x1E770}, {0x2C9E98, 0x1E820},
    {0x2C9E8C, 0x1E700}, {0x2C9E80, 0x1E730}, {0x2C9E68, 0x1E840}, {0x2C9E50, 0x1E850},
    {0x2C9E44, 0x1E5C0}, {0x2C9E34, 0x1E760}, {0x2C9E20, 0x1EBD0}, {0x2C9E10, 0x1E8F0},
    {0x2C9DFC, 0x1E890}, {0x2C9DE8, 0x1E8B0}, {0x2C9DD4, 0x1E8D0}, {0x2C9DC4, 0x204F0},
    {0x2C9DB4, 0x1E860}, {0x2C8FCC, 0x1EED0}, {0x2C9DB0, 0x1F930}, {0x2C9DA8, 0x1F7E0},
    {0x2C9D9C, 0x1FA80}, {0x2C9D88, 0x1F2A0}, {0x2C9D78, 0x1F010}, {0x2C9D64, 0x1F170},
    {0x2C9D54, 0x21E50}, {0x2C9D44, 0x1F350}, {0x2C9D34, 0x1F410}, {0x2C9D20, 0x1F4D0},
    {0x2C9D0C, 0x1F530}, {0x2C9CF4, 0x1F5A0}, {0x2C9CE4, 0x1F610}, {0x2C9CD4, 0x1F680},
    {0x2C9CCC, 0x1FBD0}, {0x2C9CC0, 0x1AD2D0}, {0x2C9284, 0x1FEE0}, {0x2C9CA8, 0x1EF10},
    {0x2C9C98, 0x1E380}, {0x2C9C7C, 0x1E400}, {0x2C9C6C, 0x1E3C0}, {0x2C9C60, 0x1F6F0},
    {0x2C9C54, 0x1F760}, {0x2C9C44, 0x20070}, {0x2C9C34, 0x201B0}, {0x2C9C20, 0x20220},
    {0x2C9C0C, 0x201E0}, {0x2C9C00, 0x20010}, {0x2C9BF4, 0x1F770}, {0x2C9BE4, 0x1F780},
    {0x2C9BD8, 0x1F790}, {0x2C9BCC, 0x1F7A0}, {0x2C9BBC, 0x1F7B0}, {0x2C9BA8, 0x1F7D0},
    {0x2C9B94, 0x1F7C0}, {0x2C9B84, 0x22020}, {0x2C9B78, 0x1FF00}, {0x2C9B68, 0x1FFA0},
    {0x2C9B58, 0x1FFF0}, {0x2C9B50, 0x20290}, {0x2C9B3C, 0x1FF40}, {0x2C9360, 0x20310},
    {0x2C9B34, 0x20330}, {0x2C9B24, 0x203B0}, {0x2C9B08, 0x21E30}, {0x2C9AF8, 0x203C0},
    {0x2C938C, 0x203D0}, {0x2C9AE8, 0x21F40}, {0x2C9AD4, 0x21F90}, {0x2C9AC0, 0x21FD0},
};
constexpr HandlerPair kNpcActions[7] = {
    {0x1DDBD0, 0}, {0xD8110, 0}, {0xD85A0, 0}, {0xD81D0, 0xD8360}, {0xD8390, 0}, {0xD8410, 0}, {0xD8110, 0},
};
constexpr HandlerPair kCommonStates[11] = {
    {0, 0}, {0xDAD20, 0}, {0xDACC0, 0}, {0xDACD0, 0}, {0, 0}, {0xDACE0, 0}, {0xDACF0, 0xDA800},
    {0xDAD00, 0xDA810}, {0xDAD10, 0xDA810}, {0xDA810, 0xDA810}, {0xDACB0, 0xDA800},
};
constexpr HandlerPair kNpcStates[63] = {
    {0xD8990, 0xDA810}, {0xD89F0, 0}, {0xD8A70, 0}, {0xD8AA0, 0}, {0xD9420, 0}, {0xD8F20, 0},
    {0xD8F50, 0x1DDF00}, {0xD90B0, 0x1DDF00}, {0xD9260, 0x1DDF00}, {0xD9290, 0x1DDF00}, {0xD9420, 0x1DDF00},
    {0xD9420, 0}, {0xD9460, 0x1DDF00}, {0xD9570, 0xD96D0}, {0x1DDF00, 0x1DDF00}, {0x1DDF00, 0xD98A0},
    {0xD9910, 0xD98A0}, {0xD9940, 0xD98A0}, {0xDA820, 0xD98A0}, {0xD9970, 0xD98A0}, {0x1009B0, 0},
    {0x100C30, 0}, {0x100C90, 0}, {0x100D00, 0}, {0x100D60, 0}, {0x100E00, 0}, {0x100EA0, 0}, {0x100F80, 0},
    {0x100FD0, 0xDA800}, {0x101010, 0}, {0x1010A0, 0}, {0x101150, 0}, {0x1011B0, 0}, {0x101250, 0},
    {0x1012E0, 0}, {0x101390, 0}, {0xD9A70, 0}, {0xD9E30, 0}, {0xD9F00, 0}, {0xD9F50, 0}, {0xDA050, 0},
    {0xDA0A0, 0}, {0xDA200, 0}, {0xDA240, 0}, {0xDA2C0, 0xDA4F0}, {0xDA500, 0}, {0xDA5B0, 0}, {0x1DDF00, 0},
    {0xDA600, 0}, {0xDA690, 0}, {0xDA6D0, 0}, {0xDA6D0, 0}, {0x1DDF00, 0}, {0xDA730, 0}, {0xDA7C0, 0},
    {0xDA970, 0}, {0xD8840, 0}, {0xD8880, 0}, {0xD88B0, 0}, {0xD9720, 0}, {0xD97F0, 0}, {0xD9840, 0},
    {0xD9870, 0},
};

constexpr va kUiCommandTable = 0x30EF28;
constexpr u32 kUiCommandSize = 8;
constexpr va kNpcActionHandlers = 0x2FCF08;  // first handler of record 0 (+8)
constexpr u32 kNpcActionSize = 40;
constexpr va kCommonStateHandlers = 0x2FDBA4;  // update handler of state 0 (+12)
constexpr va kNpcStateHandlers = 0x2FD0BC;     // update handler of state 11
constexpr u32 kStateSize = 44;
constexpr u32 kSecondHandler = 16;  // the exit (second) handler follows the update (first)

// A MemberHandlerRef: {function, 0, 0, 0} when present, {0, 0, 0, 0xFFFFFFFF} when empty.
void write_handler(va at, va function) {
  st<u32>(at, function);
  st<u32>(at + 4, 0);
  st<u32>(at + 8, 0);
  st<u32>(at + 12, function ? 0u : 0xFFFFFFFFu);
}

void write_pairs(va first, u32 stride, const HandlerPair* pairs, u32 count) {
  for (u32 k = 0; k < count; k++) {
    write_handler(first + stride * k, pairs[k].first);
    write_handler(first + stride * k + kSecondHandler, pairs[k].second);
  }
}

// MemberFnRef entries {function or 0, this-adjustment 0}.
void write_member_fns(va at, std::initializer_list<va> functions) {
  for (va fn : functions) {
    st<u32>(at, fn);
    st<u32>(at + 4, 0);
    at += 8;
  }
}
}  // namespace

// The front end's UI command table: 84 {name, handler} entries.
GX_FN(00256C50, 0) {
  for (u32 k = 0; k < 84; k++)
    f.thiscall<sub_001AE6C0>(kUiCommandTable + kUiCommandSize * k, kUiCommands[k].name, kUiCommands[k].handler);
}

// The non-player characters' actions (7 records of two handlers).
GX_FN(0025E980, 0) { write_pairs(kNpcActionHandlers, kNpcActionSize, kNpcActions, 7); }

// The non-player characters' states 11 to 73.
GX_FN(0025EF30, 0) { write_pairs(kNpcStateHandlers, kStateSize, kNpcStates, 63); }

// The common states 0 to 10.
GX_FN(0025FD60, 0) { write_pairs(kCommonStateHandlers, kStateSize, kCommonStates, 11); }

GX_FN(00257460, 0) {
  write_member_fns(0x366204, {0xD4B00, 0xD4DB0, 0xD5030, 0xD3760, 0xD3FF0, 0, 0xD48A0});
}
GX_FN(002574D0, 0) { write_member_fns(0x36623C, {0xD52B0}); }
GX_FN(002574F0, 0) { write_member_fns(0x3661CC, {0xAE7F0, 0, 0xD5030, 0, 0, 0, 0}); }
