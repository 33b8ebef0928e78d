// C exports: access to stored acquisitions by identifier — frames, kind, timing, results,
// the value under a point, gait time marks, write-back, deletion and the gait-line text export.
#include "OrvoBox.h"

#include "acq/Acqui.h"
#include "acq/ResultPosturo.h"
#include "acq/Results.h"
#include "core/ExportUtil.h"
#include "core/Globals.h"
#include "core/Log.h"
#include "core/MainForm.h"
#include "exports/ExportState.h"

#include <dbe/Dbe.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QFile>
#include <QFileDialog>
#include <QSaveFile>
#include <cstring>

using namespace orvobox;
using orvo::common::Round;

namespace {

// Reads an integer field of the table's current row; every caller positions that row with
// findAcqRow first.
int32_t rowInteger(const char* fieldName)
{
    return acqTable()->FieldByName(QString::fromLatin1(fieldName))->AsInteger();
}

// A null array is accepted; the outputs are filled before any early return, so a busy or failing
// export still leaves defined values.
void zeroReal48(OVReal48* values, int count)
{
    if (!values) return;
    for (int i = 0; i < count; ++i) values[i] = exports::toReal48(0);
}

// Counts the leading positive marks of each side, I[0..3] and I[4..7]; counting stops at the first
// mark that is 0 or negative, so marks 5, 0, 9, 7 count as 1.
void recountMarks(TAcqui& a)
{
    a.NbMarksLeft = 0;
    while (a.NbMarksLeft < 4 && a.I[a.NbMarksLeft] > 0) ++a.NbMarksLeft;
    a.NbMarksRight = 0;
    while (a.NbMarksRight < 4 && a.I[4 + a.NbMarksRight] > 0) ++a.NbMarksRight;
}

// The gait lines: one foot's duration and the frequency, then for each instant the left and
// right centres of pressure (sensor steps from 0).
QByteArray gaitLineText(TAcqui& a)
{
    using orvo::common::Format;
    const QString crlf = QStringLiteral("\r\n");
    QString out;
    // Only half of the frames belong to one foot, hence the 0.5: 200 frames at 10 ms give 1000 ms.
    out += QStringLiteral("Duration (ms):;") + Format(QStringLiteral("%3f"), {a.NbImages * double(a.MsPerImage) * 0.5}) + crlf;
    out += QStringLiteral("Frequency (Hz):;") + Format(QStringLiteral("%3f"), {double(a.Frequence)}) + crlf;
    out += QStringLiteral("left x;left  y;right x;right y") + crlf;
    // Computes the results so that Result(i) holds the centres of pressure read below.
    a.CalcResults();
    // The first half of the frames is taken as the left foot and the second half as the right,
    // paired by index; with an odd frame count the last frame is left out.
    const int half = a.NbImages / 2;
    for (int i = 0; i < half; ++i) {
        // A result that is missing or has no valid centre of pressure leaves its two fields out of
        // the line.
        if (const TResults* l = a.Result(i); l && l->COPValid)
            out += Format(QStringLiteral("%3.2f;%3.2f"), {l->COPX, l->COPY});
        if (const TResults* r = a.Result(half + i); r && r->COPValid)
            out += Format(QStringLiteral(";%3.2f;%3.2f"), {r->COPX, r->COPY});
        out += crlf;
    }
    return out.toUtf8();
}

// The library's save dialog set up for a text file; the chosen file, or empty when cancelled.
QString askTextFileName()
{
    // Without the main form there is no dialog, and the empty name is handled by the caller as a
    // cancel.
    if (!fmMain) return {};
    QFileDialog* dlg = fmMain->saveDialog();
    dlg->setNameFilter(QStringLiteral("Fichiers Texte (*.txt)"));
    dlg->setDefaultSuffix(QStringLiteral("txt"));
    dlg->selectFile(QStringLiteral("gaitline.txt"));
    const int r = orvo::platform::dialogs().execDialog(dlg, QStringLiteral("SaveDia"));
    QString chosen;
    // Only an accepted dialog with a selected file gives a name.
    if (r == QDialog::Accepted && !dlg->selectedFiles().isEmpty()) chosen = dlg->selectedFiles().first();
    // Back to the bitmap settings the other users of the dialog expect.
    dlg->setNameFilter(QStringLiteral("Fichiers bitmaps (*.bmp)"));
    dlg->setDefaultSuffix(QStringLiteral("BMP"));
    dlg->selectFile(QStringLiteral("GRAPH.BMP"));
    return chosen;
}

} // namespace

extern "C" {

// Loads the acquisition as the current one and copies all its frames into Buffer; with a null
// Buffer it only loads and returns the loading code.
OV_EXPORT int32_t OVLoadData(int32_t ID, void* Buffer, int32_t BufferSize)
{
    if (AcquisitionBusy()) return kBusy;
    // Any exception gives -3.
    return NoThrow<int32_t>(-3, [&]() -> int32_t {
        const int r = loadCurrent(ID);
        if (r < 0 || !Buffer) return r;
        const TAcqui& a = *CurrentAcq;
        // The current one without data (-1 after a failed reading): no frames to give.
        if (!a.Loaded) return lrNoRow;
        // Computed in 64 bits so a large acquisition cannot overflow: 200 frames of 2048 bytes
        // need 409600 bytes.
        const int64_t need = int64_t(a.NbImages) * a.DimImage;
        if (BufferSize < 0 || need > BufferSize) return -1;
        // Never copies more than the frames held; when they are fewer, the rest of Buffer is left
        // untouched.
        const int64_t have = std::min<int64_t>(need, a.Frames.size());
        if (have > 0) std::memcpy(Buffer, a.Frames.constData(), size_t(have));
        return r;
    });
}

// Reads the stored row only, without loading the acquisition; a dynamic row counts both feet, so
// its count is halved.
OV_EXPORT int32_t OVNbImg(int32_t ID)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (!findAcqRow(ID)) return -1;
        const int32_t n = rowInteger("NbImages");
        return rowInteger("TypeAcq") == mkDynamic ? n / 2 : n;
    });
}

OV_EXPORT int32_t OVType(int32_t ID)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t { return findAcqRow(ID) ? rowInteger("TypeAcq") : -1; });
}

OV_EXPORT int32_t OVSize(int32_t ID)
{
    return NoThrow<int32_t>(-1, [&]() -> int32_t { return findAcqRow(ID) ? rowInteger("DimImage") : -1; });
}

// The frequency is cut to 16 bits.
OV_EXPORT uint16_t OVGetFreq(int32_t ID)
{
    return NoThrow<uint16_t>(0, [&]() -> uint16_t {
        return findAcqRow(ID) ? uint16_t(rowInteger("Frequence")) : uint16_t(0);
    });
}

// Seconds from the stored row, NbImages divided by Frequence (400 frames at 100 Hz give 4); static
// rows and a zero frequency give 0.
OV_EXPORT double OVGetDuree(int32_t ID)
{
    return NoThrow<double>(-1, [&]() -> double {
        if (!findAcqRow(ID)) return -1;
        const int32_t freq = rowInteger("Frequence");
        if (rowInteger("TypeAcq") == mkStatic || freq == 0) return 0;
        return double(rowInteger("NbImages")) / freq;
    });
}

// Loads the acquisition and gives the milliseconds between images: 100 Hz gives 10 ms, a frequency
// of 0 or below gives 0.
OV_EXPORT double OVGetDelaiImage(int32_t ID)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<double>(-1, [&]() -> double {
        if (loadCurrent(ID) < 0) return -1;
        const float f = CurrentAcq->Frequence;
        return f > 0 ? 1000.0 / f : 0.0;
    });
}

OV_EXPORT int32_t OVGetTime(int32_t ID, uint16_t Image)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (loadCurrent(ID) < 0) return -1;
        const TAcqui& a = *CurrentAcq;
        // The condition is written so that a NaN frequency also gives 0.
        if (a.TypeAcq == mkStatic || !(a.Frequence > 0)) return 0;
        const int cap = a.TypeAcq == mkDynamic ? a.NbImages / 2 : a.NbImages;
        // The image number is clamped to the images per foot, so at 50 Hz with 100 images per
        // foot, image 10 gives 200 ms and image 500 gives 2000 ms.
        const int n = std::min<int>(Image, cap);
        return int32_t(Round(1000.0 / a.Frequence * n));
    });
}

// Index is checked before anything else; Set 1 addresses I[0..3] and any other value I[4..7], so
// Set 2, Index 2 writes I[5].
OV_EXPORT int32_t OVSetTimeDyn(int32_t ID, uint8_t Set, int32_t Index, int32_t Value)
{
    if (AcquisitionBusy()) return kBusy;
    if (Index < 1 || Index > 4) return -1;
    return NoThrow<int32_t>(0, [&]() -> int32_t {
        if (loadCurrent(ID) < 0) return 0;
        TAcqui& a = *CurrentAcq;
        // Marks are kept in the row: without one (a frame just read, a row deleted meanwhile)
        // nothing can be stored.
        if (a.ID_Acq < 0 || !findAcqRow(a.ID_Acq)) return 0;
        const size_t k = size_t((Set == 1 ? 0 : 4) + Index - 1);
        // The old mark is kept so that a failed save leaves the acquisition in memory as it was.
        const int32_t old = a.I[k];
        a.I[k] = Value;
        try {
            if (dbe::Table* t = acqTable()) a.SaveTimeMarks(*t);
        } catch (...) {
            a.I[k] = old;
            return 0;
        }
        // The side counts are refreshed only once the mark is stored.
        recountMarks(a);
        return 1;
    });
}

// Null output pointers are skipped; Set maps to the marks as in OVSetTimeDyn.
OV_EXPORT int32_t OVGetTimeDyn(int32_t ID, uint8_t Set, int32_t* M1, int32_t* M2, int32_t* M3, int32_t* M4)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(0, [&]() -> int32_t {
        if (loadCurrent(ID) < 0) return 0;
        const TAcqui& a = *CurrentAcq;
        const size_t base = Set == 1 ? 0 : 4;
        int32_t* out[4] = {M1, M2, M3, M4};
        for (size_t i = 0; i < 4; ++i)
            if (out[i]) *out[i] = a.I[base + i];
        return 1;
    });
}

OV_EXPORT int32_t OVResult(int32_t ID, uint16_t Image, uint8_t Side, OVReal48* Values)
{
    // Surface, peak pressure and mean pressure, all 0 until a result is written.
    zeroReal48(Values, 3);
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (loadCurrent(ID) < 0) return -1;
        TAcqui& a = *CurrentAcq;
        // A rejected image number gives -5.
        if (!a.CheckImageNumber(Image, QStringLiteral("OVResult"))) return -5;
        // mapImage gives a 1-based image, hence the image - 1 below.
        const int image = mapImage(a, Image, Side);
        std::unique_ptr<TResults> half;
        const TResults* r = nullptr;
        // For a non-dynamic acquisition a one-foot request is computed on that half of the image;
        // a dynamic acquisition already holds each foot in its own frames, so its stored result is
        // used, as for both feet.
        if (a.TypeAcq != mkDynamic && (Side == fsLeft || Side == fsRight)) {
            half = std::make_unique<TResults>(&a);
            if (Side == fsLeft)
                half->CalcLeft(image - 1);
            else
                half->CalcRight(image - 1);
            r = half.get();
        } else {
            r = a.Result(image - 1);
        }
        if (!r || !r->Valid) return -2;
        // Without a positive maximum load 1 is used, so the divisions below never divide by zero.
        const double L = a.MaxLoad > 0 ? a.MaxLoad : 1;
        const double pf = Units.PressureFactor;
        double mean = r->MeanPressure;
        // Only the mean of a one-foot computation is scaled here; the stored result's mean is
        // given as it is.
        if (half) mean = mean / L * pf;
        if (Values) {
            Values[0] = exports::toReal48(r->Surface * double(Units.SurfaceFactor));
            // Peak pressure is PeakValue times SensorPressure divided by the load, times the unit
            // factor: 200, 2 and load 100 give 4 with a factor of 1.
            Values[1] = exports::toReal48(r->PeakValue * double(r->SensorPressure) / L * pf);
            Values[2] = exports::toReal48(mean);
        }
        return 1;
    });
}

// Both part arrays are zeroed first; the repartition of the image into two parts of three values
// each uses the weight and the grid size.
OV_EXPORT int32_t OVResultDet(int32_t ID, uint16_t Image, uint8_t Side, OVReal48* PartA, OVReal48* PartB)
{
    zeroReal48(PartA, 3);
    zeroReal48(PartB, 3);
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (loadCurrent(ID) < 0) return -1;
        TAcqui& a = *CurrentAcq;
        if (!a.CheckImageNumber(Image, QStringLiteral("OVResultDet"))) return -5;
        const int image = mapImage(a, Image, Side);
        TRepartitionResults A, B;
        TResults r(&a);
        r.CalcRepartition(image - 1, Side, float(a.Poids), a.Columns(), a.Rows(), A, B);
        for (int i = 0; i < 3; ++i) {
            if (PartA) PartA[i] = exports::toReal48(A[i]);
            if (PartB) PartB[i] = exports::toReal48(B[i]);
        }
        return 1;
    });
}

OV_EXPORT int32_t OVResultPost(int32_t ID, OVReal48* Values)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (loadCurrent(ID, true) < 0) return -1;
        TAcqui& a = *CurrentAcq;
        // Only a posturography acquisition has these results; Values must hold as many entries as
        // the posturography results give, and is not zeroed first.
        if (a.TypeAcq != mkPosturo) return -1;
        TResultPosturo p(&a);
        p.Calc();
        const TPostureResults v = p.Values();
        if (Values)
            for (size_t i = 0; i < v.size(); ++i) Values[i] = exports::toReal48(v[i]);
        return 1;
    });
}

// Turns a pixel point of the drawing rectangle into a sensor cell and gives the pressure there;
// without a drawing target (handle below 0) it gives -1.
OV_EXPORT float OVGetValue(int32_t ID, uint16_t Image, uint8_t Side, int32_t X, int32_t Y)
{
    if (AcquisitionBusy()) return float(kBusy);
    return NoThrow<float>(-1.0f, [&]() -> float {
        if (DrawHandle < 0) return -1.0f;
        if (loadCurrent(ID) < 0) return -1.0f;
        TAcqui& a = *CurrentAcq;
        if (!a.CheckImageNumber(Image, QStringLiteral("OVGetValue"))) return -5.0f;
        const int image = mapImage(a, Image, Side);
        const QRect& R = DrawRect;
        const int cols = a.Columns(), rows = a.Rows();
        if (cols <= 0 || rows <= 0) return -1.0f;
        // W and Hc are the cell width and height in pixels.
        const double W = double(R.width()) / cols;
        const double Hc = double(R.height()) / rows;
        if (W == 0 || Hc == 0) return -1.0f;
        // The point is an offset from the rectangle's top-left corner and must fall inside it.
        if (X < 0 || Y < 0 || X >= R.width() || Y >= R.height()) return -1.0f;
        // Removing half a cell before rounding gives the cell under the point: with a 320-pixel
        // width and 32 columns, X = 27 gives 22 / 10, column 2, the cell spanning pixels 20 to 29.
        const int64_t x = std::max<int64_t>(0, X - Round(W * 0.5));
        const int64_t y = std::max<int64_t>(0, Y - Round(Hc * 0.5));
        // Clamping keeps a point near the far edge on the last row or column.
        const int64_t row = std::min<int64_t>(Round(y / Hc), rows - 1);
        const int64_t col = std::min<int64_t>(Round(x / W), cols - 1);
        const uint8_t* img = a.Image(image - 1);
        if (!img) return 0.0f;
        const uint8_t v = img[row * cols + col];
        // A value at or below the active threshold counts as no pressure.
        if (v <= ActiveThreshold) return 0.0f;
        const TResults* r = a.Result(image - 1);
        if (!r || a.MaxLoad <= 0) return 0.0f;
        // Pressure is SensorPressure times the value divided by the maximum load, times the unit
        // factor.
        return float(double(r->SensorPressure) * v / a.MaxLoad * Units.PressureFactor);
    });
}

// Works on the stored row without the busy check; FlushBuffers writes the deletion through.
OV_EXPORT int32_t OVDelete(int32_t ID)
{
    return NoThrow<int32_t>(-3, [&]() -> int32_t {
        if (!findAcqRow(ID)) return -1;
        dbe::Table* t = acqTable();
        t->Delete();
        t->FlushBuffers();
        // A deleted acquisition is no longer the current one.
        if (CurrentAcq && CurrentAcq->ID_Acq == ID) {
            // The copy in memory keeps its frames but loses its identifier and its loaded state.
            CurrentAcq->ID_Acq = -1;
            CurrentAcq->Loaded = false;
        }
        return 1;
    });
}

// Writes the current acquisition back to its row; -1 when there is none or it has no identifier,
// as after OVDelete.
OV_EXPORT int32_t OVSaveModif(void)
{
    if (AcquisitionBusy()) return kBusy;
    return NoThrow<int32_t>(-3, [&]() -> int32_t {
        if (!CurrentAcq || CurrentAcq->ID_Acq < 0) return -1;
        dbe::Table* t = acqTable();
        if (!t) return -1;
        return CurrentAcq->UpdateRecord(*t);
    });
}

// Returns -2 for a non-dynamic acquisition, -1 when loading fails or the dialog is cancelled, -4
// when the file cannot be written, 1 when it is.
OV_EXPORT int32_t OVExportGaitLineDyn(int32_t ID)
{
    if (FormBusy()) return kBusy;
    return NoThrow<int32_t>(-1, [&]() -> int32_t {
        if (loadCurrent(ID) < 0) return -1;
        TAcqui& a = *CurrentAcq;
        if (a.TypeAcq != mkDynamic) return -2;
        // The lines are made before the file is asked for: the host's handlers run during the
        // dialog and draw and read its pages' acquisitions as usual (this one or others).
        const QByteArray text = gaitLineText(a);
        QString fileName;
        {
            // They must not take the main form away (OVExit) nor open the dialog again.
            FlagScope dialog(DialogRunning);
            fileName = askTextFileName();
        }
        if (fileName.isEmpty()) return -1;
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves an existing file unchanged.
        QSaveFile f(fileName);
        if (!f.open(QIODevice::WriteOnly)) return -4;
        if (f.write(text) != text.size()) {
            f.cancelWriting();
            return -4;
        }
        return f.commit() ? 1 : -4;
    });
}

} // extern "C"
