#pragma once
// The measuring tool window "Mesures": the operator picks a measurement, the host forwards the
// mouse of the window that shows the image (OVMesureMove, OVMesureSet), finished items are drawn
// with the image and listed here. Created by OVInit through the LibForm::ToolMes factory.
#include "tool/Mesures.h"
#include "tool/ToolCalc.h"

#include <QList>
#include <QPoint>
#include <QWidget>
#include <cstdint>

class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace orvobox::tool {

class TfmToolMes : public QWidget {
    Q_OBJECT
public:
    explicit TfmToolMes(QWidget* parent = nullptr);
    ~TfmToolMes() override;

    static constexpr int kNarrowWidth = 170;
    static constexpr int kWideWidth = 287;

    // The exports.
    void MesureInit(int32_t window);
    void MesureShow(bool reset);
    void MesureHide();
    void MesureClear();
    void MesureMove(int x, int y);
    int MesureSet(int x, int y);
    // Where the host wants the window (screen pixels, the frame's top-left corner): taken when
    // the window next shows from hidden; the same place asked again leaves the window where the
    // operator moved it.
    void MesurePlace(QPoint topLeft);
    // OVInitDraw hands its rectangle over.
    void SetDrawRect(const QRect& rect);

    // State.
    int32_t BoundWindow = -1;
    int DrawWidth = 0, DrawHeight = 0;
    QRect DrawRect;
    TToolItemKind ItemKind = tkLength;
    int PointsNeeded = 0;
    QPoint Points[4];  // slots 1..3
    int ItemIcon = 0;
    QImage ItemMark;
    int LastX = -1, LastY = -1;
    QString LastText;
    TMesures Items;
    // The items as drawn with the image (follows Items).
    const ToolItems& DrawItems() const { return m_drawItems; }

    // Controls.
    QPushButton *btnLength, *BtnAngle, *BtnArea, *btnComment, *btnPressure, *btnZone;
    QPushButton *btnCancel, *btnClear, *btnClearAll, *btnMark;
    QComboBox *cbComment, *cbResults;
    QPlainTextEdit* mRes;
    QLabel* edCoor;
    QRadioButton *rbLeft, *rbRight;
    QLabel *Image1, *Image2;
    QListWidget* lvMark;
    // Icons of the marks, by lvMark row.
    QList<QImage> ilMark;

    // Handlers.
    void StartKind(TToolItemKind kind);
    void lvMarkClick();
    void btnCancelClick();
    void btnClearClick();
    void btnClearAllClick();
    void btnMarkClick();
    void SetCancel(bool value);
    // Reads the mark icons ("*.ICO" in any letter case, by name) of the folder.
    void LoadMarks(const QString& folder);

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    ToolGeometry geometry() const;
    QString CalcResult();
    void itemsChanged(bool post);
    void drawRubberBand(int x, int y, const QString& text);
    // Brings the whole window, frame included, onto its screen.
    void keepOnScreen();
    ToolItems m_drawItems;
    QPoint m_place;
    bool m_placed = false;         // a place was asked for
    bool m_placePending = false;   // ... and is still to be taken
};

// The tool window created by OVInit, or null.
TfmToolMes* fmToolMes();

} // namespace orvobox::tool
