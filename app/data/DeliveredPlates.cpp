/*
 * Opens the plate table file directly and gathers the identifiers and names its rows hold. It then
 * appends each delivered plate that matches neither, and reports which plates were added and which
 * were held back by a name clash. An identifier match is checked first, so a plate whose ID_Pla is
 * present is skipped without being reported.
 */
#include "DeliveredPlates.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Schema.h>

#include <QFileInfo>
#include <QSet>

namespace orvo99 {

PlatesPutBack putBackDeliveredPlates(const QString& tableFile)
{
    const QFileInfo file(tableFile);
    dbe::Table plates(file.absolutePath(), file.fileName());
    plates.Open();
    // The library reads the fields by position: identifier, name, max VP, columns, rows, sensor
    // width, sensor height.
    QSet<int> ids;
    QSet<QString> names;
    for (plates.First(); !plates.Eof(); plates.Next()) {
        if (!plates.Fields(0)->IsNull())
            ids << plates.Fields(0)->AsInteger();
        // Names are compared trimmed and case-folded, so "Plate A " and "plate a" clash. A row
        // with a null identifier still counts by its name.
        names << plates.Fields(1)->AsString().trimmed().toCaseFolded();
    }
    PlatesPutBack out;
    for (const orvo::common::PlateRow& p : orvo::common::deliveredPlates()) {
        if (ids.contains(p.idPla))
            continue;
        if (names.contains(p.name.toCaseFolded())) {
            out.nameTaken << p.name;
            continue;
        }
        plates.Append();
        plates.Fields(0)->setAsInteger(p.idPla);
        plates.Fields(1)->setAsString(p.name);
        plates.Fields(2)->setAsInteger(p.maxVp);
        plates.Fields(3)->setAsInteger(p.columns);
        plates.Fields(4)->setAsInteger(p.rows);
        plates.Fields(5)->setAsFloat(p.sensorWidthMm);
        plates.Fields(6)->setAsFloat(p.sensorHeightMm);
        plates.Post();
        // Each plate is flushed right after its post, so the plates written before a failing one
        // stay in the file.
        plates.FlushBuffers();
        out.names << p.name;
    }
    plates.Close();
    return out;
}

QString platesPutBackText(const QStringList& names)
{
    return orvo::base::translateText(QStringLiteral("Les plates-formes livrées avec le programme qui manquaient y ont été "
                                                    "remises (%s) : les mesures faites sur ces plates-formes peuvent être "
                                                    "affichées."))
        .replace(QStringLiteral("%s"), names.join(QStringLiteral(", ")));
}

} // namespace orvo99
