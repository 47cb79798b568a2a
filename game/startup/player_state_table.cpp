// The player's state definitions: the start-up initialiser that gives each of the 213 request ids
// of the hero's state machine its enter, update, exit and message handlers (player controller
// methods; 0 = none). The first two words of each definition, the layer mask among them, come with
// the image and are left alone; every this-adjustment is 0.
#include "guest/gx.h"

using namespace gx;

namespace {
constexpr va kStateDefs = 0x2FE0B8;
constexpr u32 kStateDefSize = 40, kStateCount = 213;

// Enter, update, exit, message of each request id. 0x1AD2D0 is the empty function; 0xFCC70 (enter
// of 172) is reached through the dispatch's hand-placed entry, which runs the body of 0xFC200.
constexpr u32 kHandlers[kStateCount][4] = {
    { 0xBB4E0,        0,  0xBAC50,  0xBB950},  // 0
    { 0xBACA0,  0xBACB0,  0xBAD70,  0xBBA70},  // 1
    { 0xBAD80,  0xBBA90,  0xBAD80,        0},  // 2
    { 0xCB510,        0,  0xBAD80,  0xCB6C0},  // 3
    { 0xCD230,  0xCB800,  0xC9A90,  0xCB900},  // 4
    { 0xC9AA0,        0,        0,  0xCBD30},  // 5
    { 0xCABF0,  0xCA090,        0,  0xCBDB0},  // 6
    { 0xC9AD0,  0xC9B00,        0,  0xCBE20},  // 7
    { 0xCBEE0,  0xCA090,  0xC9B20,  0xCC0B0},  // 8
    { 0xC9B50,  0xCC110,  0xC9C70,        0},  // 9
    { 0xC9C90,  0xCAC30,  0xC9D90,        0},  // 10
    { 0xC9E50,  0xCC1B0,        0,        0},  // 11
    { 0xC9EF0,  0xCC240,        0,        0},  // 12
    { 0xC9FA0,  0xCC280,        0,        0},  // 13
    { 0xCA000,  0xCC2C0,        0,  0xCC320},  // 14
    { 0xCC380,  0xCA090,  0xCA0A0,  0xCA0B0},  // 15
    { 0xCA0E0,  0xCC3F0,        0,        0},  // 16
    { 0xCA130,  0xCC440,        0,        0},  // 17
    { 0xCA160,  0xCC4B0,        0,        0},  // 18
    { 0xCD300,  0xCC4E0,        0,        0},  // 19
    { 0xCD420,  0xCC580,        0,  0xCA1B0},  // 20
    { 0xCD4A0,  0xCC5C0,        0,  0xCA1B0},  // 21
    { 0xCD4F0,  0xCC600,  0xCA1C0,  0xCA1B0},  // 22
    { 0xCA1D0, 0x1AD2D0,  0xCA230,        0},  // 23
    { 0xCD530,  0xCC7B0,  0xCA250,        0},  // 24
    { 0xCC890,  0xCA260,  0xCA330,  0xCC9B0},  // 25
    { 0xCD610,  0xCC9F0,        0,        0},  // 26
    { 0xCA370,  0xCCA50,        0,        0},  // 27
    { 0xCCAB0,  0xCCC40,        0,        0},  // 28
    { 0xCCDB0,  0xCCEF0,        0,        0},  // 29
    { 0xB2740,  0xB27B0,  0xB2810,  0xB5E90},  // 30
    { 0xB2880,  0xB6170,        0,        0},  // 31
    { 0xB2900,  0xB2920,        0,        0},  // 32
    { 0xB2960,  0xB61C0,        0,        0},  // 33
    { 0xB6210,  0xB62C0,        0,        0},  // 34
    { 0xB29D0,  0xB62C0,  0xB31B0,        0},  // 35
    { 0xCA520,  0xCCF80,        0,        0},  // 36
    { 0xFA6C0,  0xFA740,  0xF9070,  0xFA770},  // 37
    { 0xFC820,  0xFA7D0,  0xF90D0,        0},  // 38
    { 0xFC840,  0xFA950,  0xF90F0,        0},  // 39
    { 0xF9160,  0xFACD0,        0,        0},  // 40
    { 0xFAD40,  0xFAF40,        0,  0xF9190},  // 41
    { 0xFB0B0,  0xF91B0,  0xF9270,        0},  // 42
    { 0xFB0C0,  0xFB120,  0xF9280,  0xFB1D0},  // 43
    { 0xFB250,  0xF92C0,  0xF9310,        0},  // 44
    { 0xF9330,  0xFB260, 0x1AD2D0,  0xFB380},  // 45
    { 0xF93E0,  0xFB3E0,  0xF9430,  0xFB460},  // 46
    { 0xF9450,  0xFB4D0,        0,  0xF9550},  // 47
    { 0xF94D0,  0xFB4D0,        0,  0xF9550},  // 48
    { 0xF9590,  0xFB530,        0,  0xF96B0},  // 49
    { 0xF9610,  0xFB5A0,        0,  0xF96B0},  // 50
    { 0xF9720,  0xFB5A0,        0,  0xF9790},  // 51
    { 0xFB620,        0, 0x1AD2D0,        0},  // 52
    { 0xFC920,  0xFB670,  0xF9820,  0xFB700},  // 53
    { 0xFB770,  0xFB920,        0,  0xF9830},  // 54
    { 0xFB990,  0xFBA30,        0,        0},  // 55
    {       0, 0x1AD2D0,        0,  0xFBA60},  // 56
    {       0,        0,        0,  0xFBAD0},  // 57
    { 0xF9910,  0xFBB40,        0,  0xF96B0},  // 58
    { 0xFC930,  0xFBBC0, 0x1AD2D0,  0xF99C0},  // 59
    { 0xB6320,  0xB2A20,  0xB2A70,  0xB2A90},  // 60
    { 0xB5840,  0xCD180,  0xB2A70, 0x105F40},  // 61
    { 0xB5920,  0xB6440,        0,        0},  // 62
    { 0xB2AD0,  0xB6490,        0,        0},  // 63
    { 0xB2B20,  0xB8880,        0,        0},  // 64
    { 0xB2B80,  0xB6500,  0xB2C20,        0},  // 65
    { 0xFF510,  0xCA090,        0,        0},  // 66
    { 0xFEA70,  0xFF5A0,  0xFEB30,        0},  // 67
    { 0xFEB50,  0xFF5F0,        0,  0xFF720},  // 68
    { 0xFF750,  0xFF120,  0xFEBC0,        0},  // 69
    { 0xFF830,  0xFF8C0,        0,  0xFF9C0},  // 70
    { 0xFFA30,  0xFFA80,        0,        0},  // 71
    { 0xFF2A0,  0xFF150, 0x1AD2D0,  0xFEC10},  // 72
    { 0xFFCE0,  0xFF220,        0,  0xFF280},  // 73
    { 0xFEC30,  0xFFD70,        0,        0},  // 74
    { 0xFEC90,  0xFFDC0,        0,        0},  // 75
    { 0xFECC0,  0xFFD70,  0xFED70,  0xFEDA0},  // 76
    { 0xFEE10,  0xFFF80, 0x1AD2D0,        0},  // 77
    {0x100790,  0xFFFE0,        0, 0x1000D0},  // 78
    {0x100140,        0,        0,  0xFEE40},  // 79
    { 0xFEE90, 0x1001D0,        0,        0},  // 80
    {0x100300, 0x1003A0,        0, 0x100430},  // 81
    { 0xFEEF0, 0x100490,        0,        0},  // 82
    { 0xFEF50, 0x100520,        0,        0},  // 83
    {0x100630, 0x100720,        0,        0},  // 84
    { 0xCADA0,  0xCA5C0,        0,  0xCCFE0},  // 85
    { 0xCADF0,  0xCA5C0,        0,  0xCD060},  // 86
    { 0xCAE40,  0xCA5C0,        0,  0xCD0C0},  // 87
    { 0xCAE90,  0xCA5C0,        0,  0xCD120},  // 88
    { 0xB2CD0,  0xB6560,  0xB2D60,  0xB6670},  // 89
    { 0xB2DC0,  0xB6740,        0,        0},  // 90
    { 0xB2E30,  0xB67A0,        0,        0},  // 91
    { 0xB6820,  0xB6940,        0,        0},  // 92
    { 0xB2E70,  0xB69C0,  0xB3070,        0},  // 93
    { 0xB2F40,  0xB6B30,        0,        0},  // 94
    { 0xB6BB0,  0xB6D30,        0,        0},  // 95
    { 0xB2FB0,  0xB6DB0,  0xB3070,        0},  // 96
    { 0xB30B0,  0xB6B30,        0,        0},  // 97
    { 0xB3120,  0xB62C0,  0xB31A0,        0},  // 98
    { 0xFDDD0,        0,        0,        0},  // 99
    { 0xFDC10,  0xFD520,  0xFD5C0,  0xFDE40},  // 100
    { 0xFE7F0,  0xFDE90,  0xFD5C0, 0x105F40},  // 101
    {0x105CA0, 0x1065E0,        0, 0x105F40},  // 102
    {0x106680,        0, 0x105D70,  0xFEC10},  // 103
    {0x105D80, 0x106710,        0, 0x105F40},  // 104
    {0x106850, 0x106930,        0, 0x106A30},  // 105
    {0x105E00, 0x106A90,        0, 0x105F40},  // 106
    {0x105EA0, 0x105F10,        0, 0x105F40},  // 107
    { 0xB6F70,  0xCA090,  0xB31B0,  0xB7040},  // 108
    {       0,  0xB7190,        0,  0xB31D0},  // 109
    {       0,  0xB73C0,        0,  0xB33B0},  // 110
    { 0xB7490,        0,        0,  0xB7500},  // 111
    { 0xB3440,        0,        0,  0xB77B0},  // 112
    { 0xB5A80,  0xB34D0,  0xB3530,  0xB7810},  // 113
    { 0xB5B40,  0xB3540,  0xB35D0,  0xB7870},  // 114
    { 0xB35E0,  0xB3C60,        0,        0},  // 115
    { 0xB3680,  0xB3720,        0,        0},  // 116
    { 0xB97B0,  0xB78D0,  0xB3730,        0},  // 117
    { 0xB5BA0,  0xB34D0,        0,  0xB7990},  // 118
    { 0xB5C60,  0xB34D0,        0,  0xB79F0},  // 119
    { 0xB3740,        0,        0,        0},  // 120
    { 0xB3790,  0xB7A50,  0xB38F0,  0xB3940},  // 121
    { 0xB3AC0,  0xCD180,  0xB3BC0,        0},  // 122
    { 0xB5D20,  0xB3C00,  0xB35D0,  0xB7AD0},  // 123
    { 0xB3C20,  0xB3C60,        0,        0},  // 124
    { 0xB3C70,  0xB3720,        0,        0},  // 125
    { 0xB9870,  0xB7B20,  0xB3730,        0},  // 126
    { 0xB7B70,  0xB3CB0,  0xB3CD0, 0x105F40},  // 127
    { 0xB3D10,  0xB7D10,        0,        0},  // 128
    { 0xB3D50,  0xB7D50,        0,        0},  // 129
    { 0xB3D90,  0xB7E20,        0,        0},  // 130
    {0x105F60, 0x1AD2D0, 0x105FF0, 0x106BE0},  // 131
    {0x106040, 0x106CA0,        0,        0},  // 132
    {0x107810, 0x106D40, 0x1AD2D0,        0},  // 133
    {0x107830, 0x106E00,  0xFD5D0,        0},  // 134
    {0x107980, 0x106E00,  0xFD5D0,        0},  // 135
    {0x106110, 0x106E50,        0,        0},  // 136
    {0x106160, 0x1AD2D0, 0x1061F0, 0x106F20},  // 137
    {0x106260, 0x107100,        0,        0},  // 138
    {0x107AD0, 0x107160, 0x106350, 0x106360},  // 139
    {0x107B20, 0x107270,  0xFD5D0, 0x1063A0},  // 140
    {0x107B80, 0x107480,  0xFD5D0,        0},  // 141
    {0x1063D0, 0x1075A0,        0,        0},  // 142
    {0x106410, 0x1075F0,        0,        0},  // 143
    { 0xFDF90,        0,  0xFD5D0,        0},  // 144
    { 0xFD5F0,  0xFE050,        0,        0},  // 145
    { 0xFE0A0,  0xFD630,        0,  0xFE120},  // 146
    { 0xFD6D0,  0xFE180,        0,  0xFE1D0},  // 147
    { 0xFD710,        0,        0, 0x105F40},  // 148
    { 0xFE210,  0xFE400, 0x1AD2D0,        0},  // 149
    { 0xFD740,  0xFE450,  0xFD870, 0x105F40},  // 150
    { 0xB3DE0,  0xB8880,        0,        0},  // 151
    {0x106460, 0x107690, 0x1065C0, 0x105F40},  // 152
    { 0xB7E90,  0xB7F20,        0,  0xB7F80},  // 153
    { 0xB7FD0,  0xFB4D0,        0,        0},  // 154
    { 0xB3E60,        0,  0xB3ED0,  0xB8090},  // 155
    { 0xB3EF0,  0xB81D0,        0,        0},  // 156
    { 0xB3F80,  0xB8270,        0,        0},  // 157
    { 0xB4110,  0xB8300,  0xB4160,  0xB41B0},  // 158
    { 0xB4430,  0xB8400,  0xB44F0,  0xB4530},  // 159
    { 0xB4590,  0xB8490,  0xB4670,  0xB4530},  // 160
    { 0xCA610,  0xCA800,  0xCA8D0,        0},  // 161
    { 0xFC9F0,  0xFBC50,  0xF9AE0,  0xFA050},  // 162
    { 0xFCA20,  0xFBD80,  0xF9B10,  0xF9BA0},  // 163
    { 0xFA5B0,  0xFA290,  0xF9D80,        0},  // 164
    { 0xFA370,  0xF9BC0,  0xF9D80,        0},  // 165
    { 0xFBEF0,        0,  0xF9DB0,        0},  // 166
    { 0xFCAC0,  0xFBF40,  0xF9DD0,  0xFBFD0},  // 167
    {0x1AD2D0, 0x1AD2D0,        0,  0xFC010},  // 168
    { 0xFCB80,  0xFC070,        0,        0},  // 169
    { 0xFCC10,  0xFC0C0,        0,        0},  // 170
    { 0xFC150,  0xF9E30,        0,  0xFC1A0},  // 171
    { 0xFCC70,  0xFC200,        0,        0},  // 172
    { 0xFCC80,  0xFC2C0,        0,        0},  // 173
    { 0xFA410,  0xF9F00,        0,        0},  // 174
    { 0xFC3B0,        0, 0x1AD2D0,        0},  // 175
    { 0xF9F40,  0xFC3F0, 0x1AD2D0,  0xFC440},  // 176
    { 0xFA490,  0xFC4E0,  0xF9FA0,  0xFC700},  // 177
    { 0xF9FC0,  0xFC7C0,        0,        0},  // 178
    { 0xB98D0,  0xB8520,  0xB46B0,  0xB85F0},  // 179
    { 0xB8660,  0xB87D0,  0xB47C0,        0},  // 180
    {       0,  0xB8830,        0,        0},  // 181
    { 0xB4720,  0xB8880,  0xB47C0,        0},  // 182
    { 0xB4810,  0xB88D0,  0xB48D0,        0},  // 183
    { 0xB4900,  0xB8920,  0xB4970,        0},  // 184
    { 0xB49D0,  0xB4AC0,  0xB4AD0,  0xB89A0},  // 185
    { 0xB8A00,  0xB5330,  0xB4B20, 0x105F40},  // 186
    {0x1AD2D0,  0xB4C80,        0,  0xB8D90},  // 187
    { 0xB4D40,  0xB8F30,  0xB4DD0,        0},  // 188
    {0x1AD2D0,  0xB4E00,        0,  0xB8F50},  // 189
    { 0xB4E40,  0xB4EA0,        0,  0xB8FB0},  // 190
    { 0xB5D50,  0xB4F20,        0,  0xB9030},  // 191
    { 0xB5120,        0,        0,  0xB90B0},  // 192
    { 0xB9110,        0,        0,        0},  // 193
    { 0xFE580,  0xB5330,  0xFD8A0,  0xFD8C0},  // 194
    { 0xFD8F0,  0xFE650,        0,        0},  // 195
    { 0xFE6A0,  0xFD940,        0,        0},  // 196
    { 0xFDB00,  0xFE700,        0,        0},  // 197
    { 0xFDB40,  0xFE760,        0,        0},  // 198
    { 0xCA8E0,  0xCD180,  0xCA960,        0},  // 199
    { 0xB5160,  0xB5210,  0xB52C0,  0xB9150},  // 200
    { 0xB5330,  0xB9390,        0,        0},  // 201
    { 0xB5340,  0xB95F0,        0,        0},  // 202
    { 0xB5410,  0xB93E0,        0,        0},  // 203
    { 0xB54A0,  0xB9490,        0,        0},  // 204
    { 0xB5510,  0xB94E0,        0,        0},  // 205
    { 0xB5560,  0xB95F0,        0,        0},  // 206
    { 0xB55B0,  0xB9540,        0,        0},  // 207
    { 0xB5620,  0xB9590,        0,        0},  // 208
    { 0xB5670,  0xB95F0,        0,        0},  // 209
    { 0xB56C0,  0xB9640,  0xB31A0,        0},  // 210
    { 0xB5730,  0xB57E0,  0xB5820,  0xB9690},  // 211
    { 0xCD620,  0xCD1E0,  0xCA970,        0},  // 212
};
}  // namespace

// Writes the handler words (+8 to +39) of every definition: function, then this-adjustment 0.
GX_FN(00260070, 0) {
  for (u32 id = 0; id < kStateCount; id++) {
    va def = kStateDefs + kStateDefSize * id;
    for (u32 k = 0; k < 4; k++) {
      st<u32>(def + 8 + 8 * k, kHandlers[id][k]);
      st<u32>(def + 12 + 8 * k, 0);
    }
  }
}
