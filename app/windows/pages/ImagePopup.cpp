/*
 * Builds one context menu with three actions and hooks it to the five image panels. A right click
 * stores the panel in panel_ and then opens the menu. Each action handler later reads that panel
 * back through slotOfPanel, which checks that the panel's Tag names a slot holding a measurement.
 * The copy and save actions draw the slot through picture, which takes a callback into the
 * library. The export action branches on the slot's acquisition kind.
 */
#include "ImagePopup.h"

#include "Data.h"
#include "MainWindow.h"
#include "SeriesExport.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogService.h>

#include <QAction>
#include <QMenu>

namespace orvo99 {

using orvo::platform::ShowMessage;
using orvo::base::translateText;

namespace {

// Width and height in pixels of the picture; the clipboard copy and the bitmap file both use it.
constexpr int kPictureSide = 500;

// Reports a failed posture export, with the file name in %1 and the reason given by writeWholeFile
// in %2.
QString ioErrorText(const QString& file, const QString& reason)
{
    return translateText(QStringLiteral("Erreur d'entrée/sortie sur le fichier %1 : %2")).arg(file, reason);
}

} // namespace

ImagePopup::ImagePopup(TfmOrvoMain& main) : QObject(&main), main_(main)
{
    // Parented to the main window, so Qt destroys the menu with it.
    popCopy = new QMenu(&main);
    popCopy->setObjectName(QStringLiteral("popCopy"));
    // Each action gets a translated caption and an object name, and its triggered signal calls the
    // handler on this popup.
    auto entry = [this](const char* name, const char* caption, void (ImagePopup::*handler)()) {
        QAction* a = popCopy->addAction(translateText(QString::fromUtf8(caption)));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    popCopyToClip = entry("popCopyToClip", "Copier dans le presse-papier", &ImagePopup::popCopyToClipClick);
    popCopyToFile = entry("popCopyToFile", "Enregistrer dans un fichier", &ImagePopup::popCopyToFileClick);
    popExportSeries = entry("popExportSeries", "Exporter les séries", &ImagePopup::popExportSeriesClick);
    // A panel only emits customContextMenuRequested once its policy is CustomContextMenu. The
    // lambda captures the panel so the handler knows which one was clicked, and maps the local
    // point to screen coordinates.
    for (QWidget* panel : {static_cast<QWidget*>(main.P_Detail), static_cast<QWidget*>(main.P_GH),
                           static_cast<QWidget*>(main.P_DH), static_cast<QWidget*>(main.P_GB),
                           static_cast<QWidget*>(main.P_DB)}) {
        panel->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(panel, &QWidget::customContextMenuRequested, this,
                [this, panel](const QPoint& pos) { popupFor(panel, panel->mapToGlobal(pos)); });
    }
}

ImagePopup::~ImagePopup() = default;

void ImagePopup::popupFor(QWidget* panel, const QPoint& globalPos)
{
    // Stored before the menu opens because the action runs later and reads it. As a QPointer it
    // becomes null if the panel is destroyed, and slotOfPanel then returns 0.
    panel_ = panel;
    popCopy->popup(globalPos);
}

int ImagePopup::slotOfPanel(uint8_t& side) const
{
    const TMesures* M = main_.Mesures.get();
    // No measurements, no panel, or an acquisition running: 0, and every handler returns without
    // doing anything.
    if (!M || !panel_ || main_.Acquiring())
        return 0;
    // The timer is stopped before the Tag is checked, so it stops even when the slot turns out to
    // be empty.
    main_.SetTimer(false);
    const int s = panel_->property("Tag").toInt();
    // Only Tags 1 to 4 with a stored id count; for example Tag 3 with Id[3] equal to 0 gives 0.
    if (s < 1 || s > 4 || M->Id[size_t(s)] < 1)
        return 0;
    side = panel_ == main_.P_Detail ? M->Foot[size_t(s)] : M->SlotPanelSide(s);
    return s;
}

bool ImagePopup::askFile(const char* filter, const char* ext, const char* proposed, QString& chosen)
{
    TSaveDialog own;
    // Without a data module a local dialog is used. Otherwise the filter, extension and name are
    // written into the shared dialog and stay there afterwards.
    TSaveDialog& dlg = main_.data() ? main_.data()->SaveDia : own;
    dlg.Filter = translateText(QString::fromUtf8(filter));
    dlg.DefaultExt = QString::fromLatin1(ext);
    dlg.FileName = QString::fromLatin1(proposed);
    // On cancel, chosen is left untouched and the caller stops.
    if (!dlg.Execute(&main_))
        return false;
    chosen = dlg.FileName;
    return true;
}

bool ImagePopup::picture(int s, uint8_t side, const std::function<uint8_t(int32_t, uint16_t, uint8_t, uint8_t)>& draw) const
{
    const TMesures& M = *main_.Mesures;
    const size_t k = size_t(s);
    // The slot's own iso levels, as its panel draws it.
    OVIsoSetPc(M.IsoLevel1[k], M.IsoLevel2[k], M.IsoLevel3[k]);
    // The library's nonzero result means success; 0 makes the caller show its failure message.
    return draw(M.Id[k], uint16_t(M.CurrentImage[k]), side, M.DisplayMode[k]) != 0;
}

void ImagePopup::popCopyToClipClick()
{
    uint8_t side = 0;
    const int s = slotOfPanel(side);
    if (s == 0)
        return;
    if (!picture(s, side, [](int32_t id, uint16_t image, uint8_t foot, uint8_t view) {
            return OVCopyToClipBoard(id, image, foot, view, 0, 0, kPictureSide, kPictureSide);
        }))
        ShowMessage(translateText(QStringLiteral("L'image n'a pas pu être copiée.")));
}

void ImagePopup::popCopyToFileClick()
{
    uint8_t side = 0;
    const int s = slotOfPanel(side);
    QString name;
    if (s == 0 || !askFile("Fichiers bitmaps (*.bmp)", "bmp", "foot.bmp", name))
        return;
    // The UTF-8 bytes are held in a local so the pointer passed to the library stays valid during
    // the call.
    const QByteArray file = name.toUtf8();
    if (!picture(s, side, [&file](int32_t id, uint16_t image, uint8_t foot, uint8_t view) {
            return OVSaveToFile(id, image, foot, view, 0, 0, kPictureSide, kPictureSide, file.constData());
        }))
        ShowMessage(translateText(QStringLiteral("L'image n'a pas pu être enregistrée.")) + QStringLiteral("\r") + name);
}

void ImagePopup::popExportSeriesClick()
{
    uint8_t side = 0;
    const int s = slotOfPanel(side);
    if (s == 0)
        return;
    const TMesures& M = *main_.Mesures;
    const size_t k = size_t(s);
    const QString done = translateText(QStringLiteral("Export completed successfully."));
    switch (M.Kind[k]) {
    case OV_KIND_STATIC:
        ShowMessage(translateText(QStringLiteral("No serie for static acquisition.")));
        return;
    case OV_KIND_DYNAMIC: {
        // The library asks for the file ("gaitline.txt") and writes it.
        const int32_t r = OVExportGaitLineDyn(M.Id[k]);
        // A positive result is reported as done and -4 as a write failure; any other result shows
        // nothing.
        if (r > 0)
            ShowMessage(done);
        else if (r == -4)
            ShowMessage(translateText(QStringLiteral("Le fichier n'a pas pu être écrit.")));
        return;
    }
    case OV_KIND_POSTURO: {
        QString name;
        if (!askFile("Fichiers Texte (*.txt)", "txt", "posturo.txt", name))
            return;
        QString error;
        // writeWholeFile returns false with its reason in error, which is shown together with the
        // file name.
        if (writeWholeFile(name, postureSeriesText(M.Id[k], M.ImageCount[k], M.Foot[k]), error))
            ShowMessage(done);
        else
            ShowMessage(ioErrorText(name, error));
        return;
    }
    // Any other kind does nothing.
    default:
        return;
    }
}

} // namespace orvo99
