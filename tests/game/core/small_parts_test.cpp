// Name/value registry, interface bases, hit records and localisation settings.
#include <cstring>
#include <map>
#include <string>

#include "tests/game/core/data_fixture.h"

using namespace game_test;

GX_DECL(001A8800);
GX_DECL(001A8710);
GX_DECL(001A8740);
GX_DECL(001A88A0);
GX_DECL(001A88F0);
GX_DECL(001A8950);
GX_DECL(001A7C40);
GX_DECL(001A7C60);
GX_DECL(001A7C70);
GX_DECL(00011130);
GX_DECL(00096460);
GX_DECL(00096490);
GX_DECL(00096510);
GX_DECL(00096560);
GX_DECL(00096570);
GX_DECL(000964C0);
GX_DECL(001A6F10);
GX_DECL(001A6F50);
GX_DECL(001A6FA0);
GX_DECL(001A7380);
GX_DECL(001A73E0);
GX_DECL(001A7410);

namespace {
// A name/value table: entries {name offset, value}, end marker, then the names.
va nv_table(GuestTest& t, std::initializer_list<std::pair<const char*, u32>> entries, va at) {
  u32 n = static_cast<u32>(entries.size());
  u32 names = 8 * (n + 1);
  u32 i = 0;
  for (auto [name, value] : entries) {
    st<u32>(at + 8 * i, names);
    st<u32>(at + 8 * i + 4, value);
    ststr(at + names, name);
    names += static_cast<u32>(std::strlen(name)) + 1;
    i++;
  }
  st<u32>(at + 8 * n, 0);
  (void)t;
  return at;
}
using SmallParts = DataTest;
}  // namespace

TEST_F(SmallParts, NameValueRegistry) {
  va reg = alloc(132);
  fill(reg, 0xEE, 132);
  EXPECT_EQ(call_this(sub_001A8800, reg), reg);
  va t1 = nv_table(*this, {{"Splash", 4}, {"Thud", 9}}, alloc(64));
  va t2 = nv_table(*this, {{"thud", 12}, {"Ping", 4}}, alloc(64));
  va empty = nv_table(*this, {}, alloc(16));
  EXPECT_EQ(call_this(sub_001A8710, reg, empty), 0u);
  EXPECT_EQ(call_this(sub_001A8710, reg, t1), 1u);
  EXPECT_EQ(call_this(sub_001A8710, reg, t2), 2u);
  va out = alloc(4);
  EXPECT_EQ(call_this(sub_001A88A0, reg, str("THUD"), out), 0u);
  EXPECT_EQ(ld<u32>(out), 9u);  // the lower slot answers
  EXPECT_EQ(call_this(sub_001A88A0, reg, str("ping"), out), 0u);
  EXPECT_EQ(ld<u32>(out), 4u);
  st<u32>(out, 0x55);
  EXPECT_EQ(call_this(sub_001A88A0, reg, str("none"), out), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(out), 0x55u);
  EXPECT_EQ(call_this(sub_001A88F0, reg, 12u, out), 0u);
  EXPECT_EQ(ldstr(ld<u32>(out)), "thud");
  EXPECT_EQ(call_std(sub_001A8950, 0u, 4u, out), 0xFFFFFFFFu);
  EXPECT_EQ(call_std(sub_001A8950, t2, 4u, out), 0u);
  EXPECT_EQ(ldstr(ld<u32>(out)), "Ping");
  EXPECT_EQ(call_this(sub_001A8740, reg, t1), 1u);
  EXPECT_EQ(call_this(sub_001A8740, reg, t1), 32u);
  for (u32 i = 0; i < 31; i++) call_this(sub_001A8710, reg, t1);
  EXPECT_EQ(call_this(sub_001A8710, reg, t2), 32u);
}

TEST_F(SmallParts, InterfaceBases) {
  va o = alloc(8);
  fill(o, 0xAA, 8);
  EXPECT_EQ(call_this(sub_001A7C40, o), o);
  EXPECT_EQ(ld<u32>(o), 0x2E3038u);
  EXPECT_EQ(ld<u32>(o + 4), 0u);
  call_this(sub_001A7C70, 0u);  // nothing to release
  Fake& slot0 = fake(0x00540000, 4, 1);
  Fake& slot2 = fake(0x00540008, 8, 2);
  slot2.result = 0x1234;
  va obj = object(vtable({0x00540000, 0, 0x00540008}), 8);
  call_this(sub_001A7C70, obj);
  ASSERT_EQ(slot0.count(), 1u);
  EXPECT_EQ(slot0.calls[0].arg(0), 1u);
  EXPECT_EQ(call_this(sub_001A7C60, obj, 5u, 6u), 0x1234u);  // the target pops the caller's words
  EXPECT_EQ(slot2.calls[0].arg(1), 6u);
  EXPECT_EQ(slot2.calls[0].ecx, obj);
  EXPECT_EQ(call_this(sub_00011130, o, 0u), o);
  EXPECT_EQ(ld<u32>(o), 0x2C7CA8u);
}

TEST_F(SmallParts, HitRecordAndDelivery) {
  st<u32>(0x3677B8, 1500);
  va h1 = alloc(32);
  call_this(sub_00096460, h1);
  st<u32>(0x3677B8, 3000);
  va h2 = alloc(32);
  call_this(sub_00096490, h2, 7u, fbits(2.5f));
  EXPECT_EQ(ld<u32>(h1 + 24), 1500u);
  EXPECT_EQ(ld<u32>(h2 + 24), 3000u);
  EXPECT_EQ(ld<u32>(h2), 7u);
  EXPECT_EQ(call_this_f(sub_00096510, h2), 2.5);
  call_this(sub_00096560, h2, 0xFFFFu);
  EXPECT_EQ(call_this(sub_00096570, h2), 0xFFFFFFFFu);
  // Delivery: a component that handles the message suppresses the target's slot 14.
  va gwo = alloc(128);
  st<u32>(gwo + 84, 0x4242);
  fake(0x0001A640, 0, 0).result = gwo;
  st<u32>(0x30E2AC, gwo);
  bool handle = true;
  u32 seen_word = 0;
  // The target's component table: one active component listening to message 12.
  Fake& broadcast = fake(0x00560000, 12, 3);
  broadcast.body = [&](Fake&, FakeCall& c) {
    seen_word = ld<u32>(c.arg(2) + 4);
    EXPECT_EQ(ld<u32>(c.arg(2) + 8), h2);
    if (handle) st<u8>(c.arg(2) + 12, 1);
  };
  Fake& slot14 = fake(0x00550000, 4, 1);
  slot14.result = 0x77;
  va vt = alloc(64);
  st<u32>(vt + 56, 0x00550000);
  va target = object(vt, 64);
  va comp_vt = alloc(64);
  st<u32>(comp_vt + 40, 0x00560000);
  va comp = object(comp_vt, 40);
  st<u32>(comp + 28, 1u << 12);
  st<u8>(comp + 36, 1);
  va pairs = words({0x00010001, comp});
  st<u32>(target + 40, words({target, 1, 1, pairs, 1u << 12}));
  EXPECT_EQ(call_this(sub_000964C0, h2, target) & 0xFF, 1u);
  EXPECT_EQ(seen_word, 0x4242u);
  EXPECT_EQ(broadcast.calls[0].arg(0), target);
  EXPECT_EQ(broadcast.calls[0].arg(1), 12u);
  EXPECT_EQ(slot14.count(), 0u);
  handle = false;
  EXPECT_EQ(call_this(sub_000964C0, h2, target), 0x77u);
  ASSERT_EQ(slot14.count(), 1u);
  EXPECT_EQ(slot14.calls[0].arg(0), h2);
}

TEST_F(SmallParts, LanguagesAndRegions) {
  const char* names[3] = {"English", "French", "German"};
  const char* codes[3] = {"enu", "fra", "deu"};
  for (u32 i = 0; i < 3; i++) {
    st<u32>(0x30BE10 + 4 * i, str(names[i]));
    st<u32>(0x30BE50 + 4 * i, str(codes[i]));
  }
  st<u32>(0x30BE90, str("Europe"));
  st<u32>(0x30BE94, str("America"));
  st<u32>(0x30BE98, str("deufraenu"));
  st<u32>(0x30BE9C, str("enu"));
  // Start switches: no launch data, and a start-switch list of {key, value, next} nodes at 0x38BA68.
  fake(0x000120C9, 8, 2).result = 1;
  auto set_switch = [&](const char* key, const char* value) {
    va node = place_u32s(alloc(12), {str(key), str(value), ld<u32>(0x38BA68)});
    st<u32>(0x38BA68, node);
  };
  place_str(0x2E2FC8, "language");
  place_str(0x2C8748, "region");
  EXPECT_EQ(call_cdecl(sub_001A6F10, 16u), 0u);
  EXPECT_EQ(ldstr(call_cdecl(sub_001A6F10, 1u)), "French");
  set_switch("language", "DEU");
  EXPECT_EQ(call_cdecl(sub_001A6FA0), 2u);
  set_switch("language", "french");
  EXPECT_EQ(call_cdecl(sub_001A6FA0), 1u);
  set_switch("language", "klingon");
  EXPECT_EQ(call_cdecl(sub_001A6FA0), 0xFFFFFFFFu);
  set_switch("region", "america");
  EXPECT_EQ(call_cdecl(sub_001A7380), 1u);
  set_switch("region", "mars");
  EXPECT_EQ(call_cdecl(sub_001A7380), 0u);
  EXPECT_EQ(call_cdecl(sub_001A73E0, 0u, str("fra")), 1u);
  EXPECT_EQ(call_cdecl(sub_001A73E0, 1u, str("fra")), 0u);
  va dst = alloc(8);
  fill(dst, 0x7F, 8);
  EXPECT_EQ(call_cdecl(sub_001A7410, 0u, dst), dst);
  EXPECT_EQ(ldstr(dst), "deu");
}
