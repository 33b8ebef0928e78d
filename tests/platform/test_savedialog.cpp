// The real save dialog that a report without a printer opens: in the documents folder (made when
// missing), in French, and the mode of the PDF written there.
#include <orvo/base/QtTranslations.h>
#include <orvo/platform/report/PrintReport.h>
#include <orvo/platform/report/Report.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace orvo::base;
using namespace orvo::platform;

namespace {

// A report printed without a printer through the real save dialog: it opens in the documents
// folder (made when the user has none yet), in French; the PDF then has the user's usual mode.
class SaveDialogTest : public ::testing::Test {
protected:
    // Each test gets a fresh temporary home. If this ASSERT fails, SetUp returns early but
    // TearDown still runs, so the fields it reads keep their defaults.
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Both the value and whether the variable was set are kept, so TearDown can tell an empty
        // variable from an absent one and restore each as it was.
        for (const char* v : {"HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR"}) {
            saved.append({v, qgetenv(v), qEnvironmentVariableIsSet(v)});
        }
        // With HOME in the temporary folder and XDG_CONFIG_HOME at its still empty .config, the
        // documents folder the test expects is HOME/Documents, which does not exist yet.
        qputenv("HOME", QFile::encodeName(home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
        // Unset so that no documents location from the runner's environment replaces the one under
        // the temporary home.
        qunsetenv("XDG_DOCUMENTS_DIR");
        // 0 puts printReport on the path with no printer, which opens the save dialog.
        report::setPrinterAvailability(0);
        // A fixed mask makes the mode of a new file predictable whatever the runner's own mask is:
        // 0666 & ~022 = 0644.
        oldMask = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask);
        report::setPrinterAvailability(-1);
        for (const auto& s : saved) {
            if (s.set) qputenv(s.name, s.value);
            else qunsetenv(s.name);
        }
        // Put back so that later tests in the same program do not see French texts.
        installQtTranslations(QStringLiteral("English"));
    }
    struct Env {
        const char* name;
        QByteArray value;
        bool set;
    };
    QList<Env> saved;
    QTemporaryDir home;
    // Starts at 022 so that TearDown still restores a sensible mask when SetUp stopped at its
    // first ASSERT before saving the old one.
    mode_t oldMask = 022;
};

TEST_F(SaveDialogTest, OpensInTheDocumentsFolderInFrenchAndThePdfTakesTheUsersMode) {
    installQtTranslations(QStringLiteral("Français"));
    report::Report r;
    r.name = QStringLiteral("ppTest");
    r.title = QStringLiteral("Essai");
    r.detail.setHeightMm(6);
    r.detail.add<report::ReportLabel>("lb", 0, 0, 80, 5).caption = QStringLiteral("Bonjour");
    const report::ReportDocument doc = r.generate();
    const QString documents = home.filePath(QStringLiteral("Documents"));
    // Absent before printing, so seeing it as the dialog's folder shows that the folder was made.
    ASSERT_FALSE(QFileInfo::exists(documents));

    // Screenshots are kept in ORVO_LOOK_SHOTS when it is set; otherwise they go into the temporary
    // home and vanish with it.
    const QString shots = qEnvironmentVariableIsEmpty("ORVO_LOOK_SHOTS") ? home.path() : qEnvironmentVariable("ORVO_LOOK_SHOTS");
    QString seenFolder, acceptText, cancelText, fileName;
    bool answered = false;
    QTimer poll;
    // printReport blocks in the modal dialog's own event loop, so the dialog can only be answered
    // from this timer, which keeps firing inside that loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Ticks before the dialog is shown do nothing, and so do any ticks after it was answered
        // while it closes; answered makes sure it is handled once.
        if (!dlg || answered || !dlg->isVisible())
            return;
        answered = true;
        seenFolder = dlg->directory().absolutePath();
        auto* box = dlg->findChild<QDialogButtonBox*>();
        QAbstractButton* save = nullptr;
        if (box) {
            for (QAbstractButton* b : box->buttons()) {
                // Texts are picked by button role, not by position, so the check holds whatever
                // button order the platform uses.
                if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
                    acceptText = b->text();
                    save = b;
                }
                if (box->buttonRole(b) == QDialogButtonBox::RejectRole) cancelText = b->text();
            }
        }
        // A fixed size and one pass of events before grabbing, so the image is laid out the same
        // on every run.
        dlg->resize(720, 460);
        QApplication::processEvents();
        dlg->grab().save(QDir(shots).filePath(QStringLiteral("save_dialog_fr.png")));
        // Read before accepting: this is the name the dialog proposes, built from the report
        // title, Essai to Essai.pdf.
        const QStringList chosen = dlg->selectedFiles();
        fileName = chosen.isEmpty() ? QString() : chosen.first();
        // When no button box is found, accept() is called directly so that printReport still
        // returns.
        if (save) save->click();
        else QMetaObject::invokeMethod(dlg, "accept");
    });
    // Started before printReport, which does not return until the dialog closes.
    poll.start(20);
    EXPECT_EQ(report::printReport(r, doc), report::PrintOutcome::SavedPdf);
    poll.stop();
    ASSERT_TRUE(answered);
    EXPECT_EQ(seenFolder, documents);
    EXPECT_EQ(acceptText, QStringLiteral("&Enregistrer"));
    EXPECT_EQ(cancelText, QStringLiteral("Annuler"));
    EXPECT_EQ(fileName, QDir(documents).filePath(QStringLiteral("Essai.pdf")));
    // Written as any new file of the user (umask 022), not private to the program.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fileName).constData(), &st), 0);
    // 0644 is 0666 with the 022 set in SetUp cleared; 0600 would mean the file was made private.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(SaveDialogTest, APdfWrittenOverAnotherKeepsThatFilesMode) {
    report::Report r;
    r.name = QStringLiteral("ppTest");
    r.detail.setHeightMm(6);
    r.detail.add<report::ReportLabel>("lb", 0, 0, 80, 5).caption = QStringLiteral("Bonjour");
    const report::ReportDocument doc = r.generate();
    const QString pdf = home.filePath(QStringLiteral("kept.pdf"));
    // On a new file each mask gives 0666 & ~mask: 022 gives 0644, 002 gives 0664, 077 gives 0600.
    for (mode_t mask : {mode_t(022), mode_t(002), mode_t(077)}) {
        SCOPED_TRACE(mask);
        // Removed first so that each pass writes a new file and the mask alone decides its mode.
        QFile::remove(pdf);
        ::umask(mask);
        ASSERT_TRUE(report::writePdf(doc, pdf));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(pdf).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
    }
    ::chmod(QFile::encodeName(pdf).constData(), 0640);
    ::umask(022);
    // The file now exists with 0640 and the mask is 022, so a new file would get 0644; getting
    // 0640 back shows the existing file's mode was kept.
    ASSERT_TRUE(report::writePdf(doc, pdf));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(pdf).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

} // namespace
