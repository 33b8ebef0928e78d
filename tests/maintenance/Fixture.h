#pragma once
// A program folder with DATA/ (layout A or B), its own aliases file, French formats, a
// fixed clock for the logs and a scripted dialog service.
#include <basekeep/DataModule.h>
#include <basekeep/MaintLog.h>

#include <dbe/Dbe.h>
#include <orvo/common/Schema.h>
#include <orvo/platform/DialogService.h>

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace bktest {

class BasekeepFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString app() const { return appDir_.path() + "/"; }
    QString data() const { return appDir_.path() + "/DATA"; }
    QString backup() const { return appDir_.path() + "/DATA.BAK"; }
    QString file(const QString& name) const { return app() + name; }

    // Writes every table of a layout into DATA (Version.db rows given, all else empty).
    void makeDatabase(bool layoutB = false, QList<double> versions = {2.0});
    // Replaces Data.DB by the table without ZIPPED (and without VP, I1..I8).
    void makeOldDataTable();
    // Writes the structure backups: DATA.BAK with every table of DATA, empty, same fields and
    // indexes.
    void makeBackup();
    // Appends a Data row; returns its ID_Acq. zipped: "" leaves the field empty.
    int addDataRow(int nbImages, int dimImage, const QByteArray& blob, const QString& zipped = "0");
    int addMesure(int fkDat, const QString& type = "S");
    void writeIni(const QString& name, const QString& text);
    // Opens the data module (aliases as the program would).
    void openDataModule();
    static QByteArray readFile(const QString& path);
    // A raw blob of n frames of w*h bytes that looks like pressure images.
    static QByteArray frames(int n, int w = 48, int h = 48, int seed = 1);
    // Runs the installed-like program on this folder; returns the exit code.
    int runBasekeep(const QStringList& args, QString* stderrText = nullptr, const QString& ipcDir = {});
    // Runs the program as "nobody" (root writes to any file) with the program folder writable and
    // DATA and its files read-only; gives DATA back its rights after. Returns the exit code, -3 when
    // setpriv is not there.
    int runBasekeepWithReadOnlyData(const QStringList& args, QString* stderrText = nullptr);
    static QString binDir();

    QTemporaryDir appDir_;
    QTemporaryDir config_;
    std::unique_ptr<basekeep::TF_Data> dm_;
    orvo::platform::ScriptedDialogService dialogs_;
    std::unique_ptr<orvo::platform::ScopedDialogService> scope_;
    QDateTime clock_{QDate(2026, 3, 4), QTime(9, 5, 7)};
};

} // namespace bktest
