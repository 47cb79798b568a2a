// Set-up for the game-world tests: a world object, game objects in the handle table with one shared
// test vtable, handle lists that link and unlink as the object system's do, and the game clock.
#pragma once
#include <map>
#include <vector>

#include "game/typed_values/world/game_world.h"
#include "tests/game/typed_values/typed_value_fixture.h"

namespace world_test {

using namespace tv_test;
namespace gw = game::world;

// Test-only fields of a game object: its type id (slot 8), query byte (slot 9), slot-52 value.
constexpr u32 kTypeField = 2000, kQueryField = 2004, kValueField = 2008;
constexpr va kObjSlots = 0x00600000;  // the fake of object slot n at kObjSlots + 16 * n
constexpr va kWorldSlots = 0x00601000;
constexpr va kClock = 0x38BA6C;

class WorldTest : public TypedValueTest {
 protected:
  void SetUp() override {
    TypedValueTest::SetUp();
    // The handle lists of the object system: {head, tail, count}; link record k of an object at
    // [object + 8] + 6k: {next, previous, in-list byte}.
    fake(0x00211B00, 0, 0).body = [](Fake&, FakeCall& c) { fill(c.ecx, 0, 6); };
    fake(0x00211BA0, 8, 2).body = [](Fake&, FakeCall& c) {
      va list = c.ecx, o = c.arg(0);
      va rec = ld<u32>(o + 8) + 6 * c.arg(1);
      u16 h = ld<u16>(o + 4), head = ld<u16>(list);
      st<u16>(rec, head);
      st<u16>(rec + 2, 0);
      st<u8>(rec + 4, 1);
      if (head) st<u16>(link_of(head, c.arg(1)) + 2, h);
      else st<u16>(list + 2, h);
      st<u16>(list, h);
      st<u16>(list + 4, ld<u16>(list + 4) + 1);
    };
    fake(0x00211B10, 8, 2).body = [](Fake&, FakeCall& c) {
      va list = c.ecx, o = c.arg(0);
      u32 k = c.arg(1);
      va rec = ld<u32>(o + 8) + 6 * k;
      regs().eax = 0;
      if (!ld<u8>(rec + 4)) return;
      u16 next = ld<u16>(rec), prev = ld<u16>(rec + 2);
      if (prev) st<u16>(link_of(prev, k), next);
      else st<u16>(list, next);
      if (next) st<u16>(link_of(next, k) + 2, prev);
      else st<u16>(list + 2, prev);
      fill(rec, 0, 6);
      st<u16>(list + 4, ld<u16>(list + 4) - 1);
      regs().eax = 1;
    };
    fake(0x001AD2D0, 0, 0);  // the empty routine
    // The object vtable: recording fakes; slots 8, 9 and 52 answer from the object's test fields.
    obj_vtable = alloc(4 * 64);
    for (u32 n = 0; n < 64; n++) st<u32>(obj_vtable + 4 * n, kObjSlots + 16 * n);
    for (u32 n : {5u, 46u}) obj_fakes[n] = &fake(kObjSlots + 16 * n, 0, 0);
    for (u32 n : {7u, 19u, 47u}) obj_fakes[n] = &fake(kObjSlots + 16 * n, 4, 1);
    obj_fakes[8] = &fake(kObjSlots + 16 * 8, 0, 0);
    obj_fakes[8]->body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + kTypeField); };
    obj_fakes[9] = &fake(kObjSlots + 16 * 9, 0, 0);
    obj_fakes[9]->body = [](Fake&, FakeCall& c) { regs().eax = 0xFFFFFF00u | ld<u8>(c.ecx + kQueryField); };
    obj_fakes[52] = &fake(kObjSlots + 16 * 52, 0, 0);
    obj_fakes[52]->body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + kValueField); };
    // The world: 128 bytes, a vtable whose slot 4 is a fake.
    va wvt = alloc(4 * 16);
    for (u32 n = 0; n < 16; n++) st<u32>(wvt + 4 * n, kWorldSlots + 16 * n);
    fake(kWorldSlots + 16 * 4, 0, 0);
    world = object(wvt, 128);
    // The game clock, built.
    st<u32>(0x38BA88, 1);
    set_clock(0);
  }
  static va link_of(u16 handle, u32 k) {
    va o = ld<u32>(gw::kHandleTable + 4 * handle);
    return ld<u32>(o + 8) + 6 * k;
  }
  void set_clock(u32 t) { st<u32>(kClock + 4, t); }
  // A game object with `handle` in the handle table.
  va game_object(u16 handle, u8 state = 0, i32 owner = 0, u32 type = 1) {
    va o = alloc(2048 + 64);
    st<u32>(o, obj_vtable);
    st<u16>(o + gw::obj::kHandle, handle);
    st<u32>(o + 8, o + 28);
    st<u8>(o + gw::obj::kState, state);
    st<i32>(o + gw::obj::kOwner, owner);
    st<u32>(o + kTypeField, type);
    st<u32>(gw::kHandleTable + 4 * handle, o);
    return o;
  }
  // The objects of the world's list, head first.
  std::vector<va> objects() {
    std::vector<va> v;
    for (u16 h = ld<u16>(world + gw::kObjects); h && v.size() < 64; h = ld<u16>(ld<u32>(gw::kHandleTable + 4 * h) + 28))
      v.push_back(ld<u32>(gw::kHandleTable + 4 * h));
    return v;
  }
  Fake& slot(u32 n) { return *obj_fakes[n]; }
  Fake* obj_fakes[64] = {};
  // The objects a slot's fake was called on, in order.
  std::vector<va> called_on(u32 n) {
    std::vector<va> v;
    for (const FakeCall& c : slot(n).calls) v.push_back(c.ecx);
    return v;
  }
  va world = 0, obj_vtable = 0;
};

}  // namespace world_test
