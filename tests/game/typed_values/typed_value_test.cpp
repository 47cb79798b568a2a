// TypedValue accessors, the pool and heap behind pooled values, owned and borrowed texts.
#include <vector>

#include "console/crt.h"
#include "game/core/node_pool.h"
#include "tests/game/typed_values/typed_value_fixture.h"

using namespace tv_test;

GX_DECL(00064B70);
GX_DECL(001A8C30);
GX_DECL(00022F60);
GX_DECL(0005EFC0);
GX_DECL(000647B0);
GX_DECL(000647C0);
GX_DECL(0013B710);
GX_DECL(00064740);
GX_DECL(00064750);
GX_DECL(00064770);
GX_DECL(00064790);
GX_DECL(000647E0);
GX_DECL(000649D0);
GX_DECL(00064A90);
GX_DECL(00064BB0);
GX_DECL(000644C0);
GX_DECL(000648B0);
GX_DECL(00064930);
GX_DECL(00064C80);
GX_DECL(00064940);
GX_DECL(00064830);
GX_DECL(00064870);

namespace {
class TypedValues : public TypedValueTest {};
}  // namespace

TEST_F(TypedValues, EveryTagIsSetReadAndReleased) {
  va vec = floats({1.5f, -2.0f, 3.25f});
  va text = str("borrowed");
  for (u32 tag = 0; tag <= 9; tag++) {
    va v = value(tag);
    ASSERT_NE(v, 0u) << tag;
    EXPECT_EQ(call_this(sub_000647B0, v), tag);
    switch (tag) {
      case 0:
        call_this(sub_00064740, v, 0x105u);
        r().eax = 0xABCDEF00;
        EXPECT_EQ(call_this(sub_00022F60, v), 0xABCDEF05u);  // the low byte only
        break;
      case 1:
      case 6: {
        call_this(sub_00064750, v, vec);
        va out = alloc(12);
        EXPECT_EQ(call_this(sub_000647C0, v, out), out);
        EXPECT_EQ(std::memcmp(hp(out), hp(vec), 12), 0);
        break;
      }
      case 2:
      case 4:
        call_this(sub_0013B710, v, 0xFFFFFFF9u);
        EXPECT_EQ(call_this(sub_001A8C30, v), 0xFFFFFFF9u);
        EXPECT_EQ(call_this(sub_00064B70, v), 0xFFFFFFF9u);
        break;
      case 3:
        call_this(sub_0013B710, v, fbits(0.375f));
        EXPECT_EQ(call_this_f(sub_0005EFC0, v), 0.375);
        break;
      case 5:
        call_this(sub_00064770, v, 1u, 2u, 3u);
        EXPECT_EQ(call_this(sub_001A8C30, v), 1u);
        EXPECT_EQ(ld<u32>(v + 8), 2u);
        EXPECT_EQ(ld<u32>(v + 12), 3u);
        call_this(sub_00064790, v, 4u, 5u, 6u);
        EXPECT_EQ(ld<u32>(v + 12), 6u);
        break;
      case 7:
        call_this(sub_000649D0, v, str("seven"));
        EXPECT_EQ(ldstr(call_this(sub_00064B70, v)), "seven");
        break;
      case 8:
        call_this(sub_00064A90, v, str("eight"));
        EXPECT_EQ(ldstr(call_this(sub_00064B70, v)), "eight");
        break;
      case 9:
        call_this(sub_00064A90, v, text);
        EXPECT_EQ(call_this(sub_00064B70, v), text);  // that very pointer
        break;
    }
    release(v);
    EXPECT_EQ(free_head(), v) << "the node went back to the pool";
    EXPECT_EQ(value(tag), v) << "and is the next one handed out";
    release(v);
  }
  release(0);  // nothing
}

TEST_F(TypedValues, OwnedTextsAreFreedAndBorrowedOnesAreNot) {
  va v7 = value(7), v8 = value(8), v9 = value(9);
  u32 a = allocs(), f = frees();
  call_this(sub_000649D0, v7, str("abc"));
  call_this(sub_00064A90, v8, str("defg"));
  EXPECT_EQ(allocs() - a, 4u);  // a 4-byte GameString node and its characters, each
  call_this(sub_00064A90, v9, str("borrowed"));
  EXPECT_EQ(allocs() - a, 4u);
  // Setting a tag-7 text again frees the first string and its node before the new ones.
  call_this(sub_000649D0, v7, str("xyz"));
  EXPECT_EQ(allocs() - a, 6u);
  EXPECT_EQ(frees() - f, 2u);
  release(v7);
  release(v8);
  EXPECT_EQ(frees() - f, 6u);
  release(v9);
  EXPECT_EQ(frees() - f, 6u);
}

TEST_F(TypedValues, EmptyTextsHoldNothingAndReadAsTheImagesText) {
  for (u32 tag : {7u, 8u}) {
    va v = value(tag);
    u32 a = allocs();
    if (tag == 7) call_this(sub_000649D0, v, str(""));
    else call_this(sub_00064A90, v, str(""));
    EXPECT_EQ(allocs(), a);
    EXPECT_EQ(ld<u32>(v + 4), 0u);
    EXPECT_EQ(call_this(sub_00064B70, v), tv::kNoText);
    // Set tag 7 or 8 clears +4 even when the recycled node held an old pointer there.
    st<u32>(v + 4, 0x12345678);
    call_this(sub_000647E0, v, tag);
    EXPECT_EQ(ld<u32>(v + 4), 0u);
    release(v);
  }
  // A tag-7 value ignores the tag-8/9 setter.
  va v7 = value(7);
  call_this(sub_00064A90, v7, str("no"));
  EXPECT_EQ(ld<u32>(v7 + 4), 0u);
}

TEST_F(TypedValues, SetTagInitialisesTheTripleAndLeavesLowerTags) {
  va v = alloc(16);
  place_u32s(v, {0, 0xAAAA, 0xBBBB, 0xCCCC});
  call_this(sub_000647E0, v, 5u);
  EXPECT_EQ(ld<u32>(v + 4), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(v + 8), 0xFFFFFFFFu);
  EXPECT_EQ(ld<u32>(v + 12), 0xCCCCu);
  place_u32s(v, {0, 0xAAAA, 0xBBBB, 0xCCCC});
  for (u32 tag : {0u, 2u, 4u, 6u, 10u}) {
    call_this(sub_000647E0, v, tag);
    EXPECT_EQ(ld<u32>(v), tag);
    EXPECT_EQ(ld<u32>(v + 4), 0xAAAAu) << tag;
  }
  call_this(sub_000647E0, v, 9u);
  EXPECT_EQ(ld<u32>(v + 4), 0u);
}

TEST_F(TypedValues, AssignFollowsTheDestinationsTag) {
  va src8 = value(8);
  call_this(sub_00064A90, src8, str("source"));
  struct Case {
    u32 tag;
    std::vector<u32> src, want;
  } cases[] = {
      {0, {0, 0x11223344, 5, 6}, {0, 0xAAAAAA44, 0xAAAAAAAA, 0xAAAAAAAA}},
      {2, {0, 7, 8, 9}, {2, 7, 0xAAAAAAAA, 0xAAAAAAAA}},
      {3, {0, 7, 8, 9}, {3, 7, 0xAAAAAAAA, 0xAAAAAAAA}},
      {5, {0, 7, 8, 9}, {5, 7, 8, 9}},
      {6, {0, 7, 8, 9}, {6, 7, 8, 9}},
      {10, {0, 7, 8, 9}, {10, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA}},
  };
  for (const Case& c : cases) {
    va dst = alloc(16), src = alloc(16);
    place_u32s(dst, {c.tag, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA});
    place_u32s(src, {c.src[0], c.src[1], c.src[2], c.src[3]});
    call_this(sub_00064BB0, dst, src);
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(ld<u32>(dst + 4 * i), c.want[i]) << c.tag << " word " << i;
  }
  // A tag-9 destination points at a tag-8 source's characters; a tag-7 one keeps its text.
  va d9 = value(9);
  call_this(sub_00064BB0, d9, src8);
  EXPECT_EQ(call_this(sub_00064B70, d9), call_this(sub_00064B70, src8));
  va d7 = value(7);
  call_this(sub_000649D0, d7, str("kept"));
  call_this(sub_00064BB0, d7, src8);
  EXPECT_EQ(ldstr(call_this(sub_00064B70, d7)), "kept");
  // Clone: a new value with the source's tag and payload (a tag-8 clone owns its own copy).
  va c8 = call_cdecl(sub_00064C80, src8);
  EXPECT_NE(c8, src8);
  EXPECT_EQ(ld<u32>(c8), 8u);
  EXPECT_EQ(ldstr(call_this(sub_00064B70, c8)), "source");
  EXPECT_NE(call_this(sub_00064B70, c8), call_this(sub_00064B70, src8));
}

TEST_F(TypedValues, FreePayloadAndTextNodes) {
  va v = value(8);
  call_this(sub_00064A90, v, str("text"));
  va node = ld<u32>(v + 4);
  u32 f = frees();
  call_this(sub_00064940, v);
  EXPECT_EQ(frees() - f, 2u);
  EXPECT_EQ(ld<u32>(v + 4), node);  // the word stays; the next user sets the tag again
  va n1 = alloc(4), n2 = alloc(4);
  EXPECT_EQ(call_cdecl(sub_00064830, n1, str("one")), n1);
  EXPECT_EQ(call_cdecl(sub_00064870, n2, str("two")), n2);
  EXPECT_EQ(ldstr(ld<u32>(n1)), "one");
  EXPECT_EQ(ldstr(ld<u32>(n2)), "two");
}

TEST_F(TypedValues, HeapIsBuiltOnceAndThePoolHasItsSizes) {
  // The pool of the fixture: 16-byte nodes, first block 16384, later 2048, on {heap, 24}.
  namespace np = game::pool;
  va p = ld<u32>(tv::kPool);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(call_cdecl(sub_000648B0), p);
  EXPECT_EQ(call_cdecl(sub_00064930), p);
  EXPECT_EQ(ld<u32>(p + np::kSize), 16u);
  EXPECT_EQ(ld<u32>(p + np::kGrowth), 2048u);
  EXPECT_EQ(ld<u32>(p + np::kHeapRef), tv::kHeap);
  EXPECT_EQ(ld<u32>(p + np::kHeapRef + 4), 24u);
  EXPECT_EQ(ld<u32>(p + np::kLeft), 16384u);
  // The heap accessor: constructed on first use with its exit routine registered, once.
  crt::exit_list_reset();
  st<u8>(tv::kHeapBuilt, 0);
  place_str(0x2CF698, "TypedValues");
  va out = alloc(8);
  EXPECT_EQ(call_cdecl(sub_000644C0, out, 25u), out);
  EXPECT_EQ(ld<u32>(out), tv::kHeap);
  EXPECT_EQ(ld<u32>(out + 4), 25u);
  EXPECT_EQ(ld<u8>(tv::kHeapBuilt) & 1, 1u);
  EXPECT_EQ(ld<u32>(tv::kHeap), 0x2E2E80u);  // the GameHeap's vtable
  call_cdecl(sub_000644C0, out, 26u);
  EXPECT_EQ(crt::exit_list(), std::vector<u32>{0x2643D0});
}
