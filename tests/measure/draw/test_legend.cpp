// The pressure colour legend: box geometry, labels, file mode.
#include "OrvoBox.h"
#include "draw/Colors.h"
#include "draw/GdiCanvas.h"
#include "draw/Legend.h"
#include "draw/Output.h"

#include <orvo/platform/Handles.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

using namespace orvobox;
using namespace orvobox::draw;

namespace {

// Tests here rewrite entries 0, 21 and 1 to 20 of the shared colour table, so the table is reset
// both before and after each test.
class Legend : public ::testing::Test {
protected:
    void SetUp() override { OVInitColors(); }
    void TearDown() override { OVInitColors(); }

    static QImage whiteImage(int w, int h) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::white);
        return img;
    }
    // Only the low 24 bits are compared, so alpha differences between formats cannot hide a match.
    // The rectangle's bounds count inclusively.
    static int countColor(const QImage& img, const QRect& r, QRgb c) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((img.pixel(x, y) & 0xFFFFFF) == (c & 0xFFFFFF)) ++n;
        return n;
    }
};

// There are twenty labels, indices 0 to 19, each padded to three characters with leading spaces.
// Index 20 is past the scale and gives an empty string.
TEST_F(Legend, Labels) {
    EXPECT_EQ(legendLabel(0), " 18");
    EXPECT_EQ(legendLabel(2), " 29");
    EXPECT_EQ(legendLabel(4), " 36");
    EXPECT_EQ(legendLabel(13), " 75");
    EXPECT_EQ(legendLabel(19), "100");
    EXPECT_EQ(legendLabel(20), "");
}

// A width of 200 over 20 boxes gives 10 pixels each. Box k covers x from 10k to 10k+9 and y from 0
// to 19 in colour k+1. Column 200 and row 20 stay white because the rectangle's right and bottom
// edges are excluded.
TEST_F(Legend, HorizontalTwentyBoxesTenPixelsWide) {
    QImage img = whiteImage(260, 40);
    {
        GdiCanvas cv(img);
        drawColorLegend(cv, 0, 0, 200, 20, 0, true, false);
    }
    for (int k = 0; k < 20; ++k) {
        const QRgb c = rgb32(k + 1);
        EXPECT_EQ(img.pixel(10 * k, 10), c) << "left edge of box " << k;
        EXPECT_EQ(img.pixel(10 * k + 9, 10), c) << "right edge of box " << k;
        EXPECT_EQ(img.pixel(10 * k + 5, 0), c);
        EXPECT_EQ(img.pixel(10 * k + 5, 19), c);
    }
    EXPECT_EQ(img.pixel(200, 10), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(100, 20), qRgb(255, 255, 255));
}

// With the legend taller than wide, the boxes stack downward, 10 pixels each from y = 10. Nothing
// is drawn outside x 10 to 29.
TEST_F(Legend, VerticalWhenTallerThanWide) {
    QImage img = whiteImage(80, 220);
    {
        GdiCanvas cv(img);
        drawColorLegend(cv, 10, 10, 30, 210, 0, false, false);
    }
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(img.pixel(20, 10 + 10 * k), rgb32(k + 1)) << k;
        EXPECT_EQ(img.pixel(20, 10 + 10 * k + 9), rgb32(k + 1)) << k;
    }
    EXPECT_EQ(img.pixel(20, 210), qRgb(255, 255, 255));
    EXPECT_EQ(img.pixel(9, 100), qRgb(255, 255, 255));
}

// Labels sit on their boxes, bottom-aligned on the legend's bottom edge, every LabelStep-th box.
TEST_F(Legend, LabelsOnEveryStepBoxInBlackOrWhiteWhenTransparent) {
    // The same legend is drawn with and without labels, so every differing pixel belongs to the
    // labels.
    QImage plain = whiteImage(260, 40), labelled = whiteImage(260, 40);
    {
        GdiCanvas a(plain);
        drawColorLegend(a, 0, 0, 200, 20, 0, true, false);
        GdiCanvas b(labelled);
        drawColorLegend(b, 0, 0, 200, 20, 2, true, false);
    }
    // The first label starts at box 0; nothing is drawn below the legend.
    int firstX = -1;
    for (int x = 0; x < 260 && firstX < 0; ++x)
        for (int y = 0; y < 40; ++y)
            if (plain.pixel(x, y) != labelled.pixel(x, y)) { firstX = x; break; }
    EXPECT_GE(firstX, 0);
    EXPECT_LT(firstX, 10);
    // Rows 20 to 39 lie below the legend and must match exactly.
    for (int x = 0; x < 260; ++x)
        for (int y = 20; y < 40; ++y) ASSERT_EQ(labelled.pixel(x, y), plain.pixel(x, y)) << x << "," << y;
    // Changed pixels are the black or white text and its outline.
    int black = 0;
    for (int x = 0; x < 260; ++x)
        for (int y = 0; y < 20; ++y)
            if (plain.pixel(x, y) != labelled.pixel(x, y)) {
                const QRgb c = labelled.pixel(x, y) & 0xFFFFFF;
                ASSERT_TRUE(c == 0u || c == 0xFFFFFFu) << x << "," << y;
                black += c == 0u;
            }
    // Requiring more than 50 black pixels rules out a label drawn only in its white outline.
    EXPECT_GT(black, 50);
}

namespace {
// Returns the contrast ratio of two colours. Each channel is linearised from sRGB, and the results
// are weighted into a luminance. The ratio is (lighter + 0.05) / (darker + 0.05), which ranges
// from 1 for equal colours to 21 for black on white.
double contrast(QRgb a, QRgb b) {
    auto lum = [](QRgb c) {
        auto ch = [](int v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(qRed(c)) + 0.7152 * ch(qGreen(c)) + 0.0722 * ch(qBlue(c));
    };
    const double la = lum(a), lb = lum(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
} // namespace

// Transparent labels stand on the scale colours: on every palette (the default one, whose dark
// blue and red ends took black text, dark, light and mid-grey ones, a random one), in the
// detail page's strip and in the report's file, every edge of a letter contrasts with what is
// beside it at least 4.5 : 1 (the readability of normal text). The letters' pixels come from
// the same label drawn alone.
TEST_F(Legend, TransparentLabelsReadOnEveryPalette) {
    struct Palette {
        QString name;
        QList<uint32_t> colours;   // $00BBGGRR of boxes 1..20; empty: the default table
    };
    QList<uint32_t> random;
    uint32_t seed = 12345;
    for (int i = 0; i < 20; ++i) {
        // A linear congruential step from a fixed seed makes the "random" palette the same on
        // every run. The shift and mask keep 24 bits as a colour.
        seed = seed * 1103515245u + 12345u;
        random << ((seed >> 8) & 0xFFFFFF);
    }
    const QList<Palette> palettes = {
        {"default", {}},
        {"navy", QList<uint32_t>(20, 0x800000)},
        {"dark red", QList<uint32_t>(20, 0x000080)},
        {"light yellow", QList<uint32_t>(20, 0xE0FFFF)},
        {"mid grey", QList<uint32_t>(20, 0x777777)},
        {"random", random},
    };
    // When this environment variable is set, it names a folder where each drawn legend is saved as
    // a PNG for inspection.
    const QString shots = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    for (const auto& [name, colours] : palettes) {
        OVInitColors();
        for (int i = 0; i < colours.size(); ++i)
            OVSetColor(uint8_t(i + 1), colours[i]);
        for (bool fileMode : {false, true}) {
            SCOPED_TRACE(name.toStdString() + (fileMode ? " / report" : " / screen"));
            const int W = 679, H = 24;
            QImage img = whiteImage(W + 60, H + 10);
            {
                GdiCanvas cv(img);
                drawColorLegend(cv, 0, 0, W, H, 2, true, fileMode);
            }
            if (!shots.isEmpty())
                img.save(QDir(shots).filePath(QStringLiteral("legend-%1%2.png").arg(QString(name).replace(' ', '-'), fileMode ? "-report" : "")));
            // Labels are drawn on every second box, matching the step of 2 passed to
            // drawColorLegend.
            for (int k = 0; k < 20; k += 2) {
                // The letters of label k alone.
                QImage alone = whiteImage(W + 60, H + 10);
                {
                    GdiCanvas cv(alone);
                    cv.setFont(ansiVarFont());
                    cv.setBkOpaque(false);
                    cv.setTextColor(0xFF000000u);
                    cv.setTextAlign(TA_LEFT | TA_BOTTOM);
                    // Label k starts at box k's left edge: with W = 679, k = 2 gives round(679 ×
                    // 0.05 × 2) = round(67.9) = 68.
                    cv.textOut(int(std::nearbyint(W * 0.05 * k)), H, legendLabel(k) + " %");
                }
                int letters = 0, weak = 0;
                // The scan stops one pixel short of each edge, so all four neighbours stay inside
                // the image. A letter pixel is one whose red channel is 0 on the white page.
                for (int y = 1; y < H + 9; ++y)
                    for (int x = 1; x < W + 59; ++x) {
                        if (qRed(alone.pixel(x, y)) != 0) continue;
                        ++letters;
                        const QPoint around[4] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
                        for (const QPoint& q : around)
                            if (qRed(alone.pixel(q)) != 0 && contrast(img.pixel(x, y), img.pixel(q)) < 4.5) ++weak;
                    }
                EXPECT_GT(letters, 20) << "label " << k;
                // For the default palette the list is empty, so the report falls back to the table
                // entry k+1.
                EXPECT_EQ(weak, 0) << "label " << k << " on " << std::hex << colours.value(k, getColor(k + 1));
            }
        }
    }
}

// Opaque labels on screen paint entry 0 behind the text and use entry 21 for the text, so both
// colours must appear.
TEST_F(Legend, OpaqueOnScreenUsesBackgroundAndTextColours) {
    OVSetColor(0, 0x332211);
    OVSetColor(21, 0x00FFFF);
    QImage img = whiteImage(260, 40);
    {
        GdiCanvas cv(img);
        drawColorLegend(cv, 0, 0, 200, 20, 2, false, false);
    }
    EXPECT_GT(countColor(img, img.rect(), rgb32(0)), 20);
    EXPECT_GT(countColor(img, img.rect(), rgb32(21)), 20);
}

// The file ignores screen colours: the picture spans from the origin to the rectangle's right and
// bottom, so 210 × 40. Outside the legend it is white, and the text is black. The boxes step by 10
// from x = 10. Pixels read back from the BMP are opaque, hence the alpha OR.
TEST_F(Legend, ToFileIsBlackOnWhiteWhateverTheScreenColours) {
    OVSetColor(0, 0x332211);
    OVSetColor(21, 0x123456);
    QTemporaryDir dir;
    const QString path = dir.filePath("legend.bmp");
    OVColorSampleToFile(10, 10, 210, 40, 2, 0, path.toUtf8().constData());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.read(2), QByteArray("BM"));
    f.close();
    QImage img(path);
    ASSERT_EQ(img.size(), QSize(210, 40));
    EXPECT_EQ(img.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(countColor(img, img.rect(), rgb32(0)), 0);
    EXPECT_EQ(countColor(img, img.rect(), rgb32(21)), 0);
    EXPECT_GT(countColor(img, QRect(10, 10, 200, 30), qRgb(0, 0, 0)), 20);
    // Boxes over (10, 10)-(210, 40): step 10.
    EXPECT_EQ(img.pixel(10, 12), rgb32(1) | 0xFF000000);
    EXPECT_EQ(img.pixel(209, 12), rgb32(20) | 0xFF000000);
}

// Pixels outside the drawn rectangle keep an alpha of 0, meaning the surface was left untouched
// there. Handle -1 names no window.
TEST_F(Legend, IntoAWindowAndADeviceContext) {
    QWidget w;
    w.resize(300, 100);
    const auto h = orvo::platform::handleOf(&w);
    OVColorSample(h, 10, 20, 210, 40, 0, 0);
    const QImage surf = windowSurfaceImage(h);
    ASSERT_FALSE(surf.isNull());
    EXPECT_EQ(surf.pixel(15, 30), rgb32(1));
    EXPECT_EQ(surf.pixel(205, 30), rgb32(20));
    EXPECT_EQ(qAlpha(surf.pixel(5, 5)), 0);
    // No window: nothing, no failure.
    OVColorSample(-1, 10, 20, 210, 40, 2, 0);

    QImage target = whiteImage(300, 100);
    {
        QPainter p(&target);
        orvo::platform::PainterHandle dc(&p);
        OVColorSampleDC(dc, 10, 20, 210, 40, 2, 1);
    }
    EXPECT_EQ(target.pixel(15, 22), rgb32(1));
    EXPECT_EQ(target.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_GT(countColor(target, QRect(10, 20, 200, 20), qRgb(0, 0, 0)), 20);
}

// A folder that does not exist, a zero-sized legend and a null name must each leave the temporary
// folder empty, without throwing.
TEST_F(Legend, ToFileWithABadPathFailsQuietly) {
    // a folder that does not exist, an empty picture, no name: nothing is written, nothing throws
    QTemporaryDir tmp;
    const QString missing = tmp.filePath(QStringLiteral("no-such-folder/legend.bmp"));
    const QString empty = tmp.filePath(QStringLiteral("never.bmp"));
    OVColorSampleToFile(0, 0, 100, 10, 2, 1, missing.toUtf8().constData());
    OVColorSampleToFile(0, 0, 0, 0, 2, 1, empty.toUtf8().constData());
    OVColorSampleToFile(0, 0, 100, 10, 2, 1, nullptr);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(QFile::exists(empty));
    EXPECT_TRUE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace
