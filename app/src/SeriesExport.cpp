/*
 * Builds the CSV-like text of a posture series from the measurement library and writes bytes to a
 * file. The first line holds two summary figures, then a fixed header, then one line of twelve
 * figures per image. writeWholeFile replaces the target only on a complete commit.
 */
#include "SeriesExport.h"

#include <OrvoBox.h>
#include <orvo/common/Delphi.h>

#include <QSaveFile>

namespace orvo99 {

namespace {

QString number(const OVReal48& v)
{
    // Fixed notation, precision 5, two decimals: 3.14159 gives "3.14".
    return orvo::common::FloatToStrF(OVReal48ToDouble(v), orvo::common::FloatFormat::Fixed, 5, 2);
}

} // namespace

QByteArray postureSeriesText(int32_t id, int imageCount, uint8_t foot)
{
    const QString crlf = QStringLiteral("\r\n");
    const QChar sep = QLatin1Char(';');
    QString out;
    out.reserve(96 * (imageCount + 2));
    OVReal48 summary[3] = {};
    // The summary is asked for image imageCount + 1; with 4 images, image 5.
    OVResult(id, uint16_t(imageCount + 1), foot, summary);
    out += QStringLiteral("P max;") + number(summary[1]) + sep + QStringLiteral("P moy;") + number(summary[2]) + crlf;
    out += QStringLiteral("left bottom area;left bottom thrust;left bottom distrib;left up area;left up thrust;"
                          "left up distrib;right bottom area;right bottom thrust;right bottom distrib;right up area;"
                          "right up thrust;right up distrib") +
           crlf;
    for (int image = 1; image <= imageCount; ++image) {
        OVReal48 up[2][3] = {}, bottom[2][3] = {};
        for (int side = 0; side < 2; ++side)
            OVResultDet(id, uint16_t(image), uint8_t(side + 1), up[side], bottom[side]);
        for (int side = 0; side < 2; ++side) {
            // For each side the bottom part comes before the up part, as in the header.
            for (const OVReal48* part : {bottom[side], up[side]}) {
                for (int k = 0; k < 3; ++k) {
                    // A separator goes before every figure except the very first of the line (side
                    // 0, bottom part, k 0).
                    if (side > 0 || part != bottom[side] || k > 0)
                        out += sep;
                    out += number(part[k]);
                }
            }
        }
        out += crlf;
    }
    return out.toUtf8();
}

bool writeWholeFile(const QString& fileName, const QByteArray& bytes, QString& error)
{
    QSaveFile f(fileName);
    // Open, a short write or a failed commit all end here; QSaveFile leaves any existing file as
    // it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

} // namespace orvo99
