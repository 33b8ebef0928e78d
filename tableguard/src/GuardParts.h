#pragma once
// What the three parts of the repair engine share (TableGuard.cpp: folders, log, tests and
// copies; TUtilBinding.cpp: the table utility; Repair.cpp: the repair's stages): the message
// pump, the private database of a repair, and the keeper of a table's order.

#include <dbe/Dbe.h>

#include <orvo/platform/Messages.h>

#include <QString>

namespace tableguard {

// Lets the host's windows breathe between the steps of a test or a repair.
inline void pump() { orvo::platform::ProcessMessages(); }

// The name of the private database a repair opens on a table's folder.
inline const QString kPrivateDb = QStringLiteral("gs4djw97");

// Opens db on the folder of a database name: through the alias when the name is one, else
// through its folder.
void openAimed(dbe::Database& db, const QString& databaseName, const QString& name, const QString& driver);

// Gives a table back the order (index name or index fields) it had, once it is closed: the
// tests and repairs select indexes of their own on the host's table objects.
struct OrderKeeper {
    explicit OrderKeeper(dbe::Table* t) : table(t), indexName(t->IndexName()), indexFields(t->IndexFieldNames()) {}
    ~OrderKeeper() {
        try {
            if (table->Active())
                return;
            if (!indexFields.isEmpty())
                table->setIndexFieldNames(indexFields);
            else
                table->setIndexName(indexName);
        } catch (...) {
        }
    }
    OrderKeeper(const OrderKeeper&) = delete;
    OrderKeeper& operator=(const OrderKeeper&) = delete;
    dbe::Table* table;
    QString indexName, indexFields;
};

} // namespace tableguard
