// Set-up for the render-list and room-streamer tests: a scene heap that records frees, the render
// list's operations over guest memory as the registered-types code performs them, the render
// objects' tables with recording slots, a fake FileSystem at [0x003832D4] that records requests,
// rooms with doorways, and the image texts the streamer reads, with values chosen by the tests.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "game/renderer_core/render_objects.h"
#include "tests/game/renderer_core/renderer_fixture.h"

GX_DECL(00036340);

namespace renderer_test {

class StreamTest : public RendererTest {
 protected:
  // Fakes placed by the fixture (their console addresses are the test's own).
  static constexpr va kFsTable = 0x00510000, kFsRequest = 0x00510100, kFsCount = 0x00510104, kFsQuery = 0x00510108;
  static constexpr va kSlotLeave = 0x00510200, kSlotEnter = 0x00510204, kSlotGate = 0x00510208;
  static constexpr va kSlotDelete = 0x0051020C, kSlotEvents = 0x00510210, kSlotBox = 0x00510214;
  static constexpr va kBaseTable = 0x2CBBF8, kSceneTable = 0x2CBC48, kAttachTable = 0x2CBCA0;

  void SetUp() override {
    RendererTest::SetUp();
    heap_fakes();
    list_fakes();
    object_tables();
    file_system();
    // Image texts.
    place_str(0x2CBB5C, "common_");
    place_str(0x2CBB44, "commit.pak");
    place_str(0x2CBB40, "-");
    place_str(0x2CBAD4, "d:\\man\\");
    place_str(0x2CBACC, ".txt");
    place_str(0x2CBAC8, "\\");
    place_str(0x2CBA88, ".vw");
    place_str(0x2C81CC, "");
    place_str(0x2CBAE8, "level");
    place_str(0x2CBAF4, "levelnode");
    place_str(0x2CBB9C, "d:\\fixed\\levels\\xyz\\");
    place_str(0x2CBB98, "\\");
    place_str(0x2CBB74, "trace %s");
    place_str(0x2CBB64, "label %s");
    Fake& sw = fake(0x1A71D0, 0, 3);  // start-up switch lookup: off
    sw.result = 0;
  }

  // ---- the scene heap --------------------------------------------------------------------------
  std::map<va, u32> blocks;
  std::vector<va> frees;
  std::vector<u32> alloc_tags;
  u32 heap_left = 0xFFFFFFFF;  // allocations still granted
  void heap_fakes() {
    fake(0x41530, 0, 2).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x311A58);
      st<u32>(c.arg(0) + 4, c.arg(1));
      regs().eax = c.arg(0);
    };
    fake(0x1A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
      if (heap_left == 0) {
        regs().eax = 0;
        return;
      }
      heap_left--;
      va p = alloc(c.arg(0) ? c.arg(0) : 1);
      blocks[p] = c.arg(0);
      alloc_tags.push_back(ld<u32>(c.arg(1) + 4));
      regs().eax = p;
    };
    // The free scribbles over the block, so nothing may read it afterwards.
    fake(0x1A510, 0, 1).body = [this](Fake&, FakeCall& c) {
      if (!c.arg(0)) return;
      frees.push_back(c.arg(0));
      auto it = blocks.find(c.arg(0));
      if (it != blocks.end()) fill(it->first, 0xEE, it->second);
    };
  }

  // ---- the render list (console 0x3119B0) -------------------------------------------------------
  static va head(i32 order) { return rc::kRenderList + 64 + static_cast<u32>(4 * order); }
  static i32 order_of(va o) { return static_cast<i8>(ld<u8>(o + rc::roOrder)); }
  static u32 flags_of(va o) { return ld<u32>(o + rc::roFlags); }
  // A thiscall from inside a fake, with no stack arguments or one.
  static void guest_call(va target, u32 self) {
    regs().ecx = self;
    recomp_icall(target, 0x00FEED00);
  }
  static void slot_call(va obj, u32 slot) { guest_call(ld<u32>(ld<u32>(obj) + 4 * slot), obj); }
  static void push_bucket(va o) {
    st<u32>(o + rc::roBucketNext, ld<u32>(head(order_of(o))));
    st<u32>(head(order_of(o)), o);
    st<u32>(o + rc::roFlags, flags_of(o) | 1);
  }
  static void unlink_bucket(va o) {
    va prev = 0;
    for (va p = ld<u32>(head(order_of(o))); p; prev = p, p = ld<u32>(p + rc::roBucketNext)) {
      if (p != o) continue;
      if (prev) st<u32>(prev + rc::roBucketNext, ld<u32>(o + rc::roBucketNext));
      else st<u32>(head(order_of(o)), ld<u32>(o + rc::roBucketNext));
      st<u32>(o + rc::roFlags, flags_of(o) & ~1u);
      return;
    }
  }
  static void unlink_marked(va o) {
    va prev = 0;
    for (va p = ld<u32>(rc::kRenderList + 128); p; prev = p, p = ld<u32>(p + rc::roMarkedNext)) {
      if (p != o) continue;
      if (prev) st<u32>(prev + rc::roMarkedNext, ld<u32>(o + rc::roMarkedNext));
      else st<u32>(rc::kRenderList + 128, ld<u32>(o + rc::roMarkedNext));
      break;
    }
    st<u32>(o + rc::roFlags, flags_of(o) & ~2u);
  }
  void list_fakes() {
    fake(0x414B0, 4).body = [](Fake&, FakeCall& c) {
      va o = c.arg(0);
      if (!o || (flags_of(o) & 1)) return;
      push_bucket(o);
      slot_call(o, 1);
    };
    fake(0x414F0, 4).body = [](Fake&, FakeCall& c) {
      va o = c.arg(0);
      slot_call(o, 0);
      unlink_bucket(o);
      if (flags_of(o) & 4) unlink_marked(o);
    };
    fake(0x40EF0, 4).body = [](Fake&, FakeCall& c) { push_bucket(c.arg(0)); };
    fake(0x40F20, 4).body = [](Fake&, FakeCall& c) { unlink_bucket(c.arg(0)); };
    fake(0x40EC0, 4).body = [](Fake&, FakeCall& c) {
      va o = c.arg(0);
      if (flags_of(o) & 2) return;
      st<u32>(o + rc::roFlags, flags_of(o) | 6);
      st<u32>(o + rc::roMarkedNext, ld<u32>(rc::kRenderList + 128));
      st<u32>(rc::kRenderList + 128, o);
    };
    fake(0x40F80, 4).body = [](Fake&, FakeCall& c) { unlink_marked(c.arg(0)); };
    // By name: buckets 15 down to -16, kind 1, the bound SceneObject's name without regard to case.
    fake(0x41300, 4).body = [](Fake&, FakeCall& c) {
      std::string want = lower(ldstr(c.arg(0)));
      regs().eax = 0;
      for (i32 b = 15; b >= -16; b--) {
        for (va o = ld<u32>(head(b)); o; o = ld<u32>(o + rc::roBucketNext)) {
          va s = ld<u32>(o + rc::roScene);
          if (ld<u32>(o + rc::roKind) != 1 || !s) continue;
          va n = ld<u32>(s + 212) ? ld<u32>(s + 212) : 0x2C81CC;
          if (lower(ldstr(n)) == want) {
            regs().eax = o;
            return;
          }
        }
      }
    };
    fake(0x514A0, 4);  // room registry: register a room item
    fake(0x514D0, 4);  // room registry: unregister
  }
  static std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }
  // Objects in list order of a bucket, and of the marked list.
  static std::vector<va> bucket(i32 order) {
    std::vector<va> out;
    for (va o = ld<u32>(head(order)); o; o = ld<u32>(o + rc::roBucketNext)) out.push_back(o);
    return out;
  }
  static std::vector<va> marked() {
    std::vector<va> out;
    for (va o = ld<u32>(rc::kRenderList + 128); o; o = ld<u32>(o + rc::roMarkedNext)) out.push_back(o);
    return out;
  }

  // ---- render object tables: slots 0, 1, 12, 15, 18 recorded -------------------------------------
  std::vector<std::pair<std::string, va>> slots;  // (slot, object) in call order
  u8 gate = 1;
  void object_tables() {
    for (va t : {kBaseTable, kSceneTable, kAttachTable}) {
      for (u32 i = 0; i < 20; i++) st<u32>(t + 4 * i, kSlotBox);
      st<u32>(t + 0, kSlotLeave);
      st<u32>(t + 4, kSlotEnter);
      st<u32>(t + 48, kSlotGate);
      st<u32>(t + 60, kSlotDelete);
      st<u32>(t + 72, kSlotEvents);
    }
    auto rec = [this](const char* name) {
      return [this, name](Fake&, FakeCall& c) { slots.emplace_back(name, c.ecx); };
    };
    fake(kSlotLeave, 0).body = rec("leave");
    fake(kSlotEnter, 0).body = rec("enter");
    fake(kSlotEvents, 0).body = rec("events");
    fake(kSlotBox, 0).body = rec("other");
    fake(kSlotGate, 0).body = [this](Fake&, FakeCall& c) {
      slots.emplace_back("gate", c.ecx);
      regs().eax = gate;
    };
    fake(kSlotDelete, 4).body = [this](Fake&, FakeCall& c) {
      slots.emplace_back(c.arg(0) == 1 ? "delete" : "delete?", c.ecx);
      regs().eax = c.ecx;
    };
  }
  size_t slot_count(const std::string& name, va o) const {
    size_t n = 0;
    for (const auto& s : slots) n += s.first == name && s.second == o;
    return n;
  }
  // A render object built by the base constructor with `kind`.
  va render_object(u32 kind = 0) {
    va o = alloc(44);
    call_this(sub_00036340, o, kind);
    return o;
  }

  // ---- the file system -------------------------------------------------------------------------
  std::vector<std::string> requests;          // names handed to the FileSystem's request slot
  std::map<std::string, std::string> files;   // what its whole-file load finds
  std::vector<std::string> loads;
  u32 fs_count = 0;
  u8 fs_ready = 1;
  void file_system() {
    va fs = alloc(16);
    place_u32s(kFsTable, {kFsRequest, 0, 0, kFsCount, kFsQuery});
    st<u32>(fs, kFsTable);
    st<u32>(0x3832D4, fs);
    fake(kFsRequest, 4).body = [this](Fake&, FakeCall& c) { requests.push_back(ldstr(c.arg(0))); };
    fake(kFsCount, 0).body = [this](Fake&, FakeCall&) { regs().eax = fs_count; };
    fake(kFsQuery, 0).body = [this](Fake&, FakeCall&) { regs().eax = fs_ready; };
    // The registered types' entries over it, as they behave: request (stdcall), count, query.
    fake(0x3EFB0, 4).body = [](Fake&, FakeCall& c) {
      va fsys = ld<u32>(0x3832D4);
      push(c.arg(0));
      guest_call(ld<u32>(ld<u32>(fsys)), fsys);
      regs().eax = (regs().eax & 0xFFFFFF00u) | 1;
    };
    fake(0x3F180, 0).body = [](Fake&, FakeCall&) { slot_call(ld<u32>(0x3832D4), 3); };
    fake(0x3F190, 0).body = [](Fake&, FakeCall&) { slot_call(ld<u32>(0x3832D4), 4); };
    // Whole-file load: from the test's files, into a scene-heap block.
    fake(0x13A060, 0, 6).body = [this](Fake&, FakeCall& c) {
      std::string path = ldstr(c.arg(0));
      loads.push_back(path);
      auto it = files.find(path);
      if (it == files.end()) {
        regs().eax = 0xFFFFFFFF;
        return;
      }
      va p = alloc(static_cast<u32>(it->second.size()) + 1);
      place(p, it->second.data(), it->second.size());
      blocks[p] = static_cast<u32>(it->second.size());
      st<u32>(c.arg(2), p);
      if (c.arg(3)) st<u32>(c.arg(3), static_cast<u32>(it->second.size()));
      regs().eax = 0;
    };
    fake(0x139FA0, 0, 1);
  }
  // A manifest from its lines, each ended by a zero byte.
  static std::string manifest(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) {
      s += l;
      s.push_back('\0');
    }
    return s;
  }
  std::vector<std::string> take_requests() {
    std::vector<std::string> r = std::move(requests);
    requests.clear();
    return r;
  }

  // ---- rooms ---------------------------------------------------------------------------------------
  struct Room {
    va addr;
    float lo, hi;  // the x range the room contains
  };
  std::vector<Room> rooms;
  std::vector<va> views;                 // doorways and entries whose view was requested
  std::map<va, std::string> door_names;
  va room(const std::string& name, float lo, float hi) {
    va r = alloc(128);
    st<u32>(r + rc::kRoomName, str(name));
    rooms.push_back({r, lo, hi});
    return r;
  }
  // A doorway in `from`'s list (appended) leading to `to`.
  va doorway(va from, va to, const std::string& name) {
    va d = alloc(128);
    st<u32>(d + rc::kDoorOther, to);
    va p = from + rc::kRoomDoorways;
    while (ld<u32>(p)) p = ld<u32>(p) + rc::kDoorNext;
    st<u32>(p, d);
    door_names[d] = name;
    return d;
  }
  void room_fakes() {
    fake(0x51510, 4).body = [this](Fake&, FakeCall& c) {
      float x = ldf(c.arg(0));
      regs().eax = 0;
      for (const Room& r : rooms) {
        if (x >= r.lo && x < r.hi) {
          regs().eax = r.addr;
          return;
        }
      }
    };
    fake(0x519C0, 4).body = [this](Fake&, FakeCall& c) {
      views.push_back(c.arg(0));
      requests.push_back("view " + door_names[c.arg(0)]);
    };
    fake(0x52700, 4).body = [this](Fake&, FakeCall& c) {
      float x = ldf(c.arg(0));
      for (const Room& r : rooms)
        if (r.addr == c.ecx) regs().eax = (x >= r.lo && x < r.hi) ? 1 : 0;
    };
  }

  // ---- the streamer -------------------------------------------------------------------------------
  static constexpr va S = rc::kStreamer;
  va level_object = 0, room_item = 0;
  // World-core fakes for the streamed start: the SceneObject it builds holds the room item.
  void level_fakes() {
    room_item = alloc(16);
    level_object = alloc(512);
    st<u32>(level_object + 296, room_item);
    fake(0x2BFF0, 0).result = level_object;
    fake(0x42E50, 0).result = alloc(128);
    fake(0x429F0, 4);
    fake(0x280F0, 4);
    fake(0x28940, 0);
    fake(0x27F50, 4);
    fake(0x2B420, 0);
    st<u32>(0x311850, alloc(16));
    fake(0x3FB80, 0);
  }
  va pos(float x) { return floats({x, 0.0f, 0.0f}); }
};

}  // namespace renderer_test
