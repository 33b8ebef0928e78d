/*
 * Builds the report items that the print templates share: labels, pictures, frames, the practice
 * header, the footer line, the page number and the framed patient block. Each builder adds an item
 * to a band by name and by a box in millimetres, and returns it so the caller can change its font,
 * alignment or text handler. HandOver and ImageNumberOff are scope guards around a library drawing
 * call. HandOver deletes the shared bitmap file on entry and on exit, and sets the library's save
 * scale, restoring the former scale afterwards. A fill routine creates a HandOver, has the library
 * save to HandOver::name(), then calls take.
 */
#include "PrintParts.h"

#include <OrvoBox.h>
#include <orvo/platform/report/Report.h>

#include <QFile>

#include <cmath>

namespace orvo99::parts {

using namespace orvo::platform::report;

ReportLabel& label(Band& b, const QString& name, double x, double y, double w, double h, const QString& caption,
                   double points, bool bold, Qt::Alignment align) {
    auto& l = b.add<ReportLabel>(name, x, y, w, h);
    l.caption = caption;
    l.font = ReportText::defaultFont(points, bold);
    l.alignment = align;
    return l;
}

// The zeroed buffer gives an empty text when the getter writes nothing, and the getter is told the
// buffer holds 64 bytes.
QString libraryFormat(int32_t (*get)(char*, int32_t)) {
    char buf[64] = {};
    get(buf, sizeof buf);
    return QString::fromUtf8(buf);
}

ReportImage& image(Band& b, const QString& name, double x, double y, double w, double h) {
    auto& i = b.add<ReportImage>(name, x, y, w, h);
    i.stretch = true;
    return i;
}

ReportShape& shape(Band& b, const QString& name, double x, double y, double w, double h) {
    auto& s = b.add<ReportShape>(name, x, y, w, h);
    s.pen = QPen(Qt::black, 1);
    return s;
}

// Every item name is prefixed with the report's name, so the same header built into several
// reports still has distinct item names.
void buildHeader(Report& r, ReportPipeline* clefs) {
    r.header.setHeightMm(27);
    // The name spans the full printable width and is 12 mm high with word wrap, so a long name can
    // wrap before the address row at 17.5 mm.
    auto& nom = dbText(r.header, r.name + QStringLiteral("Nom"), clefs, QStringLiteral("Nom"), 0, 5, kWidth, 12, 16,
                       Qt::AlignHCenter | Qt::AlignTop);
    nom.font.setBold(true);
    nom.wordWrap = true;
    dbText(r.header, r.name + QStringLiteral("Adresse"), clefs, QStringLiteral("Adresse"), 0, 17.5, kWidth, 4.5, 10,
           Qt::AlignHCenter | Qt::AlignTop);
    dbText(r.header, r.name + QStringLiteral("Tel"), clefs, QStringLiteral("Tel"), 0, 22, kWidth, 4.5, 10,
           Qt::AlignHCenter | Qt::AlignTop);
    // The date's 40 mm box ends at kWidth, so it sits over the right end of the name's row.
    auto& date = r.header.add<ReportSystemVariable>(r.name + QStringLiteral("Date"), kWidth - 40, 0, 40, 4.5);
    date.kind = ReportSystemVariable::Kind::PrintDate;
    date.font = ReportText::defaultFont(9);
    date.alignment = Qt::AlignRight | Qt::AlignTop;
}

void buildFooter(Report& r) {
    r.footer.setHeightMm(6);
    r.footer.add<ReportLine>(r.name + QStringLiteral("FooterLine"), 0, 1, kWidth, 0);
}

// Unlike the header items, the name is taken as given and is not prefixed with the report's name.
void pageLabel(Report& r, const QString& name) {
    auto& page = r.footer.add<ReportSystemVariable>(name, kWidth - 40, 1.5, 40, 4.2);
    page.kind = ReportSystemVariable::Kind::PageNumber;
    page.font = ReportText::defaultFont(9);
    page.alignment = Qt::AlignRight | Qt::AlignTop;
}

// The block has three columns at x 2, 62 and 130 mm and rows 4.2 mm apart from y + 0.4. Four rows
// end at y + 17.2, which stays inside the 17.6 mm frame.
void patientBlock(TF_Print& pr, Report& r, double y) {
    const QString p = r.name;
    Band& b = r.detail;
    ReportPipeline* pat = pr.pptPat.get();
    ReportPipeline* exa = pr.pptExa.get();
    shape(b, p + QStringLiteral("PatFrame"), 0, y, kWidth, 17.6);
    const double row = 4.2, top = y + 0.4;
    dbText(b, p + QStringLiteral("NOM"), pat, QStringLiteral("NOM"), 2, top, 58, row).font.setBold(true);
    dbText(b, p + QStringLiteral("PRENOM"), pat, QStringLiteral("PRENOM"), 2, top + row, 58, row);
    auto& prof = dbText(b, p + QStringLiteral("DBProf"), pr.ppProf.get(), QStringLiteral("Nom"), 2, top + 2 * row, 58, row);
    // The handlers capture pr by reference, so the TF_Print must outlive this report's items.
    prof.onGetText = [&pr](QString& s) { pr.ppDBProfGetText(s); };
    // The note is 124 mm wide, from x 2 to 126, and so runs under the first two columns while
    // staying clear of the third column at 130.
    auto& note = dbText<ReportDBMemo>(b, p + QStringLiteral("ExaNote"), exa, QStringLiteral("NOTE"), 2, top + 3 * row,
                                      124, row);
    note.stretch = false;

    label(b, p + QStringLiteral("LabPresc"), 62, top, 25, row, QStringLiteral("Prescription :"));
    dbText(b, p + QStringLiteral("PRESCDT"), exa, QStringLiteral("PRESCDT"), 88, top, 38, row);
    auto& pres = dbText(b, p + QStringLiteral("DBPres"), pr.ppPres.get(), QStringLiteral("NomPrenom"), 62, top + row, 64, row);
    pres.onGetText = [&pr](QString& s) { pr.ppDBPresGetText(s); };
    label(b, p + QStringLiteral("LabPath"), 62, top + 2 * row, 22, row, QStringLiteral("Pathologie :"));
    auto& path = dbText(b, p + QStringLiteral("DBPath"), pr.pptPath.get(), QStringLiteral("NOM"), 85, top + 2 * row, 41, row);
    path.onGetText = [&pr](QString& s) { pr.ppDBPathGetText(s); };

    label(b, p + QStringLiteral("LabAge"), 130, top, 19, row, QStringLiteral("Age :"));
    label(b, p + QStringLiteral("Age"), 150, top, 45, row).onGetText = [&pr](QString& s) { pr.ppStaticAgeGetText(s); };
    label(b, p + QStringLiteral("LabPoids"), 130, top + row, 19, row, QStringLiteral("Poids :"));
    dbText(b, p + QStringLiteral("POIDS"), exa, QStringLiteral("POIDS"), 150, top + row, 45, row).onGetText =
        [&pr](QString& s) { pr.ppPoidsGetText(s); };
    label(b, p + QStringLiteral("LabTaille"), 130, top + 2 * row, 19, row, QStringLiteral("Taille :"));
    dbText(b, p + QStringLiteral("TAILLE"), exa, QStringLiteral("TAILLE"), 150, top + 2 * row, 45, row).onGetText =
        [&pr](QString& s) { pr.ppTailleGetText(s); };
    label(b, p + QStringLiteral("LabPointure"), 130, top + 3 * row, 19, row, QStringLiteral("Pointure :"));
    dbText(b, p + QStringLiteral("POINTURE"), exa, QStringLiteral("POINTURE"), 150, top + 3 * row, 45, row);
}

void HandOver::remove() { QFile::remove(TF_Print::SystemBmp()); }
QByteArray HandOver::name() { return TF_Print::SystemBmp().toUtf8(); }

// Removing a file left from an earlier save keeps take from loading a stale picture. The library's
// previous scale is kept for the destructor.
HandOver::HandOver() {
    remove();
    formerScale_ = OVSetSaveScale(uint8_t(kPrintScale));
}

// Runs on every exit from the routine, including exceptions, so the file is gone and the scale is
// back as before.
HandOver::~HandOver() {
    remove();
    OVSetSaveScale(uint8_t(formerScale_));
}

// A picture is loaded only when the library reported success and the file exists. Otherwise img is
// left as the caller had it.
bool HandOver::take(ReportImage& img, bool reported) {
    bool loaded = false;
    if (reported && QFile::exists(TF_Print::SystemBmp()))
        loaded = img.loadFromFile(TF_Print::SystemBmp());
    if (loaded) {
        // The library records how much finer than the screen it drew: 96 dots per inch times that.
        const double ratio = img.picture.dotsPerMeterX() * 0.0254 / 96.0;
        // The 1.01 margin leaves a screen-resolution picture at ratio 1. A larger ratio is rounded
        // to two decimals, so 2.9997 becomes 3.00 and the picture keeps its box's size.
        if (ratio > 1.01)
            img.picture.setDevicePixelRatio(std::round(ratio * 100.0) / 100.0);
    }
    // The file is removed whether or not it was loaded.
    remove();
    return loaded;
}

// Sets library option 15 to 0 for this guard's lifetime and back to 1 in the destructor.
ImageNumberOff::ImageNumberOff() { OVConfig(15, 0); }
ImageNumberOff::~ImageNumberOff() { OVConfig(15, 1); }

} // namespace orvo99::parts
