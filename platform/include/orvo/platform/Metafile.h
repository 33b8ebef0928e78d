#pragma once
// Metafile: a paint device that writes an enhanced metafile (EMF) file through libEMF.
//
// What QPainter draws becomes EMF records: lines and polylines, polygons (filled with the solid
// colour of the brush; a gradient uses its first colour), ellipses, text as UTF-16 with a font
// of the same family, pixel size, weight and angle, images as StretchDIBits records, and any
// other path flattened into polygons. Transparency is not kept. One logical unit is one pixel
// at 96 dots per inch; the frame of the file is the device size in hundredths of millimetres.
//
//     Metafile mf("chart.emf", QSize(600, 400));
//     if (mf.isOpen()) { QPainter p(&mf); ...; p.end(); ok = mf.finish(); }
#include <QPaintDevice>
#include <QSize>
#include <QString>
#include <memory>

namespace orvo::platform {

class MetafileEngine;

class Metafile : public QPaintDevice {
public:
    Metafile(const QString& fileName, const QSize& size);
    ~Metafile() override;  // finishes the file when finish() was not called
    Metafile(const Metafile&) = delete;
    Metafile& operator=(const Metafile&) = delete;

    // The file could be created.
    bool isOpen() const;
    // Ends the painting (the painter must be ended), writes the end-of-file record and closes
    // the file. True when the whole file was written; a second call answers as the first.
    bool finish();
    QSize size() const { return m_size; }

    QPaintEngine* paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize m_size;
    QString m_fileName;
    std::unique_ptr<MetafileEngine> m_engine;
    bool m_finished = false;
    bool m_result = false;
};

} // namespace orvo::platform
