/*
 * Checks channel masks, the console sink and reference counts in one program unit that also
 * includes the library's headers together. The print sink is state shared by the tests: one that
 * installs a sink must put null back before its receiver goes away, and texts then go to standard
 * output again. Masks are handed out and taken back through a pointer slot, which Free sets to
 * null.
 */
#include <deruze/deruze.h>  // every header, together
#include <deruze/KWMask.h>
#include <deruze/KWObject.h>
#include <deruze/KWPrint.h>
#include <deruze/KWRef.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PrintCapture.h"

namespace {

TEST(Mask, ChannelsZeroTo127) {
    tag_KWMASK* m = reinterpret_cast<tag_KWMASK*>(0x1);   // not freed by Alloc's refusal
    EXPECT_EQ(KWMASK_Alloc(&m, 129), -4);
    EXPECT_EQ(m, reinterpret_cast<tag_KWMASK*>(0x1));
    EXPECT_EQ(KWMASK_Alloc(nullptr, 128), -4);
    // The slot holds 0x1 rather than null here, so success must neither depend on nor free what
    // was in it.
    ASSERT_EQ(KWMASK_Alloc(&m, 128), 0);
    for (uint32_t c = 0; c < 128; ++c)
        ASSERT_FALSE(KWMASK_Test(m, c)) << c;
    const uint32_t set[] = {0, 63, 64, 127};
    for (uint32_t c : set)
        KWMASK_Set(m, c);
    KWMASK_Set(m, 128);   // ignored
    KWMASK_Set(m, 0xFFFFFFFF);
    int count = 0;
    for (uint32_t c = 0; c < 128; ++c)
        count += KWMASK_Test(m, c);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(KWMASK_Test(m, 64));
    EXPECT_FALSE(KWMASK_Test(m, 128));
    // Two 64-bit words hold the mask; channels 63 and 64 are neighbours across them, bit 63 of the
    // first and bit 0 of the second.
    EXPECT_EQ(m->bits[0], 0x8000000000000001ull);
    EXPECT_EQ(m->bits[1], 0x8000000000000001ull);

    tag_KWMASK* copy = nullptr;
    ASSERT_EQ(KWMASK_Alloc(&copy, 64), 0);
    KWMASK_Copy(copy, m);
    EXPECT_TRUE(KWMASK_Test(copy, 127));
    KWMASK_Reset(copy, 127);
    EXPECT_FALSE(KWMASK_Test(copy, 127));
    EXPECT_TRUE(KWMASK_Test(m, 127));
    KWMASK_Clear(m);
    EXPECT_FALSE(KWMASK_Test(m, 0));
    EXPECT_TRUE(KWMASK_Test(copy, 0));
    KWMASK_Copy(nullptr, m);
    KWMASK_Copy(m, nullptr);
    KWMASK_Clear(nullptr);
    EXPECT_FALSE(KWMASK_Test(nullptr, 0));
    KWMASK_Free(&m);
    KWMASK_Free(&copy);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(copy, nullptr);
    KWMASK_Free(&m);   // already null
    KWMASK_Free(nullptr);
}

// Keeps each text the sink receives apart, to show that a text arrives whole.
void CollectPieces(const char* text, void* ctx) { static_cast<std::vector<std::string>*>(ctx)->emplace_back(text); }

TEST(Print, SinkReceivesEachTextWhole) {
    std::string big(20000, 'z');
    std::vector<std::string> pieces;
    KWSetPrintSink(CollectPieces, &pieces);
    EXPECT_EQ(KWPrintf("DiskName = %s\n", "A:"), 14);
    EXPECT_EQ(KWPrintf("%s|%d", big.c_str(), 42), 20003);
    EXPECT_EQ(KWPrintf(nullptr), -1);
    // The sink's context is a pointer to the local pieces, so it must be taken out before that
    // vector is destroyed.
    KWSetPrintSink(nullptr, nullptr);
    KWPrintf("%s", "");   // after the reset nothing more reaches the sink
    // Two pieces prove that the null format delivered nothing, and stopping here on a mismatch
    // protects the indexing below.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], "DiskName = A:\n");
    EXPECT_EQ(pieces[1], big + "|42");
}

TEST(Print, NullSinkRestoresStandardOutput) {
    {
        PrintCapture capture;
        KWSetPrintSink(nullptr, nullptr);
        testing::internal::CaptureStdout();
        KWPrintf("to stdout %d\n", 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 1\n");
        EXPECT_EQ(capture.text(), "");
    }
}

TEST(Ref, CountsFromOneAndNeverDeletes) {
    struct Counted : CKWObject, IKWRef {};
    Counted c;
    EXPECT_EQ(c.GetRef(), 1);
    EXPECT_EQ(c.AddRef(), 2);
    EXPECT_EQ(c.Release(), 1);
    EXPECT_EQ(c.Release(), 0);   // only counts: the object on the stack lives on
    EXPECT_EQ(c.GetRef(), 0);
    c.AddRef();
    c.AddRef();
    // c stands at 2 here; a copy starts its own count at 1, and assignment leaves the target's
    // count alone.
    Counted copy(c);
    EXPECT_EQ(copy.GetRef(), 1);
    copy = c;
    EXPECT_EQ(copy.GetRef(), 1);
}

}  // namespace
