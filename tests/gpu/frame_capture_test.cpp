// Frame captures: bursts, folder names, step images, shader files, the vertex selection switch,
// draw record lines and the BMP layout.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings.h"
#include "gpu/renderer.h"
#include "tests/gpu/draw_path_fixture.h"

using namespace gpu;
using namespace gpu::draw_testing;
namespace fs = std::filesystem;

namespace {

class FrameCapture : public DrawPathTest {
 protected:
  void SetUp() override {
    DrawPathTest::SetUp();
    root_ = fs::temp_directory_path() / ("kestr_cap_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(root_);
    b_->cap.clock = [](u32& h, u32& m, u32& s) {
      h = 12;
      m = 34;
      s = 56;
    };
    // One colour target of 2 x 2 at 0x80400000; every image reads back as one grey.
    resource_ = b_->device().CreateImage(ImageDesc{});
    b_->seams.find_target = [this](u64 key, TargetInfo& t) {
      if (key != u64(0x80400000u) * 2) return false;
      t.resource = resource_;
      t.format = dxgi::kB8G8R8A8Unorm;
      t.width = t.height = 2;
      t.state = &state_;
      return true;
    };
    b_->seams.read_image = [this](const CapImage& image, std::vector<u8>& out) {
      reads_++;
      out.assign(size_t(image.width) * image.height * 4, 0x80);
      return true;
    };
    ::testing::internal::CaptureStderr();
  }
  void TearDown() override {
    ::testing::internal::GetCapturedStderr();
    if (b_->cap.file) std::fclose(b_->cap.file);
    b_->cap.file = nullptr;
    fs::remove_all(root_);
    DrawPathTest::TearDown();
  }
  // A text file of the capture, read as text (Windows writes its lines with CR LF).
  static std::string Read(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  Surface Target() { return Surface{0x1234, 0x00400000, 0, 0}; }  // physical address of 0x80400000
  fs::path root_;
  DevHandle resource_ = 0;
  ResState state_ = ResState::PixelShaderResource;
  int reads_ = 0;
};

TEST_F(FrameCapture, BurstsCaptureOneToSixteenFrames) {
  struct {
    int asked, frames;
  } cases[] = {{0, 1}, {40, 16}};
  for (const auto& c : cases) {
    fs::path dir = root_ / std::to_string(c.asked);
    int before = g_capture_bursts.load();
    RequestCaptureBurst(dir.string().c_str(), c.asked);
    for (int i = 0; i <= c.frames && g_capture_bursts.load() == before; i++) b_->CaptureAtPresent(Surface{});
    EXPECT_EQ(g_capture_bursts.load(), before + 1) << c.asked;
    int folders = 0;
    for (const auto& e : fs::directory_iterator(dir)) folders += e.is_directory();
    EXPECT_EQ(folders, c.frames) << c.asked;
    EXPECT_TRUE(fs::exists(dir / (c.frames == 1 ? "frame_00" : "frame_15") / "frame.txt"));
    EXPECT_EQ(b_->cap.file, nullptr);
  }
}

TEST_F(FrameCapture, ASecondCaptureInTheSameSecondGetsASuffix) {
  fs::path base = app::ExeDir() / "captures";
  fs::remove_all(base / "123456");
  fs::remove_all(base / "123456_2");
  g_capture.store(1);
  b_->CaptureAtPresent(Surface{});
  EXPECT_EQ(b_->cap.dir, base / "123456");
  b_->CaptureAtPresent(Surface{});
  g_capture.store(1);
  b_->CaptureAtPresent(Surface{});
  EXPECT_EQ(b_->cap.dir, base / "123456_2");
  b_->CaptureAtPresent(Surface{});
  EXPECT_TRUE(fs::exists(base / "123456_2" / "frame.txt"));
  fs::remove_all(base / "123456");
  fs::remove_all(base / "123456_2");
}

TEST_F(FrameCapture, ATargetIsSavedOncePerStepUnlessEveryDrawIsAsked) {
  fs::path dir = root_ / "steps";
  RequestCaptureBurst(dir.string().c_str(), 1);
  b_->CaptureAtPresent(Surface{});
  ASSERT_NE(b_->cap.file, nullptr);
  Surface t = Target();
  for (int i = 0; i < 3; i++) b_->CapStep(&t);
  EXPECT_EQ(reads_, 0);
  b_->CaptureAtPresent(t);  // the step at present, then the final picture
  EXPECT_EQ(reads_, 2);
  EXPECT_TRUE(fs::exists(dir / "frame_00" / "0000_80400000.bmp"));
  EXPECT_TRUE(fs::exists(dir / "frame_00" / "final.bmp"));
  // With every draw asked for, each step saves.
  RequestCaptureBurst(dir.string().c_str(), 1);
  b_->CaptureAtPresent(Surface{});
  b_->cap.draws = true;
  for (int i = 0; i < 3; i++) b_->CapStep(&t);
  EXPECT_EQ(reads_, 4);
}

TEST_F(FrameCapture, AShaderIsWrittenOncePerCapture) {
  fs::path dir = root_ / "shaders";
  RequestCaptureBurst(dir.string().c_str(), 1);
  b_->CaptureAtPresent(Surface{});
  for (int i = 0; i < 3; i++) b_->CaptureShader("vs", 0xABCDEF0123456789ull, "float4 main() : SV_Position { return 0; }");
  b_->CaptureAtPresent(Surface{});
  std::string text = Read(dir / "frame_00" / "frame.txt");
  EXPECT_EQ(text, "     vs_ABCDEF0123456789.hlsl\n");
  EXPECT_EQ(Read(dir / "frame_00" / "vs_ABCDEF0123456789.hlsl"), "float4 main() : SV_Position { return 0; }");
}

TEST_F(FrameCapture, TheVertexSelectionReadsAddInAnyCase) {
  u32 address = 0;
  EXPECT_EQ(ParseCapVerts("ADD", address), 1);
  EXPECT_EQ(ParseCapVerts("add", address), 1);
  EXPECT_EQ(ParseCapVerts("8012A000", address), 2);
  EXPECT_EQ(address, 0x8012A000u);
  EXPECT_EQ(ParseCapVerts(nullptr, address), 0);
}

TEST_F(FrameCapture, BmpHeaderBytes) {
  const u8 px[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<u8> b = BmpBytes(px, 2, 1);
  const u8 header[54] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
                         40, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,   // size, width, height -1
                         1, 0, 32, 0, 0, 0, 0, 0, 8, 0, 0, 0,              // planes, bits, compression, image size
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(b.size(), 62u);
  EXPECT_EQ(std::vector<u8>(b.begin(), b.begin() + 54), std::vector<u8>(header, header + 54));
  EXPECT_EQ(std::vector<u8>(b.begin() + 54, b.end()), std::vector<u8>(px, px + 8));
}

TEST_F(FrameCapture, ADrawRecordLine) {
  fs::path dir = root_ / "record";
  RequestCaptureBurst(dir.string().c_str(), 1);
  b_->CaptureAtPresent(Surface{});
  auto s = std::make_unique<State>();
  s->render_target = Target();
  s->vertex_shader = 0x104;
  s->render_states[148] = 0xFF00FF00;
  s->render_states[139] = 3;
  s->viewport = {0, 0, 640, 480, 0, 1};
  CapturePipeline pso;
  pso.blend_enable = 1;
  pso.src_blend = 5;
  pso.dest_blend = 6;
  pso.z_func = 4;
  pso.write_mask = 0xF;
  DrawConstants dc;
  std::memset(&dc, 0, sizeof dc);
  dc.pc[0][0] = 0.5f;
  dc.misc[1] = 7;
  DrawTextures tex;
  b_->CaptureDraw(*s, 5, 6, pso, dc, tex);
  std::fputs("\n", b_->cap.file);
  b_->CaptureAtPresent(Surface{});
  std::string text = Read(dir / "frame_00" / "frame.txt");
  EXPECT_EQ(text,
            "0000 draw rt 00400000 ds 00000000 prim 5 count 6 vs 00000104 ps 00000000 blend 1 5 6 zen 0 4 zwrite 0 "
            "zbias 0 0.00 cull 0 cw F c0 0.500 0.000 0.000 0.000 tf FF00FF00 atest 7 0 fog 0 0 0 0 fc 0.000 0.000 "
            "0.000 fill 3 0 logic 0 eaa 0\n"
            "     st r139=3 r148=FF00FF00 vp 0 0 640 480 0 1\n");
}

}  // namespace
