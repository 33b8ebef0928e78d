#pragma once
// The iso-pressure levels window: three levels (percent of the image maximum) of the current
// display slot, kept in order level 1 >= level 2 >= level 3.
#include <QDialog>
#include <QPointer>
#include <cstdint>

class QFrame;
class QSpinBox;
class QToolButton;

namespace orvo99 {

class TMesures;

class TF_Iso : public QDialog {
    Q_OBJECT
public:
    // mesures: the display slots it edits (the main window's).
    TF_Iso(TMesures* mesures, uint8_t def1, uint8_t def2, uint8_t def3, QWidget* parent = nullptr);
    void FormCreate();
    void seIso1Change();
    void seIso2Change();
    void seIso3Change();
    void btnDefaultClick();
    // Sets the three spins while the change handling is suspended.
    void setLevels(int l1, int l2, int l3);

    QFrame *P_Iso1, *P_Iso2, *P_Iso3;
    QSpinBox *seIso1, *seIso2, *seIso3;
    QToolButton* btnDefault;
    uint8_t IsoDefaultLevel1, IsoDefaultLevel2, IsoDefaultLevel3;
    TMesures* Mesures;
    // How many times the levels were stored and the slot redrawn (tests look at it).
    int StoreCount = 0;

private:
    void storeAndDraw();
    bool ready_ = false;
};

TF_Iso* F_Iso();
void setF_Iso(TF_Iso* iso);

} // namespace orvo99
