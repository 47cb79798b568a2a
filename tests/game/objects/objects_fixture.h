// Shared set-up for the object-system tests: the typed-value readers and writers, the runtime's array
// iterators and float truncation, test components and a game-object vtable whose slots record their
// calls, all standing in for the routines of other subsystems with the behaviour the tests rely on.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "game/objects/objects.h"
#include "tests/game/core/data_fixture.h"

GX_DECL(00211C10);
GX_DECL(00211CF0);
GX_DECL(00211E60);
GX_DECL(0001A4F0);

namespace objects_test {

using namespace gx;
using namespace gx::testing;
using namespace game::objects;

// One recorded call: the routine, ECX and its argument words.
struct Rec {
  va addr;
  u32 ecx;
  std::vector<u32> args;
  bool operator==(const Rec& o) const { return addr == o.addr && ecx == o.ecx && args == o.args; }
};
inline std::ostream& operator<<(std::ostream& os, const Rec& r) {
  os << std::hex << "{0x" << r.addr << " ecx=0x" << r.ecx << " (";
  for (u32 a : r.args) os << " 0x" << a;
  return os << " )}" << std::dec;
}

class ObjectsTest : public game_test::DataTest {
 protected:
  static constexpr va kHeapRef = 0x00600000;      // what the 2 MB heap getter answers
  static constexpr va kCompVtable = 0x00600100;   // test components: type word at +44
  static constexpr va kCompRefVtable = 0x00600200;
  static constexpr va kObjVtable = 0x00600400;    // 64 slots; slot n is the fake at kObjSlot + 16 n
  static constexpr va kObjSlot = 0x00610000;
  static constexpr va kCompAttachFn = 0x00620000, kCompMessageFn = 0x00620010, kCompTypeFn = 0x00620020;
  static constexpr va kCompActiveFn = 0x00620030, kCompReleaseFn = 0x00620040;

  void SetUp() override {
    DataTest::SetUp();
    place_u32s(kHeapRef, {kGeneralHeap, 0});
    fake(0x00215D30, 0, 0).result = kHeapRef;
    typed_values();
    runtime_routines();
    components();
    object_vtable();
    transforms();
    // BindingRecord constructors and the id store.
    on(0x001B3850, 0, [](FakeCall& c) {
      place_binding(c.ecx, 0, 0xFFFFFFFFu, 0xFFFFFFFFu);
    });
    on(0x001B3780, 4, [](FakeCall& c) {
      va r = c.arg(0);
      place_binding(c.ecx, ld<u32>(r + 8), ld<u32>(r + 12), ld<u32>(r + 16));
    });
    on(0x00096520, 4, [](FakeCall& c) { st<u32>(c.ecx + 24, c.arg(0)); });
  }

  // ---- recording fakes ----
  std::vector<Rec> seq;
  // A fake that records its call in `seq` and then runs `then`.
  Fake& on(va addr, u32 pops, std::function<void(FakeCall&)> then = nullptr, u32 nargs = ~0u) {
    Fake& fk = fake(addr, pops, nargs);
    fk.body = [this, then](Fake& me, FakeCall& c) {
      u32 n = me.nargs == ~0u ? me.pops / 4 : me.nargs;
      std::vector<u32> args;
      for (u32 i = 0; i < n; i++) args.push_back(ld<u32>(regs().esp + 4 + 4 * i));
      seq.push_back({me.addr, c.ecx, args});
      if (then) then(c);
    };
    return fk;
  }
  // Calls recorded for one routine.
  std::vector<Rec> calls_of(va addr) const {
    std::vector<Rec> out;
    for (const Rec& r : seq)
      if (r.addr == addr) out.push_back(r);
    return out;
  }
  static va obj_slot(u32 n) { return kObjSlot + 16 * n; }

  // ---- typed values ----
  va tv(u32 tag, u32 payload) { return place_u32s(alloc(16), {tag, payload, 0, 0}); }
  va tv_int(u32 v) { return tv(1, v); }
  va tv_bool(u32 b) { return tv(3, b); }
  va tv_float(float v) { return tv(2, fbits(v)); }
  va tv_name(const std::string& s) { return tv(4, str(s)); }
  va tv_vec(float x, float y, float z) { return place_u32s(alloc(16), {5, fbits(x), fbits(y), fbits(z)}); }
  va list(std::initializer_list<va> args) { return words(args); }
  va vec(float x, float y, float z) { return floats({x, y, z}); }

  // ---- components ----
  // A test component of `type` with `id`, its flags active and enabled.
  va component(u32 type, u32 id) {
    va c = alloc(48);
    st<u32>(c, kCompVtable);
    st<u32>(c + kCoRef, kCompRefVtable);
    st<u32>(c + kCoId, id);
    st<u8>(c + kCoFlags, 3);
    st<u32>(c + 44, type);
    return c;
  }
  // A component table of capacity 25 owned by `owner`.
  va table(va owner) {
    va t = alloc(20);
    call_this(sub_00211C10, t, owner, 25u);
    return t;
  }
  void add(va t, va c) { call_this(sub_00211CF0, t, c); }

  // A transform component (type 11, 108 bytes): identity world matrix, position (px, py, pz); its
  // slots 14 (matrix) and 15 (position) record their calls and store what they are given.
  static constexpr va kTransformVtable = 0x00600300, kTrTypeFn = 0x00620050;
  static constexpr va kTrSetMatrixFn = 0x00620060, kTrSetPositionFn = 0x00620070;
  va transform(u32 id, float px = 0, float py = 0, float pz = 0) {
    va t = alloc(112);
    st<u32>(t, kTransformVtable);
    st<u32>(t + kCoRef, kCompRefVtable);
    st<u32>(t + kCoId, id);
    st<u8>(t + kCoFlags, 3);
    place_floats(t + kTrMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, px, py, pz, 1});
    return t;
  }
  void set_matrix(va t, std::initializer_list<float> m) { place_floats(t + kTrMatrix, m); }

  // A bare game object: vtable, handle, a table of its own, model and controller as given.
  va game_object(bool with_table = true) {
    va o = alloc(256);
    st<u32>(o, kObjVtable);
    st<u32>(o + kGoBinding, kGameObjectBindingVtable);
    st<u16>(o + kHoHandle, 7);
    if (with_table) st<u32>(o + kGoTable, table(o));
    return o;
  }
  // A model with an instance (the model's word +32); vtable slots 11 and 12 are recording fakes.
  static constexpr va kModelVtable = 0x00600800, kModelSlot11 = 0x00620100, kModelSlot12 = 0x00620110;
  va model(va instance) {
    va m = alloc(64);
    st<u32>(m, kModelVtable);
    st<u32>(m + kModelInstance, instance);
    return m;
  }

 private:
  static void place_binding(va b, u32 target, u32 kind, u32 value) {
    place_u32s_(b, {0x2E3940, target, kind, value});
  }
  static void place_u32s_(va at, std::initializer_list<u32> w) {
    for (u32 x : w) {
      st<u32>(at, x);
      at += 4;
    }
  }
  void typed_values() {
    fake(0x00022F60).body = [](Fake&, FakeCall& c) { regs().eax = (regs().eax & ~0xFFu) | ld<u8>(c.ecx + 4); };
    fake(0x001A8C30).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 4); };
    fake(0x0005EFC0).body = [](Fake&, FakeCall& c) { x87::push(ldf(c.ecx + 4)); };
    fake(0x00064B70).body = [](Fake&, FakeCall& c) {
      u32 tag = ld<u32>(c.ecx), p = ld<u32>(c.ecx + 4);
      regs().eax = (tag == 7 || tag == 8) ? (p ? ld<u32>(p) : 0x2C81CC) : p;
    };
    fake(0x000647C0, 4).body = [](Fake&, FakeCall& c) {
      copy(c.arg(0), c.ecx + 4, 12);
      regs().eax = c.arg(0);
    };
    fake(0x0015F930).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 12); };
    fake(0x00064740, 4).body = [](Fake&, FakeCall& c) { st<u8>(c.ecx + 4, c.arg(0)); };
    fake(0x0013B710, 4).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx + 4, c.arg(0)); };
    fake(0x00064750, 4).body = [](Fake&, FakeCall& c) { copy(c.ecx + 4, c.arg(0), 12); };
  }
  void runtime_routines() {
    // eh vector constructor iterator (array, size, count, ctor, dtor) and destructor iterator
    // (array, size, count, dtor): stdcall; elements constructed in order, destroyed in reverse.
    on(0x0013F0CE, 20, [](FakeCall& c) {
      for (u32 i = 0; i < c.arg(2); i++) {
        regs().ecx = c.arg(0) + c.arg(1) * i;
        recomp_icall(c.arg(3), 0x0013F0CE);
      }
    });
    on(0x0013E998, 16, [](FakeCall& c) {
      for (u32 i = c.arg(2); i-- > 0;) {
        regs().ecx = c.arg(0) + c.arg(1) * i;
        recomp_icall(c.arg(3), 0x0013E998);
      }
    });
    // vector constructor iterator (array, size, count, ctor): stdcall.
    on(0x00011000, 16, [](FakeCall& c) {
      for (u32 i = 0; i < c.arg(2); i++) {
        regs().ecx = c.arg(0) + c.arg(1) * i;
        recomp_icall(c.arg(3), 0x00011000);
      }
    });
    // _ftol2: truncates the x87 top into EDX:EAX.
    fake(0x0013E9F8).body = [](Fake&, FakeCall&) {
      i64 v = gx::ftol(x87::pop());
      regs().eax = static_cast<u32>(v);
      regs().edx = static_cast<u32>(static_cast<u64>(v) >> 32);
    };
    on(0x001AD2D0, 0);
    on(0x00039A30, 0, [](FakeCall& c) { regs().eax = c.ecx; });
  }
  void components() {
    place_u32s(kCompVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, kCompAttachFn, kCompMessageFn, kCompTypeFn, 0,
                             kCompActiveFn});
    place_u32s(kCompRefVtable, {0, kCompReleaseFn});
    on(kCompAttachFn, 4);
    on(kCompMessageFn, 12);
    fake(kCompTypeFn).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 44); };
    on(kCompActiveFn, 8);
    on(kCompReleaseFn, 0);
  }
  void transforms() {
    place_u32s(kTransformVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, kCompAttachFn, kCompMessageFn, kTrTypeFn, 0,
                                  kCompActiveFn, kTrSetMatrixFn, kTrSetPositionFn});
    fake(kTrTypeFn).result = 11;
    on(kTrSetMatrixFn, 4, [](FakeCall& c) { copy(c.ecx + kTrMatrix, c.arg(0), 64); });
    on(kTrSetPositionFn, 4, [](FakeCall& c) { copy(c.ecx + kTrPosition, c.arg(0), 12); });
    // The transform lookup: the table's lookup for type 11.
    fake(0x00080A10, 0, 2).body = [this](Fake&, FakeCall& c) {
      regs().eax = call_this(sub_00211E60, c.arg(0), 11u, c.arg(1));
    };
  }
  void object_vtable() {
    // Slot pops: (slot, bytes).
    const std::pair<u32, u32> slots[] = {{4, 0},  {6, 0},  {10, 0}, {14, 4}, {15, 4}, {17, 8},
                                         {19, 4}, {22, 4}, {29, 0}, {34, 32}, {36, 0}, {38, 0},
                                         {47, 4}, {48, 4}, {49, 4}, {56, 0}, {57, 0}, {58, 0},
                                         {59, 0}, {60, 4}, {61, 4}, {62, 4}};
    for (auto [n, pops] : slots) {
      st<u32>(kObjVtable + 4 * n, obj_slot(n));
      on(obj_slot(n), pops);
    }
    place_u32s(kModelVtable, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kModelSlot11, kModelSlot12});
    on(kModelSlot11, 4);
    on(kModelSlot12, 0).result = 0x5A;
  }
};

}  // namespace objects_test
