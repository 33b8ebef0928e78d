#pragma once
// A report pipeline over a dbe dataset: the current record only, or every row of the dataset's
// view. A pipeline that walks the rows puts the cursor back on the row it found; a dataset that
// the pipeline had to open is closed again when the report is done.
#include <orvo/platform/report/Report.h>

#include <dbe/DataSet.h>

namespace orvo::platform::report {

class DbePipeline : public ReportPipeline {
public:
    enum class Range { CurrentRecord, AllRows };
    explicit DbePipeline(dbe::DataSet& dataSet, Range range = Range::CurrentRecord)
        : ds_(dataSet), range_(range) {}

    dbe::DataSet& dataSet() const { return ds_; }
    Range range() const { return range_; }
    void setRange(Range range) { range_ = range; }

    void open() override;
    void close() override;
    // Current record: true when the dataset has a row (the detail prints once), next() false.
    bool first() override;
    bool next() override;
    // The field's value and text (AsString) on the current row; empty when the dataset is
    // closed or has no such field.
    QVariant value(const QString& field) const override;
    QString text(const QString& field) const override;

private:
    dbe::DataSet& ds_;
    Range range_;
    bool openedHere_ = false;
    bool walking_ = false;
    dbe::Bookmark mark_;
};

} // namespace orvo::platform::report
