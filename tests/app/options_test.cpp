// The options dialog on the real library: what a start applies from ORVO.INI [Options], what the
// end of the program writes back, and the dialog's handlers.
#include "AppFixture.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "MainWindow.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "Program.h"
#include "RefEditors.h"
#include "Seed.h"

#include <OrvoBox.h>
#include <core/Globals.h>
#include <orvo/common/IniFile.h>
#include <orvo/platform/ColorSwatch.h>
#include <orvo/platform/WinColor.h>

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace orvo99;
using namespace orvo99::test;

namespace {

QString readText(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Every colour entry that has a swatch.
QList<int> swatchEntries()
{
    QList<int> n;
    for (int i = 0; i <= 33; ++i)
        n << i;
    n << 36;
    return n;
}

class OptionsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The library's tables live as long as the process: every test starts from its defaults.
        OVInitColors();
        orvobox::Display = orvobox::TDisplayOptions{};
        for (int n = 0; n <= 36; ++n)
            defaults[n] = OVGetColor(n);
    }
    void TearDown() override
    {
        p.finish();
        OVInitColors();
        orvobox::Display = orvobox::TDisplayOptions{};
        AppTest::TearDown();
    }
    // Starts the program on an ORVO.INI whose [Options] section holds `options`.
    void start(const QString& options, const QString& before = QString())
    {
        folder->writeOrvoIni("[Main]\r\nCreateAlias=1\r\n" + before + "[Options]\r\n" + options);
        p.start(false);
        ASSERT_EQ(p.stopped, 0) << messages().join('|').toStdString();
        o = p.options.get();
        ASSERT_TRUE(o);
        dialogs.clear();
    }
    QString ini() const { return folder->dir() + "ORVO.INI"; }
    uint32_t shape(int n) const { return orvo::platform::toWinColor(o->Shape[size_t(n)]->brushColor()); }
    int timer() const { return p.main->TT_Timer.interval(); }

    Program p;
    TfmOptions* o = nullptr;
    uint32_t defaults[37] = {};
};

} // namespace

// What a start restores reaches the library and the main window through the controls' handlers;
// what the end writes is exactly the stored properties, every other line of the file kept.
TEST_F(OptionsTest, GoldenOptionsSectionAndWhatTheRestoreApplies)
{
    QString colours;
    for (int n : swatchEntries())
        colours += QString("Shape%1_BrushColor=%2\r\nShape%1_BrushStyle=bsSolid\r\n").arg(n).arg(0x010101 * n);
    start("; sauvegarde\r\nSaveDir=" + QDir::toNativeSeparators(folder->dir() + "sav") + "\r\nSaveActive=0\r\nAgeAdulte=16\r\n"
          "cbBord_Checked=True\r\ncbText_Checked=False\r\ncbDynGlo_Checked=True\r\n"
          "rbNormal_Checked=False\r\nrbDubble_Checked=False\r\nrbDubbleSq_Checked=False\r\nrbQuadSq_Checked=True\r\n"
          "EditCart_Text=800\r\ntbSpeed_Position=1000\r\nSetFilter_Value=40\r\n"
          "cbSample_Checked=True\r\ncbLink_Checked=False\r\n" + colours + "SetUsbFilter_Value=20\r\n",
          "; programme\r\n");
    // Through the handlers and the library.
    EXPECT_EQ(timer(), 1);
    EXPECT_EQ(OVGetCart(), 800);
    EXPECT_EQ(OVGetFilter(), 40);
    EXPECT_EQ(OVGetUsbFilter(), 20);
    EXPECT_EQ(orvobox::Display.InterpFactor, 4);
    EXPECT_TRUE(orvobox::Display.Squares);
    EXPECT_TRUE(orvobox::Display.FullSize);
    EXPECT_TRUE(orvobox::Display.IsoOutlines);
    EXPECT_FALSE(orvobox::Display.IsoNumbers);
    EXPECT_TRUE(orvobox::Display.MaxBehind);
    EXPECT_TRUE(Options().cbSample);
    ASSERT_NE(fmOrvoMain(), nullptr);
    EXPECT_TRUE(fmOrvoMain()->dpSample->isVisibleTo(fmOrvoMain()->TS_Detail));
    for (int n : swatchEntries())
        EXPECT_EQ(OVGetColor(n), uint32_t(0x010101 * n)) << n;
    EXPECT_EQ(orvo::platform::toWinColor(F_Iso()->P_Iso2->palette().color(QPalette::Window)), 0x010101u * 25);

    // The user changes the speed and the legend; the end of the program stores the controls.
    o->tbSpeed->setValue(100);
    EXPECT_EQ(timer(), 901);
    o->cbSample->setChecked(false);
    EXPECT_FALSE(fmOrvoMain()->dpSample->isVisibleTo(fmOrvoMain()->TS_Detail));
    o->cbText->setChecked(true);
    const quint64 writes = orvo::common::IniFile::fileWrites();
    p.finish();
    EXPECT_EQ(orvo::common::IniFile::fileWrites() - writes, 1u);   // the whole section in one write

    QString expected = "[Main]\r\nCreateAlias=1\r\n; programme\r\n[Options]\r\n; sauvegarde\r\nSaveDir=" +
                       QDir::toNativeSeparators(folder->dir() + "sav") + "\r\nSaveActive=0\r\nAgeAdulte=16\r\n"
                       "cbBord_Checked=True\r\ncbText_Checked=True\r\ncbDynGlo_Checked=True\r\n"
                       "rbNormal_Checked=False\r\nrbDubble_Checked=False\r\nrbDubbleSq_Checked=False\r\nrbQuadSq_Checked=True\r\n"
                       "EditCart_Text=800\r\ntbSpeed_Position=100\r\nSetFilter_Value=40\r\n"
                       "cbSample_Checked=False\r\ncbLink_Checked=False\r\n" + colours + "SetUsbFilter_Value=20\r\n";
    EXPECT_EQ(readText(ini()), expected);
}

// A start without stored colours keeps the library's table (it used to send white everywhere);
// an unreadable or negative colour keeps the library's entry too.
// Departure: no white sent for colours that were never stored (see docs/departures.md).
TEST_F(OptionsTest, MissingOrUnusableColoursKeepTheLibrarys)
{
    start("Shape5_BrushColor=-16777201\r\nShape6_BrushColor=rouge\r\nShape7_BrushColor=255\r\n");
    for (int n : swatchEntries()) {
        const uint32_t want = n == 7 ? 255u : (n >= 24 && n <= 26) ? OVGetColor(n) : defaults[n];
        EXPECT_EQ(OVGetColor(n), want) << n;
        EXPECT_EQ(shape(n), want) << n;
    }
    EXPECT_NE(OVGetColor(1), 0xFFFFFFu);
    // The design values of everything else.
    EXPECT_EQ(timer(), 901);
    EXPECT_EQ(OVGetCart(), 768);
    EXPECT_EQ(OVGetFilter(), 30);
    EXPECT_EQ(OVGetUsbFilter(), 15);
    EXPECT_TRUE(o->rbNormal->isChecked());
    EXPECT_EQ(orvobox::Display.InterpFactor, 0);
    EXPECT_FALSE(Options().cbSample);
    EXPECT_FALSE(o->cbUserFilter->isChecked());
    EXPECT_FALSE(p.data->tPat.Filtered());
}

TEST_F(OptionsTest, SpeedAtTheEndsOfTheTrackBar)
{
    start("tbSpeed_Position=1\r\n");
    EXPECT_EQ(timer(), 1000);
    o->tbSpeed->setValue(1000);
    EXPECT_EQ(timer(), 1);
}

// psi has no item: the list shows g/cm², and "&Quitter" without a change leaves psi alone.
TEST_F(OptionsTest, UnitsReachTheLibraryOnlyWhenChanged)
{
    const QString lib = folder->dir() + "ORVOBOX.INI";
    QString text = readText(lib);
    text.replace("UnitPressure=0", "UnitPressure=2");
    folder->writeFile("ORVOBOX.INI", text.toUtf8());
    start(QString());
    OVSetUnitPressure(2);
    EXPECT_EQ(o->cbxUnitPressure->currentIndex(), 0);
    EXPECT_TRUE(o->rdbMetric->isChecked());
    EXPECT_TRUE(o->pnlUnitPressure->isVisibleTo(o));
    EXPECT_TRUE(messages().isEmpty());
    o->btnCloseClick();
    EXPECT_EQ(OVGetUnitPressure(), 2);
    EXPECT_EQ(OVGetMesureSystem(), 0);

    // Two changes: one notice; "&Quitter" sends them; the next change shows it again.
    const QString notice = "Les modifications ne seront prises en compte qu'au prochain démarrage de l'application.";
    o->cbxUnitPressure->setCurrentIndex(1);
    o->cbxUnitPressure->setCurrentIndex(0);
    o->cbxUnitPressure->setCurrentIndex(1);
    EXPECT_EQ(messages(), QStringList{notice});
    o->btnCloseClick();
    EXPECT_EQ(OVGetUnitPressure(), 1);
    o->rdbAngloSaxon->setChecked(true);
    EXPECT_EQ(messages(), (QStringList{notice, notice}));
    EXPECT_FALSE(o->pnlUnitPressure->isVisibleTo(o));
    o->btnCloseClick();
    EXPECT_EQ(OVGetMesureSystem(), 1);
    EXPECT_EQ(OVGetUnitPressure(), 2);
    OVSetMesureSystem(0);
    OVSetUnitPressure(0);
}

TEST_F(OptionsTest, ThresholdsAndCardAddress)
{
    start(QString());
    // The USB threshold alone reaches the library, with the card's.
    o->SetUsbFilter->setValue(50);
    EXPECT_EQ(OVGetUsbFilter(), 50);
    EXPECT_EQ(OVGetFilter(), 30);
    o->SetFilter->setValue(31);
    EXPECT_EQ(OVGetFilter(), 31);
    // An activation shows what the library holds.
    OVSetFilter(12, 13);
    o->FormActivate();
    EXPECT_EQ(o->SetFilter->value(), 12);
    EXPECT_EQ(o->SetUsbFilter->value(), 13);
    EXPECT_EQ(o->EditCart->text(), "768");

    // The card address is committed when the edit is left, within 0..65532, else refused.
    struct Case { const char* text; int cart; const char* message; };
    const Case cases[] = {
        {"abc", 768, "« abc » n'est pas un nombre entier : la valeur n'est pas enregistrée. Tapez un nombre entier (par exemple 12)."},
        {"70000", 768, "« 70000 » n'est pas une adresse de carte valide : tapez un nombre de 0 à 65532."},
        {"-1", 768, "« -1 » n'est pas une adresse de carte valide : tapez un nombre de 0 à 65532."},
        {"65532", 65532, nullptr},
        {"768", 768, nullptr},
    };
    for (const Case& c : cases) {
        dialogs.clear();
        const int before = OVGetCart();
        o->EditCart->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(OVGetCart(), before) << c.text << ": nothing is sent while typing";
        emit o->EditCart->editingFinished();
        EXPECT_EQ(OVGetCart(), c.cart) << c.text;
        EXPECT_EQ(o->EditCart->text(), QString::number(c.cart)) << c.text;
        EXPECT_EQ(messages(), c.message ? QStringList{QString::fromUtf8(c.message)} : QStringList{}) << c.text;
    }
}

TEST_F(OptionsTest, ColourChoiceAndReset)
{
    start(QString());
    QColor offered;
    // Cancelled: nothing changes, the panel is repainted all the same.
    dialogs.answerDialog("ColorDia", [&](QDialog* d) {
        offered = static_cast<QColorDialog*>(d)->currentColor();
        static_cast<QColorDialog*>(d)->setCurrentColor(Qt::black);
        return int(QDialog::Rejected);
    });
    const uint32_t before = OVGetColor(25);
    int repaints = o->RepaintCount;
    o->ColMouseDown(25);
    EXPECT_EQ(orvo::platform::toWinColor(offered), before);
    EXPECT_EQ(OVGetColor(25), before);
    EXPECT_EQ(shape(25), before);
    EXPECT_EQ(o->RepaintCount, repaints + 1);

    // "Zone 2": the library, the swatch and the iso-pressure window's second swatch.
    dialogs.answerDialog("ColorDia", [](QDialog* d) {
        static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x12, 0x34, 0x56));
        return int(QDialog::Accepted);
    });
    o->ColMouseDown(25);
    EXPECT_EQ(OVGetColor(25), 0x563412u);
    EXPECT_EQ(shape(25), 0x563412u);
    EXPECT_EQ(orvo::platform::toWinColor(F_Iso()->P_Iso2->palette().color(QPalette::Window)), 0x563412u);
    EXPECT_EQ(o->RepaintCount, repaints + 2);
    // Another entry leaves the iso window alone.
    o->ColMouseDown(3);
    EXPECT_EQ(OVGetColor(3), 0x563412u);
    EXPECT_EQ(orvo::platform::toWinColor(F_Iso()->P_Iso1->palette().color(QPalette::Window)), OVGetColor(24));

    // Reset: refused changes nothing; confirmed gives the library's defaults everywhere.
    answerConfirm(orvo::platform::mrCancel);
    o->btnResetClick();
    EXPECT_EQ(OVGetColor(3), 0x563412u);
    answerConfirm(orvo::platform::mrOk);
    o->btnResetClick();
    EXPECT_EQ(confirmTexts, (QStringList{"Initialisation des couleurs par défaut ?", "Initialisation des couleurs par défaut ?"}));
    for (int n : swatchEntries()) {
        EXPECT_EQ(OVGetColor(n), defaults[n]) << n;
        EXPECT_EQ(shape(n), defaults[n]) << n;
    }
    EXPECT_EQ(orvo::platform::toWinColor(F_Iso()->P_Iso2->palette().color(QPalette::Window)), defaults[25]);
}

TEST_F(OptionsTest, SaveFolderAndOperatorFilter)
{
    start(QString());
    // The default: data.sav in the program folder, shown as a path of this system; a folder
    // written the Windows way is shown as the folder it names.
    const QString byDefault = QDir::toNativeSeparators(folder->dir() + "data.sav");
    EXPECT_EQ(IniSaveDir, byDefault);
    EXPECT_EQ(o->Edit1->text(), byDefault);
    o->Edit1Exit();   // left as shown: nothing asked
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    IniSaveDir = "c:\\orvo99\\sav";
    o->TBOptionsChange();
    EXPECT_EQ(o->Edit1->text(), QDir::toNativeSeparators(folder->dir() + "sav"));
    IniSaveDir = byDefault;

    // A folder that does not exist is offered to be made: refused, nothing changes; accepted,
    // it is made and kept.
    const QString ask = "Le répertoire n'existe pas\nVoulez-vous le créer ?";
    const QString missing = folder->dir() + "missing/sub";
    o->Edit1->setText(missing);
    dialogs.expect(orvo::platform::mrNo);
    o->Edit1Exit();
    EXPECT_EQ(messages(), QStringList{ask});
    EXPECT_EQ(o->Edit1->text(), missing);
    EXPECT_EQ(IniSaveDir, byDefault);
    EXPECT_FALSE(QFileInfo(missing).exists());
    dialogs.clear();
    dialogs.expect(orvo::platform::mrYes);
    o->Edit1Exit();
    EXPECT_EQ(messages(), QStringList{ask});
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(IniSaveDir, missing);
    // A folder that cannot be made (a file is in the way): said, and the setting stays.
    dialogs.clear();
    QFile blocker(folder->dir() + "afile");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    o->Edit1->setText(folder->dir() + "afile/sub");
    dialogs.expect(orvo::platform::mrYes);
    o->Edit1Exit();
    ASSERT_EQ(messages().size(), 2);
    EXPECT_TRUE(messages()[1].startsWith("Impossible de créer le répertoire")) << messages()[1].toStdString();
    EXPECT_EQ(IniSaveDir, missing);

    dialogs.clear();
    QDir().mkpath(folder->dir() + "present");
    o->Edit1->setText(folder->dir() + "present");
    o->Edit1Exit();
    EXPECT_EQ(IniSaveDir, folder->dir() + "present");
    EXPECT_TRUE(messages().isEmpty());
    // Kept in ORVO.INI for the next start, in the same write as the controls.
    const quint64 writes = orvo::common::IniFile::fileWrites();
    p.finish();
    EXPECT_EQ(orvo::common::IniFile::fileWrites() - writes, 1u);
    EXPECT_TRUE(readText(ini()).contains("SaveDir=" + folder->dir() + "present\r\n"));
}

TEST_F(OptionsTest, OperatorFilterIsBuiltFromTheKey)
{
    start(QString());
    // No operator row has the library's remembered number (99): the number stays.
    EXPECT_EQ(o->edUser->text(), QString::number(OVGetLastUser()));
    EXPECT_EQ(Options().edUser, o->edUser->text());
    o->cbUserFilter->setChecked(true);
    EXPECT_TRUE(p.data->tPat.Filtered());
    EXPECT_EQ(p.data->tPat.Filter(), "FK_USE=99");
    o->edUser->setText("1 OR 1=1");
    EXPECT_EQ(p.data->tPat.Filter(), "FK_USE=0");
    o->edUser->setText(" 7 ");
    EXPECT_EQ(p.data->tPat.Filter(), "FK_USE=7");
    o->cbUserFilter->setChecked(false);
    EXPECT_FALSE(p.data->tPat.Filtered());
}

// The library remembers an operator that has no row (99 in a new practice): nobody is current,
// whatever row the operator table stands on, and "Utilisateur courant" names nobody. A refresh of
// the table chooses nobody; a move to a row chooses it.
TEST_F(OptionsTest, ARememberedOperatorWithoutARowLeavesNobodyCurrent)
{
    Seed seed(folder->data());
    ASSERT_EQ(seed.ref("USER.DB", "ADMIN"), 1);
    ASSERT_EQ(seed.ref("USER.DB", "KINE"), 2);
    start(QString());
    ASSERT_EQ(OVGetLastUser(), 99);
    dbe::Table& users = p.data->tUsers;
    EXPECT_EQ(o->edUser->text(), "99");
    EXPECT_EQ(Options().edUser, "99");
    EXPECT_EQ(currentOperatorKey(), 0);
    EXPECT_EQ(o->dbUser->text(), "");
    o->cbUserFilter->setChecked(true);
    EXPECT_EQ(p.data->tPat.Filter(), "FK_USE=99");

    QSignalSpy changes(o->edUser, &QLineEdit::textChanged);
    users.First();
    users.Refresh();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(o->dbUser->text(), "");
    users.Next();
    EXPECT_EQ(o->edUser->text(), "2");
    EXPECT_EQ(o->dbUser->text(), "KINE");
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(p.data->tPat.Filter(), "FK_USE=2");
    // once current, the table's moves back onto its row change nothing
    users.Refresh();
    EXPECT_EQ(changes.count(), 1);
    o->cbUserFilter->setChecked(false);
}

// A new practice: "Fichiers › Utilisateurs", "Nouveau", "Dr Petit", Enter, "Nouveau", "Dr Martin",
// Enter, close. Nobody is current (nor after a restart) until someone is chosen in the list: a
// click on the row the table already stands on chooses it too.
// (A deliberate departure: the last operator typed became current; see docs/departures.md.)
TEST_F(OptionsTest, TheFirstOperatorsTypedLeaveNobodyCurrentUntilOneIsChosen)
{
    start(QString());
    ASSERT_EQ(Options().edUser, "99");
    QAction* users = nullptr;
    for (QAction* a : p.main->mnuFichiers->actions())
        if (a->text() == "&Utilisateurs")
            users = a;
    ASSERT_TRUE(users);
    QStringList names{"Dr Petit", "Dr Martin"};
    dialogs.answerDialog("fmInputBox", [&](QDialog* dlg) {
        auto* box = static_cast<TfmInputBox*>(dlg);
        const QString name = names.takeFirst();
        QTimer::singleShot(0, box, [box, name] {
            QTest::keyClicks(box->edit, name);
            QTest::keyClick(box->edit, Qt::Key_Return);
        });
        return box->exec();
    });
    dialogs.answerDialog("fmUser", [&](QDialog* dlg) {
        auto* w = static_cast<TfmUser*>(dlg);
        QTest::keyClick(w, Qt::Key_F2);
        QTest::keyClick(w, Qt::Key_F2);
        QTest::keyClick(w, Qt::Key_F5);
        return w->result();
    });
    users->trigger();
    ASSERT_TRUE(names.isEmpty());
    ASSERT_EQ(Seed(folder->data()).value("USER.DB", "PK_USE", 2, "NOM"), "Dr Martin");
    EXPECT_EQ(o->edUser->text(), "99");
    EXPECT_EQ(Options().edUser, "99");
    EXPECT_EQ(currentOperatorKey(), 0);
    EXPECT_EQ(o->dbUser->text(), "");

    // a restart: still nobody (the remembered number stays 99)
    p.main->FormClose();
    p.finish();
    EXPECT_EQ(OVGetLastUser(), 99);
    OVExit();
    Program again;
    again.start(false);
    ASSERT_EQ(again.stopped, 0) << messages().join('|').toStdString();
    TfmOptions* o2 = again.options.get();
    ASSERT_TRUE(o2);
    EXPECT_EQ(o2->edUser->text(), "99");
    EXPECT_EQ(currentOperatorKey(), 0);
    EXPECT_EQ(o2->dbUser->text(), "");

    // chosen in the list: the row the table stands on, then the other one
    o2->show();
    o2->TBOptions->setCurrentWidget(o2->pgUsers);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(o2));
    dbe::Table& table = again.data->tUsers;
    const int standing = table.RecNo() - 1;
    ASSERT_GE(standing, 0);
    const QString standingKey = table.FieldByName("PK_USE")->AsString();
    const QString standingName = table.FieldByName("NOM")->AsString();
    const auto pick = [&](int row) {
        QTest::mouseClick(o2->BitBtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(o2->dblUser->isVisible(), 5000);
        const QRect cell = o2->dblUser->visualRect(o2->dblUser->model()->index(row, 0));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(o2->dblUser->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY_WITH_TIMEOUT(o2->dblUser->isHidden(), 5000);
    };
    pick(standing);
    EXPECT_EQ(o2->edUser->text(), standingKey);
    EXPECT_EQ(currentOperatorKey(), standingKey.toInt());
    EXPECT_EQ(o2->dbUser->text(), standingName);
    pick(1 - standing);
    EXPECT_NE(o2->edUser->text(), standingKey);
    EXPECT_EQ(currentOperatorKey(), o2->edUser->text().toInt());
    EXPECT_NE(o2->dbUser->text(), standingName);
    EXPECT_FALSE(o2->dbUser->text().isEmpty());
    o2->hide();
    const int chosen = o2->edUser->text().toInt();
    again.main->FormClose();
    again.finish();
    EXPECT_EQ(OVGetLastUser(), chosen);
}

// The operator list under "Utilisateur courant": a click on an operator chooses it and closes the
// list, each click its own row (never the row of the click before); the arrow keys choose too.
TEST_F(OptionsTest, AClickInTheOperatorListChoosesTheOperator)
{
    Seed seed(folder->data());
    ASSERT_EQ(seed.ref("USER.DB", "ADMIN"), 1);
    ASSERT_EQ(seed.ref("USER.DB", "KINE"), 2);
    ASSERT_EQ(seed.ref("USER.DB", "PODO"), 3);
    start(QString());
    o->show();
    o->TBOptions->setCurrentWidget(o->pgUsers);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(o));
    ASSERT_EQ(o->edUser->text(), "99");   // the remembered number names nobody yet

    const auto pick = [&](int row) {
        QTest::mouseClick(o->BitBtn1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(o->dblUser->isVisible(), 5000);
        const QRect cell = o->dblUser->visualRect(o->dblUser->model()->index(row, 0));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(o->dblUser->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY_WITH_TIMEOUT(o->dblUser->isHidden(), 5000);
    };
    for (const auto& [row, key, name] : std::vector<std::tuple<int, QString, QString>>{
             {1, "2", "KINE"}, {2, "3", "PODO"}, {0, "1", "ADMIN"}, {2, "3", "PODO"}}) {
        pick(row);
        EXPECT_EQ(o->edUser->text(), key) << name.toStdString();
        EXPECT_EQ(Options().edUser, key) << name.toStdString();
        EXPECT_EQ(o->dbUser->text(), name);
    }

    QTest::mouseClick(o->BitBtn1, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(o->dblUser->hasFocus(), 5000);
    QTest::keyClick(o->dblUser, Qt::Key_Up);
    EXPECT_EQ(o->edUser->text(), "2");
    EXPECT_EQ(o->dbUser->text(), "KINE");
    o->hide();
}

// The key new rows take is an operator row's or none: the library's remembered number of a new
// practice (99) with no row, a key typed or left over with no row, or no number, give none.
TEST_F(OptionsTest, TheOperatorNewRowsTakeIsARowOrNone)
{
    start(QString());
    ASSERT_EQ(Options().edUser, QString::number(OVGetLastUser()));   // the remembered number, no row
    EXPECT_EQ(currentOperatorKey(), 0);
    Seed seed(folder->data());
    ASSERT_EQ(seed.ref("USER.DB", "ADMIN"), 1);
    ASSERT_EQ(seed.ref("USER.DB", "KINE"), 2);
    for (const auto& [text, key] : std::vector<std::pair<QString, int>>{
             {"1", 1}, {" 2 ", 2}, {"3", 0}, {"99", 0}, {"0", 0}, {"-1", 0}, {"", 0}, {"1 OR 1=1", 0}}) {
        o->edUser->setText(text);
        EXPECT_EQ(currentOperatorKey(), key) << text.toStdString();
    }
}

// The stored colours come back at the next start; the coupling import runs at creation when the
// switch is stored on, and its failure is shown without stopping the start.
TEST_F(OptionsTest, ColoursSurviveARestartAndTheCouplingImportRunsAtCreation)
{
    start(QString());
    dialogs.answerDialog("ColorDia", [](QDialog* d) {
        static_cast<QColorDialog*>(d)->setCurrentColor(QColor(0x12, 0x34, 0x56));
        return int(QDialog::Accepted);
    });
    o->ColMouseDown(12);
    o->cbLink->setChecked(true);
    p.finish();
    OVExit();
    OVInitColors();
    ASSERT_NE(OVGetColor(12), 0x563412u);

    QStringList read;
    setExchangeImport([&](int kind, const QString& file) -> bool {
        read << QString("%1 %2").arg(kind).arg(QFileInfo(file).fileName());
        if (kind == 171)
            throw std::runtime_error("COUPLAGE.INI illisible");
        return false;
    });
    Program again;
    again.start(false);
    setExchangeImport(nullptr);
    ASSERT_EQ(again.stopped, 0);
    EXPECT_EQ(OVGetColor(12), 0x563412u);
    EXPECT_EQ(read, (QStringList{"170 EXCHANGE.TXT", "171 COUPLAGE.INI"}));
    EXPECT_EQ(messages(), QStringList{"COUPLAGE.INI illisible"});
    EXPECT_TRUE(Options().cbLink);
    again.finish();
    OVExit();

    // EXCHANGE.TXT applied at creation: the examination page.
    setExchangeImport([](int kind, const QString&) { return kind == 170; });
    Program third;
    third.start(false);
    setExchangeImport(nullptr);
    ASSERT_EQ(third.stopped, 0);
    EXPECT_EQ(third.main->pageMode(), int(pmExamen));
    third.finish();
}
