// The patient card and the list reports of the report module: the card filled from the patient
// page, the patient list over the module's own patient table, the previous examinations with
// their notes, the statistics chart and list, and the patients by prescriber, pathology and
// profession over the data module's list queries.
#include "Print.h"

#include "Data.h"
#include "PrintParts.h"

#include <orvo/base/Dictionary.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace orvo99 {

using namespace orvo::platform::report;
using namespace orvo99::parts;
using orvo::base::translateText;

namespace {

// The list templates' header: the practice block, then the title (and what follows it) from 28 mm.
void listHeader(Report& r, ReportPipeline* clefs, const QString& titleName, const QString& title, double height) {
    // The caller's height has to clear the title label, which runs from 28.5 to 35.5 mm; the
    // callers pass 38 to 42.5, which leaves room for lines added under the title.
    buildHeader(r, clefs);
    r.header.setHeightMm(height);
    label(r.header, titleName, 0, 28.5, kWidth, 7, title, 14, true, Qt::AlignHCenter | Qt::AlignTop);
}

// Looks up a descendant by object name, trying a line edit, then a combo box, then a plain text
// edit, and returns the first match's text. A name that matches none of these types gives an empty
// string.
QString textOf(const QWidget* root, const char* name) {
    const QString n = QString::fromLatin1(name);
    if (auto* e = root->findChild<QLineEdit*>(n))
        return e->text();
    if (auto* c = root->findChild<QComboBox*>(n))
        return c->currentText();
    if (auto* m = root->findChild<QPlainTextEdit*>(n))
        return m->toPlainText();
    return QString();
}

} // namespace

// A null root gives a card with every field empty; otherwise each field is read from the widget of
// the given name through textOf.
PatientCard patientCardFrom(const QWidget* root) {
    PatientCard c;
    if (!root)
        return c;
    c.nom = textOf(root, "T_Nom");
    c.prenom = textOf(root, "T_Prenom");
    c.adresse = textOf(root, "T_Adresse");
    c.cp = textOf(root, "T_CP");
    c.ville = textOf(root, "T_Ville");
    c.dateNais = textOf(root, "T_BirthDT");
    c.lieuNais = textOf(root, "T_LieuNais");
    c.telPrive = textOf(root, "T_TelPrv");
    c.telProf = textOf(root, "T_TelOff");
    c.profession = textOf(root, "dbProf");
    c.sexe = textOf(root, "DCB_Sexe");
    c.taille = textOf(root, "T_Taille");
    c.poids = textOf(root, "T_Poids");
    c.pointure = textOf(root, "T_Pointure");
    c.note = textOf(root, "TM_Note");
    return c;
}

// ---- text handlers

void TF_Print::ppSexGetText(QString& text) const {
    // The code is compared after trimming, so " M " prints as Masculin and a blank code prints
    // nothing. Any other value is left exactly as it came, spaces included.
    const QString code = text.trimmed();
    if (code == QLatin1String("M"))
        text = translateText(QStringLiteral("Masculin"));
    else if (code == QLatin1String("F"))
        text = translateText(QStringLiteral("Féminin"));
    else if (code.isEmpty())
        text.clear();
    // any other code prints as stored
}

void TF_Print::ppListPatientAgeGetText(QString& text) const {
    // The text is cleared first, so a missing pipeline, a null birth date or a negative age prints
    // nothing rather than the raw field.
    text.clear();
    const QVariant birth = pptPatList ? pptPatList->value(QStringLiteral("BIRTHDT")) : QVariant();
    if (birth.isNull() || !birth.isValid())
        return;
    // Ages are counted up to today's date, so a reprint on another day can show a different age;
    // for example, 42 prints as "42 ans".
    const int years = Age(birth.toDate(), QDate::currentDate());
    if (years >= 0)
        text = QString::number(years) + QStringLiteral(" ") + translateText(QStringLiteral("ans"));
}

// Prefixes whatever page text the report hands in, so "3" becomes "Page 3".
void TF_Print::PagesGetText(QString& text) { text = translateText(QStringLiteral("Page")) + QStringLiteral(" ") + text; }

// ---- templates

void TF_Print::buildListTemplates() {
    // clefs may be null; start and listHeader receive it as it is, and start adds it to a report's
    // pipelines only when it is set.
    ReportPipeline* clefs = pptClefs.get();
    auto start = [&](Report& r, const QString& name, const QString& title) {
        r.name = name;
        r.title = title;
        // A page limit of 0 is the default for every list; ppStat raises it to 1 after calling
        // start.
        r.page.pageLimit = 0;
        if (clefs)
            r.pipelines.push_back(clefs);
        buildFooter(r);
    };
    auto pages = [&](Report& r, void (TF_Print::*handler)(QString&) const) {
        pageLabel(r, r.name + QStringLiteral("Pages"));
        // The page label must already exist, because item looks it up by the same name that
        // pageLimit's neighbour pageLabel has just created. The handler runs on this object
        // whenever the label asks for its text.
        r.item<ReportText>(r.name + QStringLiteral("Pages")).onGetText = [this, handler](QString& s) { (this->*handler)(s); };
    };

    // ppFichePatient: the card, one detail band of labels copied from the patient page.
    {
        Report& r = ppFichePatient;
        start(r, QStringLiteral("ppFichePatient"), QStringLiteral("Fiche patient"));
        r.page.textFileName = QStringLiteral("Fiche.txt");
        listHeader(r, clefs, QStringLiteral("ppFichePatientTitle"), QStringLiteral("Fiche patient"), 41);
        Band& b = r.detail;
        b.setHeightMm(84);
        // x0 and x1 are the left and right columns, and cap is the caption width. A caption takes
        // cap - 1 = 35 mm, and its value starts 36 mm further on with 90 - 36 = 54 mm, so a
        // right-column value spans 141 to 195 mm.
        const double x0 = 10, cap = 36, x1 = 105;
        label(b, QStringLiteral("ppFPNom"), x0, 2, 92, 6, QString(), 12, true);
        label(b, QStringLiteral("ppFPPrenom"), x1, 2, 90, 6, QString(), 12);
        label(b, QStringLiteral("ppFPAdresse"), x0, 9, 185, 5);
        label(b, QStringLiteral("ppFPCPostal"), x0, 14.5, 28, 5);
        label(b, QStringLiteral("ppFPVille"), x0 + 30, 14.5, 155, 5);
        struct Row { const char* cap; const char* capName; const char* name; double x, y; };
        const Row rows[] = {
            {"Date de Nais.", "ppFPLabDateNais", "ppFPDateNais", x0, 24}, {"Lieux de naissance", "ppFPLabLieuNais", "ppFPLieuNais", x1, 24},
            {"Tél. Privé", "ppFPLabTelPerso", "ppFPTelPerso", x0, 30},    {"Tél. Prof.", "ppFPLabTelProf", "ppFPTelProf", x1, 30},
            {"Profession", "ppFPLabProfession", "ppFPProfession", x0, 36}, {"Sexe", "ppFPLabSexe", "ppFPSexe", x1, 36},
            {"Taille", "ppFPLabTaille", "ppFPTaille", x0, 42},           {"Poids", "ppFPLabPoids", "ppFPPoids", x1, 42},
            {"Pointure", "ppFPLabPointure", "ppFPPointure", x0, 48},
        };
        for (const Row& row : rows) {
            // Captions print in bold at size 10; value labels are left empty here and get their
            // text in PrintFichePatient.
            label(b, QString::fromLatin1(row.capName), row.x, row.y, cap - 1, 5, QString::fromUtf8(row.cap), 10, true);
            label(b, QString::fromLatin1(row.name), row.x + cap, row.y, 90 - cap, 5);
        }
        // These names must match the list in PrintFichePatient, which finds the labels by the same
        // strings.
        const char* notes[] = {"ppFPNote0", "FPNote1", "FPNote2", "FPNote3", "FPNote4"};
        // Five note lines start at 57, 62.2, 67.4, 72.6 and 77.8 mm, so the last one ends at 82.8
        // mm, inside the 84 mm band.
        for (int i = 0; i < 5; ++i)
            label(b, QString::fromLatin1(notes[i]), x0, 57 + i * 5.2, 185, 5);
    }

    // ppListPatient: one block per patient of the module's tPat.
    {
        Report& r = ppListPatient;
        start(r, QStringLiteral("ppListPatient"), QStringLiteral("Liste des patients "));
        r.page.textFileName = QStringLiteral("Patients.txt");
        listHeader(r, clefs, QStringLiteral("ppListPatientTitle"), QStringLiteral("Liste des patients "), 38);
        // The detail band repeats once for each row of this pipeline, and every dbText below reads
        // its fields from the same pipeline.
        r.pipeline = pptPatList.get();
        ReportPipeline* p = pptPatList.get();
        Band& b = r.detail;
        b.setHeightMm(25);
        b.add<ReportLine>(QStringLiteral("ppListPatientSep"), 0, 0.5, kWidth, 0);
        // The blocks are 4.4 mm apart and start at 1.5, 5.9, 10.3 and 14.7 mm; the note memo
        // starts at 19.1 mm and ends at 23.5 mm, inside the 25 mm band.
        const double row = 4.4, y = 1.5;
        dbText(b, QStringLiteral("ppListPatientNOM"), p, QStringLiteral("NOM"), 0, y, 50, row).font.setBold(true);
        dbText(b, QStringLiteral("ppListPatientPRENOM"), p, QStringLiteral("PRENOM"), 51, y, 45, row);
        label(b, QStringLiteral("ppListPatientLabBirth"), 98, y, 25, row, QStringLiteral("Date de nais.:"));
        dbText(b, QStringLiteral("ppListPatientBIRTHDT"), p, QStringLiteral("BIRTHDT"), 124, y, 24, row);
        label(b, QStringLiteral("ppListPatientLabAge"), 150, y, 12, row, QStringLiteral("Age :"));
        // Age is a plain label and not a database field, so its text comes entirely from
        // ppListPatientAgeGetText, which reads BIRTHDT from pptPatList.
        label(b, QStringLiteral("ppListPatientAge"), 163, y, 34, row).onGetText = [this](QString& s) {
            ppListPatientAgeGetText(s);
        };
        label(b, QStringLiteral("ppListPatientLabSexe"), 0, y + row, 12, row, QStringLiteral("Sexe :"));
        // The stored sex code goes through ppSexGetText, so M and F print as words.
        dbText(b, QStringLiteral("ppListPatientSEXE"), p, QStringLiteral("SEXE"), 13, y + row, 34, row).onGetText =
            [this](QString& s) { ppSexGetText(s); };
        label(b, QStringLiteral("ppListPatientLabPoids"), 51, y + row, 13, row, QStringLiteral("Poids :"));
        dbText(b, QStringLiteral("ppListPatientPOIDS"), p, QStringLiteral("POIDS"), 65, y + row, 30, row).onGetText =
            [this](QString& s) { ppPoidsGetText(s); };
        label(b, QStringLiteral("ppListPatientLabTaille"), 98, y + row, 14, row, QStringLiteral("Taille :"));
        dbText(b, QStringLiteral("ppListPatientTAILLE"), p, QStringLiteral("TAILLE"), 113, y + row, 35, row).onGetText =
            [this](QString& s) { ppTailleGetText(s); };
        label(b, QStringLiteral("ppListPatientLabPointure"), 150, y + row, 18, row, QStringLiteral("Pointure :"));
        dbText(b, QStringLiteral("ppListPatientPOINTURE"), p, QStringLiteral("POINTURE"), 169, y + row, 28, row);
        label(b, QStringLiteral("ppListPatientLabTelOff"), 0, y + 2 * row, 22, row, QStringLiteral("Tél. Bureau"));
        dbText(b, QStringLiteral("ppListPatientTELOFF"), p, QStringLiteral("TELOFF"), 23, y + 2 * row, 72, row);
        label(b, QStringLiteral("ppListPatientLabTelPrv"), 98, y + 2 * row, 20, row, QStringLiteral("Tél. privé"));
        dbText(b, QStringLiteral("ppListPatientTELPRV"), p, QStringLiteral("TELPRV"), 119, y + 2 * row, 78, row);
        dbText(b, QStringLiteral("ppListPatientADRESSE"), p, QStringLiteral("ADRESSE"), 0, y + 3 * row, 96, row);
        dbText(b, QStringLiteral("ppListPatientCP"), p, QStringLiteral("CP"), 98, y + 3 * row, 22, row);
        dbText(b, QStringLiteral("ppListPatientVILLE"), p, QStringLiteral("VILLE"), 121, y + 3 * row, 76, row);
        dbText<ReportDBMemo>(b, QStringLiteral("ppListPatientNOTE"), p, QStringLiteral("NOTE"), 0, y + 4 * row, kWidth, row, 9);
        pages(r, &TF_Print::ppListPatientPagesGetText);
    }

    // ppNotes: the current patient in the header of every page, the patient's note once under the
    // first one (a long note goes on over the next pages), one block per examination.
    {
        Report& r = ppNotes;
        start(r, QStringLiteral("ppNotes"), QStringLiteral("Examens antérieurs"));
        listHeader(r, clefs, QStringLiteral("ppNotesTitle"), QStringLiteral("Examens antérieurs"), 42.5);
        ReportPipeline* pat = pptPat.get();
        if (pat)
            r.pipelines.push_back(pat);
        // The detail band repeats once for each examination row, while the header and title band
        // read the single patient from pptPat.
        r.pipeline = pptExaNotes.get();
        Band& h = r.header;
        // These header fields sit at 37 mm, under the title, so they appear on every page with the
        // current patient.
        dbText(h, QStringLiteral("ppNotesNOM"), pat, QStringLiteral("NOM"), 0, 37, 70, 5, 11).font.setBold(true);
        dbText(h, QStringLiteral("ppNotesPRENOM"), pat, QStringLiteral("PRENOM"), 72, 37, 70, 5, 11);
        label(h, QStringLiteral("ppNotesLabAge"), 145, 37, 12, 5, QStringLiteral("Age :"));
        label(h, QStringLiteral("ppNotesAge"), 158, 37, 39, 5).onGetText = [this](QString& s) { ppStaticAgeGetText(s); };
        // The title band prints once at the start, holding only the patient's memo at a 4.5 mm
        // starting height.
        r.titleBand.setHeightMm(5.5);
        dbText<ReportDBMemo>(r.titleBand, QStringLiteral("ppNotesPatNOTE"), pat, QStringLiteral("NOTE"), 0, 0, kWidth, 4.5, 9);
        ReportPipeline* exa = pptExaNotes.get();
        Band& b = r.detail;
        b.setHeightMm(12);
        // A rule at the top of each examination block separates it from the one before.
        b.add<ReportLine>(QStringLiteral("ppNotesSep"), 0, 0.5, kWidth, 0);
        label(b, QStringLiteral("ppNotesLabDate"), 0, 1.5, 12, 4.6, QStringLiteral("Date :"), 10, true);
        dbText(b, QStringLiteral("ppNotesDATE"), exa, QStringLiteral("DATE"), 13, 1.5, 26, 4.6);
        label(b, QStringLiteral("ppNotesLabTitre"), 42, 1.5, 13, 4.6, QStringLiteral("Titre :"), 10, true);
        dbText(b, QStringLiteral("ppNotesINTITULE"), exa, QStringLiteral("INTITULE"), 56, 1.5, 141, 4.6);
        // The examination memo starts at 6.5 mm, under the date and title row that ends at 6.1 mm.
        dbText<ReportDBMemo>(b, QStringLiteral("ppNotesNOTE"), exa, QStringLiteral("NOTE"), 0, 6.5, kWidth, 4.6);
        pages(r, &TF_Print::ppNotesPagesGetText);
    }

    // ppStat: one page, the chart picture and the three totals, filled by the statistics window.
    {
        Report& r = ppStat;
        start(r, QStringLiteral("ppStat"), QStringLiteral("Statistiques"));
        // This overrides the 0 set by start, so the statistics print as a single page.
        r.page.pageLimit = 1;
        // buildHeader is called here rather than listHeader because the title labels sit in the
        // detail band.
        buildHeader(r, clefs);
        Band& b = r.detail;
        b.setHeightMm(192);
        label(b, QStringLiteral("ppStatLabTitle"), 4.2, 4, 36, 7, QStringLiteral("Statistiques :"), 14, true);
        label(b, QStringLiteral("ppStatTITLE"), 41, 4, 150, 7, QString(), 14, true);
        // The picture is not stretched to its 186.5 by 150.8 mm frame.
        image(b, QStringLiteral("ppStatImg"), 4.2, 19.1, 186.5, 150.8).stretch = false;
        const char* caps[] = {"Nombre de patients :", "Nombre d'examens :", "Nombre de mesures :"};
        const char* names[] = {"ppStatNbPat", "ppStatNbExa", "ppStatNbMes"};
        for (int i = 0; i < 3; ++i) {
            // Caption labels take the value label's name with a Cap prefix; the rows sit at 174,
            // 179.5 and 185 mm, and the last ends at 190 mm, inside the 192 mm band.
            label(b, QStringLiteral("Cap") + QString::fromLatin1(names[i]), 20, 174 + i * 5.5, 50, 5, QString::fromUtf8(caps[i]), 11);
            label(b, QString::fromLatin1(names[i]), 72, 174 + i * 5.5, 40, 5, QString(), 11, true);
        }
    }

    // ppStatList: the statistics query's rows under their column heads.
    {
        Report& r = ppStatList;
        start(r, QStringLiteral("ppStatList"), QStringLiteral("Statistiques"));
        buildHeader(r, clefs);
        // The 44 mm header holds the title at 28.5 mm and the column heads at 38 mm, which end at
        // 43 mm.
        r.header.setHeightMm(44);
        label(r.header, QStringLiteral("ppStatListLabTitle"), 10, 28.5, 36, 7, QStringLiteral("Statistiques :"), 14, true);
        label(r.header, QStringLiteral("ppStatListTitle"), 47, 28.5, 140, 7, QString(), 14, true);
        label(r.header, QStringLiteral("ppStatListLabNom"), 10, 38, 100, 5, QStringLiteral("Nom"), 10, true);
        label(r.header, QStringLiteral("ppStatListLabTotal"), 140, 38, 40, 5, QStringLiteral("Total"), 10, true,
              Qt::AlignRight | Qt::AlignTop);
        // The pipeline must be assigned before the dbText calls below, because they pass
        // r.pipeline.
        r.pipeline = ppDBStatList.get();
        Band& b = r.detail;
        b.setHeightMm(5);
        dbText(b, QStringLiteral("ppStatListItem"), r.pipeline, QStringLiteral("Item"), 10, 0.3, 125, 4.5);
        dbText(b, QStringLiteral("ppStatListCpt"), r.pipeline, QStringLiteral("Cpt"), 140, 0.3, 40, 4.5, 10,
               Qt::AlignRight | Qt::AlignTop);
        pages(r, &TF_Print::ppStatListPagesGetText);
    }

    // The patients by prescriber: the prescriber's address once, the column heads on every page.
    {
        Report& r = ppListPres;
        start(r, QStringLiteral("ppListPres"), QStringLiteral("Liste des patients par prescripteur"));
        listHeader(r, clefs, QStringLiteral("ppListPresTitle"), QStringLiteral("Liste des patients par prescripteur"), 38);
        r.pipeline = ppDBListPres.get();
        ReportPipeline* p = r.pipeline;
        // Both groups break on PresName. This first one turns off reprintOnNewPage, so the address
        // block is not repeated when a prescriber's patients run onto another page.
        ReportGroup& g1 = r.addGroup(QStringLiteral("PresName"));
        g1.reprintOnNewPage = false;
        Band& a = g1.header;
        a.setHeightMm(29);
        a.add<ReportLine>(QStringLiteral("ppListPresSep"), 0, 1, kWidth, 0);
        struct Row { const char* cap; const char* field; double x, y, w; };
        const Row rows[] = {{"Nom", "PresName", 0, 2, 170},         {"Identification", "Identification", 0, 7, 170},
                            {"Adresse", "Adresse", 0, 12, 170},     {"Code postal", "Cp", 0, 17, 30},
                            {"Ville", "Ville", 70, 17, 100},        {"Téléphone", "Tel", 0, 22, 170}};
        for (const Row& row : rows) {
            const QString f = QString::fromLatin1(row.field);
            label(a, QStringLiteral("ppListPresLab") + f, row.x, row.y, 26, 5, QString::fromUtf8(row.cap), 10, true);
            // A value starts 27 mm to the right of its caption and keeps row.w - 27 mm: 143 mm for
            // the name and 3 mm for the postal code, while the city value starts at 97 mm. Only
            // the prescriber's name is bold.
            dbText(a, QStringLiteral("ppListPres") + f, p, f, row.x + 27, row.y, row.w - 27 > 0 ? row.w - 27 : 30, 5)
                .font.setBold(f == QLatin1String("PresName"));
        }
        // The second group leaves reprintOnNewPage as it is and holds only the column heads.
        ReportGroup& g2 = r.addGroup(QStringLiteral("PresName"));
        g2.header.setHeightMm(7);
        label(g2.header, QStringLiteral("ppListPresHeadNom"), 10, 1, 100, 5, QStringLiteral("Nom"), 10, true);
        label(g2.header, QStringLiteral("ppListPresHeadBirth"), 120, 1, 50, 5, QStringLiteral("Date de naissance"), 10, true);
        r.detail.setHeightMm(4.8);
        dbText(r.detail, QStringLiteral("ppListPresPatName"), p, QStringLiteral("PatName"), 10, 0.2, 105, 4.5);
        dbText(r.detail, QStringLiteral("ppListPresBirthDt"), p, QStringLiteral("BirthDt"), 120, 0.2, 50, 4.5);
        pages(r, &TF_Print::ppListPresPagesGetText);
    }

    // The patients by pathology and by profession: a group on the name with its heads.
    struct ByName { Report* r; const char* name; const char* title; const char* caption; std::unique_ptr<DbePipeline>* pipe;
                    // pipe points at the member's unique_ptr, so the loop reads whichever pipeline
                    // the member holds when the templates are built.
                    void (TF_Print::*handler)(QString&) const; };
    const ByName lists[] = {
        {&ppListPath, "ppListPath", "Liste des patients par pathologie", "Pathologie :", &ppDBListPath, &TF_Print::ppListPathPagesGetText},
        {&ppListProf, "ppListProf", "Liste des patients par profession", "Profession :", &ppDBListProf, &TF_Print::ppListProfPagesGetText},
    };
    for (const ByName& l : lists) {
        Report& r = *l.r;
        const QString n = QString::fromLatin1(l.name);
        start(r, n, QString::fromUtf8(l.title));
        listHeader(r, clefs, n + QStringLiteral("Title"), QString::fromUtf8(l.title), 38);
        r.pipeline = l.pipe->get();
        ReportPipeline* p = r.pipeline;
        // One group per name in the Nom field; its header carries both the name line and the
        // column heads, so each pathology or profession starts with its own heads.
        ReportGroup& g = r.addGroup(QStringLiteral("Nom"));
        Band& a = g.header;
        a.setHeightMm(13);
        a.add<ReportLine>(n + QStringLiteral("Sep"), 0, 1, kWidth, 0);
        label(a, n + QStringLiteral("LabNom"), 0, 2, 26, 5, QString::fromUtf8(l.caption), 10, true);
        dbText(a, n + QStringLiteral("Nom"), p, QStringLiteral("Nom"), 27, 2, 170, 5).font.setBold(true);
        label(a, n + QStringLiteral("HeadNom"), 10, 7.5, 100, 5, QStringLiteral("Nom"), 10, true);
        label(a, n + QStringLiteral("HeadBirth"), 120, 7.5, 50, 5, QStringLiteral("Date de naissance"), 10, true);
        r.detail.setHeightMm(4.8);
        dbText(r.detail, n + QStringLiteral("PatName"), p, QStringLiteral("PatName"), 10, 0.2, 105, 4.5);
        dbText(r.detail, n + QStringLiteral("BirthDt"), p, QStringLiteral("BirthDT"), 120, 0.2, 50, 4.5);
        pages(r, l.handler);
    }
}

// ---- fill routines

void TF_Print::PrintFichePatient(const PatientCard& card) {
    // Fills the labels that buildListTemplates created, finding each by name. A name changed in
    // only one of the two places breaks the lookup.
    Report& r = ppFichePatient;
    // Each entry refers to the card's strings rather than copying them; the card outlives the
    // loop, so the references stay valid.
    struct Copy { const char* name; const QString& text; };
    const Copy copies[] = {{"ppFPNom", card.nom},           {"ppFPPrenom", card.prenom},   {"ppFPAdresse", card.adresse},
                           {"ppFPCPostal", card.cp},        {"ppFPVille", card.ville},     {"ppFPDateNais", card.dateNais},
                           {"ppFPLieuNais", card.lieuNais}, {"ppFPTelPerso", card.telPrive}, {"ppFPTelProf", card.telProf},
                           {"ppFPProfession", card.profession}, {"ppFPSexe", card.sexe}, {"ppFPTaille", card.taille},
                           {"ppFPPoids", card.poids},       {"ppFPPointure", card.pointure}};
    for (const Copy& c : copies)
        r.item<ReportLabel>(QString::fromLatin1(c.name)).caption = c.text;
    QString note = card.note;
    // CRLF pairs become LF first, so a note typed with Windows line ends splits into clean lines
    // without stray carriage returns.
    note.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // An empty note gives no lines at all. For example, "a\r\nb" becomes ["a", "b"]: the first two
    // note labels get a and b, the other three are cleared, and any lines after the fifth are
    // dropped.
    const QStringList lines = note.isEmpty() ? QStringList() : note.split(QLatin1Char('\n'));
    const char* names[] = {"ppFPNote0", "FPNote1", "FPNote2", "FPNote3", "FPNote4"};
    // Every note label is rewritten, so lines from a card printed earlier do not remain on a
    // shorter note.
    for (int i = 0; i < 5; ++i)
        r.item<ReportLabel>(QString::fromLatin1(names[i])).caption = i < lines.size() ? lines[i] : QString();
}

void TF_Print::printPatientCard(const QWidget* root, QWidget* owner) {
    // The card is filled from the page before the report is shown, so the preview shows the page's
    // current values.
    PrintFichePatient(patientCardFrom(root));
    ShowReport(ppFichePatient, owner);
}

void TF_Print::printPatientList(QWidget* owner) {
    // The guard closes tPat on every way out of this function, including an exception from
    // ShowReport, so the table never stays open after the list is printed.
    struct Closer {
        dbe::Table& t;
        ~Closer() {
            if (t.Active())
                t.Close();
        }
    } closer{tPat};
    // The table is closed before its filter changes, so the Open below runs with the new filter.
    if (tPat.Active())
        tPat.Close();
    // With a data module, the list follows that module's patient filter and filter switch; without
    // one, tPat keeps whatever filter it already has.
    if (data_) {
        tPat.setFilter(data_->tPat.Filter());
        tPat.setFiltered(data_->tPat.Filtered());
    }
    // The table must be open before ShowReport, because the list report draws its rows from it.
    tPat.Open();
    ShowReport(ppListPatient, owner);
}

} // namespace orvo99
