// The gait curves of the measurement library draw, behind a patient's curves, the normality band
// that the editor wrote: values typed or scaled in Ruvedir are what OVGraphDynInit reads.
#include "ExportsFixture.h"

#include "analysis/GraphDyn.h"

#include "RefCurves.h"

#include <orvo/common/Delphi.h>

using namespace orvobox;
using namespace orvobox::test;

namespace {

QList<double> ys(const orvo::platform::ChartSeries& s)
{
    QList<double> out;
    for (const auto& p : s.points()) out << p.y;
    return out;
}

} // namespace

class BandTest : public ExportsTest {};

TEST_F(BandTest, TheGaitCurvesBandReadsTheEditedValues)
{
    // five points per curve for curves 0 and 4: min -k, max k
    for (int type : {0, 4}) {
        dbe::Table t(env->alias(), QStringLiteral("RefValue.DB"));
        t.Open();
        for (int k = 1; k <= 5; ++k) {
            t.Append();
            t.FieldByName(QStringLiteral("Type"))->setAsInteger(type);
            t.FieldByName(QStringLiteral("N"))->setAsInteger(k);
            t.FieldByName(QStringLiteral("MinVal"))->setAsFloat(-k);
            t.FieldByName(QStringLiteral("MaxVal"))->setAsFloat(k);
            t.Post();
        }
    }
    start(QStringLiteral("PORT1"));
    auto* w = analysis::fmGraphDyn();
    ASSERT_NE(w, nullptr);
    OVGraphDynInit("t", 0, 0);
    EXPECT_EQ(ys(*w->slRefMax), (QList<double>{1, 2, 3, 4, 5}));

    // the editor reaches the same folder under its own spelling of the alias
    dbe::session().AddStandardAlias(QStringLiteral("ORVOQMR"), env->dataDir(), QStringLiteral("PARADOX"));
    {
        ruvedir::RefCurves editor;
        editor.open();
        editor.scale(2);   // "Max * 1.1"
        editor.TRef.setRecNo(3);
        editor.TRef.Edit();
        editor.TRef.FieldByName(QStringLiteral("MinVal"))->setAsFloat(-0.5);
        editor.TRef.Post();
        editor.setCurveType(4);
        editor.copyMinToMax();
    }
    dbe::session().DeleteAlias(QStringLiteral("ORVOQMR"));

    OVGraphDynInit("t", 0, 0);
    QList<double> scaled;
    for (int k = 1; k <= 5; ++k) scaled << orvo::common::Round(1.1 * k * 100) * 0.01;   // as the editor stores them
    EXPECT_EQ(ys(*w->slRefMax), scaled);
    EXPECT_NEAR(ys(*w->slRefMax)[2], 3.3, 1e-12);
    EXPECT_EQ(ys(*w->slRefMin), (QList<double>{-1, -2, -0.5, -4, -5}));
    OVGraphDynInit("t", 4, 0);
    EXPECT_EQ(ys(*w->slRefMax), ys(*w->slRefMin));
    EXPECT_EQ(ys(*w->slRefMax), (QList<double>{-1, -2, -3, -4, -5}));
}
