// The object type factory: creates game objects and components by type id (2 to 104) and runs the
// per-class type operation of an id. Both switch over the image's jump tables; body k of the second
// belongs to the class that body k of the first makes.
#include "guest/gx.h"

using namespace gx;

GX_DECL(001AD2D0);  // the empty routine (type operation of classes without one)
// create functions and type operations of the bodies (object classes of other subsystems)
GX_DECL(000883C0);
GX_DECL(000886A0);
GX_DECL(00088DF0);
GX_DECL(00089750);
GX_DECL(0008A6D0);
GX_DECL(0008B880);
GX_DECL(0008C280);
GX_DECL(0008C730);
GX_DECL(0008F140);
GX_DECL(0008F1C0);
GX_DECL(00090CB0);
GX_DECL(00090D80);
GX_DECL(00090EB0);
GX_DECL(00091090);
GX_DECL(00091570);
GX_DECL(000918D0);
GX_DECL(00091A60);
GX_DECL(00091BB0);
GX_DECL(00092130);
GX_DECL(00092970);
GX_DECL(00092C10);
GX_DECL(00093170);
GX_DECL(000932A0);
GX_DECL(00093720);
GX_DECL(00093860);
GX_DECL(00093C40);
GX_DECL(00093DB0);
GX_DECL(00094020);
GX_DECL(00094290);
GX_DECL(000943B0);
GX_DECL(00094600);
GX_DECL(000949F0);
GX_DECL(00094CC0);
GX_DECL(00095060);
GX_DECL(000951F0);
GX_DECL(00095260);
GX_DECL(000953E0);
GX_DECL(00095450);
GX_DECL(00095670);
GX_DECL(00095920);
GX_DECL(00095B40);
GX_DECL(00095F30);
GX_DECL(000960B0);
GX_DECL(001B9480);
GX_DECL(001B96F0);
GX_DECL(001BD360);
GX_DECL(001BDA00);
GX_DECL(001BDDC0);
GX_DECL(001BE270);
GX_DECL(001BE7B0);
GX_DECL(001BEF10);
GX_DECL(001BF710);
GX_DECL(001BFB40);
GX_DECL(001BFE20);
GX_DECL(001C09B0);
GX_DECL(001C1210);
GX_DECL(001C1810);
GX_DECL(001C1CD0);
GX_DECL(001C2250);
GX_DECL(001C26E0);
GX_DECL(001C28C0);
GX_DECL(001C29A0);
GX_DECL(001C2D00);
GX_DECL(001C3130);
GX_DECL(001C33F0);
GX_DECL(001C3850);
GX_DECL(001C4410);
GX_DECL(001C49E0);
GX_DECL(001C4FC0);
GX_DECL(001C52C0);
GX_DECL(001C56E0);
GX_DECL(001C5A00);
GX_DECL(001C5E30);
GX_DECL(001C6100);
GX_DECL(001C6330);
GX_DECL(001C6560);
GX_DECL(001C6B80);
GX_DECL(001C7120);
GX_DECL(001C73B0);
GX_DECL(001C76E0);
GX_DECL(001C7940);
GX_DECL(001C7AD0);
GX_DECL(001C93A0);
GX_DECL(001CB880);
GX_DECL(001CB9C0);
GX_DECL(001CBAE0);
GX_DECL(001CBC50);
GX_DECL(001CBD00);
GX_DECL(001CBE00);
GX_DECL(001CBF20);
GX_DECL(001CC050);
GX_DECL(001CC270);
GX_DECL(001CC350);
GX_DECL(001CC440);
GX_DECL(001CC4D0);
GX_DECL(001CC600);
GX_DECL(001CC800);
GX_DECL(001CC960);
GX_DECL(001CCB00);
GX_DECL(001CCEC0);
GX_DECL(001CD0B0);
GX_DECL(001CD260);
GX_DECL(001CD340);
GX_DECL(001CD580);
GX_DECL(001CD680);
GX_DECL(001CDAF0);
GX_DECL(001CDCC0);
GX_DECL(001CDEC0);
GX_DECL(001D1E50);
GX_DECL(001D8F80);
GX_DECL(001DCE10);
GX_DECL(001DD050);
GX_DECL(001DD1F0);
GX_DECL(001DD2E0);
GX_DECL(001DD3D0);
GX_DECL(001DD530);
GX_DECL(001DD600);
GX_DECL(001DD710);
GX_DECL(001DD930);
GX_DECL(001DDA70);
GX_DECL(001DDC20);
GX_DECL(001DDDC0);
GX_DECL(001DDE20);
GX_DECL(001DDF50);
GX_DECL(001DE150);
GX_DECL(001DE370);
GX_DECL(001DE470);
GX_DECL(001DE540);
GX_DECL(001DE670);
GX_DECL(001DE8D0);
GX_DECL(001DE9C0);
GX_DECL(001DEC60);
GX_DECL(001DF490);
GX_DECL(001DF800);
GX_DECL(001DFC60);
GX_DECL(001DFDF0);
GX_DECL(001DFF40);
GX_DECL(001E0090);
GX_DECL(001E0940);
GX_DECL(001E1260);
GX_DECL(001E1620);
GX_DECL(001E1780);
GX_DECL(001E1840);
GX_DECL(001E1930);

namespace {
constexpr u32 kBodies = 102;
constexpr u32 kFirstId = 2, kLastIndex = 102;
constexpr va kCreateTable = 0x65F28;   // entry of id n at +4n
constexpr va kTypeOpTable = 0x66C0C;   // entry of id n at +4n
constexpr va kCreateBodies = 0x658C9, kCreateDefault = 0x65F29;
constexpr va kTypeOpBodies = 0x660E9, kTypeOpDefault = 0x66C0D;
constexpr u32 kCreateStride = 16, kTypeOpStride = 28;

const fn_t kCreate[kBodies] = {
    sub_001E1840, sub_001E1620, sub_000960B0, sub_00095B40, sub_00095670, sub_001E0940, sub_001E0090,
    sub_001DFDF0, sub_001DF800, sub_000953E0, sub_000951F0, sub_001DEC60, sub_00094CC0, sub_00094600,
    sub_001DE9C0, sub_000943B0, sub_00094290, sub_00094020, sub_00093860, sub_00093C40, sub_001DE670,
    sub_001DE470, sub_000932A0, sub_00092C10, sub_00092130, sub_00091A60, sub_000918D0, sub_001DE150,
    sub_001DDF50, sub_001DDE20, sub_001DDC20, sub_001DDA70, sub_00091090, sub_00090D80, sub_001DD710,
    sub_001DD600, sub_001DD530, sub_001DD3D0, sub_001DD1F0, sub_001DCE10, sub_001D1E50, sub_001CDCC0,
    sub_001CD680, sub_001CD340, sub_001CD0B0, sub_001CCB00, sub_001CC800, sub_001CC600, sub_001CC4D0,
    sub_001CC350, sub_001CC050, sub_001CBE00, sub_001CBD00, sub_001CBAE0, sub_001CB9C0, sub_001CB880,
    sub_001C93A0, sub_001C7AD0, sub_00090CB0, sub_001C7940, sub_001C76E0, sub_0008F140, sub_001C73B0,
    sub_001C7120, sub_001C6B80, sub_001C6560, sub_001C6330, sub_001C6100, sub_001C5E30, sub_0008C730,
    sub_0008C280, sub_001C5A00, sub_0008A6D0, sub_00088DF0, sub_001C56E0, sub_001C52C0, sub_001C4FC0,
    sub_001C49E0, sub_001C4410, sub_001C3850, sub_001C33F0, sub_001B9480, sub_001B96F0, sub_001C3130,
    sub_001C2D00, sub_001C28C0, sub_001C26E0, sub_001C2250, sub_001C1CD0, sub_001C1210, sub_001C09B0,
    sub_001BFE20, sub_001BFB40, sub_001BF710, sub_001BEF10, sub_001BE7B0, sub_001BE270, sub_001BDDC0,
    sub_001BDA00, sub_001BD360, sub_000886A0, sub_000883C0};
const fn_t kTypeOp[kBodies] = {
    sub_001E1930, sub_001E1780, sub_001AD2D0, sub_00095F30, sub_00095920, sub_001E1260, sub_001AD2D0,
    sub_001DFF40, sub_001DFC60, sub_00095450, sub_00095260, sub_001DF490, sub_00095060, sub_000949F0,
    sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_00093DB0, sub_001AD2D0, sub_001DE8D0,
    sub_001DE540, sub_00093720, sub_00093170, sub_00092970, sub_00091BB0, sub_001AD2D0, sub_001DE370,
    sub_001AD2D0, sub_001AD2D0, sub_001DDDC0, sub_001AD2D0, sub_00091570, sub_00090EB0, sub_001DD930,
    sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001DD2E0, sub_001DD050, sub_001D8F80, sub_001CDEC0,
    sub_001CDAF0, sub_001CD580, sub_001CD260, sub_001CCEC0, sub_001CC960, sub_001AD2D0, sub_001AD2D0,
    sub_001CC440, sub_001CC270, sub_001CBF20, sub_001AD2D0, sub_001CBC50, sub_001AD2D0, sub_001AD2D0,
    sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_0008F1C0, sub_001AD2D0,
    sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0,
    sub_001AD2D0, sub_001AD2D0, sub_0008B880, sub_00089750, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0,
    sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0,
    sub_001AD2D0, sub_001C29A0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001C1810, sub_001AD2D0,
    sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0,
    sub_001AD2D0, sub_001AD2D0, sub_001AD2D0, sub_001AD2D0};

// The case labels of a switch: the bodies in address order, then the default.
struct Labels {
  va at[kBodies + 1];
  constexpr Labels(va first, u32 stride, va fallback) : at{} {
    for (u32 k = 0; k < kBodies; k++) at[k] = first + stride * k;
    at[kBodies] = fallback;
  }
};
constexpr Labels kCreateLabels(kCreateBodies, kCreateStride, kCreateDefault);
constexpr Labels kTypeOpLabels(kTypeOpBodies, kTypeOpStride, kTypeOpDefault);

// Pops the type operation's frame (g_seh_ebp) and returns popping its 20 bytes of arguments.
void leave_type_op() {
  GuestRegisterFile& r = regs();
  r.esp = r.seh_ebp;
  r.ebp = r.seh_ebp = pop();
  r.esp += 4 + 20;
}
}  // namespace

// Create by type (type id, creation argument): stdcall; EAX = the new object or 0.
GX_FN(000658B0, 8) {
  u32 id = f.arg(0);
  f.ret(0);
  if (id - kFirstId > kLastIndex) return;
  int k = f.switch_label(kCreateTable, id, kCreateLabels.at, kBodies + 1);
  if (k < 0 || k == static_cast<int>(kBodies)) return;
  push(f.arg(1));
  push(kCreateBodies + kCreateStride * static_cast<u32>(k));
  kCreate[k]();
  f.r.esp += 4;
}

// Type operation (type id, selector, argument list, result, fourth value): stdcall; the four values
// go to the class's type operation unchanged.
GX_FN(000660D0, 20) {
  u32 id = f.arg(0);
  if (id - kFirstId > kLastIndex) return;
  va base = f.frame();
  int k = f.switch_label(kTypeOpTable, id, kTypeOpLabels.at, kBodies + 1);
  if (k < 0 || k == static_cast<int>(kBodies)) return;
  for (u32 off = 24; off >= 12; off -= 4) push(ld<u32>(base + off));
  push(kTypeOpBodies + kTypeOpStride * static_cast<u32>(k));
  kTypeOp[k]();
  f.r.esp += 16;
}

// Body 10 entered at its last push (the selector), on the frame of g_seh_ebp.
extern "C" void sub_00066210() {
  GuestRegisterFile& r = regs();
  push(ld<u32>(r.seh_ebp + 12));
  push(0x00066210u);
  sub_00095260();
  r.esp += 16;
  leave_type_op();
}

// The tail of body 85 after its call: drops the arguments and leaves.
extern "C" void sub_00066A4A() {
  regs().esp += 16;
  leave_type_op();
}
