#pragma once
// The popup of the image panels (popCopy): the detail page's P_Detail and the comparison page's
// P_GH, P_DH, P_GB, P_DB open it with a right click; it acts on the slot of the panel it was
// opened on (the panel's Tag; 1 for P_Detail), as that panel draws it:
//  - "Copier dans le presse-papier": the slot's image, 500 x 500, to the clipboard;
//  - "Enregistrer dans un fichier": the same picture as a bitmap file chosen through the data
//    module's save dialog ("foot.bmp");
//  - "Exporter les séries": static: a message; dynamic: the library's gait-line export; posture:
//    "posturo.txt" (SeriesExport.h), written whole or not at all.
// An empty slot does nothing; a picture or a file that could not be written is reported.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace orvo99 {

class TfmOrvoMain;

class ImagePopup : public QObject {
    Q_OBJECT
public:
    explicit ImagePopup(TfmOrvoMain& main);
    ~ImagePopup() override;

    // Opens the popup for panel at the global position (the panel's context menu request).
    void popupFor(QWidget* panel, const QPoint& globalPos);
    // The panel the popup was opened on last.
    QWidget* panel() const { return panel_; }

    void popCopyToClipClick();
    void popCopyToFileClick();
    void popExportSeriesClick();

    QMenu* popCopy = nullptr;
    QAction *popCopyToClip = nullptr, *popCopyToFile = nullptr, *popExportSeries = nullptr;

private:
    // The slot of the popup's panel when it holds a measurement (0 otherwise); stops the
    // animation. side: what the panel draws the slot with.
    int slotOfPanel(uint8_t& side) const;
    // The data module's save dialog with that filter, extension and proposed name.
    bool askFile(const char* filter, const char* ext, const char* proposed, QString& chosen);
    // Draws slot s's shown image in its levels through draw(id, image, side, view).
    bool picture(int s, uint8_t side, const std::function<uint8_t(int32_t, uint16_t, uint8_t, uint8_t)>& draw) const;
    TfmOrvoMain& main_;
    QPointer<QWidget> panel_;
};

} // namespace orvo99
