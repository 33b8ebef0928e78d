// The pages' fields bound to their columns: what is put into a field reaches its column (read back
// by a cursor of its own), a cancel shows the stored row again, browse state takes no input, the
// operator boxes show the row's operator and never change it, and the display keeps its controls
// as slots are reloaded.
#include "Started.h"

#include "Forms.h"
#include "Msg.h"
#include "Print.h"

#include <OrvoBox.h>

#include <orvo/platform/DataControls.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <QWindow>

using namespace orvo99;
using namespace orvo99::test;

namespace {

class PagesTest : public StartedTest {
protected:
    TF_Data& d() { return *p.data; }
    int count(const QString& table, const QString& filter = {}) { return folder->rows(folder->data(), table, filter); }
    // The stored text of a column of the row whose key is given, read by a cursor of its own.
    QString stored(const QString& table, const QString& keyField, int key, const QString& field)
    {
        dbe::Table t(folder->data(), table);
        t.Open();
        if (!t.Locate(keyField, key))
            return QStringLiteral("<no row>");
        dbe::Field* f = t.FieldByName(field);
        if (f->DataType() == dbe::FieldType::Date)
            return f->IsNull() ? QString() : f->AsDate().toString(QStringLiteral("yyyy-MM-dd"));
        return f->AsString();
    }
    int addOperator(const QString& name)
    {
        d().tUser.Append();
        d().tUser.FieldByName("NOM")->setAsString(name);
        d().tUser.Post();
        return d().tUser.FieldByName("PK_USE")->AsInteger();
    }
};

TEST_F(PagesTest, EveryFieldOfANewPatientAndExaminationReachesItsColumn)
{
    struct Field { QLineEdit* edit; const char* column; const char* typed; const char* stored; };
    m->B_NewClick();
    const Field patient[] = {
        {m->T_Nom, "NOM", "MARTIN", "MARTIN"},           {m->T_Prenom, "PRENOM", "Paul", "Paul"},
        {m->T_BirthDT, "BIRTHDT", "01/02/1980", "1980-02-01"}, {m->T_LieuNais, "BIRTHPLACE", "Lyon", "Lyon"},
        {m->T_Pointure, "POINTURE", "42", "42"},         {m->T_Poids, "POIDS", "70,5", "70,5"},
        {m->T_Taille, "TAILLE", "180", "180"},           {m->T_Adresse, "ADRESSE", "1 rue Haute", "1 rue Haute"},
        {m->T_CP, "CP", "69001", "69001"},                {m->T_Ville, "VILLE", "LYON", "LYON"},
        {m->T_TelOff, "TELOFF", "0102030405", "0102030405"}, {m->T_TelPrv, "TELPRV", "0607080910", "0607080910"},
    };
    for (const Field& f : patient)
        f.edit->setText(QString::fromUtf8(f.typed));
    m->TM_Note->setPlainText("ligne 1\nligne 2");
    // A new row has no sex: the list starts on no item, the second item is "Féminin".
    QTest::keyClick(m->DCB_Sexe, Qt::Key_Down);
    QTest::keyClick(m->DCB_Sexe, Qt::Key_Down);
    m->B_ValidClick();
    ASSERT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    dbe::Table pats(folder->data(), "Patient.DB");
    pats.Open();
    ASSERT_TRUE(pats.Locate("NOM", QString("MARTIN")));
    const int pk = pats.FieldByName("PK_PAT")->AsInteger();
    for (const Field& f : patient)
        EXPECT_EQ(stored("Patient.DB", "PK_PAT", pk, f.column), QString::fromUtf8(f.stored)) << f.column;
    EXPECT_EQ(stored("Patient.DB", "PK_PAT", pk, "NOTE"), "ligne 1\r\nligne 2");
    EXPECT_EQ(stored("Patient.DB", "PK_PAT", pk, "SEXE"), "F");
    EXPECT_EQ(m->T_NO->text(), QString::number(pk));

    // The new examination shows the patient's measures; what is typed over them is kept.
    ASSERT_EQ(d().tExa.State(), dbe::DataSetState::Insert);
    EXPECT_EQ(m->T_NomPat2->text(), "MARTIN");
    EXPECT_EQ(m->T_Pointure2->text(), "42");
    const Field exam[] = {
        {m->T_Intitule2, "INTITULE", "Bilan", "Bilan"},     {m->T_PrescDT2, "PRESCDT", "03/04/2020", "2020-04-03"},
        {m->T_Presc2, "PRESC", "Semelles", "Semelles"},     {m->T_Poids2, "POIDS", "71", "71"},
        {m->T_Taille2, "TAILLE", "181", "181"},
    };
    for (const Field& f : exam)
        f.edit->setText(QString::fromUtf8(f.typed));
    m->TM_Note2->setPlainText("examen");
    dialogs.answerDialog("fmType", [](QDialog*) { return int(orvo::platform::mrCancel); });
    m->B_ValidClick();
    ASSERT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    dbe::Table exas(folder->data(), "Examen.DB");
    exas.Open();
    ASSERT_TRUE(exas.Locate("FK_PAT", pk));
    const int pkExa = exas.FieldByName("PK_EXA")->AsInteger();
    for (const Field& f : exam)
        EXPECT_EQ(stored("Examen.DB", "PK_EXA", pkExa, f.column), QString::fromUtf8(f.stored)) << f.column;
    EXPECT_EQ(stored("Examen.DB", "PK_EXA", pkExa, "POINTURE"), "42");
    EXPECT_EQ(stored("Examen.DB", "PK_EXA", pkExa, "NOTE"), "examen");
    // The patient takes the examination's weight and height.
    EXPECT_EQ(stored("Patient.DB", "PK_PAT", pk, "POIDS"), "71");
    EXPECT_EQ(stored("Patient.DB", "PK_PAT", pk, "TAILLE"), "181");
}

TEST_F(PagesTest, BrowseStateTakesNoInputAndCancelShowsTheStoredRow)
{
    // Browse: a key typed into a field changes nothing and starts no edit.
    // (A full stop in a weight field, which the weight keys turn into a comma, neither.)
    const std::pair<QWidget*, const char*> keys[] = {{m->T_Nom, "x"}, {m->TM_Note, "x"}, {m->T_Poids, "."}};
    for (const auto& [w, text] : keys) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(text));
        QCoreApplication::sendEvent(w, &press);
    }
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
    EXPECT_EQ(m->T_Nom->text(), "DUPONT");
    EXPECT_EQ(m->T_Poids->text(), "70");
    EXPECT_TRUE(m->TM_Note->toPlainText().isEmpty());

    m->B_ModifClick();
    m->T_Nom->setText("DURAND");
    m->T_Ville->setText("PARIS");
    m->TM_Note->setPlainText("à oublier");
    m->B_CancelClick();
    EXPECT_EQ(m->T_Nom->text(), "DUPONT");
    EXPECT_TRUE(m->T_Ville->text().isEmpty());
    EXPECT_TRUE(m->TM_Note->toPlainText().isEmpty());
    EXPECT_TRUE(m->T_Nom->isReadOnly());
    // Nothing reached the table, also not with the next post of the row.
    m->B_ModifClick();
    m->B_ValidClick();
    EXPECT_EQ(stored("Patient.DB", "PK_PAT", pat.patient, "NOM"), "DUPONT");
    EXPECT_TRUE(stored("Patient.DB", "PK_PAT", pat.patient, "VILLE").isEmpty());
}

// A masked field takes what is typed after a mouse click anywhere in it, empty or filled.
TEST_F(PagesTest, MaskedFieldsTakeTypingAfterAClickAnywhere)
{
    m->resize(1024, 768);
    m->show();
    ASSERT_TRUE(waitFor([this] { return m->windowHandle() && m->windowHandle()->isExposed(); }));
    struct Masked {
        int page;
        orvo::platform::DBEdit* edit;
        const char* filled;   // a text the field can hold
        const char* keys;     // typed into the empty field
        const char* typed;    // what the empty field shows then
    };
    const Masked fields[] = {
        {1, m->T_BirthDT, "02/01/1970", "12031980", "12/03/1980"},
        {1, m->T_Taille, "180", "175", "175"},
        {1, m->T_Pointure, "42", "43", "43"},
        {2, m->T_PrescDT2, "03/04/2020", "05062021", "05/06/2021"},
    };
    for (const Masked& f : fields) {
        m->showPage(f.page);
        m->B_ModifClick();
        ASSERT_FALSE(f.edit->isReadOnly()) << f.edit->objectName().toStdString();
        const int w = f.edit->width();
        for (int x : {3, w / 4, w / 2, 3 * w / 4, w - 4}) {
            SCOPED_TRACE(QString("%1 at x %2").arg(f.edit->objectName()).arg(x).toStdString());
            // Empty: the click puts the cursor where typing starts.
            f.edit->setText(QString());
            QTest::mouseClick(f.edit, Qt::LeftButton, Qt::NoModifier, QPoint(x, f.edit->height() / 2));
            QTest::keyClicks(f.edit, QString::fromLatin1(f.keys));
            EXPECT_EQ(f.edit->text(), QString::fromLatin1(f.typed));
            // Filled: a key typed after the click replaces a character.
            f.edit->setText(QString::fromLatin1(f.filled));
            QTest::mouseClick(f.edit, Qt::LeftButton, Qt::NoModifier, QPoint(x, f.edit->height() / 2));
            QTest::keyClick(f.edit, Qt::Key_6);
            EXPECT_NE(f.edit->text(), QString::fromLatin1(f.filled));
            EXPECT_TRUE(f.edit->text().contains(QLatin1Char('6')));
        }
        m->B_CancelClick();
    }
}

// In browse state the fields look as they act: no white field, no focus; in the edit state the
// fields that take input are white again.
TEST_F(PagesTest, BrowseStateFieldsLookReadOnly)
{
    auto white = [](QWidget* w) { return w->palette().color(QPalette::Base) == QApplication::palette(w).color(QPalette::Base); };
    const QList<QWidget*> typed = {m->T_Nom, m->T_BirthDT, m->T_Poids, m->T_Taille, m->TM_Note};
    for (QWidget* w : typed) {
        EXPECT_FALSE(white(w)) << w->objectName().toStdString();
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    }
    m->B_ModifClick();
    for (QWidget* w : typed) {
        EXPECT_TRUE(white(w)) << w->objectName().toStdString();
        EXPECT_NE(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    }
    // Fields that never take input look so in the edit state too.
    for (QWidget* w : {static_cast<QWidget*>(m->T_NO), static_cast<QWidget*>(m->T_DateCreat)})
        EXPECT_FALSE(white(w)) << w->objectName().toStdString();
    m->B_CancelClick();
    for (QWidget* w : typed)
        EXPECT_FALSE(white(w)) << w->objectName().toStdString();
    // The other pages alike.
    for (QWidget* w : {static_cast<QWidget*>(m->T_Intitule2), static_cast<QWidget*>(m->T_Date2),
                       static_cast<QWidget*>(m->TM_Note3), static_cast<QWidget*>(m->T_Heure3)})
        EXPECT_FALSE(white(w)) << w->objectName().toStdString();
}

TEST_F(PagesTest, OperatorBoxesShowTheRowsOperatorAndNeverChangeIt)
{
    const int anne = addOperator("ANNE");
    const int bruno = addOperator("BRUNO");
    d().tPat.Edit();
    d().tPat.FieldByName("FK_USE")->setAsInteger(anne);
    d().tPat.Post();
    d().tExa.Edit();
    d().tExa.FieldByName("FK_USE")->setAsInteger(bruno);
    d().tExa.Post();
    // The lists follow their table: the operators added since the start are there.
    EXPECT_EQ(m->dbPatUser->currentText(), "ANNE");
    EXPECT_EQ(m->dbExaUser->currentText(), "BRUNO");
    const int brunoItem = m->dbPatUser->findText("BRUNO");
    ASSERT_GE(brunoItem, 0);
    for (bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit" : "browse");
        if (editing)
            m->B_ModifClick();
        EXPECT_FALSE(m->dbPatUser->isEnabled());
        // Even a choice that reached the box leaves the row's operator.
        emit m->dbPatUser->activated(brunoItem);
        EXPECT_EQ(d().tPat.State(), editing ? dbe::DataSetState::Edit : dbe::DataSetState::Browse);
        EXPECT_EQ(d().tPat.FieldByName("FK_USE")->AsInteger(), anne);
        EXPECT_EQ(m->dbPatUser->currentText(), "ANNE");
    }
    m->B_ValidClick();
    EXPECT_EQ(stored("Patient.DB", "PK_PAT", pat.patient, "FK_USE"), QString::number(anne));
    for (QWidget* box : std::initializer_list<QWidget*>{m->dbExaUser, m->dbMesUser})
        EXPECT_FALSE(box->isEnabled());
}

TEST_F(PagesTest, ReloadingASlotKeepsTheModeButtonsInTheirGroups)
{
    m->showPage(5);
    const int groups = m->findChildren<QButtonGroup*>().size();
    for (int i = 0; i < 5; ++i)
        m->ChangeMesure();
    EXPECT_EQ(m->findChildren<QButtonGroup*>().size(), groups);
    m->B_Iso_Comp->click();
    m->ChangeMesure();
    EXPECT_TRUE(m->B_Normal_Comp->isChecked());
    EXPECT_FALSE(m->B_Iso_Comp->isChecked());
}

// The tool bar keys act whichever field has the focus, once per key.
TEST_F(PagesTest, FunctionKeysActFromAFieldOncePerKey)
{
    m->show();
    m->activateWindow();
    auto focus = [](QWidget* w) {
        w->setFocus();
        return waitFor([w] { return w->hasFocus(); });
    };
    ASSERT_TRUE(focus(m->T_Nom));
    QTest::keyClick(m->T_Nom, Qt::Key_F4);   // Modify
    ASSERT_EQ(d().tPat.State(), dbe::DataSetState::Edit);
    ASSERT_TRUE(focus(m->T_Ville));
    m->T_Ville->setText("NANTES");
    QTest::keyClick(m->T_Ville, Qt::Key_F6);   // Cancel
    EXPECT_EQ(d().tPat.State(), dbe::DataSetState::Browse);
    EXPECT_TRUE(m->T_Ville->text().isEmpty());

    // F5 on a new patient posts it and starts the new examination, and nothing more.
    ASSERT_TRUE(focus(m->T_Nom));
    QTest::keyClick(m->T_Nom, Qt::Key_F2);   // New
    ASSERT_EQ(d().tPat.State(), dbe::DataSetState::Insert);
    m->T_Nom->setText("MARTIN");
    m->T_Prenom->setText("Paul");
    m->T_BirthDT->setText("01/02/1980");
    m->T_Poids->setText("70");
    ASSERT_TRUE(focus(m->T_Poids));
    QTest::keyClick(m->T_Poids, Qt::Key_F5);
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
    EXPECT_EQ(count("Patient.DB", "NOM='MARTIN'"), 1);
    EXPECT_EQ(m->pageMode(), 2);
    EXPECT_EQ(d().tExa.State(), dbe::DataSetState::Insert);
    m->B_CancelClick();
}

// The patient page's list and card and the examination page's previous examinations open their
// windows from the buttons, which are off while the page is edited.
TEST_F(PagesTest, ReportsAndPreviousExaminationsFromThePageButtons)
{
    QStringList previews;
    int notes = 0;
    dialogs.answerDialog("fmPreview", [&](QDialog* d) {
        previews << d->windowTitle();
        return 0;
    });
    dialogs.answerDialog("fmNotes", [&](QDialog*) {
        ++notes;
        return 0;
    });
    ASSERT_TRUE(m->B_Pat_Print->isEnabled());
    ASSERT_TRUE(m->btnPrintPatient->isEnabled());
    m->B_Pat_Print->click();
    m->btnPrintPatient->click();
    EXPECT_EQ(previews.size(), 2);
    EXPECT_EQ(F_Print()->ppFichePatient.item<orvo::platform::report::ReportLabel>("ppFPNom").caption, "DUPONT");
    EXPECT_TRUE(m->B_Pat_Print->isEnabled());   // back on after the report
    m->B_ModifClick();
    EXPECT_FALSE(m->B_Pat_Print->isEnabled());
    m->B_CancelClick();

    m->showPage(2);
    ASSERT_TRUE(m->btNotes->isEnabled());
    m->btNotes->click();
    EXPECT_EQ(notes, 1);
    m->B_ModifClick();
    EXPECT_FALSE(m->btNotes->isEnabled());
    m->B_CancelClick();
    EXPECT_TRUE(m->btNotes->isEnabled());
    EXPECT_TRUE(messages().isEmpty()) << messages().join('|').toStdString();
}

// Imperial units: weights and heights are typed and kept in kg and cm, and every label beside
// them, on the pages, in the caption and in print, says so.
class ImperialPagesTest : public StartedTest {
protected:
    void beforeStart() override
    {
        const QString lib = folder->dir() + "ORVOBOX.INI";
        QFile f(lib);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll());
        f.close();
        ASSERT_TRUE(text.contains("MesureSystem=0"));
        text.replace("MesureSystem=0", "MesureSystem=1");
        folder->writeFile("ORVOBOX.INI", text.toUtf8());
        dbe::Table e(folder->data(), "Examen.DB");
        e.Open();
        ASSERT_TRUE(e.Locate("PK_EXA", pat.exams[0]));
        e.Edit();
        e.FieldByName("POIDS")->setAsString("58,5");
        e.FieldByName("TAILLE")->setAsString("165");
        e.Post();
    }
};

TEST_F(ImperialPagesTest, WeightAndHeightKeepTheLabelsOfTheirUnits)
{
    ASSERT_EQ(OVGetMesureSystem(), 1);
    EXPECT_EQ(UnitSurface, QString::fromUtf8("in²"));  // the results are converted, and say so
    m->showPage(2);
    EXPECT_EQ(m->findChild<QLineEdit*>("T_Poids2")->text(), "58,5");
    EXPECT_EQ(m->findChild<QLineEdit*>("T_Taille2")->text(), "165");
    for (const char* label : {"labPoidsUnit", "labPoidsUnit2"})
        EXPECT_EQ(m->findChild<QLabel*>(label)->text(), "Kg") << label;
    for (const char* label : {"labTailleUnit", "labTailleUnit2"})
        EXPECT_EQ(m->findChild<QLabel*>(label)->text(), "cm") << label;
    EXPECT_TRUE(m->windowTitle().contains(" Kg - ")) << m->windowTitle().toStdString();
    // The patient block of a report prints the examination's weight and height in kg and cm.
    ASSERT_TRUE(load(1, stat));
    F_Print()->printStatic(1);
    const QString page = F_Print()->ppStatic.generate().pageText(0);
    EXPECT_TRUE(page.contains("58,5 Kg")) << page.toStdString();
    EXPECT_TRUE(page.contains("165 cm")) << page.toStdString();
    EXPECT_FALSE(page.contains(QRegularExpression("\\d (lb|ft)\\b"))) << page.toStdString();
}

} // namespace
