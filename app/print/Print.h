#pragma once
// The report module of Orvo99: the report templates (built in code), the pipelines through
// which they read the current patient, examination and measurement, the text handlers, and the
// fill routines that put a display slot's pictures, results and legends into a template before
// it is previewed.
//
// Pictures come from the library through one hand-over file, "_SYSTEM.BMP" in the process's
// private folder: removed before every save, loaded only when the library reports that it wrote
// it, and removed again after loading and on every way out. Each routine clears the pictures it
// fills first, so a failed save leaves an empty box rather than an older picture.
#include <dbe/Table.h>
#include <orvo/platform/report/DbePipeline.h>
#include <orvo/platform/report/Report.h>

#include <QDate>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace orvo99 {

class TF_Data;
class TMesures;

// The texts of the main window's patient page that the patient card prints.
struct PatientCard {
    QString nom, prenom, adresse, cp, ville, dateNais, lieuNais, telPrive, telProf, profession, sexe, taille, poids,
        pointure;
    QString note; // the memo, lines separated by line breaks
};
// The card texts read from the patient page's controls under root, found by their object names
// (T_Nom, T_Prenom, T_Adresse, T_CP, T_Ville, T_BirthDT, T_LieuNais, T_TelPrv, T_TelOff, dbProf,
// DCB_Sexe, T_Taille, T_Poids, T_Pointure, TM_Note); a control that is missing reads empty.
PatientCard patientCardFrom(const QWidget* root);

// The gait-time texts of one foot: T1..T4 in ms and in percent, the phases Ph1..Ph3 likewise.
struct GaitTimeTexts {
    std::array<QString, 4> t, tPc;
    std::array<QString, 3> ph, phPc;
};

// What the mosaic report prints, from the mosaic window: the acquisition and its range of images
// as the library numbers them (the right foot's follow the left foot's), whether it is dynamic
// (the gait times print only then) and the times shown.
struct MosaicSheet {
    int32_t id = 0;
    uint16_t first = 0, last = 0;
    bool dynamic = false;
    GaitTimeTexts times;
};

// Gait-curve types (titles "Surfaces", "Pressions moyennes", ...).
enum TGraphDynType : int { gdSurface = 0, gdPresMoy = 1, gdPresMax = 2, gdSpeed = 3, gdRotation = 4 };
// The title of a gait-curve type; any other value leaves text unchanged.
void GraphTypeTitle(int graphType, QString& text);

class TF_Print : public QObject {
    Q_OBJECT
public:
    // data: the data module whose current rows the reports read (may be null: empty fields).
    // mesures: the display slots the fill routines print.
    TF_Print(TF_Data* data, TMesures* mesures, QObject* parent = nullptr);
    ~TF_Print() override;

    using Report = orvo::platform::report::Report;
    using DbePipeline = orvo::platform::report::DbePipeline;

    // --- templates
    Report ppStatic, ppPosturo, ppDyn1, ppDyn2, pp3D, pp2imgs, pp4imgs;
    // The patient card and the lists: the card, every patient, the current patient's
    // examinations with their notes, a statistics chart and list, the patients by prescriber,
    // pathology and profession.
    // The graph reports of the library's analysis windows (gait curves alone and compared, one
    // foot's surface and pressures, left/right superposition, spectrum, stabilogram,
    // repartition, posture comparison).
    Report ppGrDyn, ppGrDynComp, ppGrDynSP, ppGrDynLR, ppGraphFFT, ppStabGraph, ppRepart, ppPostComp;
    Report ppFichePatient, ppListPatient, ppNotes, ppStat, ppStatList, ppListPres, ppListPath, ppListProf;

    // The module's own patient table (Patient.DB by name, first name and birth date), open only
    // while the patient list prints.
    dbe::Table tPat;

    // --- pipelines over the data module (null without one)
    std::unique_ptr<DbePipeline> pptClefs, pptPat, pptExa, pptMes, pptPath, ppPres, ppProf;
    // All-rows pipelines: the module's tPat, the current patient's examinations (notes), the
    // statistics query and the three list queries.
    std::unique_ptr<DbePipeline> pptPatList, pptExaNotes, ppDBStatList, ppDBListPres, ppDBListPath, ppDBListProf;

    // --- what the main window tells the reports (wired by the main window)
    std::function<bool()> GaitLineChecked;   // cbGaitLine ticked
    std::function<bool()> MaxLineChecked;    // cbMaxLine ticked
    std::function<bool()> FourFramesDown;    // the "4 cadres" button down
    // The owner of the previews that PrintMono and PrintMulti open (the main window).
    QPointer<QWidget> Owner;

    // --- text handlers
    void ppPoidsGetText(QString& text) const;
    void ppTailleGetText(QString& text) const;
    void ppStaticAgeGetText(QString& text) const;
    void ppDBPathGetText(QString& text) const;
    void ppDBPresGetText(QString& text) const;
    void ppDBProfGetText(QString& text) const;
    // Full years from birth to today; -1 without a birth date.
    static int Age(const QDate& birth, const QDate& today);
    // "M" Masculin, "F" Féminin, blank nothing; any other code prints as stored.
    void ppSexGetText(QString& text) const;
    // The listed patient's age and "ans"; empty without a birth date or with one in the future.
    void ppListPatientAgeGetText(QString& text) const;
    // "Page" and the page number (the text given is the number).
    static void PagesGetText(QString& text);
    void ppListPatientPagesGetText(QString& text) const { PagesGetText(text); }
    void ppNotesPagesGetText(QString& text) const { PagesGetText(text); }
    void ppStatListPagesGetText(QString& text) const { PagesGetText(text); }
    void ppListPresPagesGetText(QString& text) const { PagesGetText(text); }
    void ppListPathPagesGetText(QString& text) const { PagesGetText(text); }
    void ppListProfPagesGetText(QString& text) const { PagesGetText(text); }

    // --- fill routines (slot numbers of the display slots, 1..4)
    void printStatic(int slot = 1);
    void PrintPosturo(int32_t id, uint16_t image, uint8_t foot, int traceFlag, int slot = 1);
    void PrintDyn1(int slot = 1);
    // left: the slot holding the left foot, right: the slot holding the right foot.
    void PrintDyn2(int left = 1, int right = 2);
    void Print3D(int32_t id, uint16_t image, uint8_t foot, int slot = 1);
    void print2images();
    void Print4Images();

    // --- graph reports, filled from the analysis window that asked for printing. The routines
    // without a result throw (std::runtime_error, the file's message) when a chart they need
    // was not written; those with one answer false and leave the rest of their pictures empty.
    void PrintGraphDyn(int graphType);
    void PrintGraphDynComp(int graphType);
    bool PrintGraphDynSP();
    // image: the image number the superposition window shows (both feet drawn from slots 1
    // and 2 in slot 1's display mode).
    bool PrintGraphDynLR(uint16_t image);
    bool PrintGraphFFT();
    // The values of the stabilogram's acquisition and its three charts (a chart not written
    // stays empty).
    void PrintStabGraph(int32_t id);
    void PrintRepart(int32_t id);
    // Slot 1 (eyes closed) beside slot 2 (eyes open), with the Romberg ratios.
    void PrintPostComp();

    // Fills the patient card from the patient page's texts (five note lines, missing ones empty).
    void PrintFichePatient(const PatientCard& card);
    // The patient card of the patient page under root, previewed (the card button).
    void printPatientCard(const QWidget* root, QWidget* owner);
    // Every patient under the data module's patient filter, by name, first name and birth date,
    // previewed; the module's tPat is closed afterwards (the list button).
    void printPatientList(QWidget* owner);

    // --- the mosaic and the real-size prints
    // A grid of images with the gait times; real size on A4 portrait, A4 landscape, A3 portrait
    // and a custom 340 x 340 mm paper (one picture pixel per 1/96 inch).
    Report ppMosaic, ppRealSizeA4P, ppRealSizeA4L, ppRealSizeA3P, ppRealSize;
    // Fills ppMosaic: the grid drawn by the library at the picture's size (left empty when the
    // library could not draw it), the title, the patient block, the times of a dynamic
    // measurement (hidden otherwise).
    void printMosaic(const MosaicSheet& sheet);
    // The real-size report of a paper format (0 A4 portrait, 1 A4 landscape, 2 A3 portrait,
    // 3 custom; any other index: A4 portrait) and its picture item.
    Report& realSizeReport(int format);
    orvo::platform::report::ReportImage& realSizeImage(int format);
    // The main window's caption (the real-size titles).
    void ppRealSizeTitleGetText(QString& text) const;

    // Chooses the report of slot 1's kind, fills and previews it.
    void PrintMono(int displayMode);
    // Chooses the comparison report by the filled slots, fills and previews it.
    void PrintMulti();
    // A new preview window owned by owner (null: Owner), given the report (generated afresh),
    // shown modally through the dialog service (id "fmPreview") with the normal cursor, whatever
    // cursor the caller showed while filling; freed on every way out.
    void ShowReport(Report& report, QWidget* owner);

    // The hand-over file of the library's pictures.
    static QString SystemBmp();

    // The report previewed last (tests).
    Report* LastShown = nullptr;

private:
    void buildTemplates();
    void buildGraphTemplates();
    void buildListTemplates();
    // The page every measurement report shares (one page, header, footer, title, the pipelines).
    void measurementTemplate(Report& r, const QString& name, const QString& caption);
    void buildMosaicTemplate();
    void buildRealSizeTemplates();
    // The legend components of a measurement report: iso labels and shapes, "+", "-" and strip.
    struct LegendNames {
        QStringList isoLabels, isoShapes;
        QString plus, minus, strip;
    };
    const LegendNames& legendNames(const Report& r);
    void resetLegend(Report& r, const LegendNames& names);
    void fillFootReport(Report& r, int slot, const QString& picture, bool footprint, const std::function<void()>& values,
                        const std::function<bool(orvo::platform::report::ReportImage&)>& draw);
    void postureValues(Report& r, int32_t id, int32_t duration);
    void isoLegend(Report& r, int slot, const QStringList& labels, const QStringList& shapes);
    void colourStrip(Report& r, const QString& strip, const QString& minus, const QString& plus);
    // walkFoot: 0 for both feet of one picture, 1 or 2 for the one foot of a walk's picture.
    void footResults(Report& r, const QString& prefix, const QString& presMax, int32_t id, uint16_t image,
                     int walkFoot = 0);
    void quarterResults(Report& r, const QString& prefix, int32_t id, uint16_t image);
    // The gait-line and peak-line legend items named prefix + "ColGaitLine", "LabGaitLine", "ColMaxLine", "LabMaxLine".
    void lineLegend(Report& r, const QString& prefix);
    void frame(Report& r, int k, int side, const QString& image, const QStringList& captions);
    QString comparisonTitle(int frames) const;
    int32_t fkOf(dbe::DataSet* ds, const char* field) const;

    TF_Data* data_;
    TMesures* mesures_;
    QString surfFormat_, pressureFormat_, pathFormat_;
};

TF_Print* F_Print();
void setF_Print(TF_Print* module);

} // namespace orvo99
