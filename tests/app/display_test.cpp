// Display slots, the iso-pressure window and the measurement-kind dialog, on a started program.
#include "Started.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "MainWindow.h"
#include "Mesures.h"
#include "Program.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>

#include <QCheckBox>
#include <QSpinBox>

using namespace orvo99;
using namespace orvo99::test;

namespace {

// For slots 2, 1 and 4 the test expects the pair made of TMesures::OddOf(slot) and the slot after
// it to hold the acquisition, with foot 1 and the kind in the odd slot, foot 2 in the even one,
// and the patient name copied to the even slot.
TEST_F(StartedTest, DynamicLoadFillsThePairLeftFootInTheOddSlot)
{
    // Slot 2 comes first, so the load is checked when it is asked through the even slot of a pair;
    // slot 1 then reloads that same pair.
    for (int slot : {2, 1, 4}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(load(slot, dyn));
        const int odd = TMesures::OddOf(slot), even = odd + 1;
        EXPECT_EQ(M->Id[odd], dyn);
        EXPECT_EQ(M->Id[even], dyn);
        EXPECT_EQ(M->Kind[odd], 1);
        EXPECT_EQ(M->Foot[odd], 1);
        EXPECT_EQ(M->Foot[even], 2);
        EXPECT_EQ(M->NoteLine[even], "");
        EXPECT_EQ(M->PatientName[even], "DUPONT Jean");
        EXPECT_EQ(M->ImageCount[odd], 6);
    }
}

// Loading a static acquisition over one half of a dynamic pair is expected to empty the other
// half; that emptied slot still reports one image, not zero.
TEST_F(StartedTest, StaticOverADynamicPairEmptiesThePartner)
{
    ASSERT_TRUE(load(1, dyn));
    ASSERT_TRUE(load(1, stat));
    EXPECT_EQ(M->Id[1], stat);
    EXPECT_EQ(M->Kind[1], 0);
    EXPECT_EQ(M->Foot[1], 0);
    EXPECT_EQ(M->Id[2], 0);
    EXPECT_EQ(M->ImageCount[2], 1);
}

// A load takes the kind from the measurement row when the data module stands on the row that
// refers to the acquisition; from the library when it stands elsewhere or the row's letter is
// none of the three.
TEST_F(StartedTest, KindComesFromTheMeasurementRowOfTheAcquisition)
{
    struct Case { const char* letter; bool onItsRow; int kind; };
    const Case cases[] = {
        {"D", true, 1},  {"P", true, 2},  {"s", true, 0}, // the row says it, whatever the library holds
        {"X", true, 1},  {"", true, 1},                   // no kind in the row: the library's
        {"P", false, 1},                                   // another row is current: the library's
    };
    // Each case writes its letter into the row of dyn, then moves the cursor to dyn's row or to
    // stat's row; where the cursor stands decides which source the load reads the kind from.
    TF_Data& d = *p.data;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.letter) + (c.onItsRow ? " on its row" : " elsewhere"));
        ASSERT_TRUE(d.tMes.Locate("FK_DAT", dyn));
        d.tMes.Edit();
        d.tMes.FieldByName("TYPE")->setAsString(c.letter);
        d.tMes.Post();
        ASSERT_TRUE(d.tMes.Locate("FK_DAT", c.onItsRow ? dyn : stat));
        ASSERT_TRUE(load(3, dyn));
        EXPECT_EQ(M->Kind[3], c.kind);
        // Clearing slot 3 makes every case load into an empty slot.
        M->Clear(3);
    }
}

TEST_F(StartedTest, FailedLoadLeavesTheSlotAndItsPartner)
{
    ASSERT_TRUE(load(1, dyn));
    // The failed load must change neither slot 1 nor its partner, slot 2.
    EXPECT_FALSE(load(1, 987654));
    EXPECT_EQ(M->Id[1], dyn);
    EXPECT_EQ(M->Id[2], dyn);
    EXPECT_EQ(M->Foot[2], 2);
}

TEST_F(StartedTest, ImageSteps)
{
    ASSERT_TRUE(load(1, post));
    ASSERT_EQ(M->ImageCount[1], 10);
    QList<int> seen;
    // Twelve steps over ten images give 1 to 11 and then 1, so the index runs up to ImageCount + 1
    // before it wraps.
    for (int i = 0; i < 12; ++i) {
        seen << M->CurrentImage[1];
        M->NextImage(1);
    }
    EXPECT_EQ(seen, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1}));
    M->FirstImage(1);
    // Stepping back from image 1 wraps to 11, the same top as stepping forward.
    M->PriorImage(1);
    EXPECT_EQ(M->CurrentImage[1], 11);

    ASSERT_TRUE(load(1, dyn));
    // On a dynamic pair, LastImage through slot 2 is expected to leave the two slots on different
    // indices, 7 and 8.
    M->LastImage(2);
    EXPECT_EQ(M->CurrentImage[2], 7);
    EXPECT_EQ(M->CurrentImage[1], 8);
    M->NextImage(2);   // acts on the odd slot of the pair
    EXPECT_EQ(M->CurrentImage[1], 1);
    EXPECT_EQ(M->CurrentImage[2], 1);
}

TEST_F(StartedTest, ClearSwapAndIso)
{
    ASSERT_TRUE(load(3, dyn));
    // Clearing one slot of a pair also empties its partner, slot 4.
    M->Clear(3);
    EXPECT_EQ(M->Id[3], 0);
    EXPECT_EQ(M->Id[4], 0);

    ASSERT_TRUE(load(1, post));
    ASSERT_TRUE(load(3, stat));
    M->DisplayMode[1] = dmIso;
    M->SetIso(1, 90, 60, 20);
    // The swap carries the display mode and the iso levels along with the acquisition, so slot 1
    // takes slot 3's level 1 of 75, which SetIso never touched.
    M->Swap(1, 3);
    EXPECT_EQ(M->Id[3], post);
    EXPECT_EQ(M->DisplayMode[3], dmIso);
    EXPECT_EQ(M->IsoLevel1[3], 90);
    EXPECT_EQ(M->IsoLevel3[3], 20);
    EXPECT_EQ(M->Id[1], stat);
    EXPECT_EQ(M->IsoLevel1[1], 75);

    ASSERT_TRUE(load(1, dyn));
    // Setting iso levels through even slot 2 writes them to odd slot 1.
    M->SetIso(2, 80, 40, 10);
    EXPECT_EQ(M->IsoLevel2[1], 40);
}

TEST_F(StartedTest, CaptionOfASlot)
{
    M->Clear(1);
    EXPECT_EQ(m->ChangeCaption(1), "");
    ASSERT_TRUE(load(1, stat));
    // The caption of a loaded slot starts with the patient name and the weight, written with a
    // decimal comma.
    EXPECT_TRUE(m->ChangeCaption(1).startsWith("DUPONT Jean 70,0 Kg - ")) << m->ChangeCaption(1).toStdString();
}

struct IsoCase {
    const char* name;
    int start1, start2, start3;
    int spin;    // 1..3
    int value;
    int e1, e2, e3;
};

class IsoTest : public StartedTest, public ::testing::WithParamInterface<IsoCase> {};

// The spin box that changes is clamped between its neighbours. For example, level 2 set to 80 with
// levels 70/50/30 stays at 70, and set to 20 it stays at 30. The result also reaches the levels of
// the current slot.
TEST_P(IsoTest, LevelsStayInOrder)
{
    const IsoCase& c = GetParam();
    TF_Iso* iso = F_Iso();
    ASSERT_NE(iso, nullptr);
    iso->setLevels(c.start1, c.start2, c.start3);
    QSpinBox* spins[] = {iso->seIso1, iso->seIso2, iso->seIso3};
    spins[c.spin - 1]->setValue(c.value);
    EXPECT_EQ(iso->seIso1->value(), c.e1);
    EXPECT_EQ(iso->seIso2->value(), c.e2);
    EXPECT_EQ(iso->seIso3->value(), c.e3);
    const int s = M->CurrentSlot;
    EXPECT_EQ(M->IsoLevel1[s], c.e1);
    EXPECT_EQ(M->IsoLevel2[s], c.e2);
    EXPECT_EQ(M->IsoLevel3[s], c.e3);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsoTest,
                         ::testing::Values(IsoCase{"level2AboveLevel1", 70, 50, 30, 2, 80, 70, 70, 30},
                                           IsoCase{"level2BelowLevel3", 70, 50, 30, 2, 20, 70, 30, 30},
                                           IsoCase{"level1BelowLevel2", 70, 50, 30, 1, 40, 50, 50, 30},
                                           IsoCase{"level3AboveLevel2", 70, 50, 30, 3, 60, 70, 50, 50},
                                           IsoCase{"inOrder", 70, 50, 30, 2, 60, 70, 60, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartedTest, DefaultRestoresTheThreeLevelsAtOnce)
{
    TF_Iso* iso = F_Iso();
    iso->IsoDefaultLevel1 = 75;
    iso->IsoDefaultLevel2 = 50;
    iso->IsoDefaultLevel3 = 30;
    // Under the clamping rule, setting level 1 alone to 75 while level 2 is 85 would raise it to
    // 85. Only a restore of all three levels at once reaches 75/50/30, and it stores them a single
    // time.
    iso->setLevels(90, 85, 80);
    const int before = iso->StoreCount;
    iso->btnDefaultClick();
    EXPECT_EQ(iso->seIso1->value(), 75);
    EXPECT_EQ(iso->seIso2->value(), 50);
    EXPECT_EQ(iso->seIso3->value(), 30);
    EXPECT_EQ(M->IsoLevel1[M->CurrentSlot], 75);
    EXPECT_EQ(M->IsoLevel2[M->CurrentSlot], 50);
    EXPECT_EQ(M->IsoLevel3[M->CurrentSlot], 30);
    EXPECT_EQ(iso->StoreCount - before, 1);
}

TEST(MeasureKind, DiagonalFollowsDynamic)
{
    // The dialog is made without a parent and deleted by hand at the end. With index 0 the
    // diagonal box is checked and disabled. Index 1 enables it, and indices 0 and 2 disable it
    // again.
    TfmType* t = new TfmType;
    EXPECT_EQ(t->typeIndex(), 0);
    EXPECT_TRUE(t->cbDia->isChecked());
    EXPECT_FALSE(t->cbDia->isEnabled());
    t->setTypeIndex(1);
    EXPECT_TRUE(t->cbDia->isEnabled());
    t->setTypeIndex(0);
    EXPECT_FALSE(t->cbDia->isEnabled());
    EXPECT_TRUE(t->cbDia->isChecked());
    t->setTypeIndex(2);
    EXPECT_FALSE(t->cbDia->isEnabled());
    delete t;
}

} // namespace
