/*
 * Keeps the table and the two chart series in step. refresh rebuilds both series row by row. The
 * OnChange events of MinVal and MaxVal move single points as values are set, by the grid or by
 * copyMinToMax, scale and midPoint. The bulk operations walk the curve with Edit, a set value and
 * then Next, which posts the row.
 */
#include "RefCurves.h"

#include <orvo/common/Delphi.h>

namespace ruvedir {

using orvo::platform::ChartPoint;
using orvo::platform::ChartSeries;

RefCurves::RefCurves()
    : TRef(QStringLiteral("OrvoQmr"), QStringLiteral("REFVALUE.DB")),
      sMin(std::make_shared<ChartSeries>(QStringLiteral("sMin"))),
      sMax(std::make_shared<ChartSeries>(QStringLiteral("sMax")))
{
    TRef.Name = QStringLiteral("TRef");
    // Set before opening, so the table opens on curve 0, matching m_type's default.
    TRef.setFilter(QStringLiteral("Type=0"));
    TRef.setFiltered(true);
    // Opening a table that lacks any of these four fields raises DatabaseError.
    TRef.DeclareFields({QStringLiteral("Type"), QStringLiteral("N"), QStringLiteral("MinVal"), QStringLiteral("MaxVal")});
    TRef.FieldByName(QStringLiteral("MinVal"))->OnChange = [this](dbe::Field& f) { TRefMinValChange(f); };
    TRef.FieldByName(QStringLiteral("MaxVal"))->OnChange = [this](dbe::Field& f) { TRefMaxValChange(f); };
    // a row given up puts its points back where its stored values are
    TRef.AfterCancel = [this](dbe::DataSet&) {
        movePoint(*sMin, *field(Column::MinVal));
        movePoint(*sMax, *field(Column::MaxVal));
    };
}

RefCurves::~RefCurves() = default;

void RefCurves::open()
{
    TRef.Open();
    refresh();
}

void RefCurves::setCurveType(int index)
{
    // Out-of-range values, including -1 from an unchecked radio group, change nothing and read
    // nothing.
    if (index < 0 || index > 4) return;
    m_type = index;
    TRef.setFilter(QStringLiteral("Type=%1").arg(index));
    refresh();
}

void RefCurves::refresh()
{
    sMax->clear();
    sMin->clear();
    // On a closed table both series stay empty, and changed still tells the window.
    if (TRef.Active()) {
        dbe::Field* mn = field(Column::MinVal);
        dbe::Field* mx = field(Column::MaxVal);
        TRef.First();
        int k = 0;
        while (!TRef.Eof()) {
            const QString label = QString::number(++k);
            sMax->add(ChartPoint::value(mx->AsFloat(), label));
            sMin->add(ChartPoint::value(mn->AsFloat(), label));
            TRef.Next();
        }
        TRef.First();
    }
    changed();
}

void RefCurves::copyMinToMax()
{
    dbe::Field* mn = field(Column::MinVal);
    dbe::Field* mx = field(Column::MaxVal);
    TRef.First();
    while (!TRef.Eof()) {
        // No changed call is needed here: each setAsFloat fires OnChange, and that moves the
        // point.
        TRef.Edit();
        mx->setAsFloat(mn->AsFloat());
        TRef.Next();   // posts the row
    }
}

bool RefCurves::scaling(int tag, Column& column, double& factor)
{
    switch (tag) {
    case 1: column = Column::MaxVal; factor = 0.9; return true;
    case 2: column = Column::MaxVal; factor = 1.1; return true;
    case 3: column = Column::MinVal; factor = 0.9; return true;
    case 4: column = Column::MinVal; factor = 1.1; return true;
    case 5: column = Column::MinVal; factor = 0.1; return true;
    case 6: column = Column::MaxVal; factor = 0.1; return true;
    default: return false;
    }
}

void RefCurves::scale(int tag)
{
    Column column;
    double factor = 0;
    if (!scaling(tag, column, factor)) return;
    dbe::Field* f = field(column);
    TRef.First();
    while (!TRef.Eof()) {
        TRef.Edit();
        // Factor 1.1 on 12.34 gives 13.574, x 100 = 1357.4, rounds to 1357, so 13.57 is stored.
        f->setAsFloat(double(orvo::common::Round(factor * f->AsFloat() * 100)) * 0.01);
        TRef.Next();   // posts the row; after the last one the cursor stays past it (Eof)
    }
}

void RefCurves::midPoint(Column column)
{
    if (!TRef.Active() || TRef.IsEmpty()) return;
    dbe::Field* f = field(column);
    // The value comes from the row before, then the row after, then the middle row. Neighbours 10
    // and 13 give 10 + 1.5 = 11.5, x 10 = 115, so the current row gets 11.5.
    TRef.Prior();
    const float a = float(f->AsFloat());
    TRef.Next();
    TRef.Next();
    const float b = float(f->AsFloat());
    TRef.Prior();
    TRef.Edit();
    f->setAsFloat(double(orvo::common::Round((double(a) + (double(b) - double(a)) * 0.5) * 10)) * 0.1);
    TRef.Post();
    TRef.Next();
    TRef.Next();
}

void RefCurves::TRefMinValChange(dbe::Field& f) { movePoint(*sMin, f); }
void RefCurves::TRefMaxValChange(dbe::Field& f) { movePoint(*sMax, f); }

void RefCurves::movePoint(ChartSeries& series, dbe::Field& f)
{
    // N is the point's number in its curve; a row whose N names no point moves nothing.
    const dbe::Field* n = TRef.FindField(QStringLiteral("N"));
    if (!n || n->IsNull()) return;
    // setValue reports whether the index named a point; only then is the window told.
    if (series.setValue(n->AsInteger() - 1, f.AsFloat())) changed();
}

dbe::Field* RefCurves::field(Column c) const
{
    // Any Column other than MinVal maps to MaxVal.
    return TRef.FieldByName(c == Column::MinVal ? QStringLiteral("MinVal") : QStringLiteral("MaxVal"));
}

void RefCurves::changed()
{
    // The callback is empty before a form sets it and after its destructor clears it.
    if (onSeriesChanged) onSeriesChanged();
}

} // namespace ruvedir
