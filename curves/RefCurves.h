#pragma once
// The normality curves of REFVALUE.DB as the editor works on them, without any widget.
//
// TRef is the table on the database "OrvoQmr" (an alias of the engine, never defined here),
// filtered on one curve ("Type=0" .. "Type=4"). sMin and sMax hold the points of the curve
// shown: point k - 1 is the k-th row of the curve, labelled k. Every change of a MinVal or
// MaxVal value, typed or computed, moves point N - 1 of its series through the fields' change
// events (a row whose N lies outside 1 .. the number of points moves nothing); a row whose edit
// is cancelled puts its points back to its stored values. onSeriesChanged
// is called whenever the points changed, so that a window can redraw them.
#include <dbe/Table.h>
#include <orvo/platform/ChartSeries.h>

#include <functional>
#include <memory>

namespace ruvedir {

enum class Column { MinVal, MaxVal };

class RefCurves {
public:
    RefCurves();
    ~RefCurves();
    RefCurves(const RefCurves&) = delete;
    RefCurves& operator=(const RefCurves&) = delete;

    dbe::Table TRef;
    std::shared_ptr<orvo::platform::ChartSeries> sMin, sMax;
    std::function<void()> onSeriesChanged;

    // Opens the table on curve 0 and reads its points; the engine's error when the alias or
    // the table is missing.
    void open();
    int curveType() const { return m_type; }
    // Shows curve index (0 to 4; anything else is ignored) and reads its points.
    void setCurveType(int index);
    // Reads the points of the curve again, from the first row; the cursor ends on the first row.
    void refresh();
    // MaxVal := MinVal on every row of the curve, from the first.
    void copyMinToMax();
    // Scales one column of the curve by the button's tag: 1 MaxVal x 0.9, 2 MaxVal x 1.1,
    // 3 MinVal x 0.9, 4 MinVal x 1.1, 5 MinVal / 10, 6 MaxVal / 10, each value rounded to two
    // decimals (halves to even); any other tag does nothing. The cursor ends after the last row.
    static bool scaling(int tag, Column& column, double& factor);
    void scale(int tag);
    // From the current row: the row after the previous one takes the mean of its two
    // neighbours (rounded to one decimal, halves to even); the cursor ends two rows further.
    void midPoint(Column column);

    // The change events of the two fields.
    void TRefMinValChange(dbe::Field& field);
    void TRefMaxValChange(dbe::Field& field);

private:
    dbe::Field* field(Column c) const;
    void movePoint(orvo::platform::ChartSeries& series, dbe::Field& field);
    void changed();
    int m_type = 0;
};

} // namespace ruvedir
