// Prompt texts rewritten for keys: values, variants, the copy beside the executable and the game
// opening its text file through the kernel.
#include "input_fixture.h"
#include "kernel/kernel_path.h"
#include "tests/kernel/kfs_fixture.h"

extern "C" {
void bridge_NtCreateFile();
void bridge_NtReadFile();
}

namespace inputtest {
namespace {

const std::string A = "\xEE\x80\x84", X = "\xEE\x80\x81", LT = "\xEE\x80\x89", RT = "\xEE\x80\x87",
                  MOUSE = "\xEE\x80\x94", DPAD = "\xEE\x80\x95", NBSP = "\xC2\xA0";

class PromptTextTest : public InputTest {
 protected:
  std::string kbm(const std::string& v, int* count = nullptr) {
    int c = 0;
    std::string out = input::KbmText(v, &c);
    if (count) *count = c;
    return out;
  }
};

TEST_F(PromptTextTest, ValuesLoseControllerWords) {
  settings().key_x = 0;
  struct Case {
    std::string in, out;
    int count;
  } cases[] = {
      {"=Pull right trigger " + RT, "=Press " + RT, 1},
      {"=pull and hold left trigger " + LT, "=Press and hold " + LT, 1},
      {"Keep pulling the left trigger " + LT, "Keep holding " + LT, 1},
      {" Pull and hold the right trigger " + RT, " Pull and hold the " + RT, 1},
      {"Then Pull right trigger " + RT, "Then Press " + RT, 1},
      {"then pull right trigger " + RT, "then press " + RT, 1},
      {"x Pull and hold right trigger " + RT, "x Press and hold " + RT, 1},
      {"=Pull the right trigger " + RT, "=Pull the " + RT, 1},
      {"Use the right thumbstick " + MOUSE, "Use the [mouse]", 1},
      {"aleft trigger " + LT, "aleft trigger " + LT, 1},
      {"Press " + X + " now", "Press " + X + " now", 0},  // X is not bound
      {"=Pull right" + NBSP + "trigger " + RT, "=Press " + RT, 1},
      {"Pull right trigger " + RT, "Pull " + RT, 1},  // no verb rule at the very start  // a no-break space matches a space
      {"Move with the left thumbstick " + DPAD, "Move with the " + DPAD, 1},
      {"=Press " + A + " and " + A, "=Press " + A + " and " + A, 2},
      {"cut \xEE\x80", "cut \xEE\x80", 0},  // an icon cut short is text
      {"\xEE\x80\x80 other icon", "\xEE\x80\x80 other icon", 0},
      {"right trigger " + RT, "right trigger " + RT, 1},  // nothing in front of the phrase
  };
  for (const Case& c : cases) {
    int n = 0;
    EXPECT_EQ(kbm(c.in, &n), c.out) << c.in;
    EXPECT_EQ(n, c.count) << c.in;
  }
  settings().key_move_left = 0;  // the stick icon needs all four movement keys
  int n = 0;
  EXPECT_EQ(kbm("the left thumbstick \xEE\x80\x93", &n), "the left thumbstick \xEE\x80\x93");
  EXPECT_EQ(n, 0);
}

TEST_F(PromptTextTest, WholeTextAndVariants) {
  struct Case {
    std::string in;
    bool keyboard;
    std::string out;
    std::string keys;
    int glyphs;
  } cases[] = {
      {"&GUI_HINT=Press " + A, false, "&GUI_HINT=Press " + A + "&KBM_HINT=Press " + A + "&PAD_HINT=Press " + A,
       "GUI_HINT\n", 1},
      {"GUI_T=Pull right trigger " + RT + "&plain&&X=1&", true,
       "GUI_T=Press " + RT + "&plain&&X=1&&KBM_T=Press " + RT + "&PAD_T=Pull right trigger " + RT, "GUI_T\n", 1},
      {"OTHER=Press " + A + "&GUI_N=no icons", true, "OTHER=Press " + A + "&GUI_N=no icons", "", 0},
      {"GUI_A=a=b " + A + A, false, "GUI_A=a=b " + A + A + "&KBM_A=a=b " + A + A + "&PAD_A=a=b " + A + A, "GUI_A\n",
       2},
      {"", true, "", "", 0},
  };
  for (const Case& c : cases) {
    std::string keys;
    size_t n = 0;
    int glyphs = 0;
    EXPECT_EQ(input::RewriteText(c.in, c.keyboard, &keys, &n, &glyphs), c.out) << c.in;
    EXPECT_EQ(keys, c.keys) << c.in;
    EXPECT_EQ(glyphs, c.glyphs) << c.in;
  }
}

class PromptHookTest : public PromptTextTest {
 protected:
  void SetUp() override {
    PromptTextTest::SetUp();
    game_ = dir() / "game";
    fs::create_directories(game_ / "media" / "variables");
    xbox_path_reset_for_tests();
    xbox_path_init(game_.string().c_str(), (dir() / "save").string().c_str());
  }
  void TearDown() override {
    xbox_path_reset_for_tests();
    PromptTextTest::TearDown();
  }
  int hook(const char* path, std::wstring* out = nullptr, size_t cap = 1024) {
    std::vector<wchar_t> buf(cap + 1, L'#');
    testing::internal::CaptureStderr();
    int r = input::PromptsOverride(path, buf.data(), cap);
    log_ = testing::internal::GetCapturedStderr();
    if (out) *out = r ? std::wstring(buf.data()) : std::wstring();
    return r;
  }
  fs::path game_;
  std::string log_;
};

TEST_F(PromptHookTest, WritesTheCopyAndAnswersWithItsPath) {
  write_file(game_ / "media" / "variables" / "kav_text.txt", "&GUI_HINT=Press " + A);
  settings().button_prompts = 0;
  write_file(dir() / "input_device.txt", "controller\n");
  std::wstring path;
  ASSERT_EQ(hook("D:\\media\\VARIABLES\\Kav_Text.txt", &path), 1);
  EXPECT_EQ(xbox_narrow(path), (dir() / "prompts_media.txt").string());
  EXPECT_EQ(read_file(dir() / "prompts_media.txt"),
            "&GUI_HINT=Press " + A + "&KBM_HINT=Press " + A + "&PAD_HINT=Press " + A);
  EXPECT_NE(log_.find("[PROMPTS] media: controller text, 1 entries (1 button glyphs) also as KBM_/PAD_ for the HUD\n"),
            std::string::npos)
      << log_;
  // Only the copy is left, no temporary.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir())) files += e.path().filename().string().rfind("prompts_", 0) == 0;
  EXPECT_EQ(files, 1);
}

TEST_F(PromptHookTest, DeclinesWhatItDoesNotRewrite) {
  write_file(game_ / "media" / "variables" / "kav_text.txt", "A=b");
  EXPECT_EQ(hook("D:\\media\\variables\\other.txt"), 0);
  EXPECT_EQ(hook("ables\\kav_text.txt"), 0);  // shorter than the tail
  EXPECT_EQ(hook("D:\\missing\\variables\\kav_text.txt"), 0);  // unreadable game file
  EXPECT_EQ(hook("Q:\\media\\variables\\kav_text.txt"), 0);    // no translation
  EXPECT_EQ(hook("D:\\media\\variables\\kav_text.txt", nullptr, 10), 0);  // output too small
  settings().button_prompts = 1;
  EXPECT_EQ(hook("D:\\media\\variables\\kav_text.txt"), 0);
  EXPECT_FALSE(fs::exists(dir() / "prompts_missing.txt"));
}

TEST_F(PromptHookTest, FolderNameIsAlwaysAPlainFileName) {
  fs::create_directories(game_ / "variables");
  write_file(game_ / "variables" / "kav_text.txt", "A=b");
  std::wstring path;
  ASSERT_EQ(hook("D:\\variables\\kav_text.txt", &path), 1);
  EXPECT_EQ(xbox_narrow(path), (dir() / "prompts_D_.txt").string());
  EXPECT_TRUE(fs::exists(dir() / "prompts_D_.txt"));
}

TEST_F(PromptHookTest, VariantLookup) {
  write_file(game_ / "media" / "variables" / "kav_text.txt", "GUI_HINT=Press " + A + "&GUI_NONE=x");
  EXPECT_EQ(app_PromptVariant("GUI_HINT"), nullptr);  // switch off
  input::ResetForTests();
  env("RECOMP_PROMPT_VARIANTS", "1");
  EXPECT_EQ(app_PromptVariant("GUI_HINT"), nullptr);  // before any rewrite
  ASSERT_EQ(hook("D:\\media\\variables\\kav_text.txt"), 1);
  EXPECT_EQ(app_PromptVariant("GUI_NONE"), nullptr);
  EXPECT_EQ(app_PromptVariant("GX_HINT"), nullptr);
  EXPECT_EQ(app_PromptVariant("GUI_HIN"), nullptr);
  settings().button_prompts = 1;
  EXPECT_STREQ(app_PromptVariant("GUI_HINT"), "PAD_");
  settings().button_prompts = 2;
  EXPECT_STREQ(app_PromptVariant("GUI_HINT"), "KBM_");
  settings().button_prompts = 0;
  app::NoteDevice(false);
  EXPECT_STREQ(app_PromptVariant("GUI_HINT"), "PAD_");
  app::NoteDevice(true);
  EXPECT_STREQ(app_PromptVariant("GUI_HINT"), "KBM_");
  // A later rewrite that fails keeps the flag; the keys are those of that rewrite.
  write_file(game_ / "media" / "variables" / "kav_text.txt", "GUI_OTHER=" + A);
  EXPECT_EQ(hook("D:\\media\\variables\\kav_text.txt", nullptr, 5), 0);
  EXPECT_EQ(app_PromptVariant("GUI_HINT"), nullptr);
  EXPECT_STREQ(app_PromptVariant("GUI_OTHER"), "KBM_");
}

// The game opens its text file through the kernel and reads the copy.
class PromptOpenTest : public kx_test::KfsTest {
 protected:
  void SetUp() override {
    KfsTest::SetUp();
    host_.exe_dir = dir_;
    app::g_store.Reset(dir_, [] {});
    input::SetHost(&host_);
    input::ResetForTests();
  }
  void TearDown() override {
    input::SetHost(nullptr);
    input::ResetForTests();
    app::g_store.Reset({}, nullptr);
    KfsTest::TearDown();
  }
  FakeHost host_;
};

TEST_F(PromptOpenTest, TranslatedOpenReadsTheCopy) {
  put_file("game/media/variables/kav_text.txt", "GUI_GO=Pull right trigger " + RT);
  app::Get().button_prompts = 2;
  gx::u32 h = alloc(4), io = alloc(8);
  testing::internal::CaptureStderr();
  gx::u32 s = kcall(bridge_NtCreateFile, h, 0x80100000u, attrs("D:\\media\\variables\\kav_text.txt"), io, 0u, 0u,
                    7u, 1u, 0x20u);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(s, 0u);
  gx::u32 buf = alloc(256);
  ASSERT_EQ(kcall(bridge_NtReadFile, gx::ld<gx::u32>(h), 0u, 0u, 0u, io, buf, 256u, 0u), 0u);
  std::string got(reinterpret_cast<char*>(gx::hp(buf)), gx::ld<gx::u32>(io + 4));
  EXPECT_EQ(got, "GUI_GO=Press " + RT + "&KBM_GO=Press " + RT + "&PAD_GO=Pull right trigger " + RT);
  EXPECT_EQ(get_file("game/media/variables/kav_text.txt"), "GUI_GO=Pull right trigger " + RT);  // untouched
}

}  // namespace
}  // namespace inputtest
