#pragma once
// What the posture windows show, computed without windows: the stabilogram curves with their
// trend and axis ranges, the texts of the value fields of the stabilogram, the trace window and
// the comparison window.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>
#include <vector>

namespace orvobox {
class TAcqui;
class TResultPosturo;
}

namespace orvobox::analysis {

// A value as the posture windows write it: at least 3 characters with Decimals decimals and the
// program's decimal separator, cut to its first 10 characters.
QString FieldText(double Value, int Decimals);

// The decimals the main program's pages give a path value in the unit system in force: 1 in
// metric units, 2 in imperial ones (an area of a quarter of a square inch is not "0,0").
int LengthDecimals();

// A position of the centre (X0, Y0, the mean, the current image's centre) in the position format
// in force (one decimal of a cm, three of tens of inches) with the program's decimal separator, as
// the trace window, the comparison window and the reports all show it.
QString PositionText(double Value);
// Numerator / Denominator the same way, "#" when the denominator is 0.
QString QuotientText(double Numerator, double Denominator, int Decimals);

// Least-squares polynomial of degree Degree (lowered to count - 1 for fewer points) over the
// point index scaled to [-1, 1], evaluated at every point. Empty for no point.
std::vector<double> PolynomialTrend(const std::vector<double>& Values, int Degree = 5);

// The three curves of the stabilogram and their vertical ranges.
struct StabiloCurves {
    std::vector<double> Ant;    // antero-posterior deviation from image 0 (smaller rows positive)
    std::vector<double> Lat;    // lateral deviation (larger columns positive)
    std::vector<double> Ins;    // instability, one value per image (none when Frequence is 0)
    std::vector<double> Trend;  // degree-5 trend of Ins
    double DevMin = -1, DevMax = 1;  // shared range of the two deviation charts
    double InsMin = 0, InsMax = 1;   // range of the instability chart
};
// From the acquisition's frames and its computed posture results; Length is the length factor
// of the units (mm -> unit).
StabiloCurves ComputeStabiloCurves(const TAcqui& Acq, const TResultPosturo& Res, double Length);
// The lines of "stabilo.txt" (without line ends): duration, frequency, the heading, then one line
// per image with its number, both deviations and the instability (an empty last field when the
// acquisition has no instability). Numbers use the process's decimal separator.
QStringList StabiloExportLines(const StabiloCurves& Curves, int NbImages, double MsPerImage, double Frequence);
// The ten value fields of the stabilogram, by component name (edLength, edLS, edSpeedAnt...).
QMap<QString, QString> StabiloFields(const TResultPosturo& Res);
// The value block of the trace window (edLong ... edAntType), Decimals decimals (the window gives
// LengthDecimals()).
QMap<QString, QString> PosturoDataFields(const TResultPosturo& Res, int NbImages, double Frequence, int Decimals = 1);

// One measurement of the comparison window.
struct ComparedMeasure {
    const TResultPosturo* Res = nullptr;
    int NbImages = 0;
    double Frequence = 0;
};
// Every box of the comparison window by component name: the 17 rows of both measurements
// (edLong1, edLong2, ...) and the eight Romberg ratios (edRLength ... edRLS).
QMap<QString, QString> ComparisonFields(const ComparedMeasure& First, const ComparedMeasure& Second);

} // namespace orvobox::analysis
