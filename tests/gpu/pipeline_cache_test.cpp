// The shader and pipeline disk cache on files in a temporary folder: what each file keeps, trims
// and resets, the pipeline library's saves (with a fake library that keeps named blobs and
// serialises them deterministically), the idle-time save on an injected clock, and the workers.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "app/fb_window.h"
#include "gpu/pipeline_cache.h"

using namespace gpu;
using namespace gpu::cache;
namespace fs = std::filesystem;

namespace {

std::vector<u8> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const std::vector<u8>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void Put32(std::vector<u8>& v, u32 x) {
  for (int i = 0; i < 4; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
}
void Put64(std::vector<u8>& v, u64 x) {
  for (int i = 0; i < 8; i++) v.push_back(static_cast<u8>(x >> (8 * i)));
}

// The file format written independently of the code under test.
std::vector<u8> Header(u32 version = 1) {
  std::vector<u8> v = {'Q', 'R', 'S', 'H'};
  Put32(v, version);
  return v;
}
void Record(std::vector<u8>& file, u64 key, u64 key2, const std::vector<u8>& code, bool good_check = true) {
  Put64(file, key);
  Put64(file, key2);
  Put32(file, static_cast<u32>(code.size()));
  u32 check = static_cast<u32>(Hash(code.data(), code.size(), 0x14650FB0739D0383ull));
  Put32(file, good_check ? check : check ^ 1);
  file.insert(file.end(), code.begin(), code.end());
}
std::vector<u8> Code(int n, u8 fill) { return std::vector<u8>(static_cast<size_t>(n), fill); }

class CacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kestr_cache_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir() const { return dir_.string(); }
  fs::path file(const char* name) const { return dir_ / name; }
  fs::path dir_;
};

// ---- shaders.bin ----

TEST_F(CacheTest, AFreshFolderGetsAnEmptyHeaderAndAddedShadersAreFoundNextRun) {
  {
    ShaderStore s;
    s.Open(dir());
    EXPECT_EQ(ReadFile(file("shaders.bin")), Header());
    s.Add(7, 70, Code(5, 0xAB).data(), 5);
    EXPECT_FALSE(s.Find(7, 70, nullptr)) << "added this run: found from the next run on";
  }
  std::vector<u8> expect = Header();
  Record(expect, 7, 70, Code(5, 0xAB));
  EXPECT_EQ(ReadFile(file("shaders.bin")), expect);
  ShaderStore again;
  again.Open(dir());
  bool base = true;
  auto code = again.Find(7, 70, &base);
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, Code(5, 0xAB));
  EXPECT_FALSE(base);
  EXPECT_FALSE(again.Find(7, 71, nullptr)) << "another second key";
  EXPECT_FALSE(again.Find(8, 70, nullptr));
}

TEST_F(CacheTest, ACutShortLastRecordKeepsTheEarlierOnesAndAppendsAtTheirEnd) {
  std::vector<u8> f = Header();
  Record(f, 1, 10, Code(16, 1));
  Record(f, 2, 20, Code(9, 2));
  size_t good = f.size();
  Record(f, 3, 30, Code(40, 3));
  f.resize(f.size() - 7);
  WriteFile(file("shaders.bin"), f);
  ::testing::internal::CaptureStderr();
  ShaderStore s;
  s.Open(dir());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("shader cache: " + std::to_string(good) + " of " + std::to_string(f.size()) + " bytes kept"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("shader cache: 2 shaders"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(file("shaders.bin")).size(), good);
  EXPECT_TRUE(s.Find(1, 10, nullptr));
  EXPECT_TRUE(s.Find(2, 20, nullptr));
  EXPECT_FALSE(s.Find(3, 30, nullptr));
  s.Add(4, 40, Code(3, 4).data(), 3);
  std::vector<u8> expect(f.begin(), f.begin() + static_cast<long>(good));
  Record(expect, 4, 40, Code(3, 4));
  EXPECT_EQ(ReadFile(file("shaders.bin")), expect);
}

TEST_F(CacheTest, ARecordWithAWrongCheckEndsTheValidPart) {
  std::vector<u8> f = Header();
  Record(f, 1, 10, Code(4, 1));
  size_t good = f.size();
  Record(f, 2, 20, Code(4, 2), false);
  Record(f, 3, 30, Code(4, 3));
  WriteFile(file("shaders.bin"), f);
  ShaderStore s;
  s.Open(dir());
  EXPECT_TRUE(s.Find(1, 10, nullptr));
  EXPECT_FALSE(s.Find(2, 20, nullptr));
  EXPECT_FALSE(s.Find(3, 30, nullptr)) << "intact, but after the bad record";
  EXPECT_EQ(ReadFile(file("shaders.bin")).size(), good);
}

TEST_F(CacheTest, RejectedHeadersResetTheFileToAnEmptyHeader) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
  };
  std::vector<u8> v2 = Header(2);
  Record(v2, 1, 10, Code(4, 1));
  std::vector<u8> magic = Header();
  magic[0] = 'X';
  Record(magic, 1, 10, Code(4, 1));
  std::vector<Case> cases = {{"version 2", v2}, {"wrong magic", magic}, {"shorter than a header", {'Q', 'R', 'S'}}};
  for (const Case& c : cases) {
    WriteFile(file("shaders.bin"), c.bytes);
    ::testing::internal::CaptureStderr();
    ShaderStore s;
    s.Open(dir());
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(ReadFile(file("shaders.bin")), Header()) << c.what;
    EXPECT_FALSE(s.Find(1, 10, nullptr)) << c.what;
    EXPECT_NE(log.find("0 of " + std::to_string(c.bytes.size()) + " bytes kept"), std::string::npos) << c.what << log;
  }
}

TEST_F(CacheTest, OwnRecordsReplaceEachOtherAndWinOverTheBaseFile) {
  std::vector<u8> own = Header();
  Record(own, 1, 10, Code(4, 1));
  Record(own, 1, 10, Code(4, 2));
  WriteFile(file("shaders.bin"), own);
  std::vector<u8> base = Header();
  Record(base, 1, 10, Code(4, 9));
  Record(base, 5, 50, Code(6, 5));
  WriteFile(file("base_shaders.bin"), base);
  ::testing::internal::CaptureStderr();
  ShaderStore s;
  s.Open(dir());
  std::string log = ::testing::internal::GetCapturedStderr();
  bool from_base = true;
  EXPECT_EQ(*s.Find(1, 10, &from_base), Code(4, 2)) << "the later own record";
  EXPECT_FALSE(from_base);
  EXPECT_EQ(*s.Find(5, 50, &from_base), Code(6, 5));
  EXPECT_TRUE(from_base);
  EXPECT_NE(log.find("shader cache: 1 more from base_shaders.bin"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(file("base_shaders.bin")), base) << "the base file is only read";
}

TEST_F(CacheTest, AddingStopsBeforeTheFilePassesItsLimitWithOneMessage) {
  const u64 limit = 8 + 2 * (24 + 10) + 5;  // room for two records of 10 bytes
  ShaderStore s(limit);
  s.Open(dir());
  ::testing::internal::CaptureStderr();
  for (u64 k = 0; k < 5; k++) s.Add(k, k, Code(10, static_cast<u8>(k)).data(), 10);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(ReadFile(file("shaders.bin")).size(), 8u + 2 * 34);
  size_t first = log.find("is full");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("is full", first + 1), std::string::npos) << "one message: " << log;
  ShaderStore again(limit);
  again.Open(dir());
  EXPECT_EQ(again.Count(), 2u) << "a full file is still read whole next run";
}

TEST_F(CacheTest, AnOversizedFileKeepsItsValidRecordsUpToTheLimit) {
  std::vector<u8> f = Header();
  for (u64 k = 0; k < 6; k++) Record(f, k, k, Code(20, static_cast<u8>(k)));  // 44 bytes a record
  WriteFile(file("shaders.bin"), f);
  const u64 limit = 8 + 3 * 44 + 30;  // three whole records and part of a fourth
  ShaderStore s(limit);
  s.Open(dir());
  EXPECT_EQ(s.Count(), 3u);
  EXPECT_TRUE(s.Find(2, 2, nullptr));
  EXPECT_FALSE(s.Find(3, 3, nullptr));
  EXPECT_EQ(ReadFile(file("shaders.bin")), std::vector<u8>(f.begin(), f.begin() + 8 + 3 * 44));
}

TEST_F(CacheTest, AFailedReadLeavesTheFileAloneAndTheRunGoesOnWithoutIt) {
  std::vector<u8> f = Header();
  Record(f, 1, 10, Code(4, 1));
  WriteFile(file("shaders.bin"), f);
  ShaderStore s(kMaxShaderFile, [](kx::fs::Handle, u64, std::vector<u8>&) { return false; });
  ::testing::internal::CaptureStderr();
  s.Open(dir());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("cannot be read"), std::string::npos) << log;
  EXPECT_FALSE(s.FileOpen());
  s.Add(2, 20, Code(4, 2).data(), 4);
  EXPECT_EQ(ReadFile(file("shaders.bin")), f) << "neither reset nor appended to";
  EXPECT_FALSE(s.Find(1, 10, nullptr));
}

TEST_F(CacheTest, AFileThatCannotBeOpenedStillReadsTheBaseFile) {
  fs::create_directories(file("shaders.bin"));  // a folder in the file's place
  std::vector<u8> base = Header();
  Record(base, 5, 50, Code(6, 5));
  WriteFile(file("base_shaders.bin"), base);
  ::testing::internal::CaptureStderr();
  ShaderStore s;
  s.Open(dir());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[QRVT] warning: shader cache: "), std::string::npos) << log;
  EXPECT_NE(log.find("cannot be opened"), std::string::npos) << log;
  EXPECT_TRUE(s.Find(5, 50, nullptr));
  s.Add(6, 60, Code(2, 6).data(), 2);  // nothing to append to
  EXPECT_FALSE(s.FileOpen());
}

// ---- Pipeline library ----

// A pipeline library that keeps named blobs and serialises them in name order:
// "FAKE", count, then per entry: name length, name, blob length, blob.
struct FakePipeline {
  std::vector<u8> bytes;
};
class FakeLibrary final : public PipelineLibrary {
 public:
  std::map<std::string, std::vector<u8>> entries;
  std::vector<std::unique_ptr<FakePipeline>> made;
  bool fail_serialize = false;
  void* Load(const std::string& name, const void* desc) override {
    auto it = entries.find(name);
    if (it == entries.end()) return nullptr;
    if (desc && std::memcmp(desc, it->second.data(), it->second.size() < 4 ? it->second.size() : 4) != 0) return nullptr;
    made.push_back(std::make_unique<FakePipeline>(FakePipeline{it->second}));
    return made.back().get();
  }
  bool Store(const std::string& name, void* pipeline) override {
    return entries.emplace(name, static_cast<FakePipeline*>(pipeline)->bytes).second;
  }
  std::vector<u8> Bytes() const {
    std::vector<u8> v = {'F', 'A', 'K', 'E'};
    Put32(v, static_cast<u32>(entries.size()));
    for (auto& [name, blob] : entries) {
      Put32(v, static_cast<u32>(name.size()));
      v.insert(v.end(), name.begin(), name.end());
      Put32(v, static_cast<u32>(blob.size()));
      v.insert(v.end(), blob.begin(), blob.end());
    }
    return v;
  }
  size_t SerializedSize() override { return Bytes().size(); }
  bool Serialize(void* out, size_t size) override {
    if (fail_serialize) return false;
    std::vector<u8> v = Bytes();
    if (size != v.size()) return false;
    std::memcpy(out, v.data(), size);
    return true;
  }
};
class FakeDevice final : public LibraryDevice {
 public:
  FakeLibrary* last = nullptr;
  std::unique_ptr<PipelineLibrary> Create(const void* data, size_t size, u32* code) override {
    auto lib = std::make_unique<FakeLibrary>();
    const u8* p = static_cast<const u8*>(data);
    auto fail = [&] {
      *code = 0x80070057;
      return nullptr;
    };
    if (size) {
      auto u32at = [&](size_t o) {
        u32 x;
        std::memcpy(&x, p + o, 4);
        return x;
      };
      if (size < 8 || std::memcmp(p, "FAKE", 4) != 0) return fail();
      size_t at = 8;
      for (u32 i = 0, n = u32at(4); i < n; i++) {
        if (size - at < 4) return fail();
        u32 nl = u32at(at);
        at += 4;
        if (size - at < nl + 4) return fail();
        std::string name(reinterpret_cast<const char*>(p + at), nl);
        at += nl;
        u32 bl = u32at(at);
        at += 4;
        if (size - at < bl) return fail();
        lib->entries[name] = std::vector<u8>(p + at, p + at + bl);
        at += bl;
      }
    }
    last = lib.get();
    return lib;
  }
};

struct Clock {
  u64 now = 1000;
  std::function<u64()> fn() {
    return [this] { return now; };
  }
};

TEST_F(CacheTest, StoredPipelinesAreSavedAndLoadedNextRunUnderTheirHashedNames) {
  FakeDevice device;
  Clock clock;
  std::string lib = file("kestr_pipelines.bin").string();
  FakePipeline a{{1, 2, 3, 4, 5}}, b{{9, 9, 9, 9}};
  {
    PipelineStore p(clock.fn());
    ::testing::internal::CaptureStderr();
    p.Open(&device, lib, 0x1234);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("pipeline cache: 0.0 MB from kestr_pipelines.bin"), std::string::npos) << log;
    p.Store(11, &a);
    p.Store(22, &b);
    p.Store(11, &b);  // a name already stored: refused, not counted
    EXPECT_EQ(p.Unsaved(), 2u);
    ::testing::internal::CaptureStderr();
    p.Save();
    log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("pipeline cache: 2 new, 0.0 MB saved"), std::string::npos) << log;
    EXPECT_EQ(p.Unsaved(), 0u);
    // The name: 16 lowercase hexadecimal digits of the hash of the key's 8 bytes.
    u64 key = 11;
    char expect[32];
    snprintf(expect, sizeof expect, "%016llx", static_cast<unsigned long long>(Hash(&key, 8, 0x1234)));
    EXPECT_EQ(p.Name(11), expect);
    EXPECT_EQ(device.last->entries.count(expect), 1u);
  }
  PipelineStore again(clock.fn());
  again.Open(&device, lib, 0x1234);
  auto* got = static_cast<FakePipeline*>(again.Load(11, a.bytes.data()));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->bytes, a.bytes);
  EXPECT_EQ(again.Load(33, nullptr), nullptr);
  PipelineStore other_seed(clock.fn());
  other_seed.Open(&device, lib, 0x5678);
  EXPECT_EQ(other_seed.Load(11, nullptr), nullptr) << "another root signature misses every name";
}

TEST_F(CacheTest, ADamagedLibraryIsDiscardedAndLeftoverTemporaryFilesRemoved) {
  WriteFile(file("kestr_pipelines.bin"), {'J', 'U', 'N', 'K', 0, 0, 0, 0});
  WriteFile(file("kestr_pipelines.bin.4242.tmp"), {1, 2, 3});
  WriteFile(file("other.bin.4242.tmp"), {1});
  FakeDevice device;
  PipelineStore p;
  ::testing::internal::CaptureStderr();
  p.Open(&device, file("kestr_pipelines.bin").string(), 1);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("pipeline cache: kestr_pipelines.bin discarded (80070057)"), std::string::npos) << log;
  EXPECT_TRUE(p.HasLibrary()) << "an empty library instead";
  EXPECT_FALSE(fs::exists(file("kestr_pipelines.bin.4242.tmp")));
  EXPECT_TRUE(fs::exists(file("other.bin.4242.tmp"))) << "only the library's own temporary files";
}

TEST_F(CacheTest, WithoutADeviceThereIsNoLibrary) {
  PipelineStore p;
  ::testing::internal::CaptureStderr();
  p.Open(nullptr, file("kestr_pipelines.bin").string(), 1);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[QRVT] warning: pipeline cache: no ID3D12Device1"), std::string::npos) << log;
  FakePipeline a{{1}};
  p.Store(1, &a);
  EXPECT_EQ(p.Unsaved(), 0u);
  EXPECT_EQ(p.Load(1, nullptr), nullptr);
  p.Save();
  EXPECT_FALSE(fs::exists(file("kestr_pipelines.bin")));
}

TEST_F(CacheTest, ASaveThatFailsToReplaceTheFileRestoresItsCountAndWaitsAnotherIdlePeriod) {
  FakeDevice device;
  Clock clock;
  fs::path lib = file("kestr_pipelines.bin");
  PipelineStore p(clock.fn());
  p.Open(&device, lib.string(), 1);
  fs::create_directories(lib / "in_the_way");  // the library's path is a folder that is not empty
  FakePipeline a{{1}}, b{{2}}, c{{3}};
  p.Store(1, &a);
  p.Store(2, &b);
  p.Store(3, &c);
  clock.now = 50000;
  p.Save();
  EXPECT_EQ(p.Unsaved(), 3u);
  for (auto& e : fs::directory_iterator(dir_)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
  int posts = 0;
  auto post = [&](std::function<void()>) { posts++; };
  clock.now = 50000 + 9999;
  p.SaveWhenIdle(post);
  EXPECT_EQ(posts, 0) << "the failed save set the last-store time";
  fs::remove_all(lib);
  clock.now = 50000 + 10000;
  std::function<void()> job;
  p.SaveWhenIdle([&](std::function<void()> j) {
    posts++;
    job = std::move(j);
  });
  ASSERT_EQ(posts, 1);
  job();
  EXPECT_EQ(p.Unsaved(), 0u);
  EXPECT_EQ(ReadFile(lib), device.last->Bytes());
}

TEST_F(CacheTest, ASaveThatCannotSerialiseDropsItsCountAndSaysSoOnce) {
  FakeDevice device;
  PipelineStore p;
  p.Open(&device, file("kestr_pipelines.bin").string(), 1);
  device.last->fail_serialize = true;
  FakePipeline a{{1}}, b{{2}};
  ::testing::internal::CaptureStderr();
  p.Store(1, &a);
  p.Save();
  p.Store(2, &b);
  p.Save();
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(p.Unsaved(), 0u);
  ASSERT_NE(log.find("pipeline cache: not saved, "), std::string::npos) << log;
  size_t first = log.find("not saved");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("not saved", first + 1), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(file("kestr_pipelines.bin")));
}

TEST_F(CacheTest, SaveWhenIdleWaitsTenSecondsAfterTheLastStoreAndQueuesOneSave) {
  FakeDevice device;
  Clock clock;
  PipelineStore p(clock.fn());
  p.Open(&device, file("kestr_pipelines.bin").string(), 1);
  int posts = 0;
  std::vector<std::function<void()>> jobs;
  auto post = [&](std::function<void()> j) {
    posts++;
    jobs.push_back(std::move(j));
  };
  p.SaveWhenIdle(post);
  EXPECT_EQ(posts, 0) << "nothing stored";
  FakePipeline a{{1}};
  clock.now = 20000;
  p.Store(1, &a);
  clock.now = 20000 + 9999;
  p.SaveWhenIdle(post);
  EXPECT_EQ(posts, 0);
  clock.now = 20000 + 10000;
  p.SaveWhenIdle(post);
  p.SaveWhenIdle(post);
  EXPECT_EQ(posts, 1) << "a second save waits while one is pending";
  jobs[0]();
  EXPECT_TRUE(fs::exists(file("kestr_pipelines.bin")));
  p.SaveWhenIdle(post);
  EXPECT_EQ(posts, 1) << "nothing new since the save";
}

// ---- pipelines_list.bin ----

std::vector<u8> ListFile(u32 d, const std::vector<std::pair<u64, u8>>& records) {
  std::vector<u8> v = {'Q', 'R', 'P', 'L'};
  Put32(v, 1);
  Put32(v, d);
  for (auto [key, fill] : records) {
    Put64(v, key);
    v.insert(v.end(), d, fill);
  }
  return v;
}

TEST_F(CacheTest, AListOfAnotherDescriptionSizeIsReset) {
  WriteFile(file("pipelines_list.bin"), ListFile(184, {{1, 1}, {2, 2}}));
  PipelineList l;
  ::testing::internal::CaptureStderr();
  l.Open(dir(), 200);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(l.Count(), 0u);
  EXPECT_EQ(ReadFile(file("pipelines_list.bin")), ListFile(200, {}));
  EXPECT_NE(log.find("[PIPELINES] list: 0 recorded on this PC, 0 more from base_pipelines.bin"), std::string::npos) << log;
}

TEST_F(CacheTest, TheListKeepsWholeRecordsRecordsEachKeyOnceAndAddsUnseenBaseKeys) {
  std::vector<u8> own = ListFile(16, {{1, 0x11}, {2, 0x22}});
  own.resize(own.size() + 10);  // part of a third record
  WriteFile(file("pipelines_list.bin"), own);
  WriteFile(file("base_pipelines.bin"), ListFile(16, {{2, 0xEE}, {3, 0x33}}));
  PipelineList l;
  ::testing::internal::CaptureStderr();
  l.Open(dir(), 16);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("list: 2 recorded on this PC, 1 more from base_pipelines.bin"), std::string::npos) << log;
  std::vector<u8> d4(16, 0x44);
  l.Record(4, d4.data());
  l.Record(4, d4.data());
  l.Record(1, d4.data());
  EXPECT_EQ(ReadFile(file("pipelines_list.bin")), ListFile(16, {{1, 0x11}, {2, 0x22}, {4, 0x44}}));
  std::vector<std::vector<u8>> got = l.Recorded();
  std::vector<std::vector<u8>> expect = {std::vector<u8>(16, 0x11), std::vector<u8>(16, 0x22), std::vector<u8>(16, 0x33),
                                         std::vector<u8>(16, 0x44)};
  EXPECT_EQ(got, expect) << "own file in order, then the base file, then new records";
}

TEST_F(CacheTest, NothingIsRecordedBeforeTheListIsOpened) {
  PipelineList l;
  std::vector<u8> d(16, 1);
  l.Record(1, d.data());
  EXPECT_EQ(l.Count(), 0u);
  EXPECT_FALSE(fs::exists(file("pipelines_list.bin")));
}

TEST(CacheList, ReadListTable) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    size_t end;
    size_t added;
  };
  std::vector<u8> dup = ListFile(4, {{7, 1}, {7, 2}, {8, 3}});
  std::vector<u8> v2 = ListFile(4, {{7, 1}});
  v2[4] = 2;
  std::vector<Case> cases = {
      {"empty", {}, 0, 0},
      {"header only", ListFile(4, {}), 12, 0},
      {"two records and a part", [] { auto v = ListFile(4, {{1, 1}, {2, 2}}); v.push_back(0); return v; }(), 12 + 24, 2},
      {"duplicate keys", dup, 12 + 36, 2},
      {"version 2", v2, 0, 0},
      {"another size", ListFile(5, {{1, 1}}), 0, 0},
  };
  for (const Case& c : cases) {
    std::unordered_set<u64> keys;
    std::vector<std::vector<u8>> list;
    EXPECT_EQ(ReadList(c.bytes.data(), c.bytes.size(), 4, keys, list), c.end) << c.what;
    EXPECT_EQ(list.size(), c.added) << c.what;
  }
}

// ---- Workers ----

TEST(CacheWorkers, WorkerCountFollowsTheHardwareThreads) {
  struct Case {
    unsigned hw;
    int workers;
  };
  for (Case c : {Case{2, 1}, Case{16, 4}, Case{0, 1}, Case{5, 2}, Case{7, 4}}) {
    WorkerPool pool(c.hw);
    EXPECT_EQ(pool.Workers(), 0) << "no worker before the first job";
    std::atomic<int> ran{0};
    ::testing::internal::CaptureStderr();
    pool.Post([&] { ran++; }, false);
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(pool.Workers(), c.workers) << c.hw;
    EXPECT_NE(log.find("shader build threads: " + std::to_string(c.workers)), std::string::npos) << log;
    for (int i = 0; i < 2000 && ran.load() == 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ran.load(), 1);
  }
}

TEST(CacheWorkers, NormalJobsRunBeforeLowPriorityOnesEachInOrder) {
  WorkerPool pool(2);  // one worker
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::vector<int> order;
  ::testing::internal::CaptureStderr();
  pool.Post(
      [&] {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return release; });
      },
      false);
  ::testing::internal::GetCapturedStderr();
  auto job = [&](int n) {
    return [&, n] {
      std::lock_guard<std::mutex> lock(mu);
      order.push_back(n);
    };
  };
  pool.Post(job(1), true);
  pool.Post(job(2), false);
  pool.Post(job(3), true);
  pool.Post(job(4), false);
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  for (int i = 0; i < 2000; i++) {
    {
      std::lock_guard<std::mutex> lock(mu);
      if (order.size() == 4) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard<std::mutex> lock(mu);
  EXPECT_EQ(order, (std::vector<int>{2, 4, 1, 3}));
}

}  // namespace

namespace {

TEST(CacheProcess, OpeningTheCacheMakesItsFolderAndInstallsTheSaveOnWindowClose) {
  std::string folder = Folder();
  bool existed = fs::exists(folder);
  ::testing::internal::CaptureStderr();
  Open(static_cast<LibraryDevice*>(nullptr), 1);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(fs::path(folder) / "shaders.bin"));
  EXPECT_NE(log.find("pipeline cache: no ID3D12Device1"), std::string::npos) << log;
  EXPECT_EQ(app::g_window_close_save, &gpu::SavePipelineCache);
  gpu::SavePipelineCache();  // without a library: nothing to save, nothing written
  EXPECT_EQ(LoadPipeline(1, nullptr), nullptr);
  if (!existed) fs::remove_all(folder);
}

}  // namespace
