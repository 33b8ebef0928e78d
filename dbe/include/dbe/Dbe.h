#pragma once
// The database engine: sessions and aliases, tables and cursors, queries, batch moves.
#include <dbe/Backup.h>
#include <dbe/BatchMove.h>
#include <dbe/Compact.h>
#include <dbe/DataSet.h>
#include <dbe/Errors.h>
#include <dbe/Field.h>
#include <dbe/Query.h>
#include <dbe/RowCopy.h>
#include <dbe/Session.h>
#include <dbe/StorageOrder.h>
#include <dbe/StructureMatch.h>
#include <dbe/Table.h>
#include <dbe/TransactionGuard.h>
#include <dbe/Types.h>
