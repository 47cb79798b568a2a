// Resource entry loaders: raw entries kept as fix-up text and applied to the next handler's data,
// handler hand-over and release, the plain loaders, the tag notification, the path helpers and the
// release-list loader.
#include <map>
#include <string>

#include "tests/game/light_nodes/light_fixture.h"

GX_DECL(00056EF0);
GX_DECL(00057230);
GX_DECL(00056FF0);
GX_DECL(00057040);
GX_DECL(00057350);
GX_DECL(00057380);
GX_DECL(000570C0);
GX_DECL(00057060);
GX_DECL(00056E50);
GX_DECL(00056EA0);
GX_DECL(00056AB0);
GX_DECL(00056B00);
GX_DECL(00056AE0);
GX_DECL(00057710);

namespace light_test {
namespace {

constexpr va kRegistryPtr = 0x311844, kRegistry = 0x00770000, kFormat = 0x2C8C04, kTagTable = 0x2CD978;

class ResourceLoaderTest : public LightTest {
 protected:
  void SetUp() override {
    LightTest::SetUp();
    scene_heap_getter();
    place_str(kFormat, "%d");
    st<u32>(kRegistryPtr, kRegistry);
    // Tag table: entry 2 is the raw type "RAW_", entry 5 "MESH".
    st<u32>(kTagTable + 4 * 2, 0x5F574152);
    st<u32>(kTagTable + 4 * 5, 0x4853454D);
    // The registry, by full name; removal and insertion recorded.
    fake(0x3F880, 4, 1).body = [this](Fake&, FakeCall& c) {
      auto it = items.find(ldstr(c.arg(0)));
      regs().eax = it == items.end() ? 0 : it->second;
    };
    removed = &fake(0x3F8E0, 8, 2);
    removed->body = [this](Fake&, FakeCall& c) {
      removed_names.push_back(ldstr(c.arg(0)));
      regs().eax = 1;
    };
    inserted = &fake(0x3F0F0, 8, 2);
    inserted->body = [this](Fake&, FakeCall& c) {
      groups.push_back(ldstr(c.arg(0)));
      regs().eax = take ? 1 : 0;
    };
    factory = &fake(0x3EFD0, 8, 2);
    factory->body = [this](Fake&, FakeCall& c) {
      factory_names.push_back(c.arg(1) ? ldstr(c.arg(1)) : std::string("<none>"));
      regs().eax = handler;
    };
    unload = &fake(0x139EC0, 0, 1);
    unload->body = [this](Fake&, FakeCall& c) { unloaded.push_back(ldstr(c.arg(0))); };
    keep = &fake(0x35460, 4, 1);
    // Handler class: slots 0 destroy, 2 load, 3 keeps buffer, 4 drop untaken, 5 released, 9 heap.
    destroy = &fake(0x00781000, 4, 1);
    load = &fake(0x00781010, 4, 1);
    load->body = [this](Fake&, FakeCall& c) { loaded_view = {ld<u32>(c.arg(0)), ld<u32>(c.arg(0) + 4)}; };
    fake(0x00781020, 0).body = [this](Fake&, FakeCall&) { regs().eax = keeps_buffer; };
    fake(0x00781030, 0).body = [this](Fake&, FakeCall&) { regs().eax = drop_untaken; };
    fake(0x00781040, 0).body = [this](Fake&, FakeCall&) { regs().eax = released; };
    fake(0x00781050, 4, 1).body = [](Fake&, FakeCall& c) {
      st<u32>(c.arg(0), 0x30E000);
      st<u32>(c.arg(0) + 4, 77);
    };
    fake(0x00781060, 0).body = [](Fake&, FakeCall&) { regs().eax = 1; };  // item slot 6: hand over
    fake(0x00781070, 0).body = [](Fake&, FakeCall&) { regs().eax = 0; };  // item slot 6: destroy
    const va hvt = alloc(64);
    place_u32s(hvt, {0x00781000, 0, 0x00781010, 0x00781020, 0x00781030, 0x00781040, 0, 0, 0, 0x00781050});
    handler = alloc(16);
    st<u32>(handler, hvt);
    loader = alloc(12);
  }
  va entry(u32 tag, const char* path, u32 size) { return words({tag, str(path), size}); }
  va item_with(u32 value, va slot6) {
    const va vt = alloc(32);
    st<u32>(vt, 0x00781000);
    st<u32>(vt + 24, slot6);
    const va it = alloc(16);
    st<u32>(it, vt);
    st<u32>(it + 4, value);
    return it;
  }
  // Entry bytes in a scene-heap block the loader owns.
  va owned(const std::string& bytes) {
    const va b = alloc(static_cast<u32>(bytes.size()) + 1);
    place(b, bytes.data(), bytes.size());
    return b;
  }

  std::map<std::string, va> items;
  std::vector<std::string> removed_names, groups, factory_names, unloaded;
  std::pair<u32, u32> loaded_view{0, 0};
  Fake *removed = nullptr, *inserted = nullptr, *factory = nullptr, *unload = nullptr, *keep = nullptr;
  Fake *destroy = nullptr, *load = nullptr;
  u32 keeps_buffer = 0, drop_untaken = 1, released = 0;
  bool take = true;
  va handler = 0, loader = 0;
};

TEST_F(ResourceLoaderTest, FixupTextPatchesTheNextHandlersData) {
  items["grp/a"] = item_with(0xAAAA0001, 0);
  items["grp/b"] = item_with(0xBBBB0002, 0);
  // Two groups, a missing item, an offset past the data, and a last token at the text's end that
  // loses its last character ("44" is read as "4").
  const std::string text = "grp/a 2 0 8\r\ngrp/missing 1 12\n grp/b 2 100 44";
  const va raw = owned(text);
  const va b1 = words({raw, 0});
  call_this(sub_00057230, loader, entry(0x5F574152, "pkg/fix", static_cast<u32>(text.size())), b1);
  EXPECT_EQ(ld<u32>(loader + 4), raw);
  EXPECT_EQ(ld<u32>(loader + 8), text.size());

  const va data = alloc(32);
  fill(data, 0x11, 32);
  const va b2 = words({data, handler});
  call_this(sub_00057230, loader, entry(0x4853454D, "pkg/meshes/one", 32), b2);
  EXPECT_EQ(ld<u32>(data + 0), 0xAAAA0001u);
  EXPECT_EQ(ld<u32>(data + 8), 0xAAAA0001u);
  EXPECT_EQ(ld<u32>(data + 12), 0u) << "an unknown item writes 0";
  EXPECT_EQ(ld<u32>(data + 4), 0xBBBB0002u) << "\"44\" lost its last character";
  EXPECT_EQ(ld<u32>(data + 16), 0x11111111u);
  EXPECT_EQ(freed(raw), 1u) << "the applied text is freed";
  EXPECT_EQ(loaded_view, std::make_pair(data, data + 32)) << "a cursor over the data";
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0], "pkg/meshes");
  EXPECT_EQ(freed(data), 1u) << "the handler does not keep the buffer";
  EXPECT_EQ(ld<u32>(b2), 0u);
  EXPECT_EQ(destroy->count(), 0u);
  EXPECT_EQ(ld<u32>(loader + 4), 0u);
  EXPECT_EQ(ld<u32>(loader + 8), 0u);
}

TEST_F(ResourceLoaderTest, FixupOffsetsWhoseWordLeavesTheDataAreSkipped) {
  items["g/x"] = item_with(7, 0);
  const std::string text = "g/x 3 28 29 4294967295 \n";
  st<u32>(loader + 4, owned(text));
  st<u32>(loader + 8, static_cast<u32>(text.size()));
  const va data = alloc(40);
  fill(data, 0x22, 40);
  call_this(sub_000570C0, loader, data, 32u);
  EXPECT_EQ(ld<u32>(data + 28), 7u);
  EXPECT_EQ(ld<u32>(data + 32), 0x22222222u) << "offset 29 would write past 32 bytes";
  EXPECT_EQ(ld<u32>(loader + 4), 0u);
}

TEST_F(ResourceLoaderTest, TokenReaderTakesRegistersAndCutsTheLastToken) {
  const std::string text = "  ab\ncd";
  const va t = owned(text);
  const va cursor = words({t});
  const va end = t + static_cast<u32>(text.size());
  std::vector<std::string> got;
  for (;;) {
    // A register call: EDI the cursor word, ESI the end; it pops only its return address.
    const u32 esp = r().esp;
    r().edi = cursor;
    r().esi = end;
    push(kReturnSentinel);
    sub_00057060();
    EXPECT_EQ(r().esp, esp);
    EXPECT_EQ(r().edi, cursor);
    EXPECT_EQ(r().esi, end);
    const u32 tok = r().eax;
    if (!tok) break;
    got.push_back(ldstr(tok));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(ld<u32>(cursor), end);
}

TEST_F(ResourceLoaderTest, PrepareMakesHandlersAndBuffers) {
  // Raw entry: a scene-heap buffer, no handler.
  const va b = words({0xDEAD, 0xDEAD});
  call_this(sub_00056EF0, loader, entry(0x5F574152, "p/raw", 20), b);
  ASSERT_TRUE(blocks.count(ld<u32>(b)));
  EXPECT_EQ(blocks[ld<u32>(b)].size, 20u);
  EXPECT_EQ(ld<u32>(b + 4), 0u);
  // A handler keeping its buffer: the buffer from the handler's heap.
  keeps_buffer = 1;
  const va b2 = words({0, 0});
  call_this(sub_00056EF0, loader, entry(0x4853454D, "p/dir/name.x", 12), b2);
  EXPECT_EQ(ld<u32>(b2 + 4), handler);
  EXPECT_EQ(factory_names.back(), "name.x");
  EXPECT_EQ(factory->calls.back().arg(0), 5u);
  EXPECT_EQ(blocks[ld<u32>(b2)].heap, 0x30E000u);
  EXPECT_EQ(blocks[ld<u32>(b2)].tag, 77);
  // Size 0 with a handler keeping its buffer: no buffer.
  const va b3 = words({0xDEAD, 0});
  call_this(sub_00056EF0, loader, entry(0x4853454D, "@whole", 0), b3);
  EXPECT_EQ(ld<u32>(b3), 0u);
  EXPECT_EQ(factory_names.back(), "@whole");
  // No factory: no handler, the buffer word untouched.
  handler = 0;
  const va b4 = words({0xBEEF, 9});
  call_this(sub_00056EF0, loader, entry(0x4853454D, "x", 4), b4);
  EXPECT_EQ(ld<u32>(b4), 0xBEEFu);
  EXPECT_EQ(ld<u32>(b4 + 4), 0u);
}

TEST_F(ResourceLoaderTest, FinishReleasesOrDropsHandlers) {
  // A handler that asks to be released: removed under the full path and destroyed.
  released = 1;
  const va data = alloc(8);
  call_this(sub_00057230, loader, entry(0x4853454D, "a/b/c", 8), words({data, handler}));
  EXPECT_EQ(removed_names, (std::vector<std::string>{"a/b/c"}));
  ASSERT_EQ(destroy->count(), 1u);
  EXPECT_EQ(destroy->calls[0].arg(0), 1u);
  EXPECT_EQ(freed(data), 0u) << "the data buffer is not freed here";
  // The registry refuses it: destroyed when slot 4 says so.
  released = 0;
  take = false;
  call_this(sub_00057230, loader, entry(0x4853454D, "noslash", 8), words({alloc(8), handler}));
  EXPECT_EQ(groups.back(), "");
  EXPECT_EQ(destroy->count(), 2u);
  drop_untaken = 0;
  call_this(sub_00057230, loader, entry(0x4853454D, "noslash", 8), words({alloc(8), handler}));
  EXPECT_EQ(destroy->count(), 2u);
}

TEST_F(ResourceLoaderTest, DiscardAndPlainLoaders) {
  keeps_buffer = 1;
  const va kept = alloc(8);
  const va b = words({kept, handler});
  call_this(sub_00056FF0, loader, 0u, b);
  EXPECT_EQ(destroy->count(), 1u);
  EXPECT_EQ(ld<u32>(b + 4), 0u);
  EXPECT_EQ(ld<u32>(b), kept) << "a handler's own buffer is not freed";
  keeps_buffer = 0;
  const va b2 = words({alloc(8), handler});
  const va buf = ld<u32>(b2);
  call_this(sub_00056FF0, loader, 0u, b2);
  EXPECT_EQ(freed(buf), 1u);
  EXPECT_EQ(ld<u32>(b2), 0u);

  const va b3 = words({0, 0});
  call_this(sub_00057350, 0u, entry(1, "x", 0), b3);
  EXPECT_EQ(events.back(), "new 0");
  const va p = ld<u32>(b3);
  call_this(sub_00057380, 0u, 0u, b3);
  EXPECT_EQ(freed(p), 1u);
  EXPECT_EQ(ld<u32>(b3), p) << "the plain discard leaves the field";
}

TEST_F(ResourceLoaderTest, EndOfLoadOnlyForEndl) {
  st<u8>(0x31014C, 0);
  call_this(sub_00057040, 0u, 0x4C444E46u, 0u);
  EXPECT_EQ(ld<u8>(0x31014C), 0u);
  call_this(sub_00057040, 0u, 0x4C444E45u, 0u);
  EXPECT_EQ(ld<u8>(0x31014C), 1u);
  call_this(sub_00057040, 0u, 0x12345678u, 0u);
  EXPECT_EQ(ld<u8>(0x31014C), 1u);
}

TEST_F(ResourceLoaderTest, PathParts) {
  struct Case {
    const char* path;
    const char* file;  // nullptr: none
    const char* dir;
    u8 has_dir;
  };
  const Case cases[] = {
      {"@a/b\\c", "@a/b\\c", "@a", 1},
      {"x\\y/z>w", "z>w", "x\\y", 1},
      {"x/y\\z", "y\\z", "x", 1},  // the last '/' wins over a backslash
      {"a>b\\c", "c", "", 0},
      {"a>b", "b", "", 0},
      {"plain", nullptr, "", 0},
  };
  for (const Case& k : cases) {
    const va p = str(k.path);
    const u32 file = call_cdecl(sub_00056EA0, p);
    if (k.file) EXPECT_EQ(ldstr(file), k.file) << k.path;
    else EXPECT_EQ(file, 0u) << k.path;
    const va out = alloc(256);
    fill(out, 'Q', 8);
    EXPECT_EQ(call_cdecl(sub_00056E50, p, out) & 0xFF, k.has_dir) << k.path;
    EXPECT_EQ(ldstr(out), k.dir) << k.path;
  }
}

TEST_F(ResourceLoaderTest, ReleaseListLetsNamedResourcesGo) {
  const va handed = item_with(1, 0x00781060), destroyed = item_with(2, 0x00781070);
  items["grp/handed"] = handed;
  items["grp/gone"] = destroyed;
  std::string bytes("\x03\x00\x00\x00", 4);
  bytes += std::string("grp/handed") + '\0' + "grp/gone" + '\0' + "file.bin" + '\0';
  const va b = words({0, 0});
  call_this(sub_00056AB0, 0u, entry(1, "r", static_cast<u32>(bytes.size())), b);
  ASSERT_EQ(blocks[ld<u32>(b)].tag, 201);
  const va d = ld<u32>(b);
  place(d, bytes.data(), bytes.size());
  call_this(sub_00056B00, 0u, entry(1, "r", static_cast<u32>(bytes.size())), b);
  EXPECT_EQ(removed_names, (std::vector<std::string>{"grp/handed", "grp/gone"}));
  ASSERT_EQ(keep->count(), 1u);
  EXPECT_EQ(keep->calls[0].ecx, 0x30FB30u);
  EXPECT_EQ(keep->calls[0].arg(0), handed);
  ASSERT_EQ(destroy->count(), 1u);
  EXPECT_EQ(destroy->calls[0].ecx, destroyed);
  EXPECT_EQ(unloaded, (std::vector<std::string>{"file.bin"}));
  EXPECT_EQ(freed(d), 1u);
  EXPECT_EQ(ld<u32>(b), 0u);
}

TEST_F(ResourceLoaderTest, ReleaseListBoundsAndNegativeCount) {
  // Count -1: nothing released, the buffer still freed.
  const va b = words({0, 0});
  call_this(sub_00056AB0, 0u, entry(1, "r", 4), b);
  place_u32s(ld<u32>(b), {0xFFFFFFFF});
  const va d = ld<u32>(b);
  call_this(sub_00056B00, 0u, entry(1, "r", 4), b);
  EXPECT_EQ(unloaded.size(), 0u);
  EXPECT_EQ(freed(d), 1u);
  EXPECT_EQ(ld<u32>(b), 0u);
  // A count of 5 with one name and a second that runs to the entry's end: one name only.
  std::string bytes("\x05\x00\x00\x00", 4);
  bytes += std::string("one") + '\0' + "tw";
  const va b2 = words({owned(bytes + "o\0"), 0});
  call_this(sub_00056B00, 0u, entry(1, "r", static_cast<u32>(bytes.size())), b2);
  EXPECT_EQ(unloaded, (std::vector<std::string>{"one"}));
  // Discard frees and clears.
  const va b3 = words({alloc(4), 0});
  const va p = ld<u32>(b3);
  call_this(sub_00056AE0, 0u, 0u, b3);
  EXPECT_EQ(freed(p), 1u);
  EXPECT_EQ(ld<u32>(b3), 0u);
  // The room data loader's constructor.
  const va rl = alloc(8);
  fill(rl, 0xFF, 8);
  EXPECT_EQ(call_this(sub_00057710, rl), rl);
  EXPECT_EQ(ld<u32>(rl), 0x2CD4E0u);
  EXPECT_EQ(ld<u32>(rl + 4), 0u);
}

}  // namespace
}  // namespace light_test
