#pragma once
// Copying rows between datasets.
//
// Fields are matched by name (case-insensitive); fields of the source that the destination
// lacks are left out, and destination fields the source lacks stay empty. Mappings
// "Dest=Source" override single pairs.
//   Copy:          the destination table is (re)created with the source's structure (fields
//                  with kinds and widths; for a table source its primary index too) and the
//                  rows copied; autoincrement values are kept.
//   Append:        rows appended (autoincrement values kept when free, else assigned).
//   Update:        rows whose primary key exists in the destination are updated.
//   AppendUpdate:  update when the primary key exists, append otherwise.
//   Delete:        destination rows with the source's primary keys are deleted.
// A key violation aborts the move with EngineError KeyViol when AbortOnKeyViol (default).

#include <dbe/DataSet.h>

namespace dbe {

class Table;

enum class BatchMode { Append, Update, AppendUpdate, Delete, Copy };

class BatchMove {
public:
    DataSet* Source = nullptr;
    Table* Destination = nullptr;
    BatchMode Mode = BatchMode::Append;
    QStringList Mappings;
    bool AbortOnKeyViol = true;
    int RecordCount = 0;      // 0: all rows

    void Execute();
    int MovedCount() const { return moved_; }
    int KeyViolCount() const { return keyViol_; }

private:
    int moved_ = 0;
    int keyViol_ = 0;
};

} // namespace dbe
