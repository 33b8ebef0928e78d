#pragma once
// A database written by orvo-newdb in a temporary folder, reached through a test aliases file
// that spells the alias "ORVOQMR" (the editor asks for "OrvoQmr"); independent cursors to read
// and prepare REFVALUE.DB; a second process that reads it.
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <dbe/Dbe.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace ruvedir_test {

struct Point {
    int n = 0;
    double min = 0, max = 0;
    bool operator==(const Point&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Point& p)
{
    return os << "{" << p.n << ", " << p.min << ", " << p.max << "}";
}

template <class Pred>
bool waitUntil(Pred pred, int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!pred()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

class CurvesTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString data;
    orvo::common::FormatSettings savedFormat = orvo::common::formatSettings();
    QByteArray savedConfig = qgetenv("ORVO_DBE_CONFIG");
    orvo::platform::ScriptedDialogService answers;
    std::unique_ptr<orvo::platform::ScopedDialogService> scope;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
        scope = std::make_unique<orvo::platform::ScopedDialogService>(&answers);
        data = tmp.path() + "/DATA";
        QProcess p;
        p.start(QStringLiteral(ORVO_BIN_DIR "/orvo-newdb"), {data});
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        writeAliases("[Aliases]\nORVOQMR=" + data + "\n[Drivers]\nORVOQMR=PARADOX\n");
    }
    void TearDown() override
    {
        scope.reset();
        qputenv("ORVO_DBE_CONFIG", savedConfig);
        dbe::session().reloadConfig();
        orvo::common::setFormatSettings(savedFormat);
    }

    void writeAliases(const QString& text)
    {
        const QString ini = tmp.path() + "/dbe.ini";
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        f.close();
        qputenv("ORVO_DBE_CONFIG", ini.toUtf8());
        dbe::session().reloadConfig();
    }

    // The rows of one curve in table order, read by a cursor of its own.
    QList<Point> stored(int type)
    {
        dbe::Table t(data, "REFVALUE.DB");
        t.setFilter(QStringLiteral("Type=%1").arg(type));
        t.setFiltered(true);
        t.Open();
        QList<Point> out;
        for (t.First(); !t.Eof(); t.Next())
            out << Point{t.FieldByName("N")->AsInteger(), t.FieldByName("MinVal")->AsFloat(), t.FieldByName("MaxVal")->AsFloat()};
        return out;
    }
    int storedCount()
    {
        dbe::Table t(data, "REFVALUE.DB");
        t.Open();
        return t.RecordCount();
    }
    // Rewrites the rows of a curve in table order (N, MinVal, MaxVal of the first rows).
    void setCurve(int type, const QList<Point>& points)
    {
        dbe::Table t(data, "REFVALUE.DB");
        t.setFilter(QStringLiteral("Type=%1").arg(type));
        t.setFiltered(true);
        t.Open();
        t.First();
        for (const Point& p : points) {
            ASSERT_FALSE(t.Eof());
            t.Edit();
            t.FieldByName("N")->setAsInteger(p.n);
            t.FieldByName("MinVal")->setAsFloat(p.min);
            t.FieldByName("MaxVal")->setAsFloat(p.max);
            t.Next();
        }
    }
    // Keeps only the first `count` rows of a curve (0: none).
    void truncateCurve(int type, int count)
    {
        dbe::Table t(data, "REFVALUE.DB");
        t.setFilter(QStringLiteral("Type=%1").arg(type));
        t.setFiltered(true);
        t.Open();
        t.setRecNo(std::min(count + 1, t.RecordCount()));
        while (t.RecordCount() > count) t.Delete();
    }
    // What a second process reads of a curve now.
    QList<Point> readByOtherProcess(int type)
    {
        QProcess p;
        p.start(QStringLiteral(ORVO_BIN_DIR "/ruvedir_reader"), {QString::number(type)});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        QList<Point> out;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> f = line.split(';');
            if (f.size() == 3) out << Point{f[0].toInt(), f[1].toDouble(), f[2].toDouble()};
        }
        return out;
    }
};

} // namespace ruvedir_test
