#pragma once
// A program folder for one test: ORVO_APPDIR, ORVO_DBE_CONFIG and ORVO_IPC_DIR point into a
// temporary folder holding a new database (DATA, DATA.BAK written by orvo-newdb), ORVOBOX.INI,
// the plate simulator and the table utility; dialogs are answered by a scripted service.
#include <orvo/platform/DialogService.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace dbe { class Table; }

namespace orvo99::test {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
private:
    QByteArray name_, old_;
    bool had_;
};

// Waits for a state, processing events, up to timeoutMs; returns whether it came.
bool waitFor(const std::function<bool()>& state, int timeoutMs = 30000);

// The build folder (programs and libraries).
QString binDir();

class AppFolder;

// Runs the maintenance program of a program folder unattended; returns its exit code (-1: it did
// not end, -2: it crashed).
int runBasekeep(const AppFolder& f, const QStringList& args);

class AppFolder {
public:
    // newDatabase: write DATA and DATA.BAK with orvo-newdb.
    explicit AppFolder(bool newDatabase = true);
    ~AppFolder();
    QString dir() const;        // with trailing '/'
    QString data() const { return dir() + QStringLiteral("DATA"); }
    QString backup() const { return dir() + QStringLiteral("DATA.BAK"); }
    void writeOrvoIni(const QString& text);
    void writeFile(const QString& name, const QByteArray& bytes);
    // Rows of a table file read by a cursor of its own.
    int rows(const QString& folder, const QString& table, const QString& filter = {}) const;

private:
    QTemporaryDir tmp_;
    std::unique_ptr<ScopedEnv> appdir_, config_, ipc_;
};

// The plate and the frames of an acquisition row: the plate's ID_Pla in Plates.db with its
// sensor grid, the frame rate (0: 1 for a static row, 50 otherwise) and the loaded sensors of
// every image as {column, row, value}; without sensors, a footprint that moves a little from
// image to image.
struct AcqShape {
    int plate = 1;
    int columns = 16, rows = 16;
    int frequency = 0;
    std::vector<std::array<int, 3>> sensors;
};
// The plates of a new database: 1 PORT16 (16 x 16, 10 mm), 2 PORT24 (24 x 16, 10 mm), 3 PORT32
// (32 x 32, 10 mm), 5 QMR38 (48 x 48, 8 mm).
AcqShape plateShape(int plate);
// Adds one acquisition row to Data.DB of a folder and returns its id (plate 1, 16 x 16 sensors,
// unless shape says otherwise). kind 0 static (1 image), 1 dynamic (images per foot),
// 2 posturological.
int addAcquisition(const QString& folder, int kind, int images, double weight = 70.0, const AcqShape& shape = {});
// Adds a patient with examinations and measurements; returns the patient key.
struct PatientRows { int patient; QList<int> exams; QList<int> measures; QList<int> acquisitions; };
PatientRows addPatient(const QString& folder, const QString& name, int exams, int measuresPerExam,
                       const QString& weight = QStringLiteral("70"), int kind = 0);

// Test base: a program folder, the settings reset, a scripted dialog service, and the library
// and the aliases left as they were found.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::unique_ptr<AppFolder> folder;
    orvo::platform::ScriptedDialogService dialogs;
    std::unique_ptr<orvo::platform::ScopedDialogService> scope;
    // Answers every confirmation box with this result (mrOk / mrCancel) and records its text.
    void answerConfirm(int result);
    QStringList confirmTexts;
    QStringList messages() const;
};

} // namespace orvo99::test
