// The 53 basic messages of every game object through a jump table placed by the test: which slots
// and routines each case calls with which arguments, and the answers it writes; ids outside 1..53,
// unknown labels, and messages whose model, controller, table or arguments are missing.
#include <cmath>
#include <functional>

#include "tests/game/objects/objects_fixture.h"

GX_DECL(000E3F10);
GX_DECL(000E2860);
GX_DECL(000E28E0);

using namespace objects_test;

namespace {
constexpr u32 kAny = 0xA11A11A1;  // an expected word that matches any value (stack addresses)
constexpr va kLabels[53] = {
    0xE3F27, 0xE3F3B, 0xE3F4F, 0xE3F63, 0xE3F77, 0xE3F8B, 0xE3F9F, 0xE3FB3, 0xE3FC7, 0xE3FD7, 0xE3FE7,
    0xE3FFB, 0xE400F, 0xE401C, 0xE402D, 0xE4041, 0xE4055, 0xE4069, 0xE407D, 0xE4091, 0xE40A5, 0xE40B9,
    0xE40CD, 0xE40E1, 0xE40F5, 0xE4109, 0xE411D, 0xE4135, 0xE4144, 0xE4154, 0xE4168, 0xE417C, 0xE4190,
    0xE41A0, 0xE41B4, 0xE41C8, 0xE41DC, 0xE41F0, 0xE4204, 0xE4218, 0xE422C, 0xE4240, 0xE4254, 0xE4268,
    0xE427C, 0xE4290, 0xE42A4, 0xE42B8, 0xE42CC, 0xE42E0, 0xE42F4, 0xE4308, 0xE431C};
constexpr va kGwo = 0x00700000;
constexpr va kRooms = 0x00710000, kCamera = 0x00710100, kMaterials = 0x00710200, kLinker = 0x00710300;
constexpr va kSvc = 0x00720000;  // fakes of the rooms, camera and link slots: kSvc + 16 n

bool matches(const Rec& want, const Rec& got) {
  if (want.addr != got.addr || (want.ecx != kAny && want.ecx != got.ecx)) return false;
  if (want.args.size() != got.args.size()) return false;
  for (size_t i = 0; i < want.args.size(); i++)
    if (want.args[i] != kAny && want.args[i] != got.args[i]) return false;
  return true;
}

class Messages : public ObjectsTest {
 protected:
  void SetUp() override {
    ObjectsTest::SetUp();
    // The image's jump table, placed in reverse: id 1 selects the last case body, id 53 the first.
    for (u32 i = 0; i < 53; i++) st<u32>(0xE4330 + 4 * i, kLabels[52 - i]);
    stf(kFloatZero, 0.0f);
    stf(kFloatOne, 1.0f);
    obj = game_object();
    st<u16>(obj + 4, 0x0FFF);
    st<u8>(obj + kGoFlags, 0xC6);
    tr = transform(0, 13, 14, 15);
    set_matrix(tr, {1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15, 1});
    add(table(), tr);
    node = alloc(64);
    st<u32>(obj + kGoModel, model(node));
    ctrl = alloc(64);
    st<u32>(obj + kGoAnim, ctrl);
    result = tv(9, 0xFFFFFFFFu);
    comp13 = component(13, 1);
    comp23 = component(23, 1);
    comp29 = component(29, 1);
    services();
  }
  va table() { return ld<u32>(obj + kGoTable); }
  static va svc(u32 n) { return kSvc + 16 * n; }
  va service_vtable(std::initializer_list<std::pair<u32, u32>> slots, u32 base) {
    va vt = alloc(64);
    for (auto [n, pops] : slots) {
      st<u32>(vt + 4 * n, svc(base + n));
      on(svc(base + n), pops);
    }
    return vt;
  }
  void services() {
    st<u32>(kRooms, service_vtable({{0, 8}, {2, 12}, {3, 16}}, 0));
    st<u32>(kCamera, service_vtable({{1, 12}, {2, 4}, {4, 16}, {5, 4}}, 10));
    st<u32>(kLinker, service_vtable({{0, 24}}, 20));
    fake(0x0004E5F0).result = kRooms;
    fake(0x00038C60).result = kCamera;
    fake(0x0003A1D0).result = kMaterials;
    fake(0x0003B800).result = kLinker;
    on(0x0003B360, 20);
    on(0x0003AD30, 20);
    on(0x0003ADB0, 12);
    on(0x001E80B0, 0, nullptr, 2).result = comp23;
    on(0x00087140, 0, nullptr, 2).result = comp13;
    on(0x001E1D10, 0, nullptr, 2).result = comp29;
    on(0x001E8150, 12);
    on(0x0006AC00, 4);
    on(0x000788B0, 8);
    on(0x00078900, 4);
    on(0x00078970, 4);
    on(0x00128680, 0);
    on(0x00088050, 8);
    on(0x000880B0, 4);
    on(0x001E1DA0, 12);
    on(0x001E1DB0, 0);
    on(0x0002A670, 16);
    on(0x00087C60, 8);
    on(0x0006AF80, 4);
    matrix = floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    fake(0x0006AD20).result = matrix;
    // A named part "arm" of the model instance, its slot 7 recording.
    part = object(vtable({0, 0, 0, 0, 0, 0, 0, 0x00730000}), 16);
    on(0x00730000, 4);
    on(0x00028670, 12, [this](FakeCall& c) {
      bool found = ldstr(c.arg(0)) == "arm";
      st<u32>(c.arg(1), found ? part : 0);
      regs().eax = (regs().eax & ~0xFFu) | (found ? 1 : 0);
    });
    // Animation by name: "walk" is id 0x1234 in the bank set, 2.5 long.
    on(0x00129110, 8, [](FakeCall& c) { st<u32>(c.ecx, 0x1234); });
    st<u32>(0x3012A8, 0xFFFFFFFFu);
    on(0x00087AF0, 4, [](FakeCall& c) { regs().eax = ld<u32>(c.ecx) != ld<u32>(c.arg(0)); });
    on(0x00127B80, 4).result = 0x00740000;
    on(0x0009D9E0, 4, [](FakeCall&) { x87::push(2.5); });
    // Collision probes for the placement message.
    st<u32>(0x30E2AC, kGwo);
    st<u32>(kGwo, vtable({0, 0, 0, 0, 0, 0, 0}));
    on(0x000CE260, 12).result = 0;
    on(0x000CE4D0, 12).result = 0;
    // Slots that fill or take vectors and records: what they saw.
    on(obj_slot(22), 4, [](FakeCall& c) { place_floats_(c.arg(0), 7, 8, 9); });
    on(obj_slot(61), 4, [this](FakeCall& c) { seen = c.arg(0) ? read(c.arg(0), 12) : ""; });
    on(obj_slot(60), 4, [this](FakeCall& c) { seen = read(c.arg(0), 12); });
    on(obj_slot(62), 4, [this](FakeCall& c) { seen = read(c.arg(0), 32); });
  }
  static void place_floats_(va at, float a, float b, float c) {
    stf(at, a);
    stf(at + 4, b);
    stf(at + 8, c);
  }
  static std::string read(va a, u32 n) {
    std::string s(n, '\0');
    for (u32 i = 0; i < n; i++) s[i] = static_cast<char>(ld<u8>(a + i));
    return s;
  }
  static std::string bytes(std::initializer_list<u32> words) {
    std::string s;
    for (u32 w : words)
      for (int i = 0; i < 4; i++) s.push_back(static_cast<char>(w >> (8 * i)));
    return s;
  }
  // The id whose table entry selects the case body `label`.
  static u32 id_of(va label) {
    for (u32 i = 0; i < 53; i++)
      if (kLabels[52 - i] == label) return i + 1;
    return 0;
  }
  void send(u32 id, va args, u32 extra = 0) {
    checked(sub_000E3F10, true, obj + 12, 16, 0, id, args, result, extra);
  }
  void send_label(va label, va args, u32 extra = 0) { send(id_of(label), args, extra); }
  u32 answer() { return ld<u32>(result + 4); }
  std::vector<u32> answer_vec() { return {ld<u32>(result + 4), ld<u32>(result + 8), ld<u32>(result + 12)}; }

  va obj = 0, tr = 0, node = 0, ctrl = 0, result = 0, comp13 = 0, comp23 = 0, comp29 = 0, matrix = 0, part = 0;
  std::string seen;
};
}  // namespace

TEST_F(Messages, EveryCaseCallsItsRoutineWithItsArguments) {
  va arm = str("arm"), walk = str("walk"), empty = str(""), hall = str("hall"), a = str("a"), b = str("b"),
     c = str("c");
  va some = tv_int(0x55);
  struct Case {
    const char* what;
    va label;
    va args;
    std::vector<Rec> expect;
  };
  const Case cases[] = {
      {"bool to a named part", 0xE3F27, list({tv_bool(1), tv(4, arm)}),
       {{0x00028670, node, {arm, kAny, 0}}, {0x00730000, part, {1}}}},
      {"bool to the whole model for an empty name", 0xE3F27, list({tv_bool(0), tv(4, empty)}),
       {{0x0006AF80, obj, {0}}}},
      {"bool to the whole model for a name of 0", 0xE3F27, list({tv_bool(1), tv(4, 0)}), {{0x0006AF80, obj, {1}}}},
      {"on", 0xE3F8B, 0, {{obj_slot(49), obj, {1}}, {obj_slot(56), obj, {}}}},
      {"off", 0xE3F9F, 0, {{obj_slot(49), obj, {0}}, {obj_slot(57), obj, {}}}},
      {"switch true is off", 0xE3FB3, list({tv_bool(1)}), {{obj_slot(49), obj, {0}}, {obj_slot(57), obj, {}}}},
      {"switch false is on", 0xE3FB3, list({tv_bool(0)}), {{obj_slot(49), obj, {1}}, {obj_slot(56), obj, {}}}},
      {"slot 58", 0xE3FC7, 0, {{obj_slot(58), obj, {}}}},
      {"slot 59", 0xE3FD7, 0, {{obj_slot(59), obj, {}}}},
      {"slot 48", 0xE3FFB, list({tv_bool(1)}), {{obj_slot(48), obj, {1}}}},
      {"slot 4", 0xE400F, 0, {{obj_slot(4), obj, {}}}},
      {"bit 6 off", 0xE402D, 0,
       {{0x001E80B0, kAny, {0, 0}}, {0x001E8150, comp23, {obj, 0, 0}}, {0x0006AC00, obj, {0}}}},
      {"bit 6 on", 0xE4041, 0,
       {{0x001E80B0, kAny, {0, 0}}, {0x001E8150, comp23, {obj, 1, 0}}, {0x0006AC00, obj, {0}}}},
      {"type-6 operation (n, v)", 0xE40B9, list({tv_int(5), some}), {{0x000788B0, obj, {5, 0x55}}}},
      {"type-6 operation (n)", 0xE40CD, list({tv_int(6)}), {{0x00078900, obj, {6}}}},
      {"type-6 sound operation", 0xE40E1, list({tv_int(7)}), {{0x00078970, obj, {7}}}},
      {"slot 17", 0xE40F5, list({tv_int(3), tv_int(4)}), {{obj_slot(17), obj, {3, 4}}}},
      {"collision component active", 0xE4109, list({tv_bool(1)}),
       {{0x00087140, kAny, {0, 0}}, {kCompActiveFn, comp13, {1, 1}}}},
      {"stop all channels", 0xE4135, 0, {{0x00128680, ctrl, {}}}},
      {"slot 36", 0xE4144, 0, {{obj_slot(36), obj, {}}}},
      {"keep an animation object", 0xE4168, list({tv(4, walk)}), {{0x00088050, obj, {walk, 1}}}},
      {"no animation object for an empty name", 0xE4168, list({tv(4, empty)}), {}},
      {"set up a named animation", 0xE417C, list({tv(4, walk)}), {{0x000880B0, obj, {walk}}}},
      {"no named animation for an empty name", 0xE417C, list({tv(4, empty)}), {}},
      {"slot 38", 0xE4190, 0, {{obj_slot(38), obj, {}}}},
      {"rooms slot 0", 0xE41F0, list({tv(4, hall)}), {{svc(0), kRooms, {hall, node}}}},
      {"rooms slot 0 with an empty name", 0xE41F0, list({tv(4, empty)}), {{svc(0), kRooms, {empty, node}}}},
      {"rooms slot 2", 0xE4204, list({tv_bool(1), tv(4, hall)}), {{svc(2), kRooms, {node, 1, hall}}}},
      {"rooms slot 2 with an empty name", 0xE4204, list({tv_bool(1), tv(4, empty)}), {{svc(2), kRooms, {node, 1, 0}}}},
      {"rooms slot 3", 0xE4218, list({tv_bool(0), tv_int(9), tv(4, hall)}), {{svc(3), kRooms, {node, 9, 0, hall}}}},
      {"rooms slot 3 with an empty name", 0xE4218, list({tv_bool(1), tv_int(9), tv(4, empty)}),
       {{svc(3), kRooms, {node, 9, 1, 0}}}},
      {"link with no other object", 0xE422C, list({tv_float(0.5f), tv_bool(1), tv_int(0xFFFFFFFFu), tv_bool(0), tv_int(3)}),
       {{svc(20), kLinker, {node, 0, fbits(0.5f), 1, 0, 3}}}},
      {"link swapped", 0xE422C, list({tv_float(0.5f), tv_bool(0), tv_int(0xFFFFFFFFu), tv_bool(1), tv_int(3)}),
       {{svc(20), kLinker, {0, node, fbits(0.5f), 0, 0, 3}}}},
      {"placement probe", 0xE4240, list({tv_bool(1), tv_float(7), tv_float(8)}),
       {{0x000CE260, kGwo, {kAny, fbits(1000.0f), 0}}, {obj_slot(6), obj, {}}}},
      {"placement", 0xE4240, list({tv_bool(0), tv_float(7), tv_float(8)}),
       {{0x000CE4D0, kGwo, {kAny, fbits(7.0f), fbits(8.0f)}}, {obj_slot(6), obj, {}}}},
      {"camera slot 1", 0xE4254, list({tv_bool(1)}), {{svc(11), kCamera, {node, 1, 1}}}},
      {"camera slot 2", 0xE4268, 0, {{svc(12), kCamera, {node}}}},
      {"camera register", 0xE427C, list({tv_bool(1), some, tv_vec(1, 2, 3), tv_vec(4, 5, 6)}),
       {{svc(14), kCamera, {node, 0x55, kAny, kAny}}}},
      {"camera unregister for a bool of 2", 0xE427C, list({tv_bool(2), some, tv_vec(1, 2, 3), tv_vec(4, 5, 6)}),
       {{svc(15), kCamera, {node}}}},
      {"material find or create, flags 15", 0xE4290,
       list({tv(4, a), tv(4, b), tv(4, c), tv_name("1,1,1,1")}), {{0x0003B360, kMaterials, {node, a, c, 15, b}}}},
      {"material find, flags 0", 0xE42A4, list({tv(4, a), tv(4, b), tv_name("0,0,0,0")}),
       {{0x0003AD30, kMaterials, {node, a, 0, 0, b}}}},
      {"material find, flags 10", 0xE42B8, list({tv(4, a), tv(4, b), tv(4, c), tv_name("0,1,0,1")}),
       {{0x0003AD30, kMaterials, {node, a, c, 10, b}}}},
      {"material flags stop at the terminating zero", 0xE42A4, list({tv(4, a), tv(4, b), tv(4, place_u32s(alloc(8), {0x00310031, 0x31}))}),
       {{0x0003AD30, kMaterials, {node, a, 0, 1, b}}}},
      {"material pair", 0xE42CC, list({tv(4, a), tv(4, b)}), {{0x0003ADB0, kMaterials, {node, a, b}}}},
      {"sound emitter", 0xE42E0, list({tv_int(4), tv_float(0.25f), tv_vec(1, 2, 3)}),
       {{0x001E1D10, kAny, {0, 0}}, {0x001E1DA0, comp29, {4, fbits(0.25f), kAny}}}},
      {"sound emitter slot 4", 0xE42F4, 0, {{0x001E1D10, kAny, {0, 0}}, {0x001E1DB0, comp29, {}}}},
      {"float state at the low bound", 0xE4308, list({tv_float(0.0f), tv_bool(1), tv_bool(0)}),
       {{0x0002A670, node, {0, 1, 0, 1}}}},
      {"float state at the high bound", 0xE4308, list({tv_float(1.0f), tv_bool(0), tv_bool(1)}),
       {{0x0002A670, node, {fbits(1.0f), 0, 1, 1}}}},
      {"float state above the bound", 0xE4308, list({tv_float(1.0000001f), tv_bool(0), tv_bool(1)}), {}},
      {"float state below the bound", 0xE4308, list({tv_float(-1e-30f), tv_bool(0), tv_bool(1)}), {}},
      {"float state NaN", 0xE4308, list({tv_float(std::nanf("")), tv_bool(0), tv_bool(1)}), {}},
      {"mode bits", 0xE431C, list({tv_int(2), tv_int(3)}), {{0x00087C60, obj, {2u << 10, 3u << 12}}}},
  };
  for (const Case& k : cases) {
    seq.clear();
    send_label(k.label, k.args);
    // Lookups by table: the table of this object.
    std::vector<Rec> want = k.expect;
    for (Rec& r : want)
      if (r.addr == 0x001E80B0 || r.addr == 0x00087140 || r.addr == 0x001E1D10) r.args[0] = table();
    bool ok = want.size() == seq.size();
    for (size_t i = 0; ok && i < want.size(); i++) ok = matches(want[i], seq[i]);
    EXPECT_TRUE(ok) << k.what << ": got " << ::testing::PrintToString(seq) << " want "
                    << ::testing::PrintToString(want);
  }
}

TEST_F(Messages, AnswersAndFields) {
  // The handle, zero-extended into a word prepared as all ones.
  send_label(0xE401C, 0);
  EXPECT_EQ(answer(), 0x00000FFFu);
  // Bit 1 of the flag byte.
  st<u32>(result + 4, 0xFFFFFFFFu);
  send_label(0xE3FE7, 0);
  EXPECT_EQ(answer(), 0xFFFFFF01u);  // only the byte is written
  st<u8>(obj + kGoFlags, 0x04);
  send_label(0xE3FE7, 0);
  EXPECT_EQ(ld<u8>(result + 4), 0u);
  // Bit 6 follows the two messages.
  send_label(0xE4041, 0);
  EXPECT_EQ(ld<u8>(obj + kGoFlags), 0x44u);
  send_label(0xE402D, 0);
  EXPECT_EQ(ld<u8>(obj + kGoFlags), 0x04u);
  // The integer property and the mask word: only the low five bits of n count.
  send_label(0xE4055, list({tv_int(1234)}));
  EXPECT_EQ(ld<u32>(obj + kGoProperty), 1234u);
  st<u32>(obj + kGoMask, 0x10);
  send_label(0xE41C8, list({tv_int(33)}));
  EXPECT_EQ(ld<u32>(obj + kGoMask), 0x12u);
  send_label(0xE41B4, list({tv_int(33)}));
  EXPECT_EQ(ld<u32>(obj + kGoMask), 0x2u);
  // Rows of the world matrix.
  send_label(0xE4069, 0);
  EXPECT_EQ(answer_vec(), (std::vector<u32>{fbits(9), fbits(10), fbits(11)}));
  send_label(0xE407D, 0);
  EXPECT_EQ(answer_vec(), (std::vector<u32>{fbits(1), fbits(2), fbits(3)}));
  send_label(0xE4091, 0);
  EXPECT_EQ(answer_vec(), (std::vector<u32>{fbits(13), fbits(14), fbits(15)}));
  // Slot 22 fills the answer.
  send_label(0xE40A5, 0);
  EXPECT_EQ(answer_vec(), (std::vector<u32>{fbits(7), fbits(8), fbits(9)}));
  // A direction turned by the transform: (0, 0, 1) gives its third row.
  send_label(0xE41A0, list({tv_vec(0, 0, 1)}));
  EXPECT_EQ(answer_vec(), (std::vector<u32>{fbits(9), fbits(10), fbits(11)}));
  // Orientation and heading relay the object's own answers.
  va out = alloc(12);
  call_this(sub_000E2860, obj, out);
  send_label(0xE3F63, 0);
  EXPECT_EQ(answer_vec(), (std::vector<u32>{ld<u32>(out), ld<u32>(out + 4), ld<u32>(out + 8)}));
  stf(0x2CBA40, 1.0f);
  send_label(0xE3F77, 0);
  EXPECT_EQ(answer(), fbits(static_cast<float>(call_this_f(sub_000E28E0, obj))));
  // The duration of a named animation.
  send_label(0xE4154, list({tv(4, str("walk"))}));
  EXPECT_EQ(answer(), fbits(2.5f));
  auto bank = calls_of(0x0009D9E0);
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_EQ(bank[0].ecx, 0x00740000u);
  EXPECT_EQ(bank[0].args, std::vector<u32>{0x1234});
  EXPECT_EQ(calls_of(0x00127B80).at(0).ecx, ctrl);
  // Vectors reach slots 61 and 60 as copies of the argument.
  send_label(0xE3F3B, list({tv_vec(1, 2, 3)}));
  EXPECT_EQ(seen, bytes({fbits(1), fbits(2), fbits(3)}));
  send_label(0xE3F4F, list({tv_vec(4, 5, 6)}));
  EXPECT_EQ(seen, bytes({fbits(4), fbits(5), fbits(6)}));
}

TEST_F(Messages, SlotSixtyTwoRecordPacksElevenArgumentsAndTheExtraWord) {
  va args = list({tv(4, 0xABCD), tv_bool(1), tv_bool(0), tv_bool(1), tv_float(0.75f), tv_int(16777217),
                  tv_int(0xFFFFFFFDu), tv_float(-2.0f), tv_bool(0), tv_bool(1), tv_bool(1)});
  va rec = alloc(32);
  fill(rec, 0, 32);
  send_label(0xE411D, args, 0xEE77);
  std::string want = bytes({0xABCD, 0x00010001u, fbits(0.75f), fbits(16777216.0f), fbits(-3.0f), fbits(-2.0f),
                            0x00010100u, 0xEE77});
  ASSERT_EQ(seen.size(), 32u);
  // Bytes +7 and +27 are not written: compare the rest.
  for (u32 i = 0; i < 32; i++) {
    if (i == 7 || i == 27) continue;
    EXPECT_EQ(static_cast<u8>(seen[i]), static_cast<u8>(want[i])) << "byte " << i;
  }
}

TEST_F(Messages, AddComponentMessage) {
  va c = component(40, 2);
  va carrier = place_u32s(alloc(16), {6, 0, 0, c});
  send_label(0xE41DC, list({carrier}));
  EXPECT_EQ(call_this(sub_00211E60, table(), 40u, 2u), c);
  EXPECT_EQ(calls_of(kCompAttachFn).back().args, std::vector<u32>{obj});
  seq.clear();
  send_label(0xE41DC, list({place_u32s(alloc(16), {6, 0, 0, 0})}));
  EXPECT_TRUE(seq.empty());
}

TEST_F(Messages, IdsOutsideTheRangeChangeNothing) {
  std::string before = read(obj, 256);
  for (u32 id : {0u, 54u, 200u, 0xFFFFFFFFu}) {
    seq.clear();
    send(id, list({tv_int(1), tv_int(2), tv_int(3)}));
    EXPECT_TRUE(seq.empty()) << id;
    EXPECT_EQ(answer(), 0xFFFFFFFFu) << id;
    EXPECT_EQ(read(obj, 256), before) << id;
  }
}

TEST_F(Messages, UnknownLabelTakesTheIndirectJumpPath) {
  st<u32>(0xE4330 + 4 * 4, 0x000E4999);  // id 5
  ::testing::internal::CaptureStderr();
  seq.clear();
  u32 esp = r().esp;
  checked(sub_000E3F10, true, obj + 12, 0, 0, 5u, 0u, result, 0u);
  std::string err = ::testing::internal::GetCapturedStderr();
  r().esp = esp;
  EXPECT_NE(err.find("0x000E4999"), std::string::npos) << err;
  EXPECT_TRUE(seq.empty());
}

TEST_F(Messages, MissingModelControllerTableOrArgumentsDoNothing) {
  // No model: rooms, camera, materials, links, float state and named parts do nothing.
  st<u32>(obj + kGoModel, 0);
  struct Case {
    va label;
    va args;
  } no_model[] = {
      {0xE41F0, list({tv_name("hall")})},
      {0xE4204, list({tv_bool(1), tv_name("x")})},
      {0xE4218, list({tv_bool(1), tv_int(1), tv_name("x")})},
      {0xE4254, list({tv_bool(1)})},
      {0xE4268, 0},
      {0xE427C, list({tv_bool(1), tv_int(0), tv_vec(1, 2, 3), tv_vec(1, 2, 3)})},
      {0xE4290, list({tv_name("a"), tv_name("b"), tv_name("c"), tv_name("1")})},
      {0xE42A4, list({tv_name("a"), tv_name("b"), tv_name("1")})},
      {0xE42B8, list({tv_name("a"), tv_name("b"), tv_name("c"), tv_name("1")})},
      {0xE42CC, list({tv_name("a"), tv_name("b")})},
      {0xE422C, list({tv_float(1), tv_bool(1), tv_int(0xFFFFFFFFu), tv_bool(0), tv_int(0)})},
      {0xE4308, list({tv_float(0.5f), tv_bool(1), tv_bool(1)})},
      {0xE3F27, list({tv_bool(1), tv_name("arm")})},
      {0xE4154, list({tv_name("walk")})},
  };
  for (const Case& c : no_model) {
    seq.clear();
    send_label(c.label, c.args);
    EXPECT_TRUE(seq.empty()) << std::hex << c.label << ": " << ::testing::PrintToString(seq);
  }
  EXPECT_EQ(answer(), fbits(0.0f));  // the duration's zero value
  // A model without an instance counts as missing too.
  st<u32>(obj + kGoModel, model(0));
  seq.clear();
  send_label(0xE4268, 0);
  EXPECT_TRUE(seq.empty());
  // The other object of a link: handle 0, handles with bits 12-15 and empty entries are missing.
  st<u32>(obj + kGoModel, model(node));
  va other = game_object(false);
  st<u32>(other + kGoModel, model(alloc(16)));
  st<u32>(kHandleTable + 4 * 5, other);
  for (u32 h : {0u, 0x1000u, 0xF005u, 6u}) {
    seq.clear();
    send_label(0xE422C, list({tv_float(1), tv_bool(0), tv_int(h), tv_bool(0), tv_int(0)}));
    EXPECT_TRUE(seq.empty()) << std::hex << h;
  }
  seq.clear();
  send_label(0xE422C, list({tv_float(1), tv_bool(0), tv_int(0x70005), tv_bool(0), tv_int(0)}));
  EXPECT_EQ(calls_of(svc(20)).size(), 1u);  // only the low 16 bits name the handle
  // No controller: stop does nothing; the duration answers the zero value.
  st<u32>(obj + kGoAnim, 0);
  seq.clear();
  send_label(0xE4135, 0);
  st<u32>(result + 4, 0xFFFFFFFFu);
  send_label(0xE4154, list({tv_name("walk")}));
  EXPECT_EQ(answer(), fbits(0.0f));
  EXPECT_TRUE(calls_of(0x00128680).empty());
  EXPECT_TRUE(calls_of(0x00127B80).empty());
  // No component table: the component messages do nothing, bit 6 still follows.
  st<u32>(obj + kGoTable, 0);
  seq.clear();
  send_label(0xE4109, list({tv_bool(1)}));
  send_label(0xE42E0, list({tv_int(1), tv_float(1), tv_vec(1, 2, 3)}));
  send_label(0xE42F4, 0);
  send_label(0xE41DC, list({place_u32s(alloc(16), {6, 0, 0, component(3, 3)})}));
  EXPECT_TRUE(seq.empty()) << ::testing::PrintToString(seq);
  send_label(0xE4041, 0);
  EXPECT_EQ(seq.size(), 1u);
  EXPECT_EQ(seq.at(0).addr, 0x0006AC00u);
  EXPECT_EQ(ld<u8>(obj + kGoFlags) & 0x40, 0x40);
  // A null argument list or a null argument ends the message.
  seq.clear();
  send_label(0xE40F5, 0);
  send_label(0xE40F5, list({tv_int(1), 0}));
  send_label(0xE4055, list({0}));
  EXPECT_TRUE(seq.empty());
  EXPECT_EQ(ld<u32>(obj + kGoProperty), 0u);
}
