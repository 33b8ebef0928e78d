#pragma once
// TAcqui: one acquisition in memory — its frames, the sensor-wise maximum images, the
// per-image results, the gait time marks and the plate it was recorded on. Reads new
// acquisitions from the plate, applies image edits, and stores itself in Data.DB.
#include "acq/Results.h"
#include "core/ToolItems.h"

#include <orvo/platform/Handles.h>
#include <QRect>

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace dbe {
class Table;
class EngineError;
}

namespace orvobox {

class TPlate;

enum TMeasureKind : uint8_t { mkStatic = 0, mkDynamic = 1, mkPosturo = 2, mkSingle = 3 };
enum TFootSide : uint8_t { fsBoth = 0, fsLeft = 1, fsRight = 2 };
enum TMoveDirection : uint8_t { mdLeft = 0, mdUp = 1, mdRight = 2, mdDown = 3 };
// Results of TAcqui::LoadFromTable other than NbImages.
// lrDamaged: the table's file failed where the row or its recording lies (a damaged page).
enum TLoadResult : int { lrNoRow = -1, lrNoPlate = -2, lrException = -3, lrEmpty = -4, lrDamaged = -5 };

// Blobs whose frames (maximum images not counted) reach this size are stored as zlib streams.
constexpr int kZipThreshold = 200001;
// Most raw frames a posturography read records at full speed; most it accepts to expect.
constexpr int kPostureRawBuffer = 8000;
constexpr int kPostureMaxExpected = 3500;

// Positions AcqTable (a Data.DB cursor) on row ID as it is stored now; false when there is none.
// The cursor re-reads its rows by itself when another connection has committed to the file
// since it last read them, so only then is the view read again. Inside a transaction of this
// process, whose own changes leave the file's version as it is, the view is always read again.
bool FindStoredRow(dbe::Table& AcqTable, int32_t ID);
// An engine error that says the table's file is damaged (not a missing row, nor a busy file).
bool IsDamage(const dbe::EngineError& e);

// Gait phase labels "T1".."T4" of the time marks (index 0..3; anything else gives an empty text).
QString gaitPhaseLabel(int index);

class TAcqui {
public:
    TAcqui();
    ~TAcqui();
    TAcqui(const TAcqui&) = delete;
    TAcqui& operator=(const TAcqui&) = delete;

    // --- fields ---
    int32_t ID_Acq = -1;          // Data.DB row; -1 while not stored or not loaded
    uint8_t TypeAcq = 0;          // TMeasureKind
    uint16_t CurImage = 0;        // image shown by the drawing code and the measuring tool
    uint8_t CurSide = 0;          // TFootSide
    uint16_t NbImages = 0;        // frames (dynamic: both feet together)
    float Frequence = 0;          // images per second
    uint16_t DimImage = 0;        // bytes per frame
    int16_t ImgMaxLoad = 0;       // 1-based frame of largest load sum; 0 before CalcResults
    int32_t MaxLoad = 0;          // that load sum; at least 1 after CalcResults
    double Poids = 0;             // patient weight, kg
    QByteArray Frames;            // the frames, then the maximum images
    std::vector<std::unique_ptr<TResults>> Results;  // one per image, maximum images included
    uint16_t NbMarksLeft = 0;     // valid marks among I1..I4
    uint16_t NbMarksRight = 0;    // valid marks among I5..I8
    std::array<int32_t, 8> I{-1, -1, -1, -1, -1, -1, -1, -1};  // I[0] is I1 ... I[7] is I8
    float MsPerImage = 0;         // 1000 / Frequence, 0 when Frequence is not above 0
    bool Loaded = false;
    int32_t VP = 0;               // output level of the plate during the acquisition

    // --- plate and images ---
    TPlate& Plate() { return *m_plate; }
    const TPlate& Plate() const { return *m_plate; }
    int Columns() const;
    int Rows() const;
    double SensorWidth() const;   // mm
    double SensorHeight() const;  // mm
    // Images of the kind: NbImages, + 2 for dynamic, + 1 for posturography.
    int ImageCount() const { return ImageCountFor(TypeAcq, NbImages); }
    static int ImageCountFor(int Kind, int NbImages);
    // Start of image p (0-based); nullptr when the frames stream does not hold it.
    uint8_t* Image(int p);
    const uint8_t* Image(int p) const;
    bool HasImage(int p) const;
    // The result of image p (0-based), nullptr when there is none.
    TResults* Result(int p) const;

    // --- row and column tests on image Image (0-based); Row/Column 0-based ---
    float RowMean(int Image, int Side, int Row) const;
    float ColumnMean(int Image, int Column) const;
    bool RowLoaded(int Image, int Side, int Row) const;
    bool ColumnLoaded(int Image, int Column) const;

    // --- edits ---
    int Move(int Side, int Direction);    // 1, or -1 when nothing was moved
    int Rotate(int Side, int Direction);  // 0 counter-clockwise, else clockwise; 1, or -1 (refused)
    void Normalize(uint8_t Target);
    void CenterVertically(int Side);
    void CenterHorizontally(int Side);
    void BuildMaxImages();
    void CalcResults();
    void TrimDynamic();

    // --- reading from the plate ---
    // Frames are read from Plate (the global plate); its description is copied into the
    // acquisition's own plate. Loaded tells whether the read succeeded.
    void ReadPlatForm(TPlate& Plate, uint8_t Kind, int32_t Duration, uint16_t Frequency, uint16_t Count);
    // 1-based image number check of the exports; shows the message and may set Image := 1.
    bool CheckImageNumber(uint16_t& Image, const QString& FunctionName);

    // --- drawing (defined with the rendering code, draw/) ---
    // Fills Rect of the target with colour 0.
    void ClearDrawing(orvo::platform::Handle Target, const QRect& Rect);
    // Sets the current image := Image (0-based) and draws view View (0..4) with centre-line
    // style Style into Rect of the target, with the measuring tool's items.
    void Draw(orvo::platform::Handle Target, int Image, int View, int Style, const QRect& Rect,
              const orvobox::ToolItems* Tools = nullptr);

    // --- storage in Data.DB ---
    int32_t InsertRecord(dbe::Table& AcqTable);
    int UpdateRecord(dbe::Table& AcqTable);
    void SaveTimeMarks(dbe::Table& AcqTable);
    // NbImages, or a TLoadResult. On failure the acquisition is left exactly as it was (-1)
    // or not loaded with ID_Acq -1 (other codes).
    int LoadFromTable(int32_t ID, dbe::Table& AcqTable, dbe::Table& PlateTable);
    // Dest := zlib stream of the whole frames stream; returns its size.
    int CompressData(QByteArray& Dest) const;
    // Replaces the frames stream by its inflated content (at most the expected size of the
    // acquisition); returns the size afterwards. Throws on a damaged stream.
    int DecompressData();

    // Milliseconds between frames of a dynamic read: Round(Duration / Count - 1000 / ScanSpeed), at least 0.
    static int DynamicPause(int32_t Duration, uint16_t Count, uint16_t ScanSpeed);
    // Index of the raw frame that output frame k takes in the posture resampling.
    static std::vector<int> PostureResampleIndices(int RawCount, int Count);
    // Expected bytes of the blob of a row: (NbImages + maximum images) x DimImage.
    static int64_t ExpectedBlobSize(int Kind, int NbImages, int DimImage);

    // Exchanges everything with another acquisition (used to replace one only on success).
    void swap(TAcqui& other) noexcept;

private:
    void readStatic(TPlate& plate, int scans);
    bool readDynamicFoot(TPlate& plate, int foot, int first, int count, int pause);
    void readDynamic(TPlate& plate, int32_t Duration, uint16_t Count);
    void readPosture(TPlate& plate, int32_t Duration, uint16_t Frequency, uint16_t Count);
    void normalizeAfterRead(const TPlate& plate);
    void rangeOfSide(int Side, int& first, int& last) const;
    void shiftImage(uint8_t* img, int Direction);
    void calcResultsOrThrow();

    std::unique_ptr<TPlate> m_plate;
};

} // namespace orvobox
