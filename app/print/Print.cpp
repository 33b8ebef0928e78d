/*
 * Builds the program's measurement, comparison and posture reports and fills them from the
 * measurement slots before showing them. The constructor wraps the data module's tables in
 * pipelines and then lays out every template. Each template's items get names here, and the fill
 * routines later look those same names up to set captions, visibility and pictures, so the two
 * must always agree. A fill routine reads the slot arrays of mesures_ and the library's results,
 * and pictures come through a HandOver file. ShowReport then runs a modal TfmPreview on the filled
 * report and records it in LastShown. The formats surfFormat_, pressureFormat_ and pathFormat_ are
 * shared state, refreshed at the start of each fill.
 */
#include "Print.h"

#include "Data.h"
#include "Iso.h"
#include "Mesures.h"
#include "Msg.h"
#include "Preview.h"
#include "PrintParts.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WinColor.h>

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QFrame>
#include <QPointer>

#include <array>
#include <cmath>

namespace orvo99 {

using namespace orvo::platform::report;
using orvo::common::Format;
using orvo::base::translateText;
using namespace orvo99::parts;

namespace {

// The module F_Print returns. It is set only through setF_Print and is cleared by the destructor
// of the module it points to.
TF_Print* g_print = nullptr;

// Formats one value with a Format pattern. If Format throws, the value falls back to two fixed
// decimals, so 3.5 prints "3.50" whatever the pattern was.
QString fmt(const QString& format, double v) {
    try {
        return Format(format, {v});
    } catch (const std::exception&) {
        return QString::number(v, 'f', 2);
    }
}

// Rounds to a whole percent followed by " %", e.g. 42.6 gives "43 %". If Round throws, r stays 0
// and the text is "0 %".
QString percent(double v) {
    int64_t r = 0;
    try {
        r = orvo::common::Round(v);
    } catch (const std::exception&) {
    }
    return QString::number(r) + QStringLiteral(" %");
}

double real(const OVReal48& r) { return OVReal48ToDouble(r); }

// Fill colour of iso level 1..3 (the caller must keep to that range). With the iso window present,
// it is the window colour of the matching panel (level 1 uses P_Iso1), so print matches the
// screen. Otherwise it is the library colour at index 23 + level, converted by fromWinColor.
QColor isoColour(int level) {
    if (TF_Iso* iso = F_Iso()) {
        QFrame* panels[] = {iso->P_Iso1, iso->P_Iso2, iso->P_Iso3};
        return panels[level - 1]->palette().color(QPalette::Window);
    }
    return orvo::platform::fromWinColor(OVGetColor(23 + level));
}

// ---- templates

ReportLabel& title(Report& r, const QString& text) {
    // The label is named after the report (r.name + "Title"), which is how print2images and
    // Print4Images find it and replace its caption. It spans kWidth at the very top of the detail
    // band.
    return label(r.detail, r.name + QStringLiteral("Title"), 0, 0, kWidth, 6.5, text, 14, true,
                 Qt::AlignHCenter | Qt::AlignTop);
}

// Prints the NOTE field of the measurement pipeline mes at height y, centred across kWidth.
void measureNote(Report& r, ReportPipeline* mes, double y) {
    auto& note = dbText<ReportDBMemo>(r.detail, r.name + QStringLiteral("MesNote"), mes, QStringLiteral("NOTE"), 0, y,
                                      kWidth, 4.2, 10, Qt::AlignHCenter | Qt::AlignTop);
    note.stretch = false; // one line under the title; the rest is cut
}

} // namespace

// Sets text only for the five listed graph types. Any other value leaves the caller's text
// untouched.
void GraphTypeTitle(int graphType, QString& text) {
    switch (graphType) {
    case gdSurface: text = translateText(QStringLiteral("Surfaces")); break;
    case gdPresMoy: text = translateText(QStringLiteral("Pressions moyennes")); break;
    case gdPresMax: text = translateText(QStringLiteral("Pressions maximales")); break;
    case gdSpeed: text = translateText(QStringLiteral("Vitesses")); break;
    case gdRotation: text = translateText(QStringLiteral("Rotations")); break;
    default: break;
    }
}

TF_Print* F_Print() { return g_print; }
void setF_Print(TF_Print* module) { g_print = module; }

// The "_SYSTEM.BMP" file inside the program's private temporary directory.
QString TF_Print::SystemBmp() {
    return orvo::common::joinPath(orvo::common::privateTempDir(), QStringLiteral("_SYSTEM.BMP"));
}

TF_Print::TF_Print(TF_Data* data, TMesures* mesures, QObject* parent)
    : QObject(parent), data_(data), mesures_(mesures) {
    setObjectName(QStringLiteral("F_Print"));
    // Pipelines over the data module's tables exist only when data_ is given. Without it every one
    // of them stays null, and measurementTemplate skips null ones.
    if (data_) {
        pptClefs = std::make_unique<DbePipeline>(data_->tClefs);
        pptPat = std::make_unique<DbePipeline>(data_->tPat);
        pptExa = std::make_unique<DbePipeline>(data_->tExa);
        pptMes = std::make_unique<DbePipeline>(data_->tMes);
        pptPath = std::make_unique<DbePipeline>(data_->tPath);
        ppPres = std::make_unique<DbePipeline>(data_->tPres);
        ppProf = std::make_unique<DbePipeline>(data_->tProf);
        // These use Range::AllRows, unlike the seven above, so their reports read every row of the
        // dataset.
        pptExaNotes = std::make_unique<DbePipeline>(data_->tExa, DbePipeline::Range::AllRows);
        ppDBStatList = std::make_unique<DbePipeline>(data_->qStatCpt, DbePipeline::Range::AllRows);
        ppDBListPres = std::make_unique<DbePipeline>(data_->qListPres, DbePipeline::Range::AllRows);
        ppDBListPath = std::make_unique<DbePipeline>(data_->qListPath, DbePipeline::Range::AllRows);
        ppDBListProf = std::make_unique<DbePipeline>(data_->qListProf, DbePipeline::Range::AllRows);
    }
    // A patient table of the module's own, separate from data_->tPat. It opens Patient.DB through
    // the Patient_Existant index, and pptPatList reads all its rows.
    tPat.Name = QStringLiteral("tPat");
    tPat.setDatabaseName(QStringLiteral("DB"));
    tPat.setTableName(QStringLiteral("Patient.DB"));
    tPat.setIndexName(QStringLiteral("Patient_Existant"));
    pptPatList = std::make_unique<DbePipeline>(tPat, DbePipeline::Range::AllRows);
    // The builders run after the pipelines exist because templates take the pipeline pointers,
    // e.g. buildTemplates reads pptExa and pptMes.
    buildTemplates();
    buildGraphTemplates();
    buildListTemplates();
    buildMosaicTemplate();
    buildRealSizeTemplates();
}

TF_Print::~TF_Print() {
    // Clears the global only when it still points here. A module that was replaced through
    // setF_Print therefore leaves the current one registered.
    if (g_print == this)
        g_print = nullptr;
}

// ---- text handlers

int32_t TF_Print::fkOf(dbe::DataSet* ds, const char* field) const {
    // Returns 0, meaning "no reference", when the dataset is null, closed or empty, or when the
    // field is absent or null. Callers treat 0 as nothing to print or look up.
    if (!ds || !ds->Active() || ds->IsEmpty())
        return 0;
    dbe::Field* f = ds->FindField(QString::fromLatin1(field));
    return f && !f->IsNull() ? f->AsInteger() : 0;
}

// Appends a space and the unit to the stored value, e.g. "72" becomes "72 " + UnitWeight.
void TF_Print::ppPoidsGetText(QString& text) const { text += QStringLiteral(" ") + UnitWeight; }
void TF_Print::ppTailleGetText(QString& text) const { text += QStringLiteral(" ") + UnitHeight; }

// Whole years between the dates, or -1 if either date is invalid. A birthday not yet reached in
// today's year takes one off: two dates 24 years apart, with today one day before the birthday's
// month and day, give 23.
int TF_Print::Age(const QDate& birth, const QDate& today) {
    if (!birth.isValid() || !today.isValid())
        return -1;
    int years = today.year() - birth.year();
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --years;
    return years;
}

void TF_Print::ppStaticAgeGetText(QString& text) const {
    // Cleared first, so a patient with no birth date, or no patient row at all, prints an empty
    // age rather than the field's own text.
    text.clear();
    if (!data_ || !data_->tPat.Active() || data_->tPat.IsEmpty())
        return;
    dbe::Field* f = data_->tPat.FindField(QStringLiteral("BIRTHDT"));
    if (!f || f->IsNull())
        return; // no birth date: no age
    const int years = Age(f->AsDate(), QDate::currentDate());
    // Age returns a negative value only for invalid dates, and then the text stays empty.
    if (years >= 0)
        text = QString::number(years) + QStringLiteral(" ") + translateText(QStringLiteral("ans"));
}

void TF_Print::ppDBPathGetText(QString& text) const {
    // With no pathology key on the examination the text is blanked. beforeGenerate does not move
    // tPath for a key of 0, so otherwise whichever tPath row happened to be current would print.
    if (!data_ || fkOf(&data_->tExa, "FK_PTH") == 0)
        text.clear();
}

void TF_Print::ppDBPresGetText(QString& text) const {
    // Same rule for the prescriber key on the examination.
    if (!data_ || fkOf(&data_->tExa, "FK_PRE") == 0)
        text.clear();
}

void TF_Print::ppDBProfGetText(QString& text) const {
    // Same rule for the profile key, which comes from the patient row, not the examination.
    if (!data_ || fkOf(&data_->tPat, "FK_PRO") == 0)
        text.clear();
}

// ---- templates

// The page every measurement report shares: one page, the current rows' pipelines, the header,
// the footer and the title; the reference rows of the current examination and patient are
// looked up before each generation (the look-ups keep them current too; a key of 0 prints
// nothing).
void TF_Print::measurementTemplate(Report& r, const QString& name, const QString& caption) {
    r.name = name;
    r.title = caption;
    // A page limit of 1 keeps every measurement report to a single page.
    r.page.pageLimit = 1;
    // Null pipelines (no data module) are left out, so such a report has none.
    for (ReportPipeline* p : {static_cast<ReportPipeline*>(pptClefs.get()), static_cast<ReportPipeline*>(pptPat.get()),
                              static_cast<ReportPipeline*>(pptExa.get()), static_cast<ReportPipeline*>(pptMes.get()),
                              static_cast<ReportPipeline*>(pptPath.get()), static_cast<ReportPipeline*>(ppPres.get()),
                              static_cast<ReportPipeline*>(ppProf.get())})
        if (p)
            r.pipelines.push_back(p);
    // buildHeader receives pptClefs as it is, which may be null when there is no data module.
    buildHeader(r, pptClefs.get());
    buildFooter(r);
    title(r, caption);
    // Runs before each generation. For each reference table it moves to the row whose primary key
    // equals the foreign key held on tExa or tPat. Example: tExa.FK_PTH 7 with tPath on PK_PTH 3
    // calls Locate on PK_PTH for 7; if tPath already sits on 7, nothing moves.
    r.beforeGenerate = [this] {
        if (!data_)
            return;
        struct Ref { dbe::DataSet* ds; const char* key; int32_t value; };
        const Ref refs[] = {{&data_->tPath, "PK_PTH", fkOf(&data_->tExa, "FK_PTH")},
                            {&data_->tPres, "PK_PRE", fkOf(&data_->tExa, "FK_PRE")},
                            {&data_->tProf, "PK_PRO", fkOf(&data_->tPat, "FK_PRO")}};
        for (const Ref& ref : refs) {
            // A key of 0 or below means no reference, and a closed table is not searched; both are
            // left as they are.
            if (ref.value <= 0 || !ref.ds->Active())
                continue;
            dbe::Field* f = ref.ds->FindField(QString::fromLatin1(ref.key));
            // The current row already matches, so no Locate is needed. An empty table always goes
            // on to Locate.
            if (f && !ref.ds->IsEmpty() && f->AsInteger() == ref.value)
                continue;
            ref.ds->Locate(QString::fromLatin1(ref.key), ref.value);
        }
    };
}

void TF_Print::buildTemplates() {
    // These may be null when the module has no data; the template calls receive them as given.
    ReportPipeline* exa = pptExa.get();
    ReportPipeline* mes = pptMes.get();

    auto common = [this](Report& r, const QString& name, const QString& caption) { measurementTemplate(r, name, caption); };

    // Quarter groups at the four corners of a square picture at (x, y) of side s.
    auto quarters = [&](Report& r, const QString& p, double x, double y, double s) {
        // The three rows of each top group sit just above the picture (3 × 3.3 = 9.9 mm over y),
        // and the bottom groups sit 0.3 mm under it. Right-hand groups start at x + s − w so they
        // end at the picture's right edge, e.g. 19.1 + 158.8 − 44 = 133.9 for ppStatic. Value
        // names such as "ppStaticSurf_Top_Left" are the ones quarterResults writes.
        const double row = 3.3, w = 44;
        struct Corner { const char* name; double x, y; };
        const Corner corners[] = {{"Top_Left", x, y - 3 * row}, {"Top_Right", x + s - w, y - 3 * row},
                                  {"Bot_Left", x, y + s + 0.3}, {"Bot_Right", x + s - w, y + s + 0.3}};
        for (const Corner& c : corners) {
            const QString n = QString::fromLatin1(c.name);
            const QStringList caps = {QStringLiteral("Surface :"), QStringLiteral("Poussée :"), QStringLiteral("Répartition :")};
            const QStringList fields = {QStringLiteral("Surf_"), QStringLiteral("Thrust_"), QStringLiteral("Distri_")};
            for (int i = 0; i < 3; ++i) {
                label(r.detail, p + QStringLiteral("Cap") + fields[i] + n, c.x, c.y + i * row, 18, row, caps[i], 8);
                label(r.detail, p + fields[i] + n, c.x + 18.5, c.y + i * row, w - 18.5, row, QString(), 8);
            }
        }
    };

    // The two foot-result groups from y; presMax: the prefix of the peak fields.
    auto feet = [&](Report& r, const QString& p, const QString& presMax, double y) {
        // Each side has a bold heading, then four caption and value rows 3.7 apart; the left group
        // starts at x 7.9 and the right at 102. The value names are the ones footResults looks up,
        // so a report must pass the same presMax prefix here and there.
        const double row = 3.7;
        const QStringList caps = {QStringLiteral("Surface"), QStringLiteral("P. maximale"), QStringLiteral("P. moyenne"),
                                  QStringLiteral("Poussée")};
        for (int side = 0; side < 2; ++side) {
            const double x = side == 0 ? 7.9 : 102;
            const QString sfx = side == 0 ? QStringLiteral("PG") : QStringLiteral("PD");
            label(r.detail, p + QStringLiteral("LabRes") + sfx, x, y, 85, 4.5,
                  side == 0 ? QStringLiteral("Résultats pied gauche") : QStringLiteral("Résultats pied droit"), 10, true);
            const QStringList names = {p + QStringLiteral("Surf") + sfx, presMax + sfx, p + QStringLiteral("PresMoy") + sfx,
                                       p + QStringLiteral("Thrust") + sfx};
            for (int i = 0; i < 4; ++i) {
                label(r.detail, p + QStringLiteral("Cap") + names[i], x, y + 4.5 + i * row, 26, row, caps[i], 9);
                label(r.detail, names[i], x + 27, y + 4.5 + i * row, 58, row, QString(), 9);
            }
        }
    };

    auto isoLegendItems = [&](Report& r, const LegendNames& n, double x, double y) {
        // Three swatch-and-label pairs, 3.5 apart. resetLegend hides the swatches and blanks the
        // labels, and isoLegend fills them again for iso mode.
        for (int i = 0; i < 3; ++i) {
            shape(r.detail, n.isoShapes[i], x, y + i * 3.5 + 0.4, 5, 2.7);
            label(r.detail, n.isoLabels[i], x + 6.5, y + i * 3.5, 28, 3.5, QString(), 8);
        }
    };

    auto strip = [&](Report& r, const LegendNames& n, double x, double y, double w, double h) {
        // The "-" and "+" labels sit just outside the strip's left and right ends; colourStrip
        // fills the strip and both labels.
        image(r.detail, n.strip, x, y, w, h);
        label(r.detail, n.minus, x - 5.5, y - 0.5, 5, 4.5, QString(), 10, true, Qt::AlignHCenter | Qt::AlignTop);
        label(r.detail, n.plus, x + w + 0.5, y - 0.5, 5, 4.5, QString(), 10, true, Qt::AlignHCenter | Qt::AlignTop);
    };

    // The gait-line and peak-line legend of a dynamic report (prefix + "ColGaitLine" and so on).
    auto lineLegendItems = [&](Report& r, const QString& p, double x, double y) {
        // The swatch and label names built here, "Col…" and "Lab…", are the ones lineLegend shows
        // or hides.
        shape(r.detail, p + QStringLiteral("ColGaitLine"), x, y + 1.2, 8, 1.6);
        label(r.detail, p + QStringLiteral("LabGaitLine"), x + 10, y, 30, 4, QStringLiteral("GaitLine"), 9);
        shape(r.detail, p + QStringLiteral("ColMaxLine"), x, y + 5.2, 8, 1.6);
        label(r.detail, p + QStringLiteral("LabMaxLine"), x + 10, y + 4, 30, 4, QStringLiteral("MaxLine"), 9);
    };

    // The surface and the two pressures of one foot under their captions, from (x, y).
    auto resultLines = [&](Report& r, const QStringList& names, double x, double y, double valueX, double valueWidth) {
        // Caption labels carry the value name prefixed with "Cap". Values start at valueX with
        // width valueWidth, which lets ppDyn2 place two foot blocks side by side.
        const QStringList caps = {QStringLiteral("Surface :"), QStringLiteral("P. maximale :"), QStringLiteral("P. moyenne :")};
        for (int i = 0; i < 3; ++i) {
            label(r.detail, QStringLiteral("Cap") + names[i], x, y + i * 4.2, 27, 4.2, caps[i], 9);
            label(r.detail, names[i], valueX, y + i * 4.2, valueWidth, 4.2, QString(), 9);
        }
    };

    // ppStatic
    {
        Report& r = ppStatic;
        common(r, QStringLiteral("ppStatic"), QStringLiteral("Analyse statique"));
        // Band heights are in millimetres. The strip placed below, at 239.4 + 3.2 = 242.6, must
        // stay inside this 244.
        r.detail.setHeightMm(244);
        dbText(r.detail, QStringLiteral("ppStaticIntitule"), exa, QStringLiteral("INTITULE"), 0, 6.2, kWidth, 4.2, 10,
               Qt::AlignHCenter | Qt::AlignTop);
        measureNote(r, mes, 10.2);
        patientBlock(*this, r, 14.4);
        image(r.detail, QStringLiteral("ppStaticFootImage"), 19.1, 43.1, 158.8, 158.8);
        // The quarter groups take the picture's own position and side, so they frame it exactly.
        quarters(r, QStringLiteral("ppStatic"), 19.1, 43.1, 158.8);
        isoLegendItems(r, legendNames(r), 80, 202.3);
        feet(r, QStringLiteral("ppStatic"), QStringLiteral("ppStaticPresMax"), 214);
        strip(r, legendNames(r), 7.9, 239.4, 178.6, 3.2);
    }
    // ppPosturo
    {
        Report& r = ppPosturo;
        common(r, QStringLiteral("ppPosturo"), QStringLiteral("Analyse posturologique"));
        r.detail.setHeightMm(244);
        measureNote(r, mes, 6.2);
        patientBlock(*this, r, 10.6);
        label(r.detail, QStringLiteral("ppPosturoTime"), 60, 29, 77.3, 4.2, QString(), 10, false, Qt::AlignHCenter | Qt::AlignTop);
        image(r.detail, QStringLiteral("ppPosturoFootImage"), 28.6, 44.7, 140.2, 140.2);
        quarters(r, QStringLiteral("ppPosturo"), 28.6, 44.7, 140.2);
        isoLegendItems(r, legendNames(r), 80, 185.3);
        // The prefix "ppPosturoPresMAx" is spelled as it is here and in PrintPosturo; the two must
        // stay equal.
        feet(r, QStringLiteral("ppPosturo"), QStringLiteral("ppPosturoPresMAx"), 195.4);
        struct Stab { const char* field; const char* caption; };
        const Stab stab[] = {
            {"ppPosturoLength", "Longueur trace :"}, {"ppPosturoSurf", "Surface trace :"},
            {"ppPosturoLS", "Longueur/Surface :"}, {"ppPosturoLES", "Long./Surf. Env. :"},
            {"ppPosturoLT", "Long./Durée :"}, {"ppPosturoEnvArea", "Surface enveloppe :"},
            {"ppPosturoAveSpeed", "Vit. Moy. Quad. :"}, {"ppPosturoSpeedX", "Vit.Lat.:"},
            {"ppPosturoSpeedY", "Vit.Ant.:"}, {"ppPosturoVarX", "Var.Lat.:"},
            {"ppPosturoVarY", "Var.Ant.:"}, {"ppPosturoRectArea", "Surface rectangle :"},
            {"ppPosturoRMSArea", "Surface RMS :"}, {"ppPosturoXAvg", "X moy. :"},
            {"ppPosturoYAvg", "Y moy. :"}, {"ppPosturoX0", "X0 :"}, {"ppPosturoY0", "Y0 :"}};
        for (int i = 0; i < int(std::size(stab)); ++i) {
            // Six rows per column, 65.5 apart, so the 17 entries fill two full columns and five
            // rows of a third. Example: i = 7 gives column 1 and row 1, so x = 67.5 and y =
            // 219.05.
            const double x = 2 + (i / 6) * 65.5, y = 215.5 + (i % 6) * 3.55;
            label(r.detail, QStringLiteral("Cap") + QString::fromLatin1(stab[i].field), x, y, 28, 3.55,
                  QString::fromUtf8(stab[i].caption), 8);
            label(r.detail, QString::fromLatin1(stab[i].field), x + 28.5, y, 35, 3.55, QString(), 8);
        }
        strip(r, legendNames(r), 7.9, 237.6, 178.6, 3.2);
    }
    // ppDyn1
    {
        Report& r = ppDyn1;
        common(r, QStringLiteral("ppDyn1"), QStringLiteral("Analyse dynamique"));
        r.detail.setHeightMm(236);
        measureNote(r, mes, 6.2);
        patientBlock(*this, r, 10.6);
        // The foot name and the time line share one row above the picture; PrintDyn1 fills both.
        label(r.detail, QStringLiteral("ppDyn1Foot"), 16.1, 33.5, 79, 5, QString(), 11, true);
        label(r.detail, QStringLiteral("ppDyn1Time"), 96, 33.5, 79, 5, QString(), 10, false, Qt::AlignRight | Qt::AlignTop);
        image(r.detail, QStringLiteral("ppDyn1FootImage"), 16.1, 39.4, 158.8, 158.8);
        resultLines(r, {QStringLiteral("ppDyn1Surf"), QStringLiteral("ppDyn1PresMax"), QStringLiteral("ppDyn1PresMoy")}, 10, 200,
                    37.5, 50);
        isoLegendItems(r, legendNames(r), 95, 200);
        lineLegendItems(r, QStringLiteral("ppDyn1"), 145, 200);
        strip(r, legendNames(r), 7.9, 229.4, 178.6, 3.2);
    }
    // ppDyn2
    {
        Report& r = ppDyn2;
        common(r, QStringLiteral("ppDyn2"), QStringLiteral("Analyse des 2 pieds"));
        // Image1 is the left-foot picture and Image3 the right; PrintDyn2 draws them with sides 1
        // and 2.
        r.detail.setHeightMm(170);
        measureNote(r, mes, 6.2);
        patientBlock(*this, r, 10.6);
        label(r.detail, QStringLiteral("ppDyn2LabLeft"), 8.7, 39.2, 84.7, 4.6, QStringLiteral("Pied gauche"), 10, true,
              Qt::AlignHCenter | Qt::AlignTop);
        label(r.detail, QStringLiteral("ppDyn2LabRight"), 102.9, 39.2, 84.7, 4.6, QStringLiteral("Pied droit"), 10, true,
              Qt::AlignHCenter | Qt::AlignTop);
        image(r.detail, QStringLiteral("ppDyn2Image1"), 8.7, 44.2, 84.7, 84.7);
        image(r.detail, QStringLiteral("ppDyn2Image3"), 102.9, 44.2, 84.7, 84.7);
        resultLines(r, {QStringLiteral("ppDyn2L_SurfG"), QStringLiteral("ppDyn2L_PmaxG"), QStringLiteral("ppDyn2L_PmoyG")}, 8.7,
                    130, 36.2, 57);
        resultLines(r, {QStringLiteral("ppDyn2L_SurfD"), QStringLiteral("ppDyn2L_PmaxD"), QStringLiteral("ppDyn2L_PmoyD")}, 102.9,
                    130, 130.4, 57);
        label(r.detail, QStringLiteral("ppDyn2Time"), 0, 143.5, kWidth, 4.4, QString(), 10, false, Qt::AlignHCenter | Qt::AlignTop);
        isoLegendItems(r, legendNames(r), 40, 149);
        lineLegendItems(r, QStringLiteral("ppDyn2"), 120, 149.5);
        strip(r, legendNames(r), 7.7, 164.3, 177.8, 3.7);
    }
    // pp3D
    {
        Report& r = pp3D;
        // The 3D report has no measurement note, no quarter groups and no iso swatches. Its
        // LegendNames carries only the strip and its two signs.
        common(r, QStringLiteral("pp3D"), QStringLiteral("Analyse 3D"));
        r.detail.setHeightMm(232);
        patientBlock(*this, r, 8.5);
        image(r.detail, QStringLiteral("pp3DFootImage"), 11.9, 35.2, 164.0, 164.0);
        feet(r, QStringLiteral("pp3D"), QStringLiteral("pp3DPresMax"), 201);
        strip(r, legendNames(r), 7.9, 227.3, 178.6, 3.2);
    }
    // pp2imgs
    {
        Report& r = pp2imgs;
        // The title set by common is replaced at print time by comparisonTitle's count.
        common(r, QStringLiteral("pp2imgs"), QStringLiteral("Comparaison de 2 mesures"));
        r.detail.setHeightMm(145);
        const double xs[] = {9.3, 101.9};
        for (int k = 0; k < 2; ++k) {
            const QString n = QString::number(k + 1);
            label(r.detail, QStringLiteral("PatNom") + n, xs[k], 43.5, 84.7, 4.6, QString(), 10, true, Qt::AlignHCenter | Qt::AlignTop);
            label(r.detail, QStringLiteral("ExaDate") + n, xs[k], 48.1, 84.7, 4.6, QString(), 10, false, Qt::AlignHCenter | Qt::AlignTop);
            label(r.detail, QStringLiteral("TypeMes") + n, xs[k], 52.7, 84.7, 4.6, QString(), 10, false, Qt::AlignHCenter | Qt::AlignTop);
            image(r.detail, QStringLiteral("pp2imgsImg") + n, xs[k], 57.7, 84.7, 84.7);
        }
    }
    // pp4imgs
    {
        Report& r = pp4imgs;
        common(r, QStringLiteral("pp4imgs"), QStringLiteral("Comparaison de 4 mesures"));
        r.detail.setHeightMm(216);
        struct F { const char* suffix; double x, y, captionY; };
        // Caption rows go above the top pictures (14.6 + 3 × 4.6 = 28.4, under 28.6) and below the
        // bottom ones (115.6 + 84.7 = 200.3, under 200.6). Label suffixes "10", "20", "3" and "4"
        // must match Print4Images's table, while the images are numbered 1..4.
        const F frames[] = {{"10", 9.5, 28.6, 14.6}, {"20", 102.7, 28.6, 14.6}, {"3", 9.5, 115.6, 200.6}, {"4", 102.7, 115.6, 200.6}};
        for (int k = 0; k < 4; ++k) {
            const QString n = QString::fromLatin1(frames[k].suffix);
            const double x = frames[k].x, cy = frames[k].captionY;
            label(r.detail, QStringLiteral("PatNom") + n, x, cy, 84.7, 4.6, QString(), 10, true, Qt::AlignHCenter | Qt::AlignTop);
            label(r.detail, QStringLiteral("ExaDate") + n, x, cy + 4.6, 84.7, 4.6, QString(), 10, false, Qt::AlignHCenter | Qt::AlignTop);
            label(r.detail, QStringLiteral("TypeMes") + n, x, cy + 9.2, 84.7, 4.6, QString(), 10, false, Qt::AlignHCenter | Qt::AlignTop);
            image(r.detail, QStringLiteral("pp4imgsImage%1").arg(k + 1), x, frames[k].y, 84.7, 84.7);
        }
    }
}

// ---- shared fill steps

// The legend components of the one-picture measurement reports.
const TF_Print::LegendNames& TF_Print::legendNames(const Report& r) {
    // Chosen by the report's address, not its name; any report not tested below, ppStatic
    // included, gets the static names. The static tables are built once, on first call. pp3D has
    // empty iso lists, so loops over them do nothing.
    static const LegendNames statics{{QStringLiteral("ppStaticIsoNiv1"), QStringLiteral("ppStaticIsoNiv2"), QStringLiteral("ppStaticIsoNiv3")},
                                     {QStringLiteral("ppStaticShapeIso1"), QStringLiteral("ppStaticShapeIso2"), QStringLiteral("ppStaticShapeIso3")},
                                     QStringLiteral("ppStaticPlus"), QStringLiteral("ppStaticMoins"), QStringLiteral("ppStaticImg_Ech")};
    static const LegendNames posturo{{QStringLiteral("ppPosturoIsoNiv1"), QStringLiteral("ppPosturoIsoNiv2"), QStringLiteral("ppPosturoIsoNiv3")},
                                     {QStringLiteral("ppPosturoShapeIso1"), QStringLiteral("ppPosturoShapeIso2"), QStringLiteral("ppPosturoShapeIso3")},
                                     QStringLiteral("ppPosturoPlus"), QStringLiteral("ppPosturoMoins"), QStringLiteral("ppPosturoImg_Ech")};
    static const LegendNames dyn1{{QStringLiteral("ppDyn1Isoniv1"), QStringLiteral("ppDyn1isoNiv2"), QStringLiteral("ppDyn1IsoNiv3")},
                                  {QStringLiteral("ppDyn1ShapeIso1"), QStringLiteral("ppDyn1ShapeIso2"), QStringLiteral("ppDyn1ShapeIso3")},
                                  QStringLiteral("ppDyn1Plus"), QStringLiteral("ppDyn1Moins"), QStringLiteral("ppDyn1Img_Ech")};
    static const LegendNames dyn2{{QStringLiteral("ppDyn2L_IsoNiv1"), QStringLiteral("ppDyn2L_IsoNiv2"), QStringLiteral("ppDyn2L_IsoNiv3")},
                                  {QStringLiteral("ppDyn2S1"), QStringLiteral("ppDyn2S2"), QStringLiteral("ppDyn2S3")},
                                  QStringLiteral("ppDyn2Label7"), QStringLiteral("ppDyn2Label6"), QStringLiteral("ppDyn2Image2")};
    static const LegendNames threeD{{}, {}, QStringLiteral("pp3DPlus"), QStringLiteral("pp3DMoins"), QStringLiteral("pp3DImg_Ech")};
    if (&r == &ppPosturo)
        return posturo;
    if (&r == &pp3D)
        return threeD;
    if (&r == &ppDyn1)
        return dyn1;
    if (&r == &ppDyn2)
        return dyn2;
    return statics;
}

void TF_Print::resetLegend(Report& r, const LegendNames& n) {
    // Blanks the whole legend before a fill, so a previous print's iso captions, swatches or strip
    // never carry over into a mode that does not set them.
    for (const QString& l : n.isoLabels)
        r.item<ReportLabel>(l).caption.clear();
    r.item<ReportLabel>(n.plus).caption.clear();
    r.item<ReportLabel>(n.minus).caption.clear();
    for (const QString& name : n.isoShapes) {
        auto& s = r.item<ReportShape>(name);
        s.solid = false;
        s.visible = false; // no empty frames when the mode has no iso legend
    }
    auto& img = r.item<ReportImage>(n.strip);
    // A width of 0 keeps the strip empty until colourStrip gives it its width again.
    img.setWidthPx(0);
    img.clear();
}

// The steps the reports of one footprint share: the legend reset, the library's formats, the
// report's own values, the legend of the display mode (when the picture is the footprint) and
// the picture drawn by `draw` through the hand-over file.
void TF_Print::fillFootReport(Report& r, int slot, const QString& picture, bool footprint,
                              const std::function<void()>& values, const std::function<bool(ReportImage&)>& draw) {
    const size_t s = size_t(slot);
    // The slot's display mode decides which legend follows the picture.
    const int mode = mesures_->DisplayMode[s];
    const LegendNames& n = legendNames(r);
    resetLegend(r, n);
    auto& pic = r.item<ReportImage>(picture);
    pic.clear();
    // The formats are refreshed before values() runs, because the value lambdas format with them.
    surfFormat_ = libraryFormat(OVGetSurfFormat);
    pressureFormat_ = libraryFormat(OVGetPressureFormat);
    pathFormat_ = libraryFormat(OVGetPathFieldFormat);
    values();
    // The iso legend applies only when the picture is the footprint in iso mode. OVIsoSetPc runs
    // before the draw so the picture uses this slot's levels.
    if (footprint && mode == dmIso) {
        isoLegend(r, slot, n.isoLabels, n.isoShapes);
        OVIsoSetPc(mesures_->IsoLevel1[s], mesures_->IsoLevel2[s], mesures_->IsoLevel3[s]);
    }
    {
        HandOver file;
        file.take(pic, draw(pic));
    }
    // Normal mode gets the colour strip instead of the iso swatches; other modes get neither.
    if (footprint && mode == dmNormal)
        colourStrip(r, n.strip, n.minus, n.plus);
}

void TF_Print::isoLegend(Report& r, int slot, const QStringList& labels, const QStringList& shapes) {
    // Each caption reads "<level> : <percent> %", e.g. a second level of 40 gives "2 : 40 %".
    // Swatches are shown solid in the panel colour for that level.
    const int levels[] = {mesures_->IsoLevel1[size_t(slot)], mesures_->IsoLevel2[size_t(slot)], mesures_->IsoLevel3[size_t(slot)]};
    for (int i = 0; i < 3; ++i) {
        r.item<ReportLabel>(labels[i]).caption =
            QStringLiteral("%1 : %2 %").arg(i + 1).arg(levels[i]);
        auto& s = r.item<ReportShape>(shapes[i]);
        s.solid = true;
        s.visible = true;
        s.brushColor = isoColour(i + 1);
    }
}

void TF_Print::colourStrip(Report& r, const QString& strip, const QString& minus, const QString& plus) {
    auto& img = r.item<ReportImage>(strip);
    // The pixel width is set before px() is read for the drawing size.
    img.setWidthPx(679);
    img.clear();
    HandOver file;
    OVColorSampleToFile(0, 0, px(img, true), px(img, false), 2, 1, HandOver::name().constData());
    file.take(img, true); // the library does not answer: loaded when the file appeared
    // Empty names skip the signs, for callers whose legend has none.
    if (!minus.isEmpty())
        r.item<ReportLabel>(minus).caption = QStringLiteral("-");
    if (!plus.isEmpty())
        r.item<ReportLabel>(plus).caption = QStringLiteral("+");
}

// The two foot-result groups. The surface is the library's own of the foot (its two parts'
// surfaces are each rounded, their sum is not the foot's); the thrust is the load of its two parts.
// A walk (walkFoot 1 or 2) has one foot per picture and no thrust: only that foot's group is
// filled, with the figures the detail page shows for it, and what the walk's picture has not
// (the other foot's group, the thrusts) is left out with its captions.
void TF_Print::footResults(Report& r, const QString& p, const QString& presMax, int32_t id, uint16_t image, int walkFoot) {
    // Example: walkFoot 2 hides the whole left group and blanks its values, then fills the right
    // group with surface and pressures but hides and blanks its thrust. walkFoot 0 fills and shows
    // all four rows on both sides.
    for (int side = 1; side <= 2; ++side) {
        const QString sfx = side == 1 ? QStringLiteral("PG") : QStringLiteral("PD");
        const QString names[] = {p + QStringLiteral("Surf") + sfx, presMax + sfx, p + QStringLiteral("PresMoy") + sfx,
                                 p + QStringLiteral("Thrust") + sfx};
        const bool group = walkFoot == 0 || walkFoot == side;
        r.item<ReportLabel>(p + QStringLiteral("LabRes") + sfx).visible = group;
        for (const QString& n : names) {
            // The thrust row (names[3]) is shown only outside a walk.
            const bool shown = group && (walkFoot == 0 || n != names[3]);
            r.item<ReportLabel>(n).visible = shown;
            r.item<ReportLabel>(p + QStringLiteral("Cap") + n).visible = shown;
        }
        auto& surface = r.item<ReportLabel>(names[0]).caption;
        auto& peak = r.item<ReportLabel>(names[1]).caption;
        auto& mean = r.item<ReportLabel>(names[2]).caption;
        auto& thrust = r.item<ReportLabel>(names[3]).caption;
        if (walkFoot != 0) {
            thrust.clear();
            if (side != walkFoot) {
                surface.clear();
                peak.clear();
                mean.clear();
                continue;
            }
        }
        // OVResult gives surface, peak pressure and mean pressure in that order, for side 1 (left)
        // or 2 (right).
        OVReal48 v[3];
        OVResult(id, image, uint8_t(side), v);
        surface = fmt(surfFormat_, real(v[0])) + QStringLiteral(" ") + UnitSurface;
        peak = fmt(pressureFormat_, real(v[1])) + QStringLiteral(" ") + UnitPressure;
        mean = fmt(pressureFormat_, real(v[2])) + QStringLiteral(" ") + UnitPressure;
        if (walkFoot == 0) {
            OVReal48 a[3], b[3];
            OVResultDet(id, image, uint8_t(side), a, b);
            // The thrust is the sum of the second value of the two parts, e.g. 31.2 + 18.7 prints
            // "50 %".
            thrust = percent(real(a[1]) + real(b[1]));
        }
    }
}

void TF_Print::quarterResults(Report& r, const QString& p, int32_t id, uint16_t image) {
    for (int side = 1; side <= 2; ++side) {
        OVReal48 a[3], b[3];
        // a fills the "Top_" groups and b the "Bot_" ones; each gives surface, thrust and
        // distribution, in that order.
        OVResultDet(id, image, uint8_t(side), a, b);
        const QString lr = side == 1 ? QStringLiteral("Left") : QStringLiteral("Right");
        for (const auto& [part, where] : {std::pair{&a[0], QStringLiteral("Top_")}, std::pair{&b[0], QStringLiteral("Bot_")}}) {
            r.item<ReportLabel>(p + QStringLiteral("Surf_") + where + lr).caption =
                fmt(surfFormat_, real(part[0])) + QStringLiteral(" ") + UnitSurface;
            r.item<ReportLabel>(p + QStringLiteral("Thrust_") + where + lr).caption = percent(real(part[1]));
            r.item<ReportLabel>(p + QStringLiteral("Distri_") + where + lr).caption = percent(real(part[2]));
        }
    }
}

void TF_Print::lineLegend(Report& r, const QString& p) {
    // on refers to the GaitLineChecked or MaxLineChecked member; an empty function counts as off
    // and hides the swatch and label.
    struct L { const char* line; const std::function<bool()>& on; int colour; };
    const L lines[] = {{"GaitLine", GaitLineChecked, 31}, {"MaxLine", MaxLineChecked, 32}};
    for (const L& l : lines) {
        auto& s = r.item<ReportShape>(p + QStringLiteral("Col") + QString::fromLatin1(l.line));
        auto& t = r.item<ReportLabel>(p + QStringLiteral("Lab") + QString::fromLatin1(l.line));
        const bool on = l.on && l.on();
        s.solid = on;
        s.visible = on;
        t.visible = on;
        if (on) {
            // The swatch takes the library colour at index 31 or 32 for its line.
            const uint32_t c = OVGetColor(l.colour);
            // A white line would not show on paper: black instead.
            s.brushColor = (c & 0xFFFFFFu) == 0xFFFFFFu ? QColor(Qt::black) : orvo::platform::fromWinColor(c);
        }
    }
}

// ---- fill routines

void TF_Print::printStatic(int slot) {
    Report& r = ppStatic;
    const size_t s = size_t(slot);
    // Id and current image come from the slot; OVSaveToFile draws at the picture's pixel size, and
    // a result of 0 counts as a failed draw.
    const int32_t id = mesures_->Id[s];
    const uint16_t img = uint16_t(mesures_->CurrentImage[s]);
    fillFootReport(r, slot, QStringLiteral("ppStaticFootImage"), true,
                   [&] {
                       footResults(r, QStringLiteral("ppStatic"), QStringLiteral("ppStaticPresMax"), id, img);
                       quarterResults(r, QStringLiteral("ppStatic"), id, img);
                   },
                   [&](ReportImage& pic) {
                       return OVSaveToFile(id, img, mesures_->Foot[s], mesures_->DisplayMode[s], 0, 0, px(pic, true),
                                           px(pic, false), HandOver::name().constData()) != 0;
                   });
}

void TF_Print::PrintPosturo(int32_t id, uint16_t image, uint8_t foot, int traceFlag, int slot) {
    Report& r = ppPosturo;
    const size_t s = size_t(slot);
    const int mode = mesures_->DisplayMode[s];
    const int32_t duration = mesures_->Duration[s];
    // Values are always refilled, even when traceFlag 1 replaces the footprint with the trace.
    auto values = [&] {
        footResults(r, QStringLiteral("ppPosturo"), QStringLiteral("ppPosturoPresMAx"), id, image);
        quarterResults(r, QStringLiteral("ppPosturo"), id, image);
        auto& time = r.item<ReportLabel>(QStringLiteral("ppPosturoTime")).caption;
        time.clear();
        // The time shows only over a footprint, as "<image time>/<duration> ms", e.g. "1200/30000
        // ms".
        if (traceFlag == 0)
            time = Format(QStringLiteral("%d/%d "), {int64_t(OVGetTime(id, image)), int64_t(duration)}) + QStringLiteral("ms");
        postureValues(r, id, duration);
    };
    auto draw = [&](ReportImage& pic) {
        ImageNumberOff off;
        // The trace (traceFlag 1) is stretched to fill the frame; footprints keep their own
        // proportions.
        pic.stretch = traceFlag == 1;
        if (traceFlag == 1)
            return OVTracePostSaveToFile(0, 0, px(pic, true), px(pic, false), HandOver::name().constData()) != 0;
        return OVSaveToFile(id, image, foot, uint8_t(mode), 0, 0, px(pic, true), px(pic, false), HandOver::name().constData()) != 0;
    };
    // With traceFlag 1 the picture is not the footprint, so no iso legend or colour strip is
    // added.
    fillFootReport(r, slot, QStringLiteral("ppPosturoFootImage"), traceFlag == 0, values, draw);
}

// The stabilometric values of a posture (the library's path format, "#" where a ratio has no
// divisor).
void TF_Print::postureValues(Report& r, int32_t id, int32_t duration) {
    // Zero-filled so the conversions below read defined values even when OVResultPost fails.
    OVReal48 v48[18] = {};
    const bool ok = OVResultPost(id, v48) == 1;
    double v[18];
    for (int i = 0; i < 18; ++i)
        v[i] = real(v48[i]);
    const QString& F = pathFormat_;
    auto unit = [&](double x, const QString& u) { return fmt(F, x) + QStringLiteral(" ") + u; };
    // Positions with the decimals of their unit, as the trace window shows them.
    const QString P = libraryFormat(OVGetPositionFormat);
    auto position = [&](double x) { return fmt(P, x) + QStringLiteral(" ") + UnitPosition; };
    struct Row { const char* field; QString text; };
    // Index use: 0 length, 1 surface, 2 mean speed, 3 and 7 lateral and forward speed, 5 and 9
    // deviations, 11 to 14 positions, 15 to 17 areas. Duration is in ms, so 300 over 30000 ms
    // gives 300 / 30 = "10.00 ". A zero divisor prints "#".
    const Row rows[] = {
        {"ppPosturoLength", unit(v[0], UnitLength)},
        {"ppPosturoSurf", unit(v[1], UnitArea)},
        {"ppPosturoLS", v[1] > 0 ? fmt(F, v[0] / v[1]) : QStringLiteral("#")},
        {"ppPosturoAveSpeed", unit(v[2], UnitSpeed)},
        {"ppPosturoSpeedX", unit(v[3], UnitSpeed)},
        {"ppPosturoSpeedY", unit(v[7], UnitSpeed)},
        // Standard deviations of positions: lengths.
        {"ppPosturoVarX", unit(v[5], UnitLength)},
        {"ppPosturoVarY", unit(v[9], UnitLength)},
        {"ppPosturoEnvArea", unit(v[17], UnitArea)},
        {"ppPosturoRectArea", unit(v[15], UnitArea)},
        {"ppPosturoRMSArea", unit(v[16], UnitArea)},
        {"ppPosturoLES", v[17] > 0 ? fmt(F, v[0] / v[17]) : QStringLiteral("#")},
        {"ppPosturoLT", duration != 0 ? fmt(QStringLiteral("%3.2f "), v[0] / (duration * 0.001)) + UnitSpeed : QStringLiteral("#")},
        {"ppPosturoXAvg", position(v[11])},
        {"ppPosturoYAvg", position(v[12])},
        {"ppPosturoX0", position(v[13])},
        {"ppPosturoY0", position(v[14])},
    };
    // When OVResultPost does not return 1, every stabilometric caption is blanked rather than
    // showing zeros.
    for (const Row& row : rows)
        r.item<ReportLabel>(QString::fromLatin1(row.field)).caption = ok ? row.text : QString();
}

void TF_Print::PrintDyn1(int slot) {
    Report& r = ppDyn1;
    const size_t s = size_t(slot);
    const int32_t id = mesures_->Id[s];
    const uint16_t img = uint16_t(mesures_->CurrentImage[s]);
    auto values = [&] {
        lineLegend(r, QStringLiteral("ppDyn1"));
        r.item<ReportLabel>(QStringLiteral("ppDyn1Time")).caption =
            Format(QStringLiteral("%d/%d "), {int64_t(OVGetTime(id, img)), int64_t(mesures_->Duration[s])}) + QStringLiteral("ms");
        // Any foot value other than 1 is printed as the right foot.
        const int side = mesures_->Foot[s] == 1 ? 1 : 2;
        OVReal48 v[3];
        OVResult(id, img, uint8_t(side), v);
        r.item<ReportLabel>(QStringLiteral("ppDyn1Surf")).caption = fmt(surfFormat_, real(v[0])) + QStringLiteral(" ") + UnitSurface;
        r.item<ReportLabel>(QStringLiteral("ppDyn1PresMax")).caption = fmt(pressureFormat_, real(v[1])) + QStringLiteral(" ") + UnitPressure;
        r.item<ReportLabel>(QStringLiteral("ppDyn1PresMoy")).caption = fmt(pressureFormat_, real(v[2])) + QStringLiteral(" ") + UnitPressure;
        r.item<ReportLabel>(QStringLiteral("ppDyn1Foot")).caption =
            side == 1 ? translateText(QStringLiteral("Pied gauche")) : translateText(QStringLiteral("Pied droit"));
    };
    // The footprint flag is true, so iso or strip legend follows the slot's mode as for a static
    // report.
    fillFootReport(r, slot, QStringLiteral("ppDyn1FootImage"), true, values, [&](ReportImage& foot) {
        return OVSaveToFile(id, img, mesures_->Foot[s], uint8_t(mesures_->DisplayMode[s]), 0, 0, px(foot, true), px(foot, false),
                            HandOver::name().constData()) != 0;
    });
}

void TF_Print::PrintDyn2(int left, int right) {
    Report& r = ppDyn2;
    const size_t a = size_t(left), b = size_t(right);
    // The left slot's display mode applies to both pictures and to the legend.
    const int mode = mesures_->DisplayMode[a];
    resetLegend(r, legendNames(r));
    lineLegend(r, QStringLiteral("ppDyn2"));
    surfFormat_ = libraryFormat(OVGetSurfFormat);
    pressureFormat_ = libraryFormat(OVGetPressureFormat);
    auto& img1 = r.item<ReportImage>(QStringLiteral("ppDyn2Image1"));
    auto& img3 = r.item<ReportImage>(QStringLiteral("ppDyn2Image3"));
    img1.clear();
    img3.clear();
    // Iso levels also come from the left slot, set before either picture is drawn.
    if (mode == dmIso)
        OVIsoSetPc(mesures_->IsoLevel1[a], mesures_->IsoLevel2[a], mesures_->IsoLevel3[a]);
    {
        HandOver file;
        file.take(img1, OVSaveToFile(mesures_->Id[a], uint16_t(mesures_->CurrentImage[a]), 1, uint8_t(mode), 0, 0,
                                     px(img1, true), px(img1, false), HandOver::name().constData()) != 0);
        // prepare() readies the same HandOver for the second picture after the first has been
        // taken.
        file.prepare();
        file.take(img3, OVSaveToFile(mesures_->Id[b], uint16_t(mesures_->CurrentImage[b]), 2, uint8_t(mode), 0, 0,
                                     px(img3, true), px(img3, false), HandOver::name().constData()) != 0);
    }
    // The time line uses the left slot's image time and duration.
    r.item<ReportLabel>(QStringLiteral("ppDyn2Time")).caption =
        Format(QStringLiteral("%d/%d "), {int64_t(OVGetTime(mesures_->Id[a], uint16_t(mesures_->CurrentImage[a]))),
                                           int64_t(mesures_->Duration[a])}) +
        QStringLiteral("ms");
    const std::array<std::pair<size_t, QString>, 2> sides = {std::pair{a, QStringLiteral("G")}, std::pair{b, QStringLiteral("D")}};
    for (int i = 0; i < 2; ++i) {
        const auto& [slot, sfx] = sides[size_t(i)];
        OVReal48 v[3];
        // Side i + 1 gives left results from slot a and right results from slot b.
        OVResult(mesures_->Id[slot], uint16_t(mesures_->CurrentImage[slot]), uint8_t(i + 1), v);
        r.item<ReportLabel>(QStringLiteral("ppDyn2L_Surf") + sfx).caption =
            fmt(surfFormat_, real(v[0])) + QStringLiteral(" ") + UnitSurface;
        r.item<ReportLabel>(QStringLiteral("ppDyn2L_Pmax") + sfx).caption =
            fmt(pressureFormat_, real(v[1])) + QStringLiteral(" ") + UnitPressure;
        r.item<ReportLabel>(QStringLiteral("ppDyn2L_Pmoy") + sfx).caption =
            fmt(pressureFormat_, real(v[2])) + QStringLiteral(" ") + UnitPressure;
    }
    // Iso mode shows the left slot's levels; normal mode gets the strip; other modes get neither.
    const LegendNames& n = legendNames(r);
    if (mode == dmIso)
        isoLegend(r, left, n.isoLabels, n.isoShapes);
    else if (mode == dmNormal)
        colourStrip(r, n.strip, n.minus, n.plus);
}

void TF_Print::Print3D(int32_t id, uint16_t image, uint8_t foot, int slot) {
    Report& r = pp3D;
    const LegendNames& n = legendNames(r);
    // Only the signs are cleared, since the 3D legend has no iso items to reset.
    r.item<ReportLabel>(n.minus).caption.clear();
    r.item<ReportLabel>(n.plus).caption.clear();
    auto& pic = r.item<ReportImage>(QStringLiteral("pp3DFootImage"));
    pic.clear();
    surfFormat_ = libraryFormat(OVGetSurfFormat);
    pressureFormat_ = libraryFormat(OVGetPressureFormat);
    // Every value from the measurement printed (the 3D window's own); a walk's window shows
    // one foot.
    const bool walk = slot >= 1 && slot <= 4 && mesures_->Id[size_t(slot)] == id && mesures_->Kind[size_t(slot)] == OV_KIND_DYNAMIC;
    footResults(r, QStringLiteral("pp3D"), QStringLiteral("pp3DPresMax"), id, image, walk ? (foot == 2 ? 2 : 1) : 0);
    // The 3D picture always has the colour strip, whatever the slot's mode.
    colourStrip(r, n.strip, n.minus, n.plus);
    HandOver file;
    file.take(pic, OV3DSaveToFile(0, 0, px(pic, true), px(pic, false), HandOver::name().constData(), 0) != 0);
}

void TF_Print::frame(Report& r, int k, int side, const QString& imageName, const QStringList& captions) {
    const size_t s = size_t(k);
    auto& pic = r.item<ReportImage>(imageName);
    pic.clear();
    // An empty slot (Id 0 or below) blanks its three captions and collapses the picture to width
    // 0, leaving the frame blank.
    if (mesures_->Id[s] <= 0) {
        for (const QString& c : captions)
            r.item<ReportLabel>(c).caption.clear();
        pic.setWidthPx(0);
        return;
    }
    // Captions are the slot's patient name, examination date and note line, in the order the
    // caller lists them.
    r.item<ReportLabel>(captions[0]).caption = mesures_->PatientName[s];
    r.item<ReportLabel>(captions[1]).caption = mesures_->ExamDate[s];
    r.item<ReportLabel>(captions[2]).caption = mesures_->NoteLine[s];
    // The picture is given a fixed 320 × 320 pixel size before px() is read for the drawing.
    pic.setWidthPx(320);
    pic.setHeightPx(320);
    if (mesures_->DisplayMode[s] == dmIso)
        OVIsoSetPc(mesures_->IsoLevel1[s], mesures_->IsoLevel2[s], mesures_->IsoLevel3[s]);
    HandOver file;
    file.take(pic, OVSaveToFile(mesures_->Id[s], uint16_t(mesures_->CurrentImage[s]), uint8_t(side),
                                mesures_->DisplayMode[s], 0, 0, px(pic, true), px(pic, false),
                                HandOver::name().constData()) != 0);
}

// The title of a comparison report counts the measurements it prints.
QString TF_Print::comparisonTitle(int frames) const {
    // Counts slots 1..frames holding an id above 0, e.g. three filled slots give "Comparaison de 3
    // mesures"; exactly one takes the singular text.
    int n = 0;
    for (int k = 1; k <= frames; ++k)
        n += mesures_->Id[size_t(k)] > 0;
    return translateText(n == 1 ? QStringLiteral("Comparaison de 1 mesure") : QStringLiteral("Comparaison de %1 mesures").arg(n));
}

void TF_Print::print2images() {
    pp2imgs.item<ReportLabel>(QStringLiteral("pp2imgsTitle")).caption = comparisonTitle(2);
    for (int k = 1; k <= 2; ++k) {
        const QString n = QString::number(k);
        // The slot's own foot value is the side drawn for each frame.
        frame(pp2imgs, k, mesures_->Foot[size_t(k)], QStringLiteral("pp2imgsImg") + n,
              {QStringLiteral("PatNom") + n, QStringLiteral("ExaDate") + n, QStringLiteral("TypeMes") + n});
    }
}

void TF_Print::Print4Images() {
    pp4imgs.item<ReportLabel>(QStringLiteral("pp4imgsTitle")).caption = comparisonTitle(4);
    // Index 0 is a placeholder so slot k uses suffix[k].
    const char* suffix[] = {"", "10", "20", "3", "4"};
    for (int k = 1; k <= 4; ++k) {
        const QString n = QString::fromLatin1(suffix[k]);
        int side = mesures_->Foot[size_t(k)];
        // A dynamic measurement shows the foot of its position: slots 1 and 3 left, slots 2 and 4
        // right.
        if (mesures_->Kind[size_t(k)] == OV_KIND_DYNAMIC)
            side = (k == 1 || k == 3) ? 1 : 2;
        frame(pp4imgs, k, side, QStringLiteral("pp4imgsImage%1").arg(k),
              {QStringLiteral("PatNom") + n, QStringLiteral("ExaDate") + n, QStringLiteral("TypeMes") + n});
    }
}

void TF_Print::PrintMono(int /*displayMode*/) {
    // Only slot 1's kind is read. A dynamic measurement prints only when slots 1 and 2 both hold
    // an id; any other kind shows nothing.
    switch (mesures_->Kind[1]) {
    case OV_KIND_STATIC:
        printStatic(1);
        ShowReport(ppStatic, nullptr);
        break;
    case OV_KIND_DYNAMIC:
        if (mesures_->Id[1] >= 1 && mesures_->Id[2] >= 1) {
            PrintDyn1(1);
            ShowReport(ppDyn1, nullptr);
        }
        break;
    case OV_KIND_POSTURO:
        PrintPosturo(mesures_->Id[1], uint16_t(mesures_->CurrentImage[1]), mesures_->Foot[1], 0, 1);
        ShowReport(ppPosturo, nullptr);
        break;
    default:
        break;
    }
}

void TF_Print::PrintMulti() {
    // Slots 1 and 2 together weigh at most 4, so the four-frame report is chosen only when slot 3
    // or 4 counts, which needs FourFramesDown to be set and true. Example: slots 1 and 2 give 4
    // and take the two-frame branch; slots 1 and 3 give 8 and print four frames.
    const bool four = FourFramesDown && FourFramesDown();
    int weight = 0;
    if (mesures_->Id[1] > 0)
        weight += 1;
    if (mesures_->Id[2] > 0)
        weight += 3;
    if (mesures_->Id[3] > 0 && four)
        weight += 7;
    if (mesures_->Id[4] > 0 && four)
        weight += 12;
    if (weight >= 5) {
        Print4Images();
        ShowReport(pp4imgs, nullptr);
    } else if (mesures_->Kind[1] == OV_KIND_DYNAMIC) {
        PrintDyn2(1, 2);
        ShowReport(ppDyn2, nullptr);
    } else {
        print2images();
        ShowReport(pp2imgs, nullptr);
    }
}

void TF_Print::ShowReport(Report& report, QWidget* owner) {
    // LastShown is recorded before the preview opens and keeps pointing at this report after it
    // closes.
    LastShown = &report;
    // The caller's cursors are lifted while the preview is used, and put back afterwards.
    struct Cursors {
        QList<QCursor> saved;
        Cursors() {
            // Popping every override cursor and prepending it keeps the stack order: a stack of
            // [wait, busy] with busy on top is saved as [wait, busy] and restored wait first, so
            // busy ends on top again.
            while (const QCursor* c = QApplication::overrideCursor()) {
                saved.prepend(*c);
                QApplication::restoreOverrideCursor();
            }
        }
        ~Cursors() {
            for (const QCursor& c : saved)
                QApplication::setOverrideCursor(c);
        }
    } cursors;
    // The preview's parent is owner, or failing that Owner.
    QPointer<TfmPreview> preview = new TfmPreview(owner ? owner : Owner.data());
    // The preview frees itself when closed, which nulls the QPointer; deleting a null pointer then
    // does nothing. Declared after cursors, free is destroyed first, so the preview is gone before
    // the cursors come back.
    struct Free {
        QPointer<TfmPreview>& p;
        ~Free() { delete p.data(); }
    } free{preview};
    preview->setReport(&report);
    // execDialog runs the preview modally, so the report stays in use until it returns.
    orvo::platform::dialogs().execDialog(preview, QStringLiteral("fmPreview"));
}

} // namespace orvo99
