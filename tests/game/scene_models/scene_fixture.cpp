#include "tests/game/scene_models/scene_fixture.h"

namespace scene_models_test {

std::vector<u8> model_file(const std::vector<TestNode>& nodes, u16 materials, u16 meshes, u8 header_flags) {
  std::vector<u8> f(32, 0);
  auto put16 = [&](size_t at, u16 v) {
    f[at] = static_cast<u8>(v);
    f[at + 1] = static_cast<u8>(v >> 8);
  };
  put16(6, static_cast<u16>(nodes.size()));
  put16(8, materials);
  put16(10, meshes);
  float vec[3] = {1.5f, 2.5f, 3.5f};
  std::memcpy(f.data() + 16, vec, 12);
  f[28] = header_flags;
  f.resize(f.size() + 8u * (materials + meshes), 0xAB);
  for (const TestNode& n : nodes) {
    size_t at = f.size();
    f.resize(at + 16, 0);
    put16(at, n.child);
    put16(at + 2, n.sibling);
    put16(at + 4, n.index);
    f[at + 6] = n.type;
    std::memcpy(f.data() + at + 8, n.name.data(), n.name.size() < 8 ? n.name.size() : 8);
  }
  return f;
}

va SceneModelTest::make_node(u8 type, const std::string& name) {
  va n = alloc(144);
  st<u32>(n, node_vtbl_);
  st<u8>(n + node::kType, type);
  st<u32>(n + 80, str(name));
  return n;
}

va SceneModelTest::new_model() { return call_cdecl(sub_0002BFF0); }

va SceneModelTest::model_with_nodes(const std::vector<va>& nodes) {
  va m = new_model();
  va b = alloc(16), slots = alloc(4 * static_cast<u32>(nodes.size()) + 4);
  for (size_t i = 0; i < nodes.size(); i++) {
    st<u32>(slots + 4 * static_cast<u32>(i), nodes[i]);
    st<u32>(nodes[i] + node::kModel, m);
  }
  st<u32>(b, slots);
  st<u16>(b + 4, static_cast<u16>(nodes.size()));
  st<u32>(m + mdl::kBlocks, b);
  if (!nodes.empty()) st<u32>(m + mdl::kRoot, nodes[0]);
  return m;
}

void SceneModelTest::SetUp() {
  CoreTest::SetUp();
  r().fp_control_word = 0x007F;
  stf(0x2C87D4, 1.0f);
  // The model's two vtables of the image.
  place_u32s(0x2CA7B4, {0x0002C060});
  place_u32s(0x2CA7AC, {0x0002A900, 0x0002ACB0});
  // Heap and strings.
  fake(0x00041530, 0, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), 0x311A58);
    st<u32>(c.arg(0) + 4, c.arg(1));
    regs().eax = c.arg(0);
  };
  fake(0x0001A4F0, 0, 2).body = [this](Fake&, FakeCall& c) {
    if (allocs_++ >= alloc_fail_after_) {
      regs().eax = 0;
      return;
    }
    regs().eax = alloc(c.arg(0) ? c.arg(0) : 4);
  };
  fake(0x0001A510, 0, 1).body = [this](Fake&, FakeCall& c) {
    if (c.arg(0)) frees_.push_back(c.arg(0));
  };
  auto assign = [this](va s, va text) { st<u32>(s, text ? str(ldstr(text)) : 0u); };
  fake(0x0005C190, 4, 1).body = [assign](Fake&, FakeCall& c) {
    assign(c.ecx, c.arg(0));
    regs().eax = c.ecx;
  };
  fake(0x0005C1D0, 4, 1).body = [assign](Fake&, FakeCall& c) {
    assign(c.ecx, c.arg(0));
    regs().eax = c.ecx;
  };
  fake(0x00129780, 0, 0).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0); };
  fake(0x00129030, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = c.ecx; };
  fake(0x00128D20, 0, 0);
  fake(0x00128E20, 0, 0);
  fake(0x00016D90, 0, 0).result = 0x30E08C;
  // Light sets: six recorded slots.
  std::vector<va> slots;
  const u32 set_pops[6] = {4, 4, 8, 12, 0, 4};
  for (u32 s = 0; s < 6; s++) {
    va a = 0x00600000 + 0x10 * s;
    fake(a, set_pops[s], set_pops[s] / 4).body = [this, s](Fake&, FakeCall& c) { set_calls_.push_back({c.ecx, s}); };
    slots.push_back(a);
  }
  set_vtbl_ = words({slots[0], slots[1], slots[2], slots[3], slots[4], slots[5]});
  fake(0x00032C60, 0, 0).body = [this](Fake&, FakeCall&) {
    va s = alloc(328);
    st<u32>(s, set_vtbl_);
    regs().eax = s;
  };
  // Nodes: slot 7 (pending call), slot 11 (name), slot 14 (destroy), slot 17 (bounds).
  fake(0x00600100, 4, 1).body = [this](Fake&, FakeCall& c) { slot7_nodes_.push_back(c.ecx); };
  fake(0x00600110, 0, 0).body = [](Fake&, FakeCall& c) { regs().eax = ld<u32>(c.ecx + 80); };
  fake(0x00600120, 4, 1);
  fake(0x00600130, 8, 2);
  std::vector<u32> nv(18, 0x00600120);
  nv[7] = 0x00600100;
  nv[11] = 0x00600110;
  nv[14] = 0x00600120;
  nv[17] = 0x00600130;
  node_vtbl_ = alloc(18 * 4);
  for (u32 i = 0; i < 18; i++) st<u32>(node_vtbl_ + 4 * i, nv[i]);
  // Node blocks, their iterator and the node reader of the test file format.
  fake(0x00045650, 0, 2).body = [this](Fake&, FakeCall& c) {
    va b = alloc(16), s = alloc(4 * c.arg(1) + 4);
    st<u32>(b, s);
    st<u16>(b + 4, static_cast<u16>(c.arg(1)));
    st<u32>(b + 8, ld<u32>(c.arg(0)));
    st<u32>(c.arg(0), b);
    regs().eax = b;
  };
  fake(0x000454E0, 0, 0).body = [](Fake&, FakeCall& c) {
    fill(c.ecx, 0, 16);
    regs().eax = c.ecx;
  };
  fake(0x00045500, 8, 2).body = [this](Fake&, FakeCall& c) {
    st<u16>(c.ecx + 4, static_cast<u16>(c.arg(0)));
    if (c.arg(0)) st<u32>(c.ecx, alloc(4 * c.arg(0)));
  };
  fake(0x00045580, 0, 0).body = [](Fake&, FakeCall& c) {
    st<u32>(c.ecx, 0);
    st<u16>(c.ecx + 4, 0);
  };
  fake(0x00045600, 0, 0);
  fake(0x000455A0, 4, 1).body = [](Fake&, FakeCall& c) {
    st<u32>(c.ecx, c.arg(0));
    st<u32>(c.ecx + 4, c.arg(0));
    st<u16>(c.ecx + 8, 0);
  };
  fake(0x000455E0, 0, 0).body = [](Fake&, FakeCall& c) {
    u16 i = static_cast<u16>(ld<u16>(c.ecx + 8) + 1);
    va b = ld<u32>(c.ecx + 4);
    if (i == ld<u16>(b + 4)) {
      st<u32>(c.ecx + 4, ld<u32>(b + 8));
      i = 0;
    }
    st<u16>(c.ecx + 8, i);
  };
  fake(0x00043790, 0, 2).body = [this](Fake&, FakeCall& c) {
    va at = ld<u32>(c.arg(0));
    va n = make_node(ld<u8>(at + 6), ldstr(at + 8, 8));
    st<u16>(n + node::kChild, ld<u16>(at));
    st<u16>(n + node::kSibling, ld<u16>(at + 2));
    st<u16>(n + node::kIndex, ld<u16>(at + 4));
    for (u32 i = 0; i < 4; i++) stf(n + 16 + 20 * i, 1.0f);  // identity local matrix
    st<u32>(c.arg(0), at + 16);
    regs().eax = n;
  };
  fake(0x000456F0, 0, 1).body = [this](Fake&, FakeCall& c) {
    va src = c.arg(0);
    u32 n = ld<u16>(src + 4);
    va b = alloc(16), s = alloc(4 * n + 4);
    std::map<va, va> map{{0, 0}};
    for (u32 i = 0; i < n; i++) {
      va from = ld<u32>(ld<u32>(src) + 4 * i), to = alloc(144);
      copy(to, from, 144);
      st<u32>(s + 4 * i, to);
      map[from] = to;
    }
    for (u32 i = 0; i < n; i++) {
      va to = ld<u32>(s + 4 * i);
      for (u32 off : {node::kParent, node::kChild, node::kSibling}) st<u32>(to + off, map[ld<u32>(to + off)]);
    }
    st<u32>(b, s);
    st<u16>(b + 4, static_cast<u16>(n));
    regs().eax = b;
  };
  fake(0x001AD2D0, 0, 0);
  fake(0x000426B0, 8, 2).body = [](Fake&, FakeCall& c) {
    va box = ld<u32>(c.ecx + node::kBoxRec);
    bool has = (ld<u8>(c.ecx + node::kFlags) & 8) && box;
    if (has) {
      copy(c.arg(0), box, 12);
      copy(c.arg(1), box + 16, 12);
    }
    regs().eax = has ? 1 : 0;
  };
  fake(0x000460C0, 0, 1).body = [this](Fake&, FakeCall& c) {
    va h = alloc(16);
    st<u32>(c.arg(0) + mdl::kHier, h);
    regs().eax = h;
  };
  fake(0x00045990, 0, 0);
  fake(0x00045C30, 0, 0);
  fake(0x0004ED30, 0, 0).result = 0x35E000;
  // Cursor, materials and meshes.
  fake(0x0005C240, 8, 2).body = [](Fake&, FakeCall& c) {
    st<u32>(c.ecx, c.arg(0));
    st<u32>(c.ecx + 4, c.arg(0) + c.arg(1));
  };
  fake(0x00040250, 4, 1).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), ld<u32>(c.arg(0)) + 8);
    regs().eax = 1;
  };
  fake(0x0004B260, 0, 0).body = [](Fake&, FakeCall& c) { st<u32>(c.ecx, 0x2CD0F0); };
  fake(0x0004B280, 0, 0);
  fake(0x000403C0, 0, 0);
  fake(0x00040E40, 0, 0).body = [this](Fake&, FakeCall& c) {
    va m = alloc(140);
    copy(m, c.ecx, 140);
    regs().eax = m;
  };
  fake(0x00600200, 0, 0);  // mesh record release
  mesh_vtbl_ = words({0x00600200});
  fake(0x000476D0, 0, 0).body = [this](Fake&, FakeCall&) {
    va m = alloc(64);
    st<u32>(m, mesh_vtbl_);
    regs().eax = m;
  };
  fake(0x00048330, 16, 4).body = [](Fake&, FakeCall& c) {
    st<u32>(c.arg(0), ld<u32>(c.arg(0)) + 8);
    regs().eax = 1;
  };
  fake(0x00047600, 4, 1);
  // Material manager, lights lists, rooms.
  fake(0x0003A1D0, 0, 0).result = 0x00700000;
  fake(0x0003A2F0, 4, 1);
  fake(0x0003AE60, 8, 2);
  fake(0x0003B5A0, 4, 1);
  fake(0x00044DA0, 0, 0).body = [](Fake&, FakeCall& c) {
    fill(c.ecx, 0, 12);
    regs().eax = c.ecx;
  };
  fake(0x00044DC0, 0, 0);
  fake(0x000452C0, 4, 1).result = 0;
  fake(0x000453B0, 4, 1).result = 0;
  fake(0x00045290, 0, 0);
  // Whole files by name.
  fake(0x0013A060, 0, 6).body = [this](Fake&, FakeCall& c) {
    std::string name = ldstr(c.arg(0));
    files_read_.push_back(name);
    auto it = files_.find(name);
    if (it == files_.end()) {
      regs().eax = static_cast<u32>(-1);
      return;
    }
    va buf = alloc(static_cast<u32>(it->second.size()) + 4);
    place(buf, it->second.data(), it->second.size());
    st<u32>(c.arg(2), buf);
    st<u32>(c.arg(3), static_cast<u32>(it->second.size()));
    regs().eax = 0;
  };
}

}  // namespace scene_models_test
