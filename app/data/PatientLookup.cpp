#include "PatientLookup.h"

#include <dbe/Dbe.h>

namespace orvo99 {

bool FindPatient(dbe::Table& t, const QString& nom, const QString& prenom, const QDate* birth)
{
    t.SetRange({nom, prenom}, {nom, prenom});
    bool found = false;
    qlonglong key = -1;
    try {
        for (t.First(); !t.Eof(); t.Next()) {
            if (birth) {
                const dbe::Field* b = t.FieldByName(QStringLiteral("BIRTHDT"));
                const bool same = birth->isValid() ? (!b->IsNull() && b->AsDate() == *birth) : b->IsNull();
                if (!same)
                    continue;
            }
            found = true;
            key = t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt();
            break;
        }
    } catch (...) {
        t.CancelRange();
        throw;
    }
    t.CancelRange();
    if (found)
        t.Locate(QStringLiteral("PK_PAT"), QVariant(key));
    return found;
}

} // namespace orvo99
