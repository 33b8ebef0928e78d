// The graph reports of the library's analysis windows: each fill routine asks the open window
// for its charts at the size of the report's boxes, through the hand-over file, and fills the
// values printed beside them.
#include "Print.h"

#include "Mesures.h"
#include "Msg.h"
#include "PrintParts.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/WinColor.h>

#include <stdexcept>

namespace orvo99 {

using orvo::base::translateText;
using namespace orvo99::parts;

namespace {

// Formats v with the given Delphi-style format through orvo::common::Format, e.g. "%3.1f" on
// 12.345 gives "12.3". If Format throws, the value still prints with one decimal through
// QString::number, so a bad format string never stops a report from filling.
QString fixed(const QString& format, double v) {
    try {
        return orvo::common::Format(format, {v});
    } catch (const std::exception&) {
        return QString::number(v, 'f', 1);
    }
}

// Turns a library OVReal48 result into a double, so that the routines below can divide and format
// it.
double real(const OVReal48& r) { return OVReal48ToDouble(r); }

// The file error of a chart the library did not write.
[[noreturn]] void chartMissing() {
    // The message names the hand-over file's path. PrintGraphDyn, PrintGraphDynComp and
    // PrintRepart let this exception reach their caller. The pictures they cleared before the
    // throw stay empty, and any later ones are never asked for.
    throw std::runtime_error(translateText(QStringLiteral("Impossible d'ouvrir le fichier %1"))
                                 .arg(TF_Print::SystemBmp())
                                 .toStdString());
}

// The gait window's two charts (left foot, right foot) into their boxes; both are needed.
void gaitCharts(ReportImage& left, ReportImage& right) {
    // chart++ passes 1 for the left box and 2 for the right one. prepare runs before each save so
    // the rule of the hand-over file holds. If the left chart is missing, the exception comes
    // before the right one is asked for, so both boxes stay empty.
    HandOver file;
    const QByteArray name = HandOver::name();
    int chart = 1;
    for (ReportImage* pic : {&left, &right}) {
        file.prepare();
        if (!file.take(*pic, OVGraphDynSaveToFile(uint8_t(chart++), name.constData(), 0, 0, px(*pic, true), px(*pic, false), 0) != 0))
            chartMissing();
    }
}

// The ten row keys of the posture comparison, in order. Each label name is built as "ppPostComp" +
// key + "Cap", "1", "2" or "U". The index also picks the matching entry in the caption and unit
// arrays, and the first six keys line up with the six Romberg fields. Reordering this list means
// reordering those arrays too.
const char* const kPostRows[] = {"Length", "EnvArea", "RectArea", "RMSArea", "LES", "AvgSpeed", "XAvg", "YAvg", "X0", "Y0"};

} // namespace

// The item names given here are the keys that the fill routines look up with r.item<T>(name).
// Renaming an item on only one side would make the lookup miss it. Each block sets up one report
// from the shared measurement page, then sets its detail height and adds its boxes.
void TF_Print::buildGraphTemplates() {
    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignTop;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTop;
    // ppGrDyn
    {
        Report& r = ppGrDyn;
        measurementTemplate(r, QStringLiteral("ppGrDyn"), QStringLiteral("Graphique dynamique"));
        r.detail.setHeightMm(132);
        patientBlock(*this, r, 8.5);
        label(r.detail, QStringLiteral("ppGrDynTitre"), 0, 32.5, kWidth, 6, QString(), 12, true, centred);
        // stretch is off because the charts are asked for at the box's own pixel size (px), so
        // they fit without scaling.
        image(r.detail, QStringLiteral("ppGrDynImgLeft"), 7.4, 43.4, 84.7, 84.7).stretch = false;
        image(r.detail, QStringLiteral("ppGrDynImgRight"), 99.2, 43.1, 84.7, 84.7).stretch = false;
    }
    // ppGrDynComp: no patient block; the legend under the taller charts.
    {
        Report& r = ppGrDynComp;
        measurementTemplate(r, QStringLiteral("ppGrDynComp"), QStringLiteral("Comparaison de graphiques dynamiques"));
        r.detail.setHeightMm(180);
        label(r.detail, QStringLiteral("ppGrDynCompTitre"), 0, 9, kWidth, 6, QString(), 12, true, centred);
        image(r.detail, QStringLiteral("ppGrDynCompImgLeft"), 8.5, 31.0, 84.7, 122.8).stretch = false;
        image(r.detail, QStringLiteral("ppGrDynCompImgRight"), 100.3, 30.7, 84.7, 122.8).stretch = false;
        // Four legend rows, 5 apart: k = 1 at y 156.4 and k = 4 at 171.4. Each colour bar starts
        // 1.2 lower than its row and is 2.6 high.
        for (int k = 1; k <= 4; ++k) {
            const double y = 156.4 + (k - 1) * 5.0;
            ReportShape& bar = shape(r.detail, QStringLiteral("ppGrDynCompLegCol%1").arg(k), 40, y + 1.2, 16, 2.6);
            bar.solid = true;
            label(r.detail, QStringLiteral("ppGrDynCompLeg%1").arg(k), 60, y, 120, 5, QString(), 10);
        }
    }
    // ppGrDynSP
    {
        Report& r = ppGrDynSP;
        measurementTemplate(r, QStringLiteral("ppGrDynSP"), QStringLiteral("Graphique dynamique : évolution pressions et surfaces"));
        r.detail.setHeightMm(188);
        patientBlock(*this, r, 8.5);
        image(r.detail, QStringLiteral("ppGrDynSPImg"), 10.8, 35.7, 172.5, 147.9).stretch = false;
    }
    // ppGrDynLR: the two footprints on the left, the three charts on the right.
    {
        Report& r = ppGrDynLR;
        measurementTemplate(r, QStringLiteral("ppGrDynLR"), QStringLiteral("Graphique dynamique : superposition pied gauche - pied droit"));
        r.detail.setHeightMm(222);
        patientBlock(*this, r, 8.5);
        image(r.detail, QStringLiteral("ppGrDynLRLeft"), 6.9, 37.6, 90.0, 90.0).stretch = false;
        image(r.detail, QStringLiteral("ppGrDynLRRight"), 6.9, 127.3, 90.0, 90.0).stretch = false;
        image(r.detail, QStringLiteral("ppGrDynLRSurf"), 96.6, 37.3, 91.3, 60.3).stretch = false;
        image(r.detail, QStringLiteral("ppGrDynLRAvg"), 96.6, 97.4, 91.3, 60.1).stretch = false;
        image(r.detail, QStringLiteral("ppGrDynLRMax"), 96.6, 157.2, 91.3, 60.1).stretch = false;
    }
    // ppGraphFFT
    {
        Report& r = ppGraphFFT;
        measurementTemplate(r, QStringLiteral("ppGraphFFT"), QStringLiteral("Analyse spectrale"));
        r.detail.setHeightMm(203);
        patientBlock(*this, r, 8.5);
        image(r.detail, QStringLiteral("ppGraphFFTLat"), 7.4, 36.0, 179.9, 79.6).stretch = false;
        image(r.detail, QStringLiteral("ppGraphFFTAnt"), 7.7, 118.5, 179.9, 79.6).stretch = false;
    }
    // ppStabGraph: two charts with their columns of values, the third beside the global block.
    {
        Report& r = ppStabGraph;
        measurementTemplate(r, QStringLiteral("ppStabGraph"), QStringLiteral("Stabilographie"));
        r.detail.setHeightMm(232);
        patientBlock(*this, r, 8.5);
        image(r.detail, QStringLiteral("ppStabGraphImage1"), 9.3, 35.5, 84.7, 84.7).stretch = false;
        image(r.detail, QStringLiteral("ppStabGraphImage2"), 100.8, 35.5, 84.7, 84.7).stretch = false;
        image(r.detail, QStringLiteral("ppStabGraphImage3"), 8.7, 142.9, 84.7, 84.7).stretch = false;
        const QStringList caps = {QStringLiteral("Etendue :"), QStringLiteral("Ecart moyen :"), QStringLiteral("Vitesse moyenne :")};
        const QStringList left = {QStringLiteral("EtendueG"), QStringLiteral("EcMoyG"), QStringLiteral("VitMoyG")};
        const QStringList rightCol = {QStringLiteral("EtendueD"), QStringLiteral("EcMoyD"), QStringLiteral("VitMoyD")};
        // The three value rows fall at y 122.5, 127.1 and 131.7. They sit just under the first two
        // charts, which end at 35.5 + 84.7 = 120.2. Each row has a caption column and a value
        // column under each chart.
        for (int i = 0; i < 3; ++i) {
            const double y = 122.5 + i * 4.6;
            label(r.detail, QStringLiteral("Cap") + left[i], 9.3, y, 34, 4.6, caps[i], 10);
            label(r.detail, left[i], 44, y, 48, 4.6, QString(), 10);
            label(r.detail, QStringLiteral("Cap") + rightCol[i], 100.8, y, 34, 4.6, caps[i], 10);
            label(r.detail, rightCol[i], 135.5, y, 48, 4.6, QString(), 10);
        }
        // The global block sits beside the third chart, which runs from 142.9 to 227.6. Its
        // heading is at 150 and its four rows at 157, 161.8, 166.6 and 171.4.
        label(r.detail, QStringLiteral("ppStabGraphGlobal"), 100.8, 150, 85, 5.5, QStringLiteral("Données globales"), 11, true);
        const QStringList gcaps = {QStringLiteral("Longueur trace :"), QStringLiteral("Surface :"), QStringLiteral("Longueur/Surface :"),
                                   QStringLiteral("Vit.Moy.Quad.:")};
        const QStringList gfields = {QStringLiteral("ppStabGraphL_LongTrac"), QStringLiteral("ppStabGraphL_Surfa"),
                                     QStringLiteral("ppStabGraphL_Longsurfa"), QStringLiteral("ppStabGraphL_Vitesse")};
        for (int i = 0; i < 4; ++i) {
            const double y = 157 + i * 4.8;
            label(r.detail, QStringLiteral("Cap") + gfields[i], 100.8, y, 36, 4.8, gcaps[i], 10);
            label(r.detail, gfields[i], 137.5, y, 48, 4.8, QString(), 10);
        }
    }
    // ppRepart: the footprint at its own size in the middle, the profiles and pies around it.
    {
        Report& r = ppRepart;
        measurementTemplate(r, QStringLiteral("ppRepart"), QStringLiteral("Répartition des pressions"));
        r.detail.setHeightMm(190);
        patientBlock(*this, r, 8.5);
        image(r.detail, QStringLiteral("ppRepartImg"), 44.5, 38.9, 105.8, 105.8).stretch = false;
        image(r.detail, QStringLiteral("ppRepartPieL"), 5.0, 144.5, 39.7, 39.7);
        image(r.detail, QStringLiteral("ppRepartBottom"), 44.7, 144.5, 105.6, 39.7);
        image(r.detail, QStringLiteral("ppRepartLeft"), 5.0, 38.9, 39.7, 105.8);
        image(r.detail, QStringLiteral("ppRepartRight"), 150.0, 38.9, 39.7, 105.8);
        image(r.detail, QStringLiteral("ppRepartPieR"), 150.0, 144.5, 39.7, 39.7);
    }
    // ppPostComp: eyes closed (slot 1) beside eyes open (slot 2), then the values and ratios.
    {
        Report& r = ppPostComp;
        measurementTemplate(r, QStringLiteral("ppPostComp"), QStringLiteral("Comparaison des résultats posturologiques"));
        r.detail.setHeightMm(186);
        const double xs[] = {9.3, 101.9};
        const char* heads[] = {"Fermés", "Ouverts"};
        // Column k + 1 is named with the suffix "1" or "2", the same slot numbers that
        // PrintPostComp uses to fill it. Column 1 is headed "Fermés" and column 2 "Ouverts".
        for (int k = 0; k < 2; ++k) {
            const QString n = QString::number(k + 1);
            label(r.detail, QStringLiteral("ppPostCompHead") + n, xs[k], 8.5, 84.7, 4.6, QString::fromUtf8(heads[k]), 11, true, centred);
            label(r.detail, QStringLiteral("ppPostCompNom") + n, xs[k], 13.1, 84.7, 4.1, QString(), 9, true, centred);
            label(r.detail, QStringLiteral("ppPostCompExa") + n, xs[k], 17.2, 84.7, 4.1, QString(), 9, false, centred);
            label(r.detail, QStringLiteral("ppPostCompDur") + n, xs[k], 21.3, 84.7, 4.1, QString(), 9, false, centred);
            label(r.detail, QStringLiteral("ppPostCompFreq") + n, xs[k], 25.4, 84.7, 4.1, QString(), 9, false, centred);
            label(r.detail, QStringLiteral("ppPostCompNote") + n, xs[k], 29.5, 84.7, 4.1, QString(), 9, false, centred);
            image(r.detail, QStringLiteral("ppPostCompImage") + n, xs[k], 37.8, 84.7, 84.7).stretch = false;
        }
        // The column headers sit at y0 126.5, and row i at y0 + (i + 1) * 5, so from 131.5 down to
        // 176.5. The Romberg column holds only the first six rows, because the romberg array has
        // six names. The four position rows get no ratio.
        const double y0 = 126.5, row = 5.0;
        const double xCap = 9.3, xV1 = 56, xV2 = 88, xUnit = 122, xRom = 150;
        label(r.detail, QStringLiteral("ppPostCompColV1"), xV1, y0, 30, row, QString::fromUtf8(heads[0]), 10, true, right);
        label(r.detail, QStringLiteral("ppPostCompColV2"), xV2, y0, 30, row, QString::fromUtf8(heads[1]), 10, true, right);
        label(r.detail, QStringLiteral("ppPostCompColR"), xRom, y0, 30, row, QStringLiteral("Romberg"), 10, true, right);
        const char* caps[] = {"Longueur trace :", "Surface enveloppe :", "Surface rectangle :", "Surface RMS :", "Long./Surf. Env. :",
                              "Long./Durée :", "X moy. :", "Y moy. :", "X0 :", "Y0 :"};
        const char* romberg[] = {"ppPostCompRL", "ppPostCompREnv", "ppPostCompRRect", "ppPostCompRRMS", "ppPostCompRLSE", "ppPostCompRLT"};
        for (int i = 0; i < 10; ++i) {
            const double y = y0 + (i + 1) * row;
            const QString base = QStringLiteral("ppPostComp") + QString::fromLatin1(kPostRows[i]);
            label(r.detail, base + QStringLiteral("Cap"), xCap, y, 45, row, QString::fromUtf8(caps[i]), 10);
            label(r.detail, base + QStringLiteral("1"), xV1, y, 30, row, QString(), 10, false, right);
            label(r.detail, base + QStringLiteral("2"), xV2, y, 30, row, QString(), 10, false, right);
            label(r.detail, base + QStringLiteral("U"), xUnit, y, 26, row, QString(), 10);
            if (i < 6)
                label(r.detail, QString::fromLatin1(romberg[i]), xRom, y, 30, row, QString(), 10, false, right);
        }
    }
}

// Both pictures are cleared and the title is set before the charts are asked for. If gaitCharts
// throws, the page then shows the new title and empty boxes. A graph type that GraphTypeTitle does
// not know leaves the title empty.
void TF_Print::PrintGraphDyn(int graphType) {
    Report& r = ppGrDyn;
    auto& left = r.item<ReportImage>(QStringLiteral("ppGrDynImgLeft"));
    auto& rightImg = r.item<ReportImage>(QStringLiteral("ppGrDynImgRight"));
    left.clear();
    rightImg.clear();
    QString title;
    GraphTypeTitle(graphType, title);
    r.item<ReportLabel>(QStringLiteral("ppGrDynTitre")).caption = title;
    gaitCharts(left, rightImg);
}

void TF_Print::PrintGraphDynComp(int graphType) {
    Report& r = ppGrDynComp;
    auto& left = r.item<ReportImage>(QStringLiteral("ppGrDynCompImgLeft"));
    auto& rightImg = r.item<ReportImage>(QStringLiteral("ppGrDynCompImgRight"));
    left.clear();
    rightImg.clear();
    // Legend k takes library colour 26 + k (27 to 30), turned from a Windows colour into a Qt
    // colour. The buffer starts zeroed, so a legend the library does not write reads as an empty
    // caption.
    for (int k = 1; k <= 4; ++k) {
        auto& bar = r.item<ReportShape>(QStringLiteral("ppGrDynCompLegCol%1").arg(k));
        bar.brushColor = orvo::platform::fromWinColor(OVGetColor(26 + k));
        char legend[256] = {};
        OVGraphDynGetLegend(legend, sizeof legend, int16_t(k));
        auto& text = r.item<ReportLabel>(QStringLiteral("ppGrDynCompLeg%1").arg(k));
        text.caption = QString::fromUtf8(legend);
        // A line the window does not draw (it holds fewer measurements) has no legend entry.
        bar.visible = !text.caption.isEmpty();
        text.visible = bar.visible;
    }
    QString title;
    GraphTypeTitle(graphType, title);
    r.item<ReportLabel>(QStringLiteral("ppGrDynCompTitre")).caption = title;
    gaitCharts(left, rightImg);
}

// One chart only, so there is no exception. The result is simply whether take loaded the picture.
bool TF_Print::PrintGraphDynSP() {
    auto& pic = ppGrDynSP.item<ReportImage>(QStringLiteral("ppGrDynSPImg"));
    pic.clear();
    HandOver file;
    return file.take(pic, OVGraphDynSPSaveToFile(HandOver::name().constData(), 0, 0, px(pic, true), px(pic, false), 0) != 0);
}

// All five boxes are cleared before anything is saved. Any early return therefore leaves empty
// boxes rather than pictures from an earlier print. Charts 1 to 3 go into the surface, average and
// max boxes in that order.
bool TF_Print::PrintGraphDynLR(uint16_t image) {
    Report& r = ppGrDynLR;
    const QString charts[] = {QStringLiteral("ppGrDynLRSurf"), QStringLiteral("ppGrDynLRAvg"), QStringLiteral("ppGrDynLRMax")};
    auto& leftFoot = r.item<ReportImage>(QStringLiteral("ppGrDynLRLeft"));
    auto& rightFoot = r.item<ReportImage>(QStringLiteral("ppGrDynLRRight"));
    for (const QString& c : charts)
        r.item<ReportImage>(c).clear();
    leftFoot.clear();
    rightFoot.clear();
    HandOver file;
    const QByteArray name = HandOver::name();
    for (int k = 0; k < 3; ++k) {
        auto& pic = r.item<ReportImage>(charts[k]);
        file.prepare();
        if (!file.take(pic, OVGraphDynLRSaveToFile(uint8_t(k + 1), name.constData(), 0, 0, px(pic, true), px(pic, false), 0) != 0))
            return false;
    }
    // Both feet in slot 1's display mode.
    const uint8_t mode = mesures_->DisplayMode[1];
    // The ImageNumberOff guard lasts until the function returns, so it covers both footprint
    // saves.
    ImageNumberOff numberOff;
    file.prepare();
    if (!file.take(leftFoot, OVSaveToFile(mesures_->Id[1], image, 1, mode, 0, 0, px(leftFoot, true), px(leftFoot, false),
                                          name.constData()) != 0))
        return false;
    file.prepare();
    return file.take(rightFoot, OVSaveToFile(mesures_->Id[2], image, 2, mode, 0, 0, px(rightFoot, true), px(rightFoot, false),
                                             name.constData()) != 0);
}

// Chart 0 goes into the lateral box and chart 1 into the anterior box. If the first is missing,
// the function returns false before the second is asked for.
bool TF_Print::PrintGraphFFT() {
    auto& lat = ppGraphFFT.item<ReportImage>(QStringLiteral("ppGraphFFTLat"));
    auto& ant = ppGraphFFT.item<ReportImage>(QStringLiteral("ppGraphFFTAnt"));
    lat.clear();
    ant.clear();
    HandOver file;
    const QByteArray name = HandOver::name();
    if (!file.take(lat, OVGraphFFTSaveToFile(0, name.constData(), 0, 0, px(lat, true), px(lat, false), 0) != 0))
        return false;
    file.prepare();
    return file.take(ant, OVGraphFFTSaveToFile(1, name.constData(), 0, 0, px(ant, true), px(ant, false), 0) != 0);
}

// Each Value names a label, an index into the library's results and a unit. Index -1 marks the
// length-over-surface ratio, worked out from results 0 and 1. Every picture and value is cleared
// first, so values stay empty when OVResultPost does not answer 1.
void TF_Print::PrintStabGraph(int32_t id) {
    Report& r = ppStabGraph;
    const QString pics[] = {QStringLiteral("ppStabGraphImage1"), QStringLiteral("ppStabGraphImage2"), QStringLiteral("ppStabGraphImage3")};
    struct Value { const char* field; int index; const QString* unit; };
    const Value values[] = {{"ppStabGraphL_LongTrac", 0, &UnitLength}, {"ppStabGraphL_Surfa", 1, &UnitArea},
                            {"ppStabGraphL_Longsurfa", -1, &UnitInvLength}, {"ppStabGraphL_Vitesse", 2, &UnitSpeed},
                            {"EtendueG", 10, &UnitLength}, {"EcMoyG", 9, &UnitLength}, {"VitMoyG", 7, &UnitSpeed},
                            {"EtendueD", 6, &UnitLength}, {"EcMoyD", 5, &UnitLength}, {"VitMoyD", 3, &UnitSpeed}};
    for (const QString& p : pics)
        r.item<ReportImage>(p).clear();
    for (const Value& v : values)
        r.item<ReportLabel>(QString::fromLatin1(v.field)).caption.clear();
    // Eighteen zeroed slots take the library's results.
    OVReal48 raw[18] = {};
    if (OVResultPost(id, raw) == 1) {
        for (const Value& v : values) {
            QString text;
            if (v.index >= 0)
                text = fixed("%3.1f ", real(raw[v.index]));
            else if (real(raw[1]) > 0)
                text = fixed("%3.1f ", real(raw[0]) / real(raw[1]));
            else
                text = QStringLiteral("# ");
            r.item<ReportLabel>(QString::fromLatin1(v.field)).caption = text + *v.unit;
        }
    }
    HandOver file;
    const QByteArray name = HandOver::name();
    // The stabilogram charts are numbered 0 to 2, unlike the gait charts, which start at 1. take's
    // result is ignored, so a missing chart leaves its box empty and the other charts are still
    // asked for.
    for (int k = 0; k < 3; ++k) {
        auto& pic = r.item<ReportImage>(pics[k]);
        file.prepare();
        file.take(pic, OVStabiloSaveToFile(uint8_t(k), name.constData(), 0, 0, px(pic, true), px(pic, false), 0) != 0);
    }
}

void TF_Print::PrintRepart(int32_t id) {
    Report& r = ppRepart;
    const QString parts[] = {QStringLiteral("ppRepartImg"), QStringLiteral("ppRepartPieL"), QStringLiteral("ppRepartBottom"),
                             QStringLiteral("ppRepartLeft"), QStringLiteral("ppRepartRight"), QStringLiteral("ppRepartPieR")};
    for (const QString& p : parts)
        r.item<ReportImage>(p).clear();
    // A walk's picture holds one foot: the window shows one profile and one pie, the right
    // ones stay off the page as they are off the window.
    bool walk = false;
    // The search starts at index 1 because slots are numbered from 1. The id > 0 test keeps empty
    // slots from matching. An id held by no slot leaves walk false, so all six parts are asked
    // for.
    for (size_t s = 1; s < mesures_->Id.size(); ++s)
        if (mesures_->Id[s] == id && id > 0) {
            walk = mesures_->Kind[s] == OV_KIND_DYNAMIC;
            break;
        }
    HandOver file;
    const QByteArray name = HandOver::name();
    // Part p goes into parts[p - 1]. For a walk, parts 5 and 6 (the right profile and right pie)
    // are skipped and stay cleared. Any other missing part throws, leaving the later parts empty.
    for (int p = 1; p <= 6; ++p) {
        if (walk && (p == 5 || p == 6))
            continue;
        file.prepare();
        // The empty rectangle: each part at the window's own size.
        if (!file.take(r.item<ReportImage>(parts[p - 1]), OVRepartSaveToFile(uint8_t(p), 0, 0, 0, 0, name.constData(), 0) != 0))
            chartMissing();
    }
}

void TF_Print::PrintPostComp() {
    Report& r = ppPostComp;
    TMesures& M = *mesures_;
    const uint8_t mode = M.DisplayMode[1];
    // In iso mode, slot 1's three iso levels are set before either picture is saved, so both
    // footprints use the same levels.
    if (mode == dmIso)
        OVIsoSetPc(M.IsoLevel1[1], M.IsoLevel2[1], M.IsoLevel3[1]);
    OVReal48 raw[2][18] = {};
    bool have[2] = {false, false};
    HandOver file;
    const QByteArray name = HandOver::name();
    for (int k = 1; k <= 2; ++k) {
        const size_t s = size_t(k);
        const QString n = QString::number(k);
        auto& pic = r.item<ReportImage>(QStringLiteral("ppPostCompImage") + n);
        pic.clear();
        for (const char* row : kPostRows)
            r.item<ReportLabel>(QStringLiteral("ppPostComp") + QString::fromLatin1(row) + n).caption.clear();
        // The header texts come from the slot even when it holds no measurement. Its stored name,
        // date, duration, frequency and note print as they are.
        r.item<ReportLabel>(QStringLiteral("ppPostCompNom") + n).caption = M.PatientName[s];
        r.item<ReportLabel>(QStringLiteral("ppPostCompExa") + n).caption = M.ExamDate[s] + QStringLiteral(" - ") + M.MeasureTime[s];
        r.item<ReportLabel>(QStringLiteral("ppPostCompDur") + n).caption = QString::number(M.Duration[s]) + QStringLiteral(" ms");
        r.item<ReportLabel>(QStringLiteral("ppPostCompFreq") + n).caption = QString::number(M.Frequency[s]) + QStringLiteral(" Hz");
        r.item<ReportLabel>(QStringLiteral("ppPostCompNote") + n).caption = M.NoteLine[s];
        // A picture and results are asked for only when the slot holds an acquisition (Id of 1 or
        // more). The image number passed is ImageCount + 1, and the foot argument is the slot
        // number. have marks a slot only when OVResultPost answers 1.
        if (M.Id[s] >= 1) {
            ImageNumberOff numberOff;
            file.prepare();
            file.take(pic, OVSaveToFile(M.Id[s], uint16_t(M.ImageCount[s] + 1), uint8_t(k), mode, 0, 0, px(pic, true),
                                        px(pic, false), name.constData()) != 0);
            have[k - 1] = OVResultPost(M.Id[s], raw[k - 1]) == 1;
        }
    }
    // Converted once for all rows. A slot without results keeps zeros, and those are only read
    // behind the have checks.
    double v[2][18] = {};
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 18; ++i)
            v[k][i] = real(raw[k][i]);
    // Durations are in ms, as the "ms" labels show, so d * 0.001 gives seconds for the speed rows.
    // For example, a length of 300 over 30000 ms gives "10.00".
    const double d[2] = {double(M.Duration[1]), double(M.Duration[2])};
    // Positions with the decimals of their unit, as the comparison window shows them.
    const QString position = libraryFormat(OVGetPositionFormat);
    // Result indexes used here: 0 length, 15 rectangle area, 16 RMS area, 17 envelope area, 11 to
    // 14 the positions. LES is length over envelope area and prints "#" when that area is zero or
    // less.
    for (int k = 0; k < 2; ++k) {
        if (!have[k])
            continue;
        const QString n = QString::number(k + 1);
        auto set = [&](const char* row, const QString& text) {
            r.item<ReportLabel>(QStringLiteral("ppPostComp") + QString::fromLatin1(row) + n).caption = text;
        };
        set("Length", fixed("%3.1f", v[k][0]));
        set("EnvArea", fixed("%3.1f", v[k][17]));
        set("RectArea", fixed("%3.1f", v[k][15]));
        set("RMSArea", fixed("%3.1f", v[k][16]));
        set("LES", v[k][17] > 0 ? fixed("%3.1f", v[k][0] / v[k][17]) : QStringLiteral("#"));
        set("AvgSpeed", d[k] != 0 ? fixed("%3.2f", v[k][0] / (d[k] * 0.001)) : QStringLiteral("#"));
        set("XAvg", fixed(position, v[k][11]));
        set("YAvg", fixed(position, v[k][12]));
        set("X0", fixed(position, v[k][13]));
        set("Y0", fixed(position, v[k][14]));
    }
    // One unit per row of kPostRows. The length-over-surface row has nullptr and prints no unit.
    // The units are written even when neither slot has results.
    const QString* units[] = {&UnitLength, &UnitArea, &UnitArea, &UnitArea, nullptr, &UnitSpeed,
                              &UnitPosition, &UnitPosition, &UnitPosition, &UnitPosition};
    for (int i = 0; i < 10; ++i)
        r.item<ReportLabel>(QStringLiteral("ppPostComp") + QString::fromLatin1(kPostRows[i]) + QStringLiteral("U")).caption =
            units[i] ? *units[i] : QString();
    // Romberg: eyes closed over eyes open, in percent.
    auto ratio = [](bool ok, double a, double b) { return ok ? fixed("%3.1f", a / b * 100.0) : QStringLiteral("#"); };
    const bool both = have[0] && have[1];
    const double* v1 = v[0];
    const double* v2 = v[1];
    auto setR = [&](const char* field, const QString& text) { r.item<ReportLabel>(QString::fromLatin1(field)).caption = text; };
    setR("ppPostCompRL", ratio(both && v2[0] > 0, v1[0], v2[0]));
    setR("ppPostCompREnv", ratio(both && v2[17] > 0, v1[17], v2[17]));
    setR("ppPostCompRRect", ratio(both && v2[15] > 0, v1[15], v2[15]));
    setR("ppPostCompRRMS", ratio(both && v2[16] > 0, v1[16], v2[16]));
    // Compares the two length-over-envelope quotients. Closed 360 / 40 = 9 and open 300 / 50 = 6
    // give "150.0". Every divisor must be nonzero, otherwise "#".
    setR("ppPostCompRLSE", both && v1[17] != 0 && v2[17] != 0 && v2[0] != 0
                               ? fixed("%3.1f", (v1[0] / v1[17]) / (v2[0] / v2[17]) * 100.0)
                               : QStringLiteral("#"));
    // Compares the two mean speeds, each slot over its own duration. When both durations are
    // equal, this comes out the same as the length ratio.
    setR("ppPostCompRLT", both && v2[0] != 0 && d[0] != 0 && d[1] != 0
                              ? fixed("%3.1f", (v1[0] / (d[0] * 0.001)) / (v2[0] / (d[1] * 0.001)) * 100.0)
                              : QStringLiteral("#"));
}

} // namespace orvo99
