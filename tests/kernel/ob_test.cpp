// Guest handles, guest objects and the handle-level exports.
#include <set>
#include <string>
#include <vector>

#include "ksync_fixture.h"

using namespace gx;
using kx_test::SyncTest;
namespace ks = ::kst;

extern "C" {
void bridge_ObCreateObject();
void bridge_ObInsertObject();
void bridge_ObMakeTemporaryObject();
void bridge_ObfReferenceObject();
void bridge_ObfDereferenceObject();
void bridge_ObReferenceObjectByHandle();
void bridge_ObReferenceObjectByName();
void bridge_ObOpenObjectByName();
void bridge_NtClose();
void bridge_NtCreateEvent();
void bridge_NtSetEvent();
}

namespace {

std::vector<std::pair<u32, u32>> g_type_calls;  // (routine tag, argument)

// Object-type routines: delete (body) and close (body, handle count before).
GX_FN(002B0000, 4) { g_type_calls.push_back({1, f.arg(0)}); }
GX_FN(002B0010, 8) { g_type_calls.push_back({2, f.arg(1)}); }

class ObTest : public SyncTest {
 protected:
  void SetUp() override {
    SyncTest::SetUp();
    g_type_calls.clear();
  }
  // Object attributes {root 0, name, attributes} with a counted string for `name`.
  u32 attrs(const std::string& name, u32 flags = 0) {
    u32 text = str(name);
    u32 us = alloc(8);
    gx::st<u16>(us, static_cast<u16>(name.size()));
    gx::st<u16>(us + 2, static_cast<u16>(name.size()));
    gx::st<u32>(us + 4, text);
    return words({0, us, flags});
  }
  // A type whose delete and close routines are the test functions above; no allocate/free routine.
  u32 type_with_routines() { return words({0, 0, 0x002B0010, 0x002B0000, 0, 0, 0x4B4F4F42}); }
  u32 create(u32 type, u32 attributes, u32 size) {
    u32 out = alloc(4);
    EXPECT_EQ(kcall(bridge_ObCreateObject, type, attributes, size, out), 0u);
    return ld<u32>(out);
  }
};

TEST_F(ObTest, HandlesStartAtFourAndTheMostRecentlyFreedIsReusedFirst) {
  EXPECT_EQ(bridge_handle_token(ob_token(0x100)), 4u);
  EXPECT_EQ(bridge_handle_token(ob_token(0x200)), 8u);
  EXPECT_EQ(bridge_handle_token(ob_token(0x300)), 12u);
  EXPECT_EQ(ob_table_size(), 256u);
  EXPECT_EQ(bridge_take_handle(8), ob_token(0x200));
  EXPECT_EQ(bridge_take_handle(8), 0u);  // already free
  EXPECT_EQ(bridge_take_handle(4), ob_token(0x100));
  EXPECT_EQ(bridge_handle_token(ob_token(0x400)), 4u);
  EXPECT_EQ(bridge_handle_token(ob_token(0x500)), 8u);
  EXPECT_EQ(bridge_handle_token(ob_token(0x600)), 16u);
  EXPECT_EQ(ob_handle_count(), 4u);
  // The two low bits are ignored on lookup.
  EXPECT_EQ(bridge_resolve_handle(19), ob_token(0x600));
}

TEST_F(ObTest, TableGrowsByPagesAndHandlesStayDistinctUnderConcurrency) {
  constexpr int kThreads = 4, kEach = 700;
  std::vector<u32> got[kThreads];
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++)
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++) got[t].push_back(bridge_handle_token(ob_token(0x1000u * (t + 1) + i)));
    });
  for (auto& t : ts) t.join();
  std::set<u32> all;
  for (int t = 0; t < kThreads; t++)
    for (int i = 0; i < kEach; i++) {
      u32 h = got[t][i];
      ASSERT_NE(h, 0u);
      EXPECT_EQ(h % 4, 0u);
      EXPECT_EQ(bridge_resolve_handle(h), ob_token(0x1000u * (t + 1) + i));
      all.insert(h);
    }
  EXPECT_EQ(all.size(), size_t(kThreads * kEach));
  EXPECT_EQ(ob_table_size() % 256, 0u);
  EXPECT_GE(ob_table_size(), 4u * (kThreads * kEach + 1));
}

TEST_F(ObTest, OnlyThePseudoHandlesStandForObjectsBeyondTheTable) {
  bridge_handle_token(ob_token(0x100));
  EXPECT_EQ(bridge_resolve_handle(0xFFFFFFFFu), kObCurrentProcess);
  EXPECT_EQ(bridge_resolve_handle(0xFFFFFFFEu), kObCurrentThread);
  // Anything else beyond the table is an invalid handle, never a raw host handle.
  for (u32 h : {0x100u, 0x12345678u, 0xFFFFFFF0u, 0xBEEF0001u}) EXPECT_EQ(bridge_resolve_handle(h), 0u) << h;
  EXPECT_EQ(kcall(bridge_NtClose, 0x12345678u), ks::kInvalidHandle);
  EXPECT_EQ(kcall(bridge_NtSetEvent, 0x00100000u, 0u), ks::kInvalidHandle);
}

TEST_F(ObTest, NtCloseAcceptsFixedPseudoHandlesAndRefusesFreeOnes) {
  for (u32 h : {0xBEEF0001u, 0xBEEF0002u, 0xBEEF0010u, 0xDEAD0001u, 0xDEAE0000u, 0xDEAE03FFu, 0xDECD0001u})
    EXPECT_EQ(kcall(bridge_NtClose, h), ks::kSuccess) << std::hex << h;
  EXPECT_EQ(ob_table_size(), 0u);
  EXPECT_EQ(kcall(bridge_NtClose, 0xDEAE0400u), ks::kInvalidHandle);
  EXPECT_EQ(kcall(bridge_NtClose, 0u), ks::kInvalidHandle);
  u32 out = alloc(4);
  ASSERT_EQ(kcall(bridge_NtCreateEvent, out, 0u, 0u, 0u), ks::kSuccess);
  u32 h = ld<u32>(out);
  EXPECT_EQ(kcall(bridge_NtClose, h), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtClose, h), ks::kInvalidHandle);
}

TEST_F(ObTest, HostObjectReferencesFollowHandles) {
  auto ev = kx::make_ref<kx::sync::Event>(true, false);
  u32 out = alloc(4);
  ASSERT_EQ(bridge_write_handle(out, ob_host(kx::Ref<kx::sync::Event>::share(ev.get()).detach())), 0u);
  EXPECT_EQ(ev->ref_count(), 2);
  u32 dup = alloc(4);
  ASSERT_EQ(kcall(bridge_NtDuplicateObject, ld<u32>(out), dup, 2u), ks::kSuccess);
  EXPECT_NE(ld<u32>(dup), ld<u32>(out));
  EXPECT_EQ(ev->ref_count(), 3);
  // Close-source duplicate: the source handle is freed.
  u32 dup2 = alloc(4);
  u32 open = ob_handle_count();
  ASSERT_EQ(kcall(bridge_NtDuplicateObject, ld<u32>(dup), dup2, 1u), ks::kSuccess);
  EXPECT_EQ(ob_handle_count(), open);
  EXPECT_EQ(ld<u32>(dup2), ld<u32>(dup));  // the freed source handle is the first reused
  EXPECT_EQ(ev->ref_count(), 3);
  EXPECT_EQ(kcall(bridge_NtClose, ld<u32>(out)), 0u);
  EXPECT_EQ(kcall(bridge_NtClose, ld<u32>(dup2)), 0u);
  EXPECT_EQ(ev->ref_count(), 1);
  // Failures: no target, and a free source.
  EXPECT_EQ(kcall(bridge_NtDuplicateObject, ld<u32>(out), 0u, 0u), ks::kInvalidParameter);
  gx::st<u32>(dup, 0x77u);
  EXPECT_EQ(kcall(bridge_NtDuplicateObject, ld<u32>(out), dup, 0u), ks::kInvalidHandle);
  EXPECT_EQ(ld<u32>(dup), 0u);
}

TEST_F(ObTest, SixteenThousandOpenHandlesAreReported) {
  ::testing::internal::CaptureStderr();
  for (u32 i = 0; i < 16383; i++) bridge_handle_token(ob_token(0x1000));
  std::string before = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  bridge_handle_token(ob_token(0x1000));
  bridge_handle_token(ob_token(0x1000));
  std::string at = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(before.find("[HANDLES]"), std::string::npos);
  EXPECT_EQ(at, "[HANDLES] 16384 open\n");
}

TEST_F(ObTest, GuestObjectLifecycleRunsTheTypeRoutines) {
  u32 type = type_with_routines();
  u32 body = create(type, 0, 20);
  ASSERT_NE(body, 0u);
  EXPECT_EQ(ld<i32>(body - 16), 1);   // pointer count
  EXPECT_EQ(ld<i32>(body - 12), 0);   // handle count
  EXPECT_EQ(ld<u32>(body - 8), type);
  EXPECT_EQ(ld<u32>(body - 4), 0u);   // unnamed
  EXPECT_TRUE(ob_is_registered(body));
  u32 hout = alloc(4);
  ASSERT_EQ(kcall(bridge_ObInsertObject, body, 0u, 0u, hout), ks::kSuccess);
  u32 h = ld<u32>(hout);
  EXPECT_EQ(ld<i32>(body - 12), 1);
  // By handle: the right type or none gives the body and a reference; another type fails.
  u32 obj = alloc(4);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, h, type, obj), ks::kSuccess);
  EXPECT_EQ(ld<u32>(obj), body);
  EXPECT_EQ(ld<i32>(body - 16), 2);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, h, type + 0x40, obj), ks::kObjectTypeMismatch);
  EXPECT_EQ(ld<u32>(obj), 0u);
  r().ecx = body;
  bridge_ObfDereferenceObject();
  EXPECT_EQ(ld<i32>(body - 16), 1);
  // Closing the last handle runs the close routine (count before 1), then the delete routine.
  EXPECT_EQ(kcall(bridge_NtClose, h), ks::kSuccess);
  ASSERT_EQ(g_type_calls.size(), 2u);
  EXPECT_EQ(g_type_calls[0], std::make_pair(2u, 1u));
  EXPECT_EQ(g_type_calls[1], std::make_pair(1u, body));
  EXPECT_FALSE(ob_is_registered(body));
  r().ecx = body;
  bridge_ObfReferenceObject();
  EXPECT_EQ(r().eax, 0u);
  // The memory went back to the guest heap: the same request gets the same block.
  EXPECT_EQ(create(type, 0, 20), body);
}

TEST_F(ObTest, NamesCollideByLastComponentInAnyCaseAndOpenIfOpensTheExisting) {
  u32 type = words({0, 0, 0, 0, 0, 0, 0});
  u32 a = create(type, attrs("\\Dir\\Shared"), 8);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(ld<u32>(a - 4), kObFlagNamed);
  EXPECT_EQ(ld<u16>(a - 24), 6u);  // name record length
  EXPECT_EQ(std::string(reinterpret_cast<char*>(hp(ld<u32>(a - 20))), 6), "Shared");
  u32 ha = alloc(4);
  ASSERT_EQ(kcall(bridge_ObInsertObject, a, attrs("\\Dir\\Shared"), 0u, ha), ks::kSuccess);
  EXPECT_EQ(ld<u32>(a - 4), kObFlagNamed | kObFlagInNameSpace);
  EXPECT_EQ(ld<i32>(a - 16), 2);  // the name space holds one
  u32 b = create(type, attrs("\\Other\\SHARED"), 8);
  u32 hb = alloc(4);
  EXPECT_EQ(kcall(bridge_ObInsertObject, b, attrs("\\Other\\SHARED"), 0u, hb), ks::kObjectNameCollision);
  EXPECT_FALSE(ob_is_registered(b));
  u32 c = create(type, attrs("shared"), 8);
  EXPECT_EQ(kcall(bridge_ObInsertObject, c, attrs("shared", kObjOpenIf), 0u, hb), ks::kObjectNameExists);
  EXPECT_NE(ld<u32>(hb), ld<u32>(ha));
  EXPECT_EQ(bridge_resolve_handle(ld<u32>(hb)), ob_token(a));
  EXPECT_EQ(ld<i32>(a - 12), 2);
  // Another type with OBJ_OPENIF: mismatch.
  u32 d = create(words({0, 0, 0, 0, 0, 0, 0}), attrs("Shared"), 8);
  EXPECT_EQ(kcall(bridge_ObInsertObject, d, attrs("Shared", kObjOpenIf), 0u, hb), ks::kObjectTypeMismatch);
  // Open by name; an empty name is refused at creation.
  u32 ho = alloc(4);
  EXPECT_EQ(kcall(bridge_ObOpenObjectByName, attrs("x\\SHARED"), type, 0u, ho), ks::kSuccess);
  EXPECT_EQ(bridge_resolve_handle(ld<u32>(ho)), ob_token(a));
  EXPECT_EQ(kcall(bridge_ObOpenObjectByName, attrs("nothing"), type, 0u, ho), ks::kObjectNameNotFound);
  u32 out = alloc(4);
  EXPECT_EQ(kcall(bridge_ObCreateObject, type, attrs(""), 8u, out), ks::kObjectNameInvalid);
}

TEST_F(ObTest, ObjectLeavesTheNameSpaceWhenTemporaryAndUnhandled) {
  u32 type = words({0, 0, 0, 0, 0, 0, 0});
  u32 a = create(type, attrs("Perm"), 4);
  u32 ha = alloc(4);
  ASSERT_EQ(kcall(bridge_ObInsertObject, a, attrs("Perm", kObjPermanent), 0u, ha), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_NtClose, ld<u32>(ha)), 0u);
  EXPECT_EQ(ob_find_name("perm"), a);  // permanent: stays named
  EXPECT_EQ(ld<i32>(a - 16), 1);  // the handle took over the creator's reference
  kcall(bridge_ObMakeTemporaryObject, a);
  EXPECT_EQ(ob_find_name("perm"), 0u);
  EXPECT_FALSE(ob_is_registered(a));  // the name space's reference was the last
}

TEST_F(ObTest, ReferenceByHandleGivesThreadObjectsAndRefusesOtherKindsAsThreads) {
  u32 out = alloc(4);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, 0xFFFFFFFEu, kObTypeThread, out), ks::kSuccess);
  u32 self = ld<u32>(out);
  EXPECT_NE(self, 0u);
  EXPECT_EQ(bridge_thread_object(0xFFFFFFFEu), self);
  u32 eh = alloc(4);
  ASSERT_EQ(kcall(bridge_NtCreateEvent, eh, 0u, 0u, 0u), 0u);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, ld<u32>(eh), kObTypeThread, out), ks::kObjectTypeMismatch);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, ld<u32>(eh), kObTypeEvent, out), ks::kSuccess);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, 0x400u, 0u, out), ks::kInvalidHandle);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByHandle, 0x50000000u, 0u, out), ks::kSuccess);
  EXPECT_EQ(ld<u32>(out), 0u);
}

TEST_F(ObTest, ReferenceByNameLogsMissesAndRefusesNoName) {
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByName, 0u, 0u, 0u, 0u, alloc(4)), ks::kInvalidParameter);
  u32 type = words({0, 0, 0, 0, 0, 0, 0});
  u32 a = create(type, attrs("Found"), 4);
  ASSERT_EQ(kcall(bridge_ObInsertObject, a, attrs("Found"), 0u, alloc(4)), 0u);
  u32 name = ld<u32>(attrs("\\A\\found") + 4);
  u32 out = alloc(4);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByName, name, 0u, 0u, 0u, out), ks::kSuccess);
  EXPECT_EQ(ld<u32>(out), a);
  u32 missing = ld<u32>(attrs("\\A\\lost") + 4);
  EXPECT_EQ(kcall(bridge_ObReferenceObjectByName, missing, 0u, 0u, 0u, out), ks::kObjectNameNotFound);
  EXPECT_EQ(ld<u32>(out), 0u);
}

}  // namespace
