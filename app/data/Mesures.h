#pragma once
// The four display slots of the main window: which acquisition each slot shows, which image,
// in which display mode and for which foot, with the captions of the slot and its iso-pressure
// levels. Slots pair up 1-2 and 3-4; a dynamic measurement fills a whole pair, left foot in the
// odd slot.
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>

namespace orvo99 {

class TF_Data;

enum TPageMode : uint8_t { pmPatient = 1, pmExamen = 2, pmMesure = 3, pmDetail = 4, pmCompare = 5 };
enum TDisplayMode : uint8_t { dmNormal = 1, dmIso = 2, dmGravity = 3, dmPercent = 4 };

// The panels the slots paint into (display panels whose painting goes to a handler).
namespace panels {
void setActiveOnPaint(QWidget* panel, bool on);
bool activeOnPaint(QWidget* panel);
void setOnPaint(QWidget* panel, std::function<void(QWidget*)> handler);
// Fills the panel with its colour, also over what the library drew into it.
void clear(QWidget* panel);
// clear, then the panel's outline, so that an empty panel still shows its place.
void clearToOutline(QWidget* panel);
// Runs the panel's painting at once.
void repaintNow(QWidget* panel);
QWidget* create(QWidget* parent, const QString& name);
} // namespace panels

class TMesures {
public:
    // Slot arrays are indexed 1..4 (index 0 unused); Panels 1..6.
    std::array<int32_t, 5> Id{}, Kind{}, ImageCount{}, CurrentImage{};
    std::array<uint8_t, 5> DisplayMode{}, Foot{};
    std::array<QString, 5> PatientName, ExamDate, MeasureTime, NoteLine;
    std::array<double, 5> Weight{};
    std::array<int32_t, 5> Duration{};
    std::array<uint16_t, 5> Frequency{};
    std::array<int32_t, 5> PatientKey{}, ExamKey{}, MeasureKey{};
    std::array<uint8_t, 5> IsoLevel1{}, IsoLevel2{}, IsoLevel3{};
    uint8_t CurrentSlot = 1;
    uint8_t ActivePanel = 1;
    uint8_t PageMode = pmPatient;
    std::array<QWidget*, 7> Panels{};
    // Counts every change of what a slot holds (a load, a reset, a copy or an exchange into it),
    // so that work prepared for a slot can tell whether the slot changed since.
    std::array<uint32_t, 5> Revision{};

    TMesures(QWidget* mesure, QWidget* detail, QWidget* s1, QWidget* s2, QWidget* s3, QWidget* s4);

    // The data module whose current rows give the captions (F_Data() when not set).
    TF_Data* Data = nullptr;

    static int Partner(int slot) { return slot % 2 == 1 ? slot + 1 : slot - 1; }
    static int OddOf(int slot) { return slot % 2 == 1 ? slot : slot - 1; }

    void ResetSlot(int s);
    void Clear(int s);
    // What a load takes from the data module's current rows (positioned by the caller on the
    // measurement): the slot's captions and keys, and the kind the measurement row records (-1
    // when the row is not the acquisition's or says none). Not valid without a data module.
    struct Rows {
        bool valid = false;
        int kind = -1;
        QString patientName, examDate, measureTime, noteLine;
        double weight = 0;
        int32_t patientKey = 0, examKey = 0, measureKey = 0;
    };
    Rows RowsOf(int32_t id) const;
    // Called when a load fails, with the acquisition that could not be loaded and the rows
    // that name it (the main window stops its animation, hides the measuring tool and says
    // that the recording cannot be read).
    std::function<void(int32_t id, const Rows& rows)> OnLoadFailed;
    // Called instead when the load failed on a damaged page of the acquisitions' table (the
    // library's -5, or its -3 for a recording marked compressed whose stream fails its check), so
    // that the table is checked and repaired.
    std::function<void(int32_t id, const Rows& rows)> OnTableDamaged;
    // Returns false when the library could not load the acquisition. The captions come from
    // the current rows (RowsOf), or from rows taken earlier.
    bool Load(int s, int32_t id, uint8_t l1, uint8_t l2, uint8_t l3);
    bool Load(int s, int32_t id, uint8_t l1, uint8_t l2, uint8_t l3, const Rows& rows);
    void CopySlot(int d, int s);
    void Swap(int a, int b);
    void SetIso(int s, uint8_t l1, uint8_t l2, uint8_t l3);
    void FirstImage(int s);
    void PriorImage(int s);
    void NextImage(int s);
    void LastImage(int s);
    void Draw(int s, int page);
    // The comparison panel of a slot.
    QWidget* SlotPanel(int s) const { return Panels[size_t(s + 2)]; }
    // The side a comparison panel draws its slot with: the left foot in the left panels (slots 1
    // and 3), the slot's own foot in the right ones.
    uint8_t SlotPanelSide(int s) const { return (s == 1 || s == 3) ? uint8_t(1) : Foot[size_t(s)]; }
};

} // namespace orvo99
