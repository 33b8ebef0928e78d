/*
 * Feeds report rows from a dbe dataset. open() opens the dataset only when it was closed and, for
 * AllRows, saves a bookmark and disables controls; close() undoes exactly those steps. With
 * CurrentRecord, first() only reports whether a row exists and next() always returns false, so
 * just the current row is read. value() and text() return empty results for a closed or empty
 * dataset or an unknown field.
 */
#include <orvo/platform/report/DbePipeline.h>

#include <dbe/Field.h>

namespace orvo::platform::report {

void DbePipeline::open() {
    openedHere_ = false;
    walking_ = false;
    if (!ds_.Active()) {
        ds_.Open();
        openedHere_ = true;
    }
    if (range_ == Range::AllRows) {
        mark_ = ds_.GetBookmark();
        ds_.DisableControls();
        walking_ = true;
    }
}

void DbePipeline::close() {
    if (walking_) {
        walking_ = false;
        if (ds_.Active()) {
            // The walk returns to the saved row, or to the first row when the bookmark no longer
            // holds.
            if (mark_.isValid() && ds_.BookmarkValid(mark_))
                ds_.GotoBookmark(mark_);
            else
                ds_.First();
        }
        ds_.EnableControls();
    }
    if (openedHere_ && ds_.Active())
        ds_.Close();
    openedHere_ = false;
}

bool DbePipeline::first() {
    if (!ds_.Active())
        return false;
    if (range_ == Range::CurrentRecord)
        return !ds_.IsEmpty();
    ds_.First();
    return !ds_.Eof();
}

bool DbePipeline::next() {
    if (range_ == Range::CurrentRecord || !ds_.Active())
        return false;
    ds_.Next();
    return !ds_.Eof();
}

QVariant DbePipeline::value(const QString& field) const {
    if (!ds_.Active() || ds_.IsEmpty())
        return {};
    dbe::Field* f = ds_.FindField(field);
    return f ? f->Value() : QVariant();
}

QString DbePipeline::text(const QString& field) const {
    if (!ds_.Active() || ds_.IsEmpty())
        return {};
    dbe::Field* f = ds_.FindField(field);
    return f ? f->AsString() : QString();
}

} // namespace orvo::platform::report
