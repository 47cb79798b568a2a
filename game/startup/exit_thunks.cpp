// Exit routines of the game's globals: each destroys one global, or releases what it owns, when the
// runtime library walks its exit table at program exit (the last registered runs first). Whoever
// builds a global registers its routine with atexit: a start-up initialiser, or the getter of a
// function-local static on its first call.
#include "guest/gx.h"

using namespace gx;

GX_DECL(0001A510);  // operator delete: cdecl (block)
GX_DECL(0013E998);  // runtime: eh vector destructor iterator (array, size, count, destructor)
GX_DECL(0013FE28);  // runtime: _controlfp (new, mask)
GX_DECL(0013F693);  // runtime: free
GX_DECL(0005B410);  // releases the member at +0x38 of the object at 0x363224
GX_DECL(0006A9B0);  // party heap HeapRef: cdecl (record, tag)
GX_DECL(00016E30);  // GameString set (text, heap record, argument list)
GX_DECL(0012BA60);  // animation-side global: release (flag)
GX_DECL(001958E0);  // collision world tear-down
// Class destructors the tail-jump routines below reach with ECX = the global.
GX_DECL(0001A940);
GX_DECL(0001BD80);
GX_DECL(0001D1B0);
GX_DECL(000220F0);
GX_DECL(0002F270);
GX_DECL(00037640);
GX_DECL(00038610);
GX_DECL(000489D0);
GX_DECL(0004E420);
GX_DECL(00061110);
GX_DECL(00086CC0);
GX_DECL(00096600);
GX_DECL(000A7660);
GX_DECL(000BE540);
GX_DECL(000F3BC0);
GX_DECL(000FD080);
GX_DECL(000FD260);
GX_DECL(00116040);
GX_DECL(0011A520);
GX_DECL(0011D400);
GX_DECL(0012DE60);
GX_DECL(0012FA20);
GX_DECL(0012FB80);
GX_DECL(0015C020);
GX_DECL(0015EB90);
GX_DECL(00177CE0);
GX_DECL(00177D30);
GX_DECL(001A6A10);
GX_DECL(001A7A90);
GX_DECL(001A8470);
GX_DECL(001A8590);
GX_DECL(001A8EB0);
GX_DECL(001A8F60);
GX_DECL(001AA240);
GX_DECL(001AB620);
GX_DECL(001B3430);
GX_DECL(001B90A0);
GX_DECL(0020D3B0);
GX_DECL(0021DE90);
namespace {
constexpr va kStringAllocator = 0x38A36C;  // word: the string allocator's function table

void free_word(Fn& f, va word, bool clear) {
  f.call<sub_0001A510>(ld<u32>(word));
  if (clear) st<u32>(word, 0);
}
void destroy_array(Fn& f, va array, u32 size, u32 count, va dtor) {
  f.stdcall<sub_0013E998>(array, size, count, dtor);
}
}  // namespace

// Destructor by tail jump: ECX = the global.
#define EXIT_TAIL(hex, global, dtor) \
  GX_FN(hex, 0) {                    \
    f.r.ecx = global;                \
    f.jump<sub_##dtor>();            \
  }
// A global whose destructor does nothing.
#define EXIT_EMPTY(hex) \
  GX_FN(hex, 0) {}
// A statically built object whose destructor only stores its class's vtable.
#define EXIT_VTABLE(hex, object, vtable) \
  GX_FN(hex, 0) { st<u32>(object, vtable); }

EXIT_TAIL(00264240, 0x30E2C0, 0001A940)  // registered by 0x1A980
EXIT_TAIL(00264250, 0x30E2D4, 0001BD80)  // registered by 0x1C5B0
EXIT_TAIL(00264260, 0x30E308, 0001D1B0)  // registered by 0x1D3E0
EXIT_TAIL(00264270, 0x30F1D8, 000220F0)  // registered by 0x22AD0
EXIT_TAIL(00264280, 0x30F1E0, 001A6A10)  // registered by 0x23020
EXIT_TAIL(00264290, 0x30F9A0, 00037640)  // registered by 0x257300
EXIT_TAIL(002642A0, 0x30FA70, 0002F270)  // registered by 0x257320
EXIT_TAIL(002642B0, 0x31116C, 00038610)  // registered by 0x387C0
EXIT_TAIL(002642F0, 0x311A58, 001A6A10)  // registered by 0x41530
EXIT_TAIL(00264300, 0x313A80, 000489D0)  // registered by 0x257380
EXIT_TAIL(00264310, 0x35DE10, 0004E420)  // registered by 0x4E5F0
EXIT_TAIL(00264370, 0x3640E8, 001A6A10)  // registered by 0x5D290
EXIT_TAIL(00264390, 0x364124, 001A6A10)  // registered by 0x5E190
EXIT_TAIL(002643A0, 0x365D80, 000220F0)  // registered by 0x60FC0
EXIT_TAIL(002643B0, 0x365EA8, 00061110)  // registered by 0x616A0
EXIT_TAIL(002643C0, 0x365F4C, 001A6A10)  // registered by 0x61BB0
EXIT_TAIL(002643D0, 0x365F8C, 001A6A10)  // registered by 0x644C0
EXIT_TAIL(002643E0, 0x365FD4, 001A6A10)  // registered by 0x6A9B0
EXIT_TAIL(002643F0, 0x36600C, 001A6A10)  // registered by 0x6AA30
EXIT_TAIL(00264430, 0x367598, 00086CC0)  // registered by 0x86E00
EXIT_TAIL(00264440, 0x3675D0, 00096600)  // registered by 0x257550
EXIT_TAIL(002644B0, 0x36A8DC, 001A6A10)  // registered by 0xA1480
EXIT_TAIL(002644C0, 0x372BFC, 001A6A10)  // registered by 0xA6520
EXIT_TAIL(002644D0, 0x372CCC, 000A7660)  // registered by 0xA8E20
EXIT_TAIL(002644E0, 0x372CDC, 000A7660)  // registered by 0xA90A0
EXIT_TAIL(002644F0, 0x372CEC, 000A7660)  // registered by 0xA90F0
EXIT_TAIL(00264500, 0x372CFC, 000A7660)  // registered by 0xA9140
EXIT_TAIL(00264510, 0x372D0C, 000A7660)  // registered by 0xA9190
EXIT_TAIL(00264520, 0x372D1C, 000A7660)  // registered by 0xA91E0
EXIT_TAIL(00264530, 0x372D2C, 000A7660)  // registered by 0xA9230
EXIT_TAIL(00264540, 0x372D3C, 000A7660)  // registered by 0xA9280
EXIT_TAIL(00264550, 0x372D4C, 000A7660)  // registered by 0xA92D0
EXIT_TAIL(00264560, 0x372D78, 000A7660)  // registered by 0xAE8A0
EXIT_TAIL(00264570, 0x372DC0, 000BE540)  // registered by 0xBEA30
EXIT_TAIL(00264580, 0x372E58, 000BE540)  // registered by 0xC1F80
EXIT_TAIL(00264590, 0x374650, 000FD260)  // registered by 0xD1960
EXIT_TAIL(002645A0, 0x374694, 001A6A10)  // registered by 0xD7D00
EXIT_TAIL(002645B0, 0x375DEC, 001A6A10)  // registered by 0xDFF60
EXIT_TAIL(002645C0, 0x375E24, 001A6A10)  // registered by 0xE0900
EXIT_TAIL(002645D0, 0x375E5C, 001A6A10)  // registered by 0xE2650
EXIT_TAIL(002645E0, 0x3763FC, 001A6A10)  // registered by 0xE9EF0
EXIT_TAIL(002645F0, 0x376438, 001A6A10)  // registered by 0xECF10
EXIT_TAIL(00264600, 0x376680, 000F3BC0)  // registered by 0x263430
EXIT_TAIL(00264610, 0x376658, 000FD080)  // registered by 0xFD0D0
EXIT_TAIL(00264620, 0x3766D8, 001A6A10)  // registered by 0xFD150
EXIT_TAIL(00264630, 0x376764, 001A6A10)  // registered by 0x105150
EXIT_TAIL(00264660, 0x37704C, 001A8590)  // registered by 0x263470
EXIT_TAIL(00264670, 0x377054, 001A6A10)  // registered by 0x115C60
EXIT_TAIL(00264680, 0x37708C, 00116040)  // registered by 0x116100
EXIT_TAIL(002646B0, 0x377230, 0011A520)  // registered by 0x11A6F0
EXIT_TAIL(002646C0, 0x37968C, 001A6A10)  // registered by 0x11B760
EXIT_TAIL(002646D0, 0x379710, 0011D400)  // registered by 0x11DBD0
EXIT_TAIL(002646E0, 0x379F7C, 001A6A10)  // registered by 0x11E830
EXIT_TAIL(002646F0, 0x379FB4, 001A6A10)  // registered by 0x11F8B0
EXIT_TAIL(00264700, 0x37E02C, 00177CE0)  // registered by 0x1238A0
EXIT_TAIL(00264710, 0x37E040, 00177CE0)  // registered by 0x123910
EXIT_TAIL(00264720, 0x37E054, 00177CE0)  // registered by 0x123980
EXIT_TAIL(00264730, 0x37E068, 00177CE0)  // registered by 0x1239F0
EXIT_TAIL(00264740, 0x37E07C, 00177CE0)  // registered by 0x123A60
EXIT_TAIL(00264750, 0x37E090, 00177CE0)  // registered by 0x123AD0
EXIT_TAIL(00264760, 0x37E0A4, 00177CE0)  // registered by 0x123B40
EXIT_TAIL(00264770, 0x37E0B8, 00177CE0)  // registered by 0x123BB0
EXIT_TAIL(00264780, 0x37E0CC, 00177CE0)  // registered by 0x123C20
EXIT_TAIL(00264790, 0x37E0E0, 00177CE0)  // registered by 0x123C90
EXIT_TAIL(002647A0, 0x37E0F4, 00177CE0)  // registered by 0x123D00
EXIT_TAIL(002647B0, 0x37E108, 00177CE0)  // registered by 0x123D70
EXIT_TAIL(002647D0, 0x37E130, 001A6A10)  // registered by 0x12C400
EXIT_TAIL(002647E0, 0x37E174, 001A7A90)  // registered by 0x12C780
EXIT_TAIL(002647F0, 0x37E19C, 0012DE60)  // registered by 0x12ED90
EXIT_TAIL(00264800, 0x37E1B8, 0012FA20)  // registered by 0x12FCC0
EXIT_TAIL(00264810, 0x37E1D4, 0012FB80)  // registered by 0x1300A0
EXIT_TAIL(00264820, 0x37E208, 001A6A10)  // registered by 0x134490
EXIT_TAIL(00264830, 0x3833F0, 001A6A10)  // registered by 0x13B7B0
EXIT_TAIL(00264840, 0x385D00, 0015EB90)  // registered by 0x263880
EXIT_TAIL(00264850, 0x385D7C, 0015C020)  // registered by 0x2638B0
EXIT_TAIL(00264890, 0x38A6B8, 00177D30)  // registered by 0x263950
EXIT_TAIL(00264900, 0x38B83C, 001A6A10)  // registered by 0x1A1E10
EXIT_TAIL(00264920, 0x38B894, 001A6A10)  // registered by 0x1A4FD0
EXIT_TAIL(00264930, 0x38B8D0, 001A6A10)  // registered by 0x1A6910
EXIT_TAIL(00264940, 0x38BA24, 001A6A10)  // registered by 0x1A6CB0
EXIT_TAIL(00264960, 0x38BAA0, 001A8EB0)  // registered by 0x1A76D0
EXIT_TAIL(002649C0, 0x38C5A8, 001A8F60)  // registered by 0x1A9E50
EXIT_TAIL(002649D0, 0x390880, 001AA240)  // registered by 0x1AA330
EXIT_TAIL(002649E0, 0x3908A0, 001A6A10)  // registered by 0x1AA890
EXIT_TAIL(002649F0, 0x3908DC, 001A6A10)  // registered by 0x1AAA00
EXIT_TAIL(00264A00, 0x390BB8, 001AB620)  // registered by 0x1AB700
EXIT_TAIL(00264A10, 0x39A0F8, 001A8470)  // registered by 0x2639E0
EXIT_TAIL(00264A20, 0x3BA300, 001A8470)  // registered by 0x263A20
EXIT_TAIL(00264A40, 0x3BA37C, 00096600)  // registered by 0x1B19D0
EXIT_TAIL(00264A50, 0x3BA3A4, 00096600)  // registered by 0x1B2FB0
EXIT_TAIL(00264A60, 0x3BA3D0, 001B3430)  // registered by 0x1B3640
EXIT_TAIL(00264A70, 0x3BA480, 001A6A10)  // registered by 0x1B8790
EXIT_TAIL(00264A90, 0x3BA748, 001B90A0)  // registered by 0x1B9140
EXIT_TAIL(00264B30, 0x3BD6F8, 001A6A10)  // registered by 0x209850
EXIT_TAIL(00264B40, 0x3BDB78, 0020D3B0)  // registered by 0x20D500
EXIT_TAIL(00264B70, 0x3C21A4, 001A6A10)  // registered by 0x215BF0
EXIT_TAIL(00264B80, 0x3C21DC, 001A6A10)  // registered by 0x215CB0
EXIT_TAIL(00264B90, 0x3C2214, 001A6A10)  // registered by 0x215D30
EXIT_TAIL(00264BA0, 0x3C224C, 001A6A10)  // registered by 0x215F60
EXIT_TAIL(00264BB0, 0x3C2284, 001A6A10)  // registered by 0x215FE0
EXIT_TAIL(00264BC0, 0x3C22BC, 001A6A10)  // registered by 0x216060
EXIT_TAIL(00264BD0, 0x3C2530, 001A6A10)  // registered by 0x21D8B0
EXIT_TAIL(00264BE0, 0x3C2568, 0021DE90)  // registered by 0x21DF40
EXIT_TAIL(00264C50, 0x3CB550, 00096600)  // registered by 0x2484F0
EXIT_EMPTY(00264860)  // registered by 0x2638D0
EXIT_EMPTY(002648C0)  // 0x38B6E0, registered by 0x2639A0
EXIT_EMPTY(002648D0)  // 0x38B788, registered by 0x2639C0
EXIT_EMPTY(00264910)  // registered by 0x1A2070
EXIT_EMPTY(00264950)  // the game clock, registered by 0x1A7540
EXIT_EMPTY(00264A30)  // registered by 0x263A60
EXIT_EMPTY(00264A80)  // registered by 0x1B8C70
EXIT_EMPTY(00264AA0)  // registered by 0x1B9320
EXIT_EMPTY(00264BF0)  // registered by 0x220270
EXIT_EMPTY(00264C00)  // registered by 0x264040
EXIT_EMPTY(00264C60)  // registered by 0x2641B0

EXIT_VTABLE(00264380, 0x2FAEF4, 0x2CDD38)  // registered by 0x257450
EXIT_VTABLE(00264640, 0x300BFC, 0x2D9F74)  // registered by 0x263450
EXIT_VTABLE(00264650, 0x300C24, 0x2D9FA4)  // registered by 0x263460
EXIT_VTABLE(00264C10, 0x3C2FAC, 0x2ED200)  // registered by 0x264050
EXIT_VTABLE(00264C20, 0x30DD70, 0x2ED220)  // registered by 0x2641A0
EXIT_VTABLE(00264C30, 0x3C32A0, 0x2ED220)  // registered by 0x2247C0
EXIT_VTABLE(00264C40, 0x30D5B0, 0x2ED220)  // registered by 0x264030

// ---- routines with their destructor's body inline ----------------------------------------------------

// Registered by 0x3E2C0: frees the block and forgets it.
GX_FN(002642C0, 0) { free_word(f, 0x3117D8, true); }
// Registered by 0x40040: frees the block; the word keeps the freed address.
GX_FN(002642E0, 0) { free_word(f, 0x311858, false); }
// Registered by 0x4ED30: frees the non-zero blocks of four words.
GX_FN(00264320, 0) {
  for (va w = 0x35FE90; w < 0x35FEA0; w += 4)
    if (ld<u32>(w)) free_word(f, w, true);
}
// Registered by 0x5BC60.
GX_FN(00264350, 0) {
  f.thiscall<sub_0005B410>(0x36325Cu);
  st<u32>(0x363224, 0);
}
// Registered by 0x85930: the block while its count word is set.
GX_FN(00264400, 0) {
  if (ld<u32>(0x36758C)) {
    f.call<sub_0001A510>(ld<u32>(0x367588));
    st<u32>(0x36758C, 0);
  }
}
// Registered by 0x257570: the same for the party-heap block of 100 entries.
GX_FN(00264450, 0) {
  if (ld<u32>(0x367604)) {
    f.call<sub_0001A510>(ld<u32>(0x367600));
    st<u32>(0x367604, 0);
  }
}
// Registered by 0x259350: the string at 0x36A884 to no text, which frees its copy.
GX_FN(00264480, 0) {
  va record = f.local(8);
  f.call<sub_0006A9B0>(record, 9u);
  f.thiscall<sub_00016E30>(0x36A884u, 0u, record, 0u);
}
// Registered by 0x2637E0: the runtime library's default control word again.
GX_FN(00264690, 0) { f.call<sub_0013FE28>(0x9001Fu, 0xFFFFFu); }
// Registered by 0x12BBC0.
GX_FN(002647C0, 0) { f.thiscall<sub_0012BA60>(0x37E120u, 1u); }
// Registered by 0x263930: one reference of the shared empty string body less; the last one frees it.
GX_FN(00264870, 0) {
  va body = ld<u32>(0x3097E0);
  u16 refs = static_cast<u16>(ld<u16>(body) - 1);
  st<u16>(body, refs);
  if (refs == 0) f.icall_cdecl(ld<u32>(ld<u32>(kStringAllocator) + 4), body);
}
// Registered by 0x263970: the 173 strings, last first.
GX_FN(002648A0, 0) { destroy_array(f, 0x38A748, 4, 173, 0x165D00); }
// Registered by 0x196270.
GX_FN(002648E0, 0) {
  f.call<sub_0001A510>(ld<u32>(0x38B830));
  f.jump<sub_001958E0>();
}
// Registered by the getter 0x1A8520 of the static at 0x38C2C0: its buffer, freed when it owns it.
GX_FN(00264970, 0) {
  st<u32>(0x38C2C0, 0x2E3274);
  if (ld<u32>(0x38C2C8)) {
    if (ld<u8>(0x38C2CC)) {
      f.call<sub_0013F693>(ld<u32>(0x38C2C8));
      st<u8>(0x38C2CC, 0);
    }
    st<u32>(0x38C2C8, 0);
    st<u32>(0x38C2D0, 0);
  }
}
// Registered by 0x263C20, 0x263C50, 0x263C80 and 0x263CE0: their arrays.
GX_FN(00264AB0, 0) { destroy_array(f, 0x3BA9E0, 4, 11, 0x1B9390); }
GX_FN(00264AD0, 0) { destroy_array(f, 0x3BAA10, 4, 2, 0x1B9390); }
GX_FN(00264AF0, 0) { destroy_array(f, 0x3BBEA8, 8, 54, 0x219E10); }
GX_FN(00264B10, 0) { destroy_array(f, 0x3BC058, 60, 77, 0x1E2FE0); }
// Registered by the controller manager's getter: the manager's source.
GX_FN(00264B50, 0) {
  st<u32>(0x3BDCC0, 0x2EA250);
  if (va src = ld<u32>(0x3BDCD0)) f.vcall(src, 0, 1u);
}
