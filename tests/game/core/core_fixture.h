// Shared set-up for the game-core tests: statics of the game core placed by the test.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/crt.h"
#include "guest/testing.h"
#include "kernel/kernel_path.h"
#include "runtime/guest_heap.h"

GX_DECL(001A8150);

namespace game_test {

using namespace gx;
using namespace gx::testing;

class CoreTest : public GuestTest {
 protected:
  static constexpr va kMainArena = 0x38C2C0;
  static constexpr va kArenaReport = 0x00500010;  // fake ReportError of the arenas the tests build
  void SetUp() override {
    GuestTest::SetUp();
    crt::exit_list_reset();
    // Memory log built and closed, arena checking off: no start-switch lookup needed.
    st<u8>(0x38C2B0, 1);
    st<u8>(0x38C2B8, 1);
    st<u8>(0x38C2B4, 0);
    // GameHeap vtable of the image.
    place_u32s(0x2E2E80, {0x001A6BB0, 0x001A6B60});
  }
  void TearDown() override {
    crt::exit_list_reset();
    if (!roots_.empty()) {
      xbox_path_reset_for_tests();
      std::filesystem::remove_all(roots_);
    }
    GuestTest::TearDown();
  }
  // Host folders for the console's game and save roots, in a temporary folder of this test; files
  // the console runtime writes to T:\ land in <save>/TitleData.
  void use_temp_roots() {
    namespace fs = std::filesystem;
    xbox_HeapReset();
    roots_ = fs::temp_directory_path() / ("kestr_h5_" + std::to_string(::getpid()));
    fs::remove_all(roots_);
    fs::create_directories(roots_ / "game");
    fs::create_directories(roots_ / "save");
    xbox_path_reset_for_tests();
    xbox_path_init((roots_ / "game").string().c_str(), (roots_ / "save").string().c_str());
  }
  std::string title_file(const std::string& name) {
    std::ifstream in(roots_ / "save" / "TitleData" / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool title_file_exists(const std::string& name) {
    return std::filesystem::exists(roots_ / "save" / "TitleData" / name);
  }
  std::filesystem::path roots_;
  // The main arena over a region of `size` bytes placed by the test; its errors go to a fake.
  Fake& main_arena(u32 size) {
    Fake& rep = fake(kArenaReport, 8, 2);
    va vt = vtable({0x001A8380, kArenaReport});
    st<u8>(0x38C304, 1);
    st<u32>(kMainArena, vt);
    va region = alloc(size, 16);
    call_this(sub_001A8150, kMainArena, region, size);
    region_ = region;
    return rep;
  }
  va region_ = 0;

  // The frame a second entry inside a function resumes, as the function's own start leaves it: the
  // arguments, a return address, the caller's EBP saved at the base (EBP and g_seh_ebp = base), and
  // `locals` bytes under it (ESP). After the entry returns, ESP must be at `esp_after` (return
  // address and arguments popped) and EBP back at `caller_ebp`.
  struct ResumedFrame {
    va base;
    u32 esp_after, caller_ebp;
  };
  ResumedFrame resumed_frame(const std::vector<u32>& args, u32 locals) {
    GuestRegisterFile& r = regs();
    ResumedFrame fr;
    fr.esp_after = r.esp;
    for (size_t i = args.size(); i-- > 0;) gx::push(args[i]);
    gx::push(0x00ABCDEFu);  // return address
    fr.caller_ebp = 0x00F70000u;
    r.ebp = fr.caller_ebp;
    gx::push(r.ebp);
    fr.base = r.esp;
    r.ebp = r.seh_ebp = fr.base;
    r.esp -= locals;
    return fr;
  }
  void expect_left(const ResumedFrame& fr) {
    EXPECT_EQ(regs().esp, fr.esp_after) << "return address and arguments popped";
    EXPECT_EQ(regs().ebp, fr.caller_ebp);
  }
};

}  // namespace game_test
