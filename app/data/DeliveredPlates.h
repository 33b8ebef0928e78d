#pragma once
// The plates delivered with the program (the rows of Plates.db in a new database) put back into
// a plate table that lacks them: a table made again empty after its file went missing, or rebuilt
// from what could be read of a damaged one. Without its plate's row no measurement can be loaded.
#include <QString>
#include <QStringList>

namespace orvo99 {

struct PlatesPutBack {
    QStringList names;       // the delivered plates put back, in their delivered order
    QStringList nameTaken;   // delivered plates left out: another row of the table holds their name
};

// Puts into the plate table file every delivered plate whose ID_Pla no row holds; a row the table
// holds is never changed. A delivered plate whose name another row holds (names are unique) is
// left out. Raises the engine's error when the table cannot be opened or written; the plates
// posted before it stay.
PlatesPutBack putBackDeliveredPlates(const QString& tableFile);

// The sentence of the start's notices that says which delivered plates were put back.
QString platesPutBackText(const QStringList& names);

} // namespace orvo99
