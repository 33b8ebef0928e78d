#include "Exchange.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "OptionsDialog.h"
#include "PatientLookup.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/common/Text.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Dictionary.h>
#include <orvo/platform/ImportRows.h>

#include <dbe/Dbe.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

namespace orvo99::exchange {

using orvo::platform::translateText;

namespace {

std::function<QDateTime()> g_clock;

const QString kDb = QStringLiteral("DB");

QString trimmedNumber(QString t)
{
    t = t.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

// The line without its line end.
QString lineText(const QByteArray& raw)
{
    QByteArray b = raw;
    while (b.endsWith('\n') || b.endsWith('\r'))
        b.chop(1);
    return orvo::common::decodeText(b);
}

} // namespace

bool readDecimal(const QString& text, double& value)
{
    bool ok = false;
    const QString t = trimmedNumber(text);
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

uint16_t readHeight(const QString& text, uint16_t fallback)
{
    double v = 0;
    if (!readDecimal(text, v) || v < 0)
        return fallback;
    if (v < 3)
        v *= 100;   // metres
    const double cm = std::round(v);
    if (cm > 65535)
        return fallback;
    return uint16_t(cm);
}

QDate readIniBirthDate(const QString& text)
{
    const QString t = text.trimmed();
    if (t.size() != 8)
        return QDate(2003, 1, 15);
    for (QChar c : t)
        if (!c.isDigit())
            return QDate();
    return QDate(t.left(4).toInt(), t.mid(4, 2).toInt(), t.mid(6, 2).toInt());   // invalid: the zero date
}

QString decimalText(float value)
{
    // the value as it was written, not the binary float's long tail
    return orvo::common::FloatToStr(QString::number(double(value), 'g', 7).toDouble());
}

// ---- the list

TCommandList::TCommandList() = default;
TCommandList::~TCommandList() = default;

void TCommandList::setClock(std::function<QDateTime()> now) { g_clock = std::move(now); }

void TCommandList::clear()
{
    commands_.clear();
    rejected_.clear();
    head_.clear();
    consumedEnd_ = 0;
    applied_ = 0;
    stoppedOnLock_ = false;
}

TCommand& TCommandList::AddCommand(TExchangeCommand command, int32_t key, const QString& nom, const QString& prenom, QChar sex,
                                   const QDate& birthDate, float weight, uint16_t height, float shoeSize,
                                   const QString& address, const QString& town, const QString& postalCode,
                                   const QString& telephone)
{
    TCommand c;
    c.command = command;
    c.key = key;
    c.NOM = orvo::common::upperWithAccents(nom);
    c.PRENOM = orvo::common::upperWithAccents(prenom);
    c.sex = sex;
    c.birthDate = birthDate;
    c.weight = weight;
    c.height = height;
    c.shoeSize = shoeSize;
    c.address = address;
    c.town = town;
    c.postalCode = postalCode;
    c.telephone = telephone;
    commands_.append(c);
    return commands_.last();
}

bool TCommandList::LoadExchangeText(const QString& fileName)
{
    clear();
    file_ = fileName;
    QFile f(fileName);
    if (!QFileInfo(fileName).isFile() || !f.open(QIODevice::ReadOnly))
        return false;
    const int64_t size = f.size();
    head_ = f.read(kExchangeReadLimit);
    f.close();
    const bool whole = size <= kExchangeReadLimit;
    QList<QByteArray> lines;
    QList<int64_t> ends;
    int64_t start = 0;
    for (int64_t i = 0; i < head_.size(); ++i)
        if (head_.at(i) == '\n') {
            lines << head_.mid(start, i + 1 - start);
            ends << i + 1;
            start = i + 1;
        }
    // a last line without its line end counts only when the whole file was read
    if (whole && start < head_.size()) {
        lines << head_.mid(start);
        ends << int64_t(head_.size());
    }
    ParseExchangeRecords(lines, ends);
    return true;
}

void TCommandList::ParseExchangeRecords(const QList<QByteArray>& raw, const QList<int64_t>& lineEnds)
{
    int64_t recordStart = 0;
    for (int i = 0; i + 12 <= raw.size(); i += 12) {
        QStringList l;
        for (int k = 0; k < 12; ++k)
            l << lineText(raw[i + k]);
        const int64_t end = lineEnds[i + 11];
        const QString cmd = l[0].trimmed();
        const QChar letter = cmd.isEmpty() ? QChar() : cmd.at(0).toUpper();
        if (cmd.isEmpty()) {
            reject(QStringLiteral("commande vide"), l, end);
        } else if (!QStringLiteral("AMSR").contains(letter)) {
            reject(QStringLiteral("commande inconnue : %1").arg(cmd.at(0)), l, end);
        } else {
            try {
                QDate birth;
                if (!orvo::common::TryStrToDate(l[3].trimmed(), birth))
                    birth = QDate();
                double weight = 1, shoe = 0;
                if (!readDecimal(l[5], weight))
                    weight = 1;
                if (!readDecimal(l[7], shoe))
                    shoe = 0;
                const QString sex = l[4];
                TCommand& c = AddCommand(TExchangeCommand(letter.toLatin1()), 0, l[1], l[2],
                                         sex.isEmpty() ? QLatin1Char(' ') : sex.at(0), birth, float(weight),
                                         readHeight(l[6], 0), float(shoe), l[8], l[9], l[10], l[11]);
                c.lines = l;
                c.startOffset = recordStart;
                c.endOffset = end;
            } catch (const std::exception& e) {
                reject(orvo::platform::ErrorText(e), l, end);
            }
        }
        recordStart = end;
        consumedEnd_ = end;
    }
}

bool TCommandList::LoadCouplingIni(const QString& fileName)
{
    clear();
    if (!QFileInfo(fileName).isFile())
        return false;
    const orvo::common::IniFile ini(fileName);
    const QString P = QStringLiteral("Patient"), D = QStringLiteral("DossierMedical");
    const int sexe = ini.ReadInteger(P, QStringLiteral("Sexe"), 0);
    double weight = 55, shoe = 38;
    if (!readDecimal(ini.ReadString(D, QStringLiteral("Poids"), QString()), weight))
        weight = 55;
    if (!readDecimal(ini.ReadString(P, QStringLiteral("Pointure"), QStringLiteral("38")), shoe))
        shoe = 38;
    AddCommand(TExchangeCommand::Add, ini.ReadInteger(P, QStringLiteral("CleUnique"), 0),
               ini.ReadString(P, QStringLiteral("Nom"), QString()), ini.ReadString(P, QStringLiteral("Prenom"), QString()),
               sexe == 1 ? QLatin1Char('M') : sexe == 2 ? QLatin1Char('F') : QLatin1Char(' '),
               readIniBirthDate(ini.ReadString(P, QStringLiteral("DateNaissance"), QString())), float(weight),
               readHeight(ini.ReadString(D, QStringLiteral("Taille"), QString()), 60), float(shoe),
               ini.ReadString(P, QStringLiteral("Adr1"), QString()) + QLatin1Char(' ')
                   + ini.ReadString(P, QStringLiteral("Adr2"), QString()),
               ini.ReadString(P, QStringLiteral("Ville"), QString()), ini.ReadString(P, QStringLiteral("CP"), QString()),
               ini.ReadString(P, QStringLiteral("Tel1"), QString()));
    return true;
}

void TCommandList::reject(const QString& reason, const QStringList& lines, int64_t endOffset)
{
    rejected_.append({reason, lines, endOffset});
}

bool TCommandList::isLockError(const std::exception& e)
{
    const auto* engine = dynamic_cast<const dbe::EngineError*>(&e);
    if (!engine)
        return false;
    const uint16_t code = engine->ErrorCode();
    return code == dbe::Err::FileLocked || code == dbe::Err::FileBusy || code == dbe::Err::Locked
           || code == dbe::Err::AlreadyLocked || code == dbe::Err::NeedExclAccess;
}

// ---- applying

namespace {

void setFlagModified(dbe::Table& t)
{
    dbe::Field* flag = t.FieldByName(QStringLiteral("FLAG"));
    if (flag->AsString() == QLatin1String("V"))
        flag->setAsString(QStringLiteral("M"));
}

void setDetails(dbe::Table& t, const TCommand& c)
{
    t.FieldByName(QStringLiteral("SEXE"))->setAsString(c.sex == QLatin1Char(' ') ? QString() : QString(c.sex));
    t.FieldByName(QStringLiteral("ADRESSE"))->setAsString(c.address);
    t.FieldByName(QStringLiteral("CP"))->setAsString(c.postalCode);
    t.FieldByName(QStringLiteral("VILLE"))->setAsString(c.town);
    t.FieldByName(QStringLiteral("TELPRV"))->setAsString(c.telephone);
    t.FieldByName(QStringLiteral("POIDS"))->setAsString(decimalText(c.weight));
    t.FieldByName(QStringLiteral("TAILLE"))->setAsString(QString::number(c.height));
    t.FieldByName(QStringLiteral("POINTURE"))->setAsString(decimalText(c.shoeSize));
}

// The data module's patient cursor on a patient, whatever the operator filter shows.
void showPatient(TF_Data& data, int64_t key)
{
    dbe::Table& t = data.tPat;
    if (!t.Active())
        return;
    t.Refresh();
    t.Locate(QStringLiteral("PK_PAT"), QVariant(qlonglong(key)));
}

// Posts the patient (cancelled when refused) and shows it in the data module's list.
void postAndShow(TF_Data& data, dbe::Table& t)
{
    try {
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
    t.FlushBuffers();
    showPatient(data, t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt());
}

} // namespace

// The patient a question is about: the name, the birth date known and the one received.
static QString patientInQuestion(dbe::Table& t, const TCommand& c)
{
    const dbe::Field* known = t.FieldByName(QStringLiteral("BIRTHDT"));
    auto date = [](const QDate& d) { return d.isValid() ? orvo::common::DateToStr(d) : QStringLiteral("-"); };
    return t.FieldByName(QStringLiteral("NOM"))->AsString() + QLatin1Char(' ') + t.FieldByName(QStringLiteral("PRENOM"))->AsString()
           + QLatin1Char('\n') + translateText(QStringLiteral("Date de naissance")) + QStringLiteral(" : ")
           + date(known->IsNull() ? QDate() : known->AsDate()) + QStringLiteral(" -> ") + date(c.birthDate);
}

bool TCommandList::applyOne(TF_Data& data, TCommand& c, QString& refused)
{
    dbe::Table& t = *patients_;
    const QDate birth = c.birthDate;
    switch (c.command) {
    case TExchangeCommand::Add: {
        if (FindPatient(t, c.NOM, c.PRENOM, &birth)) {
            t.Edit();
            setFlagModified(t);
        } else {
            bool edit = false;
            if (FindPatient(t, c.NOM, c.PRENOM, nullptr))
                edit = orvo::platform::messageBox(
                           translateText(QStringLiteral("Ce patient existe avec une autre date de naissance. OUI pour mettre à "
                                                        "jour la date de naissance ou NON pour créer un autre patient"))
                               + QStringLiteral("\n\n") + patientInQuestion(t, c),
                           QStringLiteral("Brisal"), orvo::platform::Buttons::YesNo, orvo::platform::Icon::Question)
                       == orvo::platform::mrYes;
            if (edit)
                t.Edit();
            else
                t.Append();
            t.FieldByName(QStringLiteral("DATE"))->setAsDate(QDate::currentDate());
            t.FieldByName(QStringLiteral("FLAG"))->setAsString(QStringLiteral("A"));
        }
        t.FieldByName(QStringLiteral("NOM"))->setAsString(c.NOM);
        t.FieldByName(QStringLiteral("PRENOM"))->setAsString(c.PRENOM);
        if (birth.isValid())
            t.FieldByName(QStringLiteral("BIRTHDT"))->setAsDate(birth);
        else
            t.FieldByName(QStringLiteral("BIRTHDT"))->Clear();
        setDetails(t, c);
        t.FieldByName(QStringLiteral("FLAG1"))->setAsInteger(c.key);
        postAndShow(data, t);
        return true;
    }
    case TExchangeCommand::Modify:
        if (!FindPatient(t, c.NOM, c.PRENOM, &birth))
            return true;
        t.Edit();
        setDetails(t, c);
        setFlagModified(t);
        postAndShow(data, t);
        return true;
    case TExchangeCommand::Delete: {
        if (!FindPatient(t, c.NOM, c.PRENOM, &birth))
            return true;
        const qlonglong key = t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt();
        int exams = 0;
        {
            dbe::Table e(kDb, QStringLiteral("Examen.DB"));
            e.setFilter(QStringLiteral("FK_PAT=%1").arg(key));
            e.setFiltered(true);
            e.Open();
            exams = e.RecordCount();
        }
        // the file's word alone does not take a patient's measurements away
        if (exams > 0
            && F_Confirm()->ShowModal(translateText(QStringLiteral("Supprimer le patient %1 %2 et ses %3 examen(s) ?"))
                                          .arg(c.NOM, c.PRENOM)
                                          .arg(exams))
                   != orvo::platform::mrOk) {
            refused = QStringLiteral("suppression refusée");
            return false;
        }
        dbe::Table& p = data.tPat;
        const bool filtered = p.Filtered();
        p.setFiltered(false);
        try {
            if (p.Locate(QStringLiteral("PK_PAT"), QVariant(key)))
                data.DeleteRow(p);
        } catch (...) {
            p.setFiltered(filtered);
            throw;
        }
        p.setFiltered(filtered);
        t.Refresh();
        return true;
    }
    case TExchangeCommand::Read:
        if (FindPatient(t, c.NOM, c.PRENOM, &birth))
            showPatient(data, t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt());
        else
            orvo::platform::ShowMessage(translateText(QStringLiteral("Introuvable : ")) + c.NOM + QLatin1Char(' ') + c.PRENOM);
        return true;
    }
    return true;
}

int TCommandList::Apply(TF_Data& data, bool stopOnLock)
{
    applied_ = 0;
    stoppedOnLock_ = false;
    patients_ = std::make_unique<dbe::Table>(kDb, QStringLiteral("Patient.DB"));
    patients_->setIndexName(QStringLiteral("Patient_Existant"));
    try {
        for (TCommand& c : commands_) {
            if (c.done)
                continue;
            try {
                if (!patients_->Active())
                    patients_->Open();
                QString refused;
                if (applyOne(data, c, refused)) {
                    c.done = true;
                    ++applied_;
                } else {
                    reject(refused, c.lines, c.endOffset);
                }
            } catch (const std::exception& e) {
                if (isLockError(e)) {
                    if (!stopOnLock)
                        throw;
                    // this command and the following wait for the next reading
                    stoppedOnLock_ = true;
                    consumedEnd_ = std::min(consumedEnd_, c.startOffset);
                    break;
                }
                if (!stopOnLock)
                    throw;
                reject(orvo::platform::ErrorText(e), c.lines, c.endOffset);
            }
        }
    } catch (...) {
        patients_.reset();
        throw;
    }
    patients_.reset();
    return applied_;
}

void TCommandList::FinishExchangeText()
{
    if (file_.isEmpty() || consumedEnd_ <= 0)
        return;
    // records set aside, with why
    QStringList rej;
    const QString now = (g_clock ? g_clock() : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const Rejected& r : rejected_)
        if (r.endOffset <= consumedEnd_)
            rej << now + QLatin1Char(' ') + r.reason << r.lines;
    if (!rej.isEmpty())
        orvo::common::writeLinesCRLF(QFileInfo(file_).absolutePath() + QStringLiteral("/EXCHANGE.REJ"), rej, true);

    // what was applied or set aside leaves the file; the rest stays byte for byte
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray now_ = f.readAll();
    f.close();
    if (!now_.startsWith(head_))
        return;
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(now_.mid(consumedEnd_));
    out.commit();
}

bool ImportExchangeFile(TExchangeFileKind kind, const QString& fileName)
{
    TF_Data* data = F_Data();
    TCommandList list;
    if (kind == ekCouplingIni) {
        if (!list.LoadCouplingIni(fileName) || !data)
            return false;
        list.Apply(*data, false);
        return list.count() > 0;
    }
    if (!list.LoadExchangeText(fileName) || !data)
        return false;
    try {
        list.Apply(*data, true);
    } catch (...) {
        list.FinishExchangeText();
        throw;
    }
    list.FinishExchangeText();
    return list.applied() > 0;
}

void installExchangeImport()
{
    setExchangeImport([](int kind, const QString& file) {
        return ImportExchangeFile(kind == ekCouplingIni ? ekCouplingIni : ekExchangeText, file);
    });
}

} // namespace orvo99::exchange
