/*
 * Helpers for copying rows between two databases during an import. They read and copy fields by
 * name, locate rows by key, filter a table on a numeric key, and look up reference rows by name in
 * the destination, appending them when missing. Each ReferenceTables method follows a source
 * foreign key to its source row and takes that row's name. It then finds or adds the matching
 * destination row and returns its key, reporting additions and failures through the added and
 * failed callbacks. isProgramDatabase tells whether a chosen folder is the program's own DATA
 * folder.
 */
#include <orvo/platform/ImportRows.h>

#include <orvo/common/Paths.h>

#include <QFileInfo>

namespace orvo::platform {

QString StepMessage(const QString& text, const QString& ident, const QString& error)
{
    // For example, ("Ajout de la profession", "Kiné", error) gives "Ajout de la profession :
    // Kiné", a blank line, then the error text.
    return text + QStringLiteral(" : ") + ident + QStringLiteral("\n\n") + error;
}

QString fieldText(dbe::DataSet& t, const char* field)
{
    dbe::Field* f = t.FindField(QString::fromLatin1(field));
    // A missing field gives an empty string here and an invalid QVariant in fieldValue.
    return f ? f->AsString() : QString();
}

QVariant fieldValue(dbe::DataSet& t, const char* field)
{
    dbe::Field* f = t.FindField(QString::fromLatin1(field));
    return f ? f->Value() : QVariant();
}

void copyField(dbe::DataSet& from, dbe::DataSet& to, const char* field, const char* target)
{
    dbe::Field* s = from.FindField(QString::fromLatin1(field));
    // A null target means the destination field has the same name.
    dbe::Field* d = to.FindField(QString::fromLatin1(target ? target : field));
    if (!s || !d)
        return;
    // A null source clears the destination; kind 'B' gets the bytes, 'A' and 'M' get the string,
    // and any other kind gets the value.
    if (s->IsNull())
        d->Clear();
    else if (d->Kind() == 'B')
        d->setBytes(s->AsBytes());
    else if (d->Kind() == 'A' || d->Kind() == 'M')
        d->setAsString(s->AsString());
    else
        d->setValue(s->Value());
}

bool seekRow(dbe::Table& t, const char* field, const QVariant& key)
{
    // An inactive table or a null key gives false without calling Locate.
    if (!t.Active() || key.isNull())
        return false;
    return t.Locate(QString::fromLatin1(field), key);
}

void filterOn(dbe::Table& t, const char* field, const QVariant& key)
{
    bool ok = false;
    // Key 42 on "FK_PAT" gives filter "FK_PAT=42"; a null or non-numeric key gives "FK_PAT=-1".
    const qlonglong k = key.isNull() ? -1 : key.toLongLong(&ok);
    t.setFilter(QStringLiteral("%1=%2").arg(QString::fromLatin1(field)).arg(ok ? k : -1));
    t.setFiltered(true);
    t.First();
}

QVariant findOrAddReference(dbe::Table& table, const QStringList& names, const char* keyField,
                            const std::function<void()>& fill, const std::function<void()>& added,
                            const std::function<void(const std::exception&)>& failed)
{
    bool any = false;
    QVariantList key;
    for (const QString& n : names) {
        any = any || !n.isEmpty();
        key << n;
    }
    // When every name is empty, nothing is looked up or added and an invalid key is returned.
    if (!any)
        return {};
    const QString field = QString::fromLatin1(keyField);
    // The names are used as the index key values in the given order.
    if (table.FindKey(key))
        return table.FieldByName(field)->Value();
    try {
        table.Append();
        fill();
        table.Post();
        if (added)
            added();
        return table.FieldByName(field)->Value();
    } catch (const std::exception& e) {
        // Any exception from Append, fill, Post or added cancels the pending row, is passed to
        // failed, and turns into an invalid key.
        table.Cancel();
        if (failed)
            failed(e);
        return {};
    }
}

namespace {

// Wraps findOrAddReference so that additions are reported with their kind and failures with the
// step text and the name.
QVariant nameKey(ReferenceTables& r, dbe::Table& dst, const QStringList& names, const char* keyField,
                 const std::function<void()>& fill, ReferenceTables::Kind kind, const QString& text, const QString& ident)
{
    return findOrAddReference(
        dst, names, keyField, fill,
        [&] {
            if (r.added)
                r.added(kind);
        },
        [&](const std::exception& e) {
            if (r.failed)
                r.failed(text, ident, e);
        });
}

} // namespace

int ReferenceTables::userKey(dbe::DataSet& patient)
{
    // When the source user is not found, the name is empty, so nothing is added and the key falls
    // back to 0.
    const QString name = seekRow(*srcUser, "PK_USE", fieldValue(patient, "FK_USE")) ? fieldText(*srcUser, "NOM") : QString();
    const QVariant key = nameKey(
        *this, *dstUser, {name}, "PK_USE",
        [&] {
            dstUser->FieldByName(QStringLiteral("NOM"))->setAsString(name);
            // the password another program keeps in this table, copied as it is
            if (copyPassword)
                copyField(*srcUser, *dstUser, "PASS_WD");
        },
        User, QStringLiteral("Ajout de l'utilisateur"), name);
    // Unlike the other lookups, the user key is an int, with 0 when no key exists.
    return key.isNull() ? 0 : key.toInt();
}

QVariant ReferenceTables::professionKey(dbe::DataSet& patient)
{
    const QString name = seekRow(*srcProf, "PK_PRO", fieldValue(patient, "FK_PRO")) ? fieldText(*srcProf, "Nom") : QString();
    return nameKey(
        *this, *dstProf, {name}, "PK_PRO", [&] { dstProf->FieldByName(QStringLiteral("Nom"))->setAsString(name); },
        Profession, QStringLiteral("Ajout de la profession"), name);
}

QVariant ReferenceTables::pathologyKey(dbe::DataSet& examination)
{
    const QString name = seekRow(*srcPath, "PK_PTH", fieldValue(examination, "FK_PTH")) ? fieldText(*srcPath, "NOM") : QString();
    return nameKey(
        *this, *dstPath, {name}, "PK_PTH", [&] { dstPath->FieldByName(QStringLiteral("NOM"))->setAsString(name); },
        Pathology, QStringLiteral("Ajout de la pathologie"), name);
}

QVariant ReferenceTables::prescriberKey(dbe::DataSet& examination)
{
    // A prescriber missing from the source gives an invalid key without any destination lookup.
    if (!seekRow(*srcPres, "PK_PRE", fieldValue(examination, "FK_PRE")))
        return {};
    const QString nom = fieldText(*srcPres, "NOM"), prenom = fieldText(*srcPres, "PRENOM");
    // Prescribers are matched on last and first name together and reported as "nom prenom".
    return nameKey(
        *this, *dstPres, {nom, prenom}, "PK_PRE",
        [&] {
            for (const char* f : {"NOM", "PRENOM", "ADRESSE", "CP", "VILLE", "TEL"})
                copyField(*srcPres, *dstPres, f);
        },
        Prescriber, QStringLiteral("Ajout du prescripteur"), nom + QLatin1Char(' ') + prenom);
}

bool isProgramDatabase(const QString& folder, const QString& appDir)
{
    const QString own = QFileInfo(orvo::common::findFileNoCase(appDir, QStringLiteral("DATA"))).canonicalFilePath();
    const QString chosen = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a missing folder, so a nonexistent choice is never taken as
    // the program's; otherwise the paths are compared ignoring case.
    return !chosen.isEmpty() && (chosen == own || chosen.compare(own, Qt::CaseInsensitive) == 0);
}

} // namespace orvo::platform
