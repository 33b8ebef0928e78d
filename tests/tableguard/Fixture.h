#pragma once
// Temporary practice folders (DATA, DATA.BAK, a program folder) with aliases, a fixed clock
// and locale, a scripted dialog service, and helpers that damage table files for real.
#include <tableguard/ErrorLog.h>
#include <tableguard/Notices.h>
#include <tableguard/Protector.h>
#include <tableguard/Rebuilder.h>

#include <dbe/Dbe.h>
#include <orvo/platform/DialogService.h>

#include <QMap>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace tgtest {

// NOM of each row by ID.
using Rows = QMap<qint64, QString>;

class GuardFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return dir_.path(); }
    QString data() const { return dir_.path() + "/DATA"; }
    QString bak() const { return dir_.path() + "/DATA.BAK"; }
    QString logFile() const { return dir_.path() + "/DBERROR.TXT"; }
    QString file(const QString& folder, const QString& name) const { return folder + "/" + name; }

    // Program folder with or without TUTIL32.so.
    void useTUtil(bool present);

    // Patient-like table: ID autoincrement (primary), NOM A40 (secondary index "ByNom"),
    // MEMO A250; rows filled with long texts so that they span many pages.
    static void createPatient(const QString& path, int rows, bool withNomIndex = true);
    static Rows readAll(const QString& folder, const QString& name);   // through the engine
    // Rows that can still be read from a file, looked up one by one by row id (independent of
    // the repair's own reader).
    static Rows readableById(const QString& path, int maxId);
    static QByteArray bytes(const QString& path);
    static void overwriteWithGarbage(const QString& path);
    static void truncateTo(const QString& path, double fraction);
    static QString log(const QString& path);
    static QStringList damagedCopies(const QString& folder);

    // A protector on DATA/Patient.DB with its structure backup in DATA.BAK.
    std::unique_ptr<tableguard::TProtector> makeProtector();

    QTemporaryDir dir_;
    QTemporaryDir appDir_;
    dbe::Table table_;
    dbe::Table backup_;
    orvo::platform::ScriptedDialogService dialogs_;
    std::unique_ptr<orvo::platform::ScopedDialogService> scope_;
    QByteArray oldCwd_;
};

} // namespace tgtest
