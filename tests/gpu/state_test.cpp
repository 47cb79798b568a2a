// The captured state and the renderer interface's base behaviour.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "gpu/backend.h"
#include "gpu/state.h"

using namespace gpu;

namespace {

TEST(State, ConstructionMatchesDeviceCreation) {
  auto s = std::make_unique<State>();
  EXPECT_EQ(s->viewport.x, 0u);
  EXPECT_EQ(s->viewport.y, 0u);
  EXPECT_EQ(s->viewport.width, 640u);
  EXPECT_EQ(s->viewport.height, 480u);
  EXPECT_EQ(s->viewport.min_z, 0.0f);
  EXPECT_EQ(s->viewport.max_z, 1.0f);
  EXPECT_EQ(s->z_scale, 16777215.0f);
  for (u32 v : s->render_states) ASSERT_EQ(v, 0u);
  for (u32 v : s->nv2a) ASSERT_EQ(v, 0u);
  for (const Stream& st : s->streams) ASSERT_EQ(st.buffer, 0u);
  EXPECT_EQ(s->render_target.resource, 0u);
  EXPECT_EQ(s->depth_stencil.resource, 0u);
  EXPECT_EQ(s->squeeze_override, 0u);
  EXPECT_EQ(s->scissor_count, 0u);
  EXPECT_FALSE(s->vs);
  EXPECT_FALSE(s->ps);
}

TEST(State, CopiesShareTheShaderRecords) {
  auto s = std::make_unique<State>();
  auto vs = std::make_shared<VertexShader>();
  vs->handle = 0x00F80001;
  auto ps = std::make_shared<PixelShader>();
  ps->handle = 0x1234;
  s->vs = vs;
  s->ps = ps;
  s->vertex_shader = vs->handle;
  s->transforms[256][5] = 2.5f;
  auto copy = std::make_unique<State>(*s);
  std::weak_ptr<VertexShader> watch = vs;
  vs.reset();
  ps.reset();
  EXPECT_EQ(copy->vs.get(), s->vs.get());
  EXPECT_EQ(copy->transforms[256][5], 2.5f);
  // The game selects another shader and the front end's state is destroyed: the queued copy keeps
  // its record alive.
  s->vs = std::make_shared<VertexShader>();
  s.reset();
  ASSERT_FALSE(watch.expired());
  EXPECT_EQ(copy->vs->handle, 0x00F80001u);
  EXPECT_EQ(copy->ps->handle, 0x1234u);
  copy.reset();
  EXPECT_TRUE(watch.expired());
}

TEST(State, RecordLayouts) {
  // The console records the game writes keep their sizes and word order.
  EXPECT_EQ(sizeof(Light), 104u);
  EXPECT_EQ(offsetof(Light, position), 52u);
  EXPECT_EQ(offsetof(Light, phi), 100u);
  EXPECT_EQ(sizeof(Material), 68u);
  EXPECT_EQ(offsetof(Material, power), 64u);
  EXPECT_EQ(sizeof(Viewport), 24u);
  EXPECT_EQ(offsetof(PixelShader, def), 4u);
  EXPECT_EQ(offsetof(PixelShaderDef, final_abcd), 32u);
  EXPECT_EQ(offsetof(PixelShaderDef, compare_mode), 168u);
  EXPECT_EQ(offsetof(PixelShaderDef, combiner_count), 212u);
  EXPECT_EQ(offsetof(PixelShaderDef, input_texture), 224u);
  EXPECT_EQ(Nv2aSlot(0x37C), 0xDFu);
  EXPECT_EQ(Nv2aSlot(0x2000 + 0x37C), 0xDFu);
}

// A renderer that provides only what every renderer must.
class Minimal : public Backend {
 public:
  bool Init(u32, u32) override { return true; }
  void Clear(const State&, u32, const u8*, u32, u32, float, u32) override {}
  void Draw(const State&, u32, u32, u32, const u8*) override {}
  void Copy(const Surface&, const Surface&, u32, u32, u32) override {}
  void Present(const Surface&, bool) override {}
  void Sync(u32, u32) override {}
  void SyncLate(u32) override {}
  void Flush() override {}
  void SetGamma(const u8*) override {}
};

TEST(Backend, BaseBehaviour) {
  std::unique_ptr<Backend> b = std::make_unique<Minimal>();
  EXPECT_EQ(b->Fence(), 1u);
  EXPECT_EQ(b->Fence(), 2u);
  EXPECT_EQ(b->Fence(), 3u);
  EXPECT_FALSE(b->FencePending(2));
  EXPECT_FALSE(b->FencePending(99));
  EXPECT_FALSE(b->Busy(0x80001000));
  EXPECT_FALSE(b->DeliverLate(0x80001000));
  b->WaitFence(3);
  b->WaitFence(0);
  b->WaitResource(0x80001000);
  b->RecordLate(0x80001000);
  State s;
  float params[10] = {};
  b->Occlusion(s, params);
  EXPECT_EQ(b->Fence(), 4u);
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Under the Itanium C++ ABI a pointer to a virtual member holds 1 + the byte offset of its slot;
// the two destructors take slots 0 and 1.
template <class M>
int slot(M m) {
  struct Rep {
    uintptr_t ptr, adj;
  } r;
  static_assert(sizeof(M) == sizeof(Rep));
  std::memcpy(&r, &m, sizeof r);
  return int((r.ptr - 1) / sizeof(void*));
}

TEST(Backend, SlotOrder) {
  EXPECT_EQ(slot(&Backend::Init), 2);
  EXPECT_EQ(slot(&Backend::Clear), 3);
  EXPECT_EQ(slot(&Backend::Draw), 4);
  EXPECT_EQ(slot(&Backend::Copy), 5);
  EXPECT_EQ(slot(&Backend::Present), 6);
  EXPECT_EQ(slot(&Backend::Sync), 7);
  EXPECT_EQ(slot(&Backend::SyncLate), 8);
  EXPECT_EQ(slot(&Backend::DeliverLate), 9);
  EXPECT_EQ(slot(&Backend::RecordLate), 10);
  EXPECT_EQ(slot(&Backend::Flush), 11);
  EXPECT_EQ(slot(&Backend::SetGamma), 12);
  EXPECT_EQ(slot(&Backend::Occlusion), 13);
  EXPECT_EQ(slot(&Backend::Fence), 14);
  EXPECT_EQ(slot(&Backend::FencePending), 15);
  EXPECT_EQ(slot(&Backend::WaitFence), 16);
  EXPECT_EQ(slot(&Backend::Busy), 17);
  EXPECT_EQ(slot(&Backend::WaitResource), 18);
}
#endif

}  // namespace
