// The renderer core over the recording device: creation, sample counts, slot pools, descriptor
// rings, uploads, frame contexts, failures and a lost device; and the renderer as the front end
// creates it, driven through the threaded wrapper.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "gpu/d3d12_backend.h"
#include "gpu/renderer.h"
#include "gpu/threaded_backend.h"
#include "guest/testing.h"
#include "host/sys.h"
#include "tests/support/recording_device.h"

using namespace gpu;
using gpu::testing::GpuControl;
using gpu::testing::RecordingDevice;

namespace {

// The program around the renderer, as the tests set it.
u32 g_msaa = 0;
u32 g_client_w = 1280, g_client_h = 720;
int g_window_marker = 0;

BackendHost TestHost() {
  BackendHost h;
  h.window = [] { return static_cast<void*>(&g_window_marker); };
  h.client_size = [](void*, u32& w, u32& hh) {
    w = g_client_w;
    hh = g_client_h;
    return true;
  };
  h.msaa = [] { return g_msaa; };
  h.async_shaders = [] { return true; };
  h.vsync = [] { return true; };
  h.render_scale = [](u32) { return 2.0f; };
  return h;
}

std::atomic<int> g_lost_calls{0};
std::string g_lost_message;
void OnLost(const char* message) {
  g_lost_message = message;
  g_lost_calls++;
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_msaa = 0;
    g_client_w = 1280;
    g_client_h = 720;
    gpu_ = std::make_shared<GpuControl>();
    SetLostDeviceHandler(OnLost);
    g_lost_calls = 0;
  }
  void TearDown() override { SetLostDeviceHandler(nullptr); }
  std::unique_ptr<D3D12Backend> Make() {
    auto b = std::make_unique<D3D12Backend>(std::make_unique<RecordingDevice>(gpu_));
    b->host = TestHost();
    return b;
  }
  std::unique_ptr<D3D12Backend> Ready() {
    auto b = Make();
    ::testing::internal::CaptureStderr();
    bool ok = b->Init(640, 480);
    init_log = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok) << init_log;
    return b;
  }
  std::shared_ptr<GpuControl> gpu_;
  std::string init_log;
};

TEST_F(CoreTest, InitBuildsTheDeviceObjects) {
  g_msaa = 4;
  auto b = Ready();
  EXPECT_NE(init_log.find("[QRVT] D3D12 adapter: Recording GPU\n"), std::string::npos);
  EXPECT_NE(init_log.find("[QRVT] d3d12: MSAA 4x (asked 4)\n"), std::string::npos);
  EXPECT_NE(init_log.find("[QRVT] d3d12: 640x480 guest, 1280x720 window, render scale 2.000\n"), std::string::npos);
  EXPECT_EQ(gpu_->Count("CreateSwapChain 1280x720 tearing=1"), 1u);
  for (const char* heap : {"CreateDescriptorHeap 0 98304 1", "CreateDescriptorHeap 1 2048 1",
                           "CreateDescriptorHeap 2 1037 0", "CreateDescriptorHeap 3 256 0",
                           "CreateDescriptorHeap 0 1 1"})
    EXPECT_EQ(gpu_->Count(heap), 1u) << heap;
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(gpu_->Count("CreateRtv " + std::to_string(b->rtv_heap()) + " " + std::to_string(1024 + i)), 1u);
  EXPECT_EQ(gpu_->Count("CreateBuffer 67108864 heap=1"), 3u);
  EXPECT_EQ(gpu_->Count("CreateCommandAllocator"), 3u);
  EXPECT_EQ(gpu_->Count("CreateFence 0"), 1u);
  EXPECT_EQ(gpu_->Count("CreateImage 256x1 fmt=87"), 1u);
  EXPECT_EQ(gpu_->Count("SerializeRootSignature 4"), 1u);
  EXPECT_EQ(b->msaa_samples(), 4u);
  EXPECT_EQ(b->render_scale(), 2.0f);
  EXPECT_NE(b->root_key(), 0u);
  for (int i = 0; i < 256; i++) ASSERT_EQ(b->gamma_ramp()[512 + i], i);
  // The list is open with the heaps and the root signature set.
  long heaps = gpu_->Find("SetDescriptorHeaps"), root = gpu_->Find("SetRootSignature");
  EXPECT_GE(heaps, 0);
  EXPECT_GT(root, heaps);
}

TEST_F(CoreTest, AnEmptyDebugVariableStillAsksForTheDebugLayer) {
  ASSERT_TRUE(kx::sys::set_env("QRVT_D3D12_DEBUG", ""));
  auto b = Ready();
  EXPECT_EQ(gpu_->Count("Open debug=1"), 1u);
  ::unsetenv("QRVT_D3D12_DEBUG");
  gpu_ = std::make_shared<GpuControl>();
  auto c = Ready();
  EXPECT_EQ(gpu_->Count("Open debug=0"), 1u);
}

TEST_F(CoreTest, NoChosenAdapterIsNamedDefault) {
  gpu_->adapter = "";
  auto b = Ready();
  EXPECT_NE(init_log.find("[QRVT] D3D12 adapter: default\n"), std::string::npos);
}

TEST_F(CoreTest, AMinimisedWindowGivesA1x1SwapChain) {
  g_client_w = g_client_h = 0;
  auto b = Ready();
  EXPECT_EQ(gpu_->Count("CreateSwapChain 1x1"), 1u);
  EXPECT_EQ(b->window_width(), 1u);
}

TEST_F(CoreTest, SamplesPicksTheLargestCountEveryFormatSupports) {
  struct Case {
    u32 asked;
    std::set<u32> r16;  // counts R16G16B16A16 supports (the others: 1, 2, 4, 8)
    u32 expected;
  };
  const Case cases[] = {
      {0, {1, 2, 4, 8}, 1}, {1, {1, 2, 4, 8}, 1}, {16, {1, 2, 4, 8}, 8}, {8, {1, 2, 4}, 4},
      {8, {1, 2, 4, 5, 6, 7}, 4},  // 5 to 7 are tried but the colour format lacks them
      {3, {1, 2, 3}, 2},           {2, {1}, 1},
  };
  auto b = Ready();
  for (const Case& c : cases) {
    gpu_->samples[dxgi::kR16G16B16A16Unorm] = c.r16;
    ::testing::internal::CaptureStderr();
    u32 got = b->Samples(c.asked);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.expected) << "asked " << c.asked;
    EXPECT_EQ(err, "[QRVT] d3d12: MSAA " + std::to_string(c.expected) + "x (asked " + std::to_string(c.asked) + ")\n");
  }
  // Every count from 8 down is asked for, odd ones too.
  gpu_->samples[dxgi::kR16G16B16A16Unorm] = {1};
  ::testing::internal::CaptureStderr();
  b->Samples(8);
  ::testing::internal::GetCapturedStderr();
  for (u32 n = 8; n >= 2; n--)
    EXPECT_GE(gpu_->Count("QualityLevels 87 " + std::to_string(n)), 1u) << n;
}

TEST_F(CoreTest, FirstViewSlotsAreZero) {
  auto b = Ready();
  u32 rtv = 99, dsv = 99, next = 99;
  ASSERT_TRUE(b->TakeRtv(rtv));
  ASSERT_TRUE(b->TakeDsv(dsv));
  ASSERT_TRUE(b->TakeRtv(next));
  EXPECT_EQ(rtv, 0u);
  EXPECT_EQ(dsv, 0u);
  EXPECT_EQ(next, 1u);
  b->GiveRtv(next);
  ASSERT_TRUE(b->TakeRtv(next));
  EXPECT_EQ(next, 1u);
  // 256 depth slots in all.
  for (int i = 1; i < 256; i++) ASSERT_TRUE(b->TakeDsv(dsv));
  EXPECT_EQ(dsv, 255u);
  EXPECT_FALSE(b->TakeDsv(dsv));
}

TEST_F(CoreTest, AFullDescriptorThirdWaitsForTheGpuAndOnlyFourWrapsAreLogged) {
  auto b = Ready();
  EXPECT_EQ(b->AllocSrvSlots(10), 0u);
  EXPECT_EQ(b->AllocSrvSlots(5), 10u);
  int before = g_descriptor_wraps.load();
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 6; i++) {
    size_t at = gpu_->Size();
    EXPECT_EQ(b->AllocSrvSlots(32760), 0u);  // the second of each pair does not fit
    EXPECT_EQ(b->AllocSrvSlots(32760), 0u);
    // The wrap submitted and waited before handing out the slots again.
    long exec = gpu_->Find("ExecuteList", at);
    ASSERT_GE(exec, 0);
    EXPECT_GT(gpu_->Find("WaitFence", size_t(exec)), exec);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  int logged = 0;
  for (size_t at = err.find("descriptor ring wrapped within a frame"); at != std::string::npos;
       at = err.find("descriptor ring wrapped within a frame", at + 1))
    logged++;
  EXPECT_EQ(logged, std::max(0, std::min(4, 4 - before)));
  EXPECT_EQ(gpu_->Errors().size(), 0u);
}

TEST_F(CoreTest, MakeRoomSubmitsBeforeAnOperationBindsAnything) {
  auto b = Ready();
  EXPECT_FALSE(b->MakeRoomForDescriptors(4, 1));
  b->AllocSrvSlots(32766);
  size_t at = gpu_->Size();
  EXPECT_TRUE(b->MakeRoomForDescriptors(4, 1));
  EXPECT_GE(gpu_->Find("ExecuteList", at), 0);
  EXPECT_EQ(b->AllocSrvSlots(4), 0u);  // a fresh third
}

TEST_F(CoreTest, The2049thSamplerDescriptorRestartsTheRing) {
  auto b = Ready();
  SamplerDesc d[4];
  for (u64 k = 0; k < 512; k++) EXPECT_EQ(b->SamplerSet(k, d), u32(k * 4));
  EXPECT_EQ(b->sampler_next(), 2048u);
  // A known set creates nothing.
  size_t made = gpu_->Count("CreateSampler");
  EXPECT_EQ(b->SamplerSet(7, d), 28u);
  EXPECT_EQ(gpu_->Count("CreateSampler"), made);
  size_t at = gpu_->Size();
  EXPECT_EQ(b->SamplerSet(1000, d), 0u);
  EXPECT_EQ(b->sampler_sets(), 1u);
  EXPECT_EQ(b->sampler_next(), 4u);
  // The sets already bound by recorded work finish before their descriptors are overwritten.
  long wait = gpu_->Find("WaitFence", at);
  long write = gpu_->Find("CreateSampler " + std::to_string(b->sampler_heap()) + " 0", at);
  ASSERT_GE(wait, 0);
  EXPECT_GT(write, wait);
  // Key 7 is made again at its next use.
  EXPECT_EQ(b->SamplerSet(7, d), 4u);
}

TEST_F(CoreTest, UploadsComeFromTheRingOrTheirOwnBuffer) {
  auto b = Ready();
  UploadSlice a = b->Upload(100, 256);
  EXPECT_EQ(a.offset, 0u);
  UploadSlice c = b->Upload(16, 256);
  EXPECT_EQ(c.offset, 256u);
  EXPECT_EQ(c.resource, a.resource);
  EXPECT_EQ(c.gpu, a.gpu + 256);
  // Larger than the whole ring: its own buffer, 64 KiB rounded; the ring's position stays.
  UploadSlice big = b->Upload(0x4000001, 256);
  ASSERT_TRUE(big);
  EXPECT_NE(big.resource, a.resource);
  EXPECT_EQ(big.offset, 0u);
  EXPECT_EQ(gpu_->Count("CreateBuffer 67174400 heap=1"), 1u);
  EXPECT_EQ(b->Upload(4, 4).offset, 272u);
  // Does not fit the rest of the ring: its own buffer too.
  UploadSlice rest = b->Upload(0x4000000 - 200, 16);
  EXPECT_NE(rest.resource, a.resource);
  EXPECT_EQ(b->Upload(4, 4).offset, 276u);
  // Writes land inside their slice.
  u32 v = 0x12345678;
  b->Fill(c, 4, &v, 4);
  EXPECT_EQ(std::memcmp(c.cpu + 4, &v, 4), 0);
  // The separate buffers live until the frame context comes round again, after its fence.
  for (int i = 0; i < 3; i++) b->Present(Surface{}, false);
  EXPECT_EQ(gpu_->Count("Release " + std::to_string(big.resource)), 1u);
  EXPECT_EQ(gpu_->Errors().size(), 0u);
}

TEST_F(CoreTest, AFailedSeparateUploadBufferGivesAnEmptySlice) {
  auto b = Ready();
  gpu_->Refuse("CreateBuffer");
  ::testing::internal::CaptureStderr();
  UploadSlice s = b->Upload(0x4000001, 256);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(s);
  EXPECT_EQ(s.cpu, nullptr);
  EXPECT_NE(err.find("[QRVT] error: d3d12: no upload buffer of 67108865 bytes"), std::string::npos);
  u32 v = 1;
  b->Fill(s, 0, &v, 4);  // skipped
  EXPECT_EQ(gpu_->Errors().size(), 0u);
  EXPECT_EQ(b->Upload(16, 16).offset, 0u);  // the ring is untouched
}

TEST_F(CoreTest, TheDeviceRejectsAWriteOutsideItsSlice) {
  auto b = Ready();
  gpu_->expect_errors = true;
  UploadSlice s = b->Upload(16, 16);
  u8 bytes[32] = {};
  b->Fill(s, 8, bytes, 16);
  ASSERT_EQ(gpu_->Errors().size(), 1u);
  EXPECT_NE(gpu_->Errors()[0].find("outside its slice"), std::string::npos);
}

TEST_F(CoreTest, AFrameContextIsReusedOnlyAfterItsFence) {
  auto b = Ready();
  gpu_->Hold(true);
  b->Present(Surface{}, false);  // frame 0 submitted with fence 1; context 1 is fresh
  b->Present(Surface{}, false);  // fence 2; context 2 is fresh
  EXPECT_EQ(gpu_->Count("WaitFence"), 0u);
  std::atomic<bool> back{false};
  std::thread render([&] {
    b->Present(Surface{}, false);  // context 0 comes round: its fence 1 is not reached
    back = true;
  });
  for (int i = 0; i < 500 && gpu_->Blocked() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(gpu_->Blocked(), 1u);
  EXPECT_FALSE(back.load());
  EXPECT_EQ(gpu_->Count("WaitFence 1"), 1u);
  size_t at = gpu_->Size();
  gpu_->Hold(false);
  render.join();
  EXPECT_GE(gpu_->Find("ResetAllocator", at), 0);
  EXPECT_EQ(b->frame_serial(), 3u);
  EXPECT_EQ(b->frame_no.load(), 3u);
  EXPECT_EQ(gpu_->Count("PresentSwapChain 1 tearing=0"), 3u);
  EXPECT_EQ(gpu_->Errors().size(), 0u);
}

TEST_F(CoreTest, FlushSubmitsAndWaits) {
  auto b = Ready();
  u64 flushes = g_gs.flushes;
  b->Flush();
  EXPECT_EQ(g_gs.flushes, flushes + 1);
  EXPECT_EQ(b->fence_value(), 1u);
  long exec = gpu_->Find("ExecuteList");
  EXPECT_GT(gpu_->Find("Signal 1"), exec);
  EXPECT_GT(gpu_->Find("WaitFence 1"), exec);
  EXPECT_GT(gpu_->Find("ResetList"), exec);
}

TEST_F(CoreTest, SetGammaKeepsTheRamp) {
  auto b = Ready();
  EXPECT_FALSE(b->gamma_dirty());
  u8 ramp[768];
  for (int i = 0; i < 768; i++) ramp[i] = u8(i / 3);
  b->SetGamma(ramp);
  EXPECT_TRUE(b->gamma_dirty());
  EXPECT_EQ(b->gamma_ramp()[767], 255);
  EXPECT_EQ(b->gamma_ramp()[300], 100);
}

TEST_F(CoreTest, FailedInitNamesTheStepAndLeavesEveryOperationInert) {
  struct Case {
    const char* refuse;  // call the device refuses, or a device-open outcome
    const char* message; // the error line, empty for none
  };
  const Case cases[] = {
      {"open:nofactory", ""},
      {"open:nodevice", "[QRVT] error: d3d12: no device\n"},
      {"CreateSwapChain", "[QRVT] error: d3d12: no swap chain (hr 887A0001, window "},
      {"CreateDescriptorHeap", "[QRVT] error: d3d12: could not create the shader-resource descriptor heap\n"},
      {"BackBuffer", "[QRVT] error: d3d12: could not create the swap chain's back buffer views\n"},
      {"SerializeRootSignature", ""},
      {"CreateRootSignature", "[QRVT] error: d3d12: could not create the root signature\n"},
      {"CreateCommandAllocator", "[QRVT] error: d3d12: could not create a command allocator\n"},
      {"CreateBuffer", "[QRVT] error: d3d12: could not create an upload buffer\n"},
      {"Map", "[QRVT] error: d3d12: could not create an upload buffer mapping\n"},
      {"CreateFence", "[QRVT] error: d3d12: could not create the fence\n"},
      {"CreateCommandList", "[QRVT] error: d3d12: could not create the command list\n"},
      {"CreateImage", "[QRVT] error: d3d12: could not create the gamma ramp texture\n"},
  };
  for (const Case& c : cases) {
    gpu_ = std::make_shared<GpuControl>();
    std::string r = c.refuse;
    if (r == "open:nofactory")
      gpu_->open_result = DeviceOpen::NoFactory;
    else if (r == "open:nodevice")
      gpu_->open_result = DeviceOpen::NoDevice;
    else
      gpu_->Refuse(r);
    auto b = Make();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(b->Init(640, 480)) << r;
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string errors;
    for (size_t at = err.find("error:"); at != std::string::npos; at = err.find("error:", at + 1)) errors += "x";
    if (*c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << r << ": " << err;
      EXPECT_EQ(errors.size(), 1u) << r << ": " << err;
    } else {
      EXPECT_EQ(errors.size(), 0u) << r << ": " << err;
    }
    size_t at = gpu_->Size();
    b->Flush();
    b->Present(Surface{}, false);
    EXPECT_FALSE(b->Upload(64, 16));
    EXPECT_FALSE(b->MakeRoomForDescriptors(1 << 20, 1));
    EXPECT_EQ(gpu_->Size(), at) << r;
  }
}

TEST_F(CoreTest, ALostDeviceEndsTheProgramWithOneMessage) {
  auto b = Ready();
  gpu_->Lose();
  ::testing::internal::CaptureStderr();
  b->Flush();
  b->Flush();
  b->Present(Surface{}, false);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_lost_calls.load(), 1);
  EXPECT_NE(g_lost_message.find("graphics device stopped working"), std::string::npos);
  EXPECT_EQ(err, "[QRVT] error: d3d12: device lost (waiting for the GPU)\n");
  EXPECT_TRUE(b->lost());
  EXPECT_EQ(gpu_->Count("ExecuteList"), 1u);
}

TEST_F(CoreTest, ALostDeviceWakesAHeldWait) {
  auto b = Ready();
  gpu_->Hold(true);
  std::thread render([&] { b->Flush(); });
  for (int i = 0; i < 500 && gpu_->Blocked() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ::testing::internal::CaptureStderr();
  gpu_->Lose();
  render.join();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_lost_calls.load(), 1);
}

// ---- the recording device's own checks ----

TEST(RecordingDeviceChecks, WrongStatesSlotsEarlyReleasesAndReadBacks) {
  auto gpu = std::make_shared<GpuControl>();
  gpu->expect_errors = true;
  gpu->readback = {1, 2, 3};
  RecordingDevice d(gpu);
  std::string name;
  ASSERT_EQ(d.Open(false, name), DeviceOpen::Ok);
  DevHandle alloc = d.CreateCommandAllocator();
  ASSERT_TRUE(d.CreateCommandList(alloc));
  ASSERT_TRUE(d.CreateFence(0));
  DevHandle heap = d.CreateDescriptorHeap(DescriptorKind::Rtv, 4, false);
  ImageDesc img;
  img.state = ResState::RenderTarget;
  DevHandle tex = d.CreateImage(img);
  DevHandle rb = d.CreateBuffer({16, HeapKind::Readback, ResState::CopyDest});
  d.CreateRtv(heap, 3, tex, nullptr);
  EXPECT_TRUE(gpu->Errors().empty());
  d.CreateRtv(heap, 4, tex, nullptr);
  ASSERT_EQ(gpu->Errors().size(), 1u);
  d.Barrier(tex, ResState::PixelShaderResource, ResState::CopySource);  // it is a render target
  ASSERT_EQ(gpu->Errors().size(), 2u);
  EXPECT_NE(gpu->Errors()[1].find("from state 128 but it is in 4"), std::string::npos);
  d.CopyImageToBuffer(rb, Footprint{}, tex, 0, nullptr);
  gpu->Hold(true);
  ASSERT_TRUE(d.ExecuteList());
  d.Signal(1);
  d.Release(tex);  // the GPU has not passed fence 1
  ASSERT_EQ(gpu->Errors().size(), 3u);
  EXPECT_NE(gpu->Errors()[2].find("released before its frame's fence"), std::string::npos);
  gpu->Hold(false);
  EXPECT_TRUE(d.WaitFence(1));
  u8* bytes = d.Map(rb);
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2], 3);
  EXPECT_EQ(bytes[3], 0);
  d.Release(rb);
  EXPECT_EQ(gpu->Errors().size(), 3u);
}

// ---- the renderer as the front end makes it ----

std::shared_ptr<GpuControl> g_factory_gpu;
std::unique_ptr<Device> FactoryDevice() { return std::make_unique<RecordingDevice>(g_factory_gpu); }

class RendererTest : public gx::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_factory_gpu = std::make_shared<GpuControl>();
    SetLostDeviceHandler(OnLost);
    g_lost_calls = 0;
  }
  void TearDown() override {
    SetDeviceFactory(nullptr);
    SetLostDeviceHandler(nullptr);
    GuestTest::TearDown();
  }
};

TEST_F(RendererTest, WithoutADeviceInitFails) {
  auto b = CreateBackend();
  ASSERT_TRUE(b);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(b->Init(640, 480));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[QRVT] error: "), std::string::npos);
  auto r = CreateThreadedBackend(std::move(b));
  auto s = std::make_unique<State>();
  r->Draw(*s, 5, 0, 3, nullptr);
  r->Present(Surface{}, false);
  r->Flush();  // a renderer without a device still answers every call
}

TEST_F(RendererTest, EveryCallRunsThroughTheWrapperOnTheDevice) {
  SetDeviceFactory(FactoryDevice);
  std::unique_ptr<Backend> b = CreateBackend();
  static_cast<D3D12Backend&>(*b).host = TestHost();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(b->Init(640, 480));
  ::testing::internal::GetCapturedStderr();
  std::unique_ptr<Backend> r = CreateThreadedBackend(std::move(b));
  auto s = std::make_unique<State>();
  u16 idx[3] = {0, 1, 2};
  u8 ramp[768] = {};
  float params[10] = {};
  r->Clear(*s, 0, nullptr, 0xF1, 0, 1.0f, 0);
  r->Draw(*s, 5, 0, 3, reinterpret_cast<const u8*>(idx));
  r->Copy(Surface{}, Surface{}, 0, 0, 0);
  r->SetGamma(ramp);
  r->Occlusion(*s, params);
  u32 f = r->Fence();
  EXPECT_TRUE(r->FencePending(f));
  r->Present(Surface{}, false);
  r->WaitFence(f);
  EXPECT_FALSE(r->FencePending(f));
  r->Sync(0x80200000, 0);
  r->SyncLate(0x80200000);
  EXPECT_FALSE(r->Busy(0x00012340));
  r->WaitResource(0x00012340);
  r->Flush();
  r->Present(Surface{}, false);
  r->Flush();
  EXPECT_EQ(g_factory_gpu->Count("PresentSwapChain"), 2u);
  // Each Flush submitted and waited on the render thread.
  EXPECT_GE(g_factory_gpu->Count("WaitFence"), 2u);
  r.reset();
  EXPECT_EQ(g_factory_gpu->Errors().size(), 0u);
  EXPECT_EQ(g_lost_calls.load(), 0);
}

TEST_F(RendererTest, DestructionWithAStuckDeviceReturnsAfter500ms) {
  SetDeviceFactory(FactoryDevice);
  std::unique_ptr<Backend> b = CreateBackend();
  static_cast<D3D12Backend&>(*b).host = TestHost();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(b->Init(640, 480));
  ::testing::internal::GetCapturedStderr();
  auto r = std::make_unique<Threaded>(std::move(b));
  g_factory_gpu->Hold(true);
  // The third present brings frame context 0 round while the GPU holds its fence: the render
  // thread waits for the device.
  for (int i = 0; i < 3; i++) r->Present(Surface{}, false);
  for (int i = 0; i < 1000 && g_factory_gpu->Blocked() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(g_factory_gpu->Blocked(), 1u);
  std::shared_ptr<RenderQueue> q = r->queue();
  auto t0 = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  r.reset();
  ::testing::internal::GetCapturedStderr();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_GE(ms, 500);
  EXPECT_LT(ms, 3000);
  // The device comes back: the abandoned thread finishes on memory that is still valid.
  g_factory_gpu->Hold(false);
  std::unique_lock<std::mutex> l(q->lock);
  EXPECT_TRUE(q->done.wait_for(l, std::chrono::seconds(5), [&] { return q->exited; }));
}

}  // namespace
