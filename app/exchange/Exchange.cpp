#include "Exchange.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "PatientLookup.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/common/Text.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Dictionary.h>
#include <orvo/platform/ImportRows.h>

#include <dbe/Dbe.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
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

// A control character (C0, DEL, C1): never part of a name, an address or a number.
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

// The line as EXCHANGE.REJ keeps it: control characters written as \xHH.
QString printable(const QString& line)
{
    QString out;
    out.reserve(line.size());
    for (QChar c : line)
        if (isControl(c))
            out += QStringLiteral("\\x") + QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    return out;
}

// Set once EXCHANGE.REJ could not be written: the error is not shown again until a writing
// succeeds.
bool g_rejectFileErrorShown = false;

// Where the record starting at `start` ends: after its twelfth line end, or at the end of the
// file when its twelfth line has none. -1 when its twelve lines are not all written yet. Read
// in pieces.
int64_t recordEnd(QFile& f, int64_t start)
{
    const int64_t size = f.size();
    if (!f.seek(start))
        return -1;
    int lineEnds = 0;
    int64_t pos = start;
    bool tail = false;   // bytes after the last line end
    while (pos < size) {
        const QByteArray piece = f.read(qMin<int64_t>(1 << 16, size - pos));
        if (piece.isEmpty())
            return -1;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            tail = true;
            if (piece.at(i) == '\n') {
                tail = false;
                if (++lineEnds == 12)
                    return pos + i + 1;
            }
        }
        pos += piece.size();
    }
    return lineEnds == 11 && tail ? size : -1;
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
    QCryptographicHash skipped(QCryptographicHash::Sha1);
    int64_t start = 0;
    for (;;) {
        if (!f.seek(start))
            break;
        head_ = f.read(kExchangeReadLimit);
        headStart_ = start;
        const bool whole = start + head_.size() >= size;
        QList<QByteArray> lines;
        QList<int64_t> ends;
        int64_t from = 0;
        for (int64_t i = 0; i < head_.size(); ++i)
            if (head_.at(i) == '\n') {
                lines << head_.mid(from, i + 1 - from);
                ends << start + i + 1;
                from = i + 1;
            }
        // a last line without its line end counts only when the rest of the file was read
        if (whole && from < head_.size()) {
            lines << head_.mid(from);
            ends << start + int64_t(head_.size());
        }
        ParseExchangeRecords(lines, ends);
        // records taken (the rest waits for the next reading), or a short last group
        if (consumedEnd_ > start || whole)
            break;
        // not one record ends within the read limit: the first is set aside, and the reading
        // goes on after it
        const int64_t end = recordEnd(f, start);
        if (end < 0)
            break;   // still being written
        QStringList part;
        for (const QByteArray& l : head_.first(qMin<qsizetype>(head_.size(), kRejectedPart)).split('\n').mid(0, 12))
            part << lineText(l);
        reject(QStringLiteral("enregistrement trop long : plus de %1 octets").arg(kExchangeReadLimit), part, end);
        if (!f.seek(start))
            break;
        for (int64_t pos = start; pos < end;) {
            const QByteArray piece = f.read(qMin<int64_t>(1 << 16, end - pos));
            if (piece.isEmpty())
                break;
            skipped.addData(piece);
            pos += piece.size();
        }
        consumedEnd_ = end;
        start = end;
        head_.clear();
        headStart_ = start;
    }
    skippedHash_ = headStart_ > 0 ? skipped.result() : QByteArray();
    return true;
}

void TCommandList::ParseExchangeRecords(const QList<QByteArray>& raw, const QList<int64_t>& lineEnds)
{
    int64_t recordStart = raw.isEmpty() ? 0 : lineEnds[0] - raw[0].size();
    for (int i = 0; i + 12 <= raw.size(); i += 12) {
        QStringList l;
        for (int k = 0; k < 12; ++k)
            l << lineText(raw[i + k]);
        const int64_t end = lineEnds[i + 11];
        const QString cmd = l[0].trimmed();
        const QChar letter = cmd.isEmpty() ? QChar() : cmd.at(0).toUpper();
        int controlLine = 0;
        for (int k = 0; k < 12 && !controlLine; ++k)
            if (std::any_of(l[k].cbegin(), l[k].cend(), isControl))
                controlLine = k + 1;
        if (controlLine) {
            reject(QStringLiteral("caractère de contrôle ligne %1").arg(controlLine), l, end);
        } else if (cmd.isEmpty()) {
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

// Posts the patient (cancelled when refused); true when it is then the data module's current
// patient.
bool postAndShow(TF_Data& data, dbe::Table& t)
{
    try {
        t.Post();
    } catch (...) {
        t.Cancel();
        throw;
    }
    t.FlushBuffers();
    return ShowPatient(data, t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt());
}

const QString kNotFound = QStringLiteral("patient introuvable");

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
    auto notFound = [&](bool say) {
        if (say)
            orvo::platform::ShowMessage(translateText(QStringLiteral("Introuvable : ")) + c.NOM + QLatin1Char(' ') + c.PRENOM);
        refused = kNotFound;
        return false;
    };
    switch (c.command) {
    case TExchangeCommand::Add: {
        if (FindPatientByName(t, c.NOM, c.PRENOM, &birth)) {
            t.Edit();
            setFlagModified(t);
        } else {
            bool edit = false;
            if (FindPatientByName(t, c.NOM, c.PRENOM, nullptr))
                edit = orvo::platform::messageBox(
                           translateText(QStringLiteral("Ce patient existe avec une autre date de naissance. OUI pour mettre à "
                                                        "jour la date de naissance ou NON pour créer un autre patient"))
                               + QStringLiteral("\n\n") + patientInQuestion(t, c),
                           QStringLiteral("Brisal"), orvo::platform::Buttons::YesNo, orvo::platform::Icon::Question)
                       == orvo::platform::mrYes;
            if (edit) {
                t.Edit();
            } else {
                t.Append();
                // as a patient added by hand: the current operator's
                t.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperatorKey());
            }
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
        patientShown_ = postAndShow(data, t);
        return true;
    }
    case TExchangeCommand::Modify:
        if (!FindPatientByName(t, c.NOM, c.PRENOM, &birth)) {
            patientShown_ = false;
            return notFound(true);
        }
        t.Edit();
        setDetails(t, c);
        setFlagModified(t);
        patientShown_ = postAndShow(data, t);
        return true;
    case TExchangeCommand::Delete: {
        if (!FindPatientByName(t, c.NOM, c.PRENOM, &birth))
            return notFound(false);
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
            && F_Confirm()->AskDelete(translateText(QStringLiteral("Supprimer le patient %1 %2 et ses %3 examen(s) ?"))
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
        if (!FindPatientByName(t, c.NOM, c.PRENOM, &birth)) {
            patientShown_ = false;
            return notFound(true);
        }
        patientShown_ = ShowPatient(data, t.FieldByName(QStringLiteral("PK_PAT"))->AsLargeInt());
        return true;
    }
    return true;
}

int TCommandList::Apply(TF_Data& data, bool stopOnLock)
{
    applied_ = 0;
    stoppedOnLock_ = false;
    patientShown_ = true;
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
                    patientShown_ = false;
                    consumedEnd_ = std::min(consumedEnd_, c.startOffset);
                    orvo::platform::ShowMessage(orvo::platform::ErrorText(e));
                    break;
                }
                if (!stopOnLock)
                    throw;
                if (c.command != TExchangeCommand::Delete)
                    patientShown_ = false;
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
    // what was applied or set aside leaves the file when the bytes read are still there; the
    // rest stays byte for byte
    QFile f(file_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    if (headStart_ > 0) {
        QCryptographicHash skipped(QCryptographicHash::Sha1);
        for (int64_t pos = 0; pos < headStart_;) {
            const QByteArray piece = f.read(qMin<int64_t>(1 << 16, headStart_ - pos));
            if (piece.isEmpty())
                return;
            skipped.addData(piece);
            pos += piece.size();
        }
        if (skipped.result() != skippedHash_)
            return;
    }
    if (f.read(head_.size()) != head_)
        return;
    // records set aside, with why, once the file is known to hold them still (else the next
    // reading sets them aside again); when they cannot be kept nothing leaves the file
    QStringList rej;
    const QString now = (g_clock ? g_clock() : QDateTime::currentDateTime()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    for (const Rejected& r : rejected_)
        if (r.endOffset <= consumedEnd_) {
            rej << now + QLatin1Char(' ') + r.reason;
            for (const QString& l : r.lines)
                rej << printable(l);
        }
    if (!rej.isEmpty()) {
        const QString rejFile = QFileInfo(file_).absolutePath() + QStringLiteral("/EXCHANGE.REJ");
        if (!orvo::common::writeLinesCRLF(rejFile, rej, true)) {
            if (!g_rejectFileErrorShown) {
                g_rejectFileErrorShown = true;
                orvo::platform::ShowMessage(translateText(QStringLiteral("Impossible d'écrire le fichier "))
                                            + QDir::toNativeSeparators(rejFile));
            }
            return;
        }
        g_rejectFileErrorShown = false;
    }

    QSaveFile out(file_);
    if (!f.seek(consumedEnd_) || !out.open(QIODevice::WriteOnly))
        return;
    while (!f.atEnd()) {
        const QByteArray piece = f.read(1 << 16);
        if (piece.isEmpty() || out.write(piece) != piece.size()) {
            out.cancelWriting();
            return;
        }
    }
    f.close();
    out.commit();
}

bool ImportExchangeFile(TExchangeFileKind kind, const QString& fileName, bool* patientShown)
{
    if (patientShown)
        *patientShown = false;
    TF_Data* data = F_Data();
    TCommandList list;
    if (kind == ekCouplingIni) {
        if (!list.LoadCouplingIni(fileName) || !data)
            return false;
        list.Apply(*data, false);
        if (patientShown)
            *patientShown = list.patientShown();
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
    if (patientShown)
        *patientShown = list.patientShown();
    return list.count() > 0;
}

void installExchangeImport()
{
    setExchangeImport([](int kind, const QString& file) {
        bool shown = false;
        if (!ImportExchangeFile(kind == ekCouplingIni ? ekCouplingIni : ekExchangeText, file, &shown))
            return int(eoNoCommand);
        return int(shown ? eoPatientShown : eoNotShown);
    });
}

} // namespace orvo99::exchange
