/*
 * Looks patients up by name and birth date, builds the caption that tells namesakes apart, and
 * makes a patient current through the operator filter. FindPatient narrows the cursor with a range
 * on NOM and PRENOM and scans only that range. FindPatientByName falls back to a scan of the whole
 * table with folded names. ShowPatient refreshes the data module's patient table and widens its
 * filter when the patient is hidden.
 */
#include "PatientLookup.h"

#include "Data.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/NameOrder.h>

#include <QRegularExpression>

namespace orvo99 {

QString PatientNamed(const QString& nom, const QString& prenom, const QDate& birth)
{
    using orvo::base::translateText;
    const QString born = birth.isValid()
                             ? translateText(QStringLiteral("né(e) le")) + QLatin1Char(' ') + orvo::common::DateToStr(birth)
                             : translateText(QStringLiteral("sans date de naissance"));
    // The join is trimmed, so an empty PRENOM leaves no stray blank: ("DUPONT", "") gives "DUPONT,
    // …".
    return QStringList{nom.trimmed(), prenom.trimmed()}.join(QLatin1Char(' ')).trimmed() + QStringLiteral(", ") + born;
}

QString PatientNamed(dbe::DataSet& patient)
{
    if (!patient.Active() || patient.IsEmpty())
        return QString();
    auto text = [&](const char* name) {
        const dbe::Field* f = patient.FindField(QString::fromLatin1(name));
        return f ? f->AsString() : QString();
    };
    const dbe::Field* birth = patient.FindField(QStringLiteral("BIRTHDT"));
    return PatientNamed(text("NOM"), text("PRENOM"), birth && !birth->IsNull() ? birth->AsDate() : QDate());
}

bool FindPatient(dbe::Table& t, const QString& nom, const QString& prenom, const QDate* birth)
{
    // Equal low and high bounds limit the scan to rows whose NOM and PRENOM are exactly these.
    t.SetRange({nom, prenom}, {nom, prenom});
    bool found = false;
    qlonglong key = -1;
    try {
        for (t.First(); !t.Eof(); t.Next()) {
            if (birth) {
                const dbe::Field* b = t.FieldByName(QStringLiteral("BIRTHDT"));
                // An invalid wanted date matches only a null BIRTHDT; a valid one needs a
                // non-null, equal date.
                const bool same = birth->isValid() ? (!b->IsNull() && b->AsDate() == *birth) : b->IsNull();
                if (!same)
                    continue;
            }
            found = true;
            key = t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt();
            break;
        }
    } catch (...) {
        // The range is cancelled on an error too, so the table is never left narrowed.
        t.CancelRange();
        throw;
    }
    t.CancelRange();
    // The row is found again by key once the range is gone, so the cursor stands on it in the
    // whole table.
    if (found)
        t.Locate(QStringLiteral("PK_PAT"), QVariant(key));
    return found;
}

bool FindPatientByName(dbe::Table& t, const QString& nom, const QString& prenom, const QDate* birth)
{
    if (FindPatient(t, nom, prenom, birth))
        return true;
    // key stays -1 when no row of the full scan matches.
    qlonglong key = -1;
    for (t.First(); !t.Eof(); t.Next()) {
        if (!orvo::common::sameName(t.FieldByName(QStringLiteral("NOM"))->AsString(), nom)
            || !orvo::common::sameName(t.FieldByName(QStringLiteral("PRENOM"))->AsString(), prenom))
            continue;
        if (birth) {
            const dbe::Field* b = t.FieldByName(QStringLiteral("BIRTHDT"));
            const bool same = birth->isValid() ? (!b->IsNull() && b->AsDate() == *birth) : b->IsNull();
            if (!same)
                continue;
        }
        key = t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt();
        break;
    }
    if (key < 0)
        return false;
    t.Locate(QStringLiteral("PK_PAT"), QVariant(key));
    return true;
}

bool ShowPatient(TF_Data& data, qint64 key)
{
    dbe::Table& t = data.tPat;
    if (!t.Active())
        return false;
    // Refresh first, so that a patient written since the last read can be located.
    t.Refresh();
    const QVariant k{qlonglong(key)};
    if (t.Locate(QStringLiteral("PK_PAT"), k))
        return true;
    if (!t.Filtered())
        return false;
    // hidden by the operator filter: is it there at all?
    {
        // A separate cursor with no filter checks that the patient exists without moving t.
        dbe::Table all(t.DatabaseName(), t.TableName());
        all.Open();
        if (!all.Locate(QStringLiteral("PK_PAT"), k))
            return false;
    }
    // the patient let through before gives way to this one: the filter never grows
    static const QRegularExpression letThrough(QStringLiteral("^\\((.*)\\) or PK_PAT=-?[0-9]+$"));
    // A former let-through clause is stripped: "(U) or PK_PAT=12" shown for key 40 becomes "(U) or
    // PK_PAT=40".
    QString base = t.Filter();
    if (const auto m = letThrough.match(base); m.hasMatch())
        base = m.captured(1);
    t.setFilter(QStringLiteral("(%1) or PK_PAT=%2").arg(base).arg(key));
    return t.Locate(QStringLiteral("PK_PAT"), k);
}

} // namespace orvo99
