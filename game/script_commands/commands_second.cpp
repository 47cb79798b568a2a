// Script commands of the ScriptCommandInterface, second set.
#include "game/script_commands/command_frame.h"

using namespace gx;
using namespace game::script_commands;

GX_DECL(001CE1E0);  // constructor of the command 0x2E7B5C: mode from its flags

namespace {
constexpr Command k001CF180{"NNNFFIFI", true, 2, {1, 2}, 24, 99, 0x2E7B4C, 0x2CA2A8, nullptr,
    {{4, kWord, 3}, {8, kTimesK, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}}};
constexpr Command k001CF220{"NNNFFI", true, 2, {1, 2}, 16, 100, 0x2E7B9C, 0x2CA2A8, nullptr,
    {{4, kTimesK, 3}, {8, kTimesK, 4}, {12, kWord, 5}}};
constexpr Command k001CF2B0{"NNNFFI", true, 2, {1, 2}, 16, 100, 0x2E7BAC, 0x2CA2A8, nullptr,
    {{4, kTimesK, 3}, {8, kTimesK, 4}, {12, kWord, 5}}};
constexpr Command k001CF3B0{"NNNF", true, 2, {1, 2}, 8, 101, 0x2E7BDC, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001CF430{"NNNIIIIIIBIBIIBI", true, 2, {1, 2}, 52, 103, 0x2E7BEC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}, {24, kWord, 8},
     {28, kWord, 12}, {32, kWord, 13}, {36, kByte, 9}, {40, kWord, 10}, {44, kWord, 15}, {48, kByte, 11},
     {49, kByte, 14}}};
constexpr Command k001CFAF0{"NNNFFFI", true, 2, {1, 2}, 20, 96, 0x2E7C4C, 0x2CA2A8, nullptr,
    {{4, kTimesK, 5}, {8, kTimesK, 3}, {12, kTimesK, 4}, {16, kWord, 6}}};
constexpr Command k001CFB90{"NNNFI", true, 2, {1, 2}, 12, 96, 0x2E7C5C, 0, nullptr, {{4, kWord, 3}, {8, kWord, 4}}};
constexpr Command k001CF760{"NNNIIIIIFFIB", true, 2, {1, 2}, 44, 107, 0x2E7BFC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}, {24, kWord, 8},
     {28, kSquared, 8}, {32, kWord, 9}, {36, kWord, 10}, {40, kByte, 11}}};
constexpr Ctor kCtor001CF4F0{sub_001CE1E0, 0, 5, {3, 4, 5, 6, 7}};
constexpr Command k001CF4F0{"NNNBBVIF", true, 2, {1, 2}, 28, 104, 0x2E7B5C, 0, &kCtor001CF4F0, {}};
constexpr Command k001CF580{"NNNIFB", true, 2, {1, 2}, 16, 105, 0x2E7B6C, 0, nullptr,
    {{4, kHalf, 3}, {8, kWord, 4}, {12, kByte, 5}}};
constexpr Command k001CF610{"NNNIFFFBI", true, 2, {1, 2}, 20, 106, 0x2E7B7C, 0x30C9D8, nullptr,
    {{4, kHalf, 3}, {6, kByte, 8}, {7, kByte, 7}, {8, kSquared, 4}, {12, kWord, 5}, {16, kTimesK, 6}}};
constexpr Command k001CF6B0{"NNNIIFFFBBI", true, 2, {1, 2}, 28, 121, 0x2E7B8C, 0x30C9D8, nullptr,
    {{4, kHalf, 3}, {8, kWord, 4}, {12, kByte, 10}, {13, kByte, 8}, {14, kByte, 9}, {16, kSquared, 5},
     {20, kWord, 6}, {24, kTimesK, 7}}};
constexpr Command k001CEE60{"NNNIII", true, 2, {1, 2}, 16, 92, 0x2E7AEC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}}};
constexpr Command k001CEEE0{"NNNIII", true, 2, {1, 2}, 16, 93, 0x2E7AFC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}}};
constexpr Command k001CF810{"NNNIB", false, 2, {1, 2}, 12, 108, 0x2E7C1C, 0, nullptr, {{4, kWord, 3}, {8, kByte, 4}}};
constexpr Command k001CF890{"NNNFFFF", true, 2, {1, 2}, 20, 109, 0x2E7C2C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}}};
constexpr Command k001CF920{"NNNIFFFFBBB", true, 2, {1, 2}, 32, 110, 0x2E7C3C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kByte, 8}, {24, kSquared, 7},
     {28, kByte, 9}, {29, kByte, 10}}};
constexpr Command k001CF9C0{"NNNIIFFFFI", true, 2, {1, 2}, 32, 111, 0x2E7C8C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}, {24, kWord, 8},
     {28, kWord, 9}}};
constexpr Command k001CFA60{"NNNFFFF", true, 2, {1, 2}, 20, 111, 0x2E7C9C, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}}};
constexpr Command k001CFC10{"NNNF", true, 2, {1, 2}, 8, 112, 0x2E7A98, 0, nullptr, {{4, kWord, 3}}};
constexpr Command k001CFC90{"NNNIIVFB", true, 2, {1, 2}, 32, 112, 0x2E7A84, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kVecX, 5}, {16, kVecY, 5}, {20, kVecZ, 5}, {24, kWord, 6},
     {28, kByte, 7}}};
constexpr Command k001CFE60{"NNNIBFFFF", true, 2, {1, 2}, 28, 115, 0x2E7CAC, 0, nullptr,
    {{4, kWord, 3}, {8, kByte, 4}, {12, kWord, 5}, {16, kWord, 6}, {20, kWord, 7}, {24, kWord, 8}}};
constexpr Command k001CFF00{"NNNIFII", true, 2, {1, 2}, 20, 116, 0x2E7CBC, 0, nullptr,
    {{4, kWord, 3}, {8, kWord, 4}, {12, kWord, 5}, {16, kWord, 6}}};
}  // namespace

// Creators.
GX_FN(001CF180, 32) { create(f, k001CF180); }
GX_FN(001CF220, 24) { create(f, k001CF220); }
GX_FN(001CF2B0, 24) { create(f, k001CF2B0); }
GX_FN(001CF3B0, 16) { create(f, k001CF3B0); }
GX_FN(001CF430, 64) { create(f, k001CF430); }
GX_FN(001CFAF0, 28) { create(f, k001CFAF0); }
GX_FN(001CFB90, 20) { create(f, k001CFB90); }
GX_FN(001CF760, 48) { create(f, k001CF760); }
GX_FN(001CF4F0, 32) { create(f, k001CF4F0); }
GX_FN(001CF580, 24) { create(f, k001CF580); }
GX_FN(001CF610, 36) { create(f, k001CF610); }
GX_FN(001CF6B0, 44) { create(f, k001CF6B0); }
GX_FN(001CEE60, 24) { create(f, k001CEE60); }
GX_FN(001CEEE0, 24) { create(f, k001CEEE0); }
GX_FN(001CF810, 20) { create(f, k001CF810); }
GX_FN(001CF890, 28) { create(f, k001CF890); }
GX_FN(001CF920, 44) { create(f, k001CF920); }
GX_FN(001CF9C0, 40) { create(f, k001CF9C0); }
GX_FN(001CFA60, 28) { create(f, k001CFA60); }
GX_FN(001CFC10, 16) { create(f, k001CFC10); }
GX_FN(001CFC90, 32) { create(f, k001CFC90); }
GX_FN(001CFE60, 36) { create(f, k001CFE60); }
GX_FN(001CFF00, 28) { create(f, k001CFF00); }

// Handlers.
GX_FN(001D2B20, 8) { handle(f, k001CF180.kinds, sub_001CF180); }
GX_FN(001D2BB0, 8) { handle(f, k001CF220.kinds, sub_001CF220); }
GX_FN(001D2C20, 8) { handle(f, k001CF2B0.kinds, sub_001CF2B0); }
GX_FN(001D2C90, 8) { handle(f, k001CF3B0.kinds, sub_001CF3B0); }
GX_FN(001D2CF0, 8) { handle(f, k001CF430.kinds, sub_001CF430); }
GX_FN(001D2E00, 8) { handle(f, k001CFAF0.kinds, sub_001CFAF0); }
GX_FN(001D2E80, 8) { handle(f, k001CFB90.kinds, sub_001CFB90); }
GX_FN(001D2EE0, 8) { handle(f, k001CF760.kinds, sub_001CF760); }
GX_FN(001D2FB0, 8) { handle(f, k001CF4F0.kinds, sub_001CF4F0); }
GX_FN(001D3050, 8) { handle(f, k001CF580.kinds, sub_001CF580); }
GX_FN(001D30D0, 8) { handle(f, k001CF610.kinds, sub_001CF610); }
GX_FN(001D3170, 8) { handle(f, k001CF6B0.kinds, sub_001CF6B0); }
GX_FN(001D3230, 8) { handle(f, k001CEE60.kinds, sub_001CEE60); }
GX_FN(001D32A0, 8) { handle(f, k001CEEE0.kinds, sub_001CEEE0); }
GX_FN(001D3310, 8) { handle(f, k001CF810.kinds, sub_001CF810); }
GX_FN(001D3380, 8) { handle(f, k001CF890.kinds, sub_001CF890); }
GX_FN(001D3410, 8) { handle(f, k001CF920.kinds, sub_001CF920); }
GX_FN(001D34D0, 8) { handle(f, k001CF9C0.kinds, sub_001CF9C0); }
GX_FN(001D3580, 8) { handle(f, k001CFA60.kinds, sub_001CFA60); }
GX_FN(001D3610, 8) { handle(f, k001CFC10.kinds, sub_001CFC10); }
GX_FN(001D3670, 8) { handle(f, k001CFC90.kinds, sub_001CFC90); }
GX_FN(001D3710, 8) { handle(f, k001CFE60.kinds, sub_001CFE60); }
GX_FN(001D37B0, 8) { handle(f, k001CFF00.kinds, sub_001CFF00); }
