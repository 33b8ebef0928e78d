// The series export dialog: files under both decimal separators, its edge cases, a file that
// cannot be written, and the browse button.
#include "InitTestEnv.h"

#include "analysis/ExportGraphData.h"
#include "core/Globals.h"

#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/FileNameEdit.h>

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <cmath>
#include <memory>

using namespace orvobox;
using namespace orvobox::analysis;
using namespace orvo::platform;

namespace {

// Sets the shared decimal separator for one scope and restores the settings saved at construction,
// so no case leaks its separator into the next.
struct Separator {
    orvo::common::FormatSettings saved = orvo::common::formatSettings();
    explicit Separator(QChar c)
    {
        auto s = saved;
        s.DecimalSeparator = c;
        orvo::common::setFormatSettings(s);
    }
    ~Separator() { orvo::common::setFormatSettings(saved); }
};

std::shared_ptr<ChartSeries> series(QVector<double> v)
{
    auto s = std::make_shared<ChartSeries>();
    // NaN marks a gap point; every other value becomes a labelled point.
    for (double x : v) s->add(std::isnan(x) ? ChartPoint::gap() : ChartPoint::value(x, QStringLiteral("l")));
    return s;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

class ExportDialogTest : public ::testing::Test {
protected:
    test::TestEnv env;  // program folder and scripted dialogs
    QTemporaryDir dir;

    // Runs the dialog on the list; the callback acts on the live dialog and answers.
    int run(const QList<const ChartSeries*>& list, std::function<int(TfmExportGraphData*)> act)
    {
        TfmExportGraphData dlg;
        // The scripted answer is registered under the dialog's name before ShowModal, so the
        // callback runs on the live dialog and its return value becomes the dialog's answer.
        env.dialogs.answerDialog(QStringLiteral("TfmExportGraphData"),
                                 [&](QDialog* d) { return act(static_cast<TfmExportGraphData*>(d)); });
        return dlg.ShowModal(list);
    }
    // Types name into the edit, presses "&Exporter"; the dialog's result afterwards.
    int exportTo(const QList<const ChartSeries*>& list, const QString& name)
    {
        return run(list, [&](TfmExportGraphData* d) {
            d->edtFileName->setText(name);
            d->btnExport->click();
            // A result of 0 means the export did not close the dialog, which is then reported as
            // mrCancel.
            return d->result() == 0 ? mrCancel : d->result();
        });
    }
};

} // namespace

TEST_F(ExportDialogTest, ProposesTheProgramFolder)
{
    TfmExportGraphData dlg;
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Export"));
    EXPECT_EQ(dlg.size(), QSize(374, 183));
    // The proposed file is series.TXT in the program folder.
    EXPECT_EQ(dlg.edtFileName->text(), HostFolder() + QStringLiteral("series.TXT"));
    EXPECT_EQ(dlg.btnExport->text(), QStringLiteral("&Exporter"));
    EXPECT_TRUE(dlg.btnExport->isDefault());
    EXPECT_EQ(dlg.btnCancel->text(), QStringLiteral("&Annuler"));
}

TEST_F(ExportDialogTest, GoldenFilesUnderCommaAndPoint)
{
    // Two gait curves as the window hands them: 0 first, then the images (a gap written as 0).
    auto a = series({0, 12, 15.5, 9.25, std::nan(""), 3});
    auto b = series({0, 1234.5, 7});
    const QList<const ChartSeries*> list{a.get(), b.get()};
    struct Case { QChar sep; QByteArray golden; };
    const Case cases[] = {
        {QLatin1Char(','), "0;12,00;15,50;9,25;0,00;3,00\r\n0;1234,50;7,00\r\n"},
        {QLatin1Char('.'), "0;12.00;15.50;9.25;0.00;3.00\r\n0;1234.50;7.00\r\n"},
    };
    for (const Case& c : cases) {
        Separator sep(c.sep);
        const QString path = dir.filePath(QStringLiteral("series.TXT"));
        // Cleared so the success message checked below can only come from this export.
        env.dialogs.clear();
        EXPECT_EQ(exportTo(list, path), mrOk);
        EXPECT_EQ(readFile(path), c.golden);
        EXPECT_TRUE(env.dialogs.shownTexts().contains(QStringLiteral("Export completed successfully.")));
    }
}

TEST_F(ExportDialogTest, EdgeCases)
{
    Separator sep(QLatin1Char(','));
    auto empty = series({});
    auto one = series({4.5});
    auto three = series({0, 12.5, 3});
    struct Case { const char* name; QList<const ChartSeries*> list; QByteArray expected; };
    const Case cases[] = {
        {"no series", {}, ""},
        {"only series without points", {empty.get(), empty.get()}, ""},
        {"one point", {one.get()}, "4,5\r\n"},
        {"0, 12.5, 3", {three.get()}, "0;12,50;3,00\r\n"},
        {"empty series between", {one.get(), empty.get(), three.get()}, "4,5\r\n0;12,50;3,00\r\n"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("e.txt"));
        // Removed so a file left by the previous case cannot pass for this one.
        QFile::remove(path);
        env.dialogs.clear();
        EXPECT_EQ(exportTo(c.list, path), mrOk) << c.name;
        EXPECT_EQ(readFile(path), c.expected) << c.name;
        EXPECT_TRUE(env.dialogs.shownTexts().contains(QStringLiteral("Export completed successfully."))) << c.name;
    }
}

TEST_F(ExportDialogTest, EmptyNameCancelAndUnwritableFile)
{
    auto s = series({1, 2});
    const QString target = dir.filePath(QStringLiteral("c.txt"));
    // An empty name: nothing, the dialog stays; then "&Annuler" answers 2 and writes nothing.
    EXPECT_EQ(run({s.get()}, [&](TfmExportGraphData* d) {
                  d->edtFileName->setText(QString());
                  // An empty name makes the export do nothing: the result stays 0 and no box
                  // appears.
                  d->btnExport->click();
                  EXPECT_EQ(d->result(), 0);
                  d->edtFileName->setText(target);
                  d->btnCancel->click();
                  return d->result();
              }),
              mrCancel);
    EXPECT_FALSE(QFile::exists(target));
    auto boxes = [&] {
        // Only message boxes, so file dialogs or other shown windows do not shift the indexes
        // below.
        QList<ScriptedDialogService::Shown> out;
        for (const auto& s : env.dialogs.shown())
            if (s.kind == ScriptedDialogService::Kind::MessageBox) out.append(s);
        return out;
    };
    EXPECT_TRUE(boxes().isEmpty());

    // A folder that does not exist: an error box, the dialog stays open for another attempt.
    const QString bad = dir.filePath(QStringLiteral("missing/c.txt"));
    EXPECT_EQ(run({s.get()}, [&](TfmExportGraphData* d) {
                  d->edtFileName->setText(bad);
                  // A missing folder brings an error box naming the path, leaving the result at 0;
                  // the second click with a valid path then succeeds.
                  d->btnExport->click();
                  EXPECT_EQ(d->result(), 0);
                  d->edtFileName->setText(target);
                  d->btnExport->click();
                  return d->result();
              }),
              mrOk);
    ASSERT_EQ(boxes().size(), 2);  // the error box, then the success message
    EXPECT_EQ(boxes()[0].icon, Icon::Error);
    EXPECT_TRUE(boxes()[0].text.contains(bad));
    EXPECT_EQ(boxes()[1].text, QStringLiteral("Export completed successfully."));
    // This test sets no separator, so the expected text takes whichever one is current.
    EXPECT_EQ(readFile(target), QByteArray("1;2,00\r\n").replace(',', orvo::common::formatSettings().DecimalSeparator.toLatin1()));
}

TEST_F(ExportDialogTest, BrowseTakesTheChosenFile)
{
    TfmExportGraphData dlg;
    const QString chosen = dir.filePath(QStringLiteral("choisi"));
    env.dialogs.answerDialog(QStringLiteral("FileNameEdit"), [&](QDialog* d) {
        // The chosen name has no extension; browse appends .TXT.
        static_cast<QFileDialog*>(d)->selectFile(chosen);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(dlg.edtFileName->browse());
    EXPECT_EQ(dlg.edtFileName->text(), chosen + QStringLiteral(".TXT"));
    // A rejected file dialog makes browse return false and keeps the previous name.
    env.dialogs.answerDialog(QStringLiteral("FileNameEdit"), [](QDialog*) { return int(QDialog::Rejected); });
    EXPECT_FALSE(dlg.edtFileName->browse());
    EXPECT_EQ(dlg.edtFileName->text(), chosen + QStringLiteral(".TXT"));
}
