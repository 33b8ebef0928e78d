#pragma once
// A program folder and a database for one test: ORVO_APPDIR and ORVO_DBE_CONFIG point into a
// temporary folder, which holds DLLVexor.so (linked from the build), ORVOBOX.INI and a DATA
// folder with Data.DB, Plates.db and RefValue.DB under a test alias.
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

#include <orvo/platform/DialogService.h>

namespace dbe { class Table; }

namespace orvobox::test {

struct PlateDef {
    int id;
    QString name;
    int maxVp;
    int cols;
    int rows;
};

// Plates of the test database: type 1 "PORT1", 3 "QUAD32", 4 "FENWA", 5 "QMR38", 6 "QMR38XL", 7 "REFUSED", 8 "FENWA8".
QList<PlateDef> testPlates();

class TestEnv {
public:
    // withZipped false: Data.DB without its ZIPPED field.
    explicit TestEnv(bool withZipped = true);
    ~TestEnv();

    QString appDir() const;      // with trailing '/'
    QString dataDir() const;
    QString alias() const { return QStringLiteral("ORVOINITTEST"); }
    QByteArray aliasUtf8() const { return alias().toUtf8(); }

    void writeIni(const QString& text);   // ORVOBOX.INI in the program folder
    void removeIni();
    QString readLog() const;              // _orvobox.log
    QStringList logLines() const;

    // An open cursor on Plates.db of the test database.
    dbe::Table& plates();

    orvo::platform::ScriptedDialogService dialogs;

private:
    QTemporaryDir dir_;
    std::unique_ptr<dbe::Table> plates_;
    orvo::platform::ScopedDialogService scope_;
};

// Sets an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ~ScopedEnv();
private:
    QByteArray name_, old_;
    bool had_;
};

} // namespace orvobox::test
