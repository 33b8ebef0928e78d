#pragma once
// Pictures of windows and report pages for looking at, written into $ORVO_LOOK_SHOTS when it is
// set (nothing otherwise).
#include <orvo/platform/report/Report.h>

#include <QDir>
#include <QWidget>

namespace orvo99::test {

inline QString lookFolder() {
    const QString dir = qEnvironmentVariable("ORVO_LOOK_SHOTS");
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

// The window as <name>.png.
inline void lookShot(QWidget* w, const QString& name) {
    const QString dir = lookFolder();
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The first pages of the report as <name>-p<n>.png at 96 dpi.
inline void lookReport(const orvo::platform::report::Report& r, const QString& name, int pages = 3) {
    const QString dir = lookFolder();
    if (dir.isEmpty())
        return;
    const auto doc = r.generate();
    for (int i = 0; i < doc.pageCount() && i < pages; ++i)
        doc.pageImage(i, 96).save(QDir(dir).filePath(QStringLiteral("%1-p%2.png").arg(name).arg(i + 1)));
}

} // namespace orvo99::test
