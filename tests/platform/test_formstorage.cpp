// Stored control properties in a settings section: texts written, what a restore sets and which
// handlers it runs, and the language choice of a dictionary.
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/platform/ColorSwatch.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/FormStorage.h>
#include <orvo/platform/LanguageDialog.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

using namespace orvo::base;
using namespace orvo::platform;

namespace {

// Reads the whole file as UTF-8 text; a file that cannot be opened gives an empty string.
QString readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

void writeAll(const QString& path, const QString& text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text.toUtf8());
}

// A small form: two check boxes, two radio buttons, an edit, a slider, a spin, a number spin and
// a swatch, each change recorded in `log` as "<name>=<value>".
struct Form {
    // Must stay the first member: members are built in declaration order, and each control below
    // is created with &w as its parent, which also lets findChild look them up by object name.
    QWidget w;
    QCheckBox* cbBord = new QCheckBox(&w);
    QCheckBox* cbText = new QCheckBox(&w);
    QRadioButton* rbNormal = new QRadioButton(&w);
    QRadioButton* rbQuadSq = new QRadioButton(&w);
    QLineEdit* EditCart = new QLineEdit(QStringLiteral("768"), &w);
    QSlider* tbSpeed = new QSlider(&w);
    QSpinBox* SetFilter = new QSpinBox(&w);
    QDoubleSpinBox* Ratio = new QDoubleSpinBox(&w);
    TColorSwatch* Shape1 = new TColorSwatch(&w);
    QStringList log;
    FormStorage storage;

    Form()
    {
        // Storage keys are built from these names, e.g. cbBord with Checked gives cbBord_Checked,
        // so the names are set before any add call below.
        const std::pair<QObject*, const char*> names[] = {{cbBord, "cbBord"}, {cbText, "cbText"}, {rbNormal, "rbNormal"},
            {rbQuadSq, "rbQuadSq"}, {EditCart, "EditCart"}, {tbSpeed, "tbSpeed"}, {SetFilter, "SetFilter"},
            {Ratio, "Ratio"}, {Shape1, "Shape1"}};
        for (auto [o, n] : names)
            o->setObjectName(QLatin1String(n));
        rbNormal->setChecked(true);
        // The range comes before the value: on the slider's default range of 0 to 99,
        // setValue(100) would be clamped to 99.
        tbSpeed->setRange(1, 1000);
        tbSpeed->setValue(100);
        SetFilter->setRange(0, 255);
        SetFilter->setValue(30);
        Ratio->setDecimals(3);
        Ratio->setValue(0.5);
        for (QCheckBox* c : {cbBord, cbText})
            QObject::connect(c, &QCheckBox::toggled, [this, c](bool on) { log << c->objectName() + "=" + (on ? "1" : "0"); });
        // Radio buttons log only when turned on, so a restore that switches to rbQuadSq logs
        // "rbQuadSq" and nothing for rbNormal turning off.
        for (QRadioButton* r : {rbNormal, rbQuadSq})
            QObject::connect(r, &QRadioButton::toggled, [this, r](bool on) { if (on) log << r->objectName(); });
        QObject::connect(EditCart, &QLineEdit::textChanged, [this](const QString& t) { log << "EditCart=" + t; });
        QObject::connect(tbSpeed, &QSlider::valueChanged, [this](int v) { log << QString("tbSpeed=%1").arg(v); });
        QObject::connect(SetFilter, &QSpinBox::valueChanged, [this](int v) { log << QString("SetFilter=%1").arg(v); });
        // Logs the colour's #rrggbb name, e.g. a restored BrushColor of 255 gives
        // "Shape1=#ff0000".
        QObject::connect(Shape1, &TColorSwatch::brushChanged, [this] { log << "Shape1=" + Shape1->brushColor().name(); });
        // The restore tests expect this entry after every control change, and even when there is
        // no file.
        QObject::connect(&storage, &FormStorage::restored, [this] { log << "restored"; });
        storage.setIniSection(QStringLiteral("Options"));
        storage.add(cbBord, QStringLiteral("Checked"));
        storage.add(cbText, QStringLiteral("Checked"));
        storage.add(rbNormal, QStringLiteral("Checked"));
        storage.add(rbQuadSq, QStringLiteral("Checked"));
        storage.add(EditCart, QStringLiteral("Text"));
        storage.add(tbSpeed, QStringLiteral("Position"));
        storage.add(SetFilter, QStringLiteral("Value"));
        storage.add(Ratio, QStringLiteral("Value"));
        // One control, two keys: Shape1_BrushColor and Shape1_BrushStyle, which come last in
        // keys() because this add is last.
        storage.add(Shape1, QStringLiteral("Brush"), {QStringLiteral("Color"), QStringLiteral("Style")});
    }
};

} // namespace

TEST(FormStorage, SavesItsKeysInOrderAndKeepsEveryOtherLine)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("ORVO.INI");
    // Starting file: a comment with an accent, other sections, and in [Options] two unrelated keys
    // around the stored cbBord_Checked, plus a trailing comment.
    writeAll(ini, "; réglages\r\n[Main]\r\nLanguage=1\r\n[Options]\r\nSaveDir=c:\\orvo99\\data.sav\r\n"
                  "cbBord_Checked=True\r\nSaveActive=0\r\n; fin\r\n[Autre]\r\nx=1\r\n");
    // The format settings are global; with the French ones a double is written with a decimal
    // comma, so 0.5 becomes Ratio_Value=0,5.
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    Form f;
    f.storage.setIniFileName(ini);
    // cbText is turned on while cbBord keeps its default off, so the True already stored for
    // cbBord must be overwritten with False.
    f.cbText->setChecked(true);
    // Colours are stored as one integer with red in the low byte: 0x10 + 0x20*256 + 0xF0*65536 =
    // 15736848.
    f.Shape1->setBrushColor(QColor(0x10, 0x20, 0xF0));   // $00F02010
    f.Shape1->setBrushStyle(Qt::DiagCrossPattern);
    ASSERT_TRUE(f.storage.SaveFormPlacement());
    EXPECT_EQ(f.storage.keys(), (QStringList{"cbBord_Checked", "cbText_Checked", "rbNormal_Checked", "rbQuadSq_Checked",
                                             "EditCart_Text", "tbSpeed_Position", "SetFilter_Value", "Ratio_Value",
                                             "Shape1_BrushColor", "Shape1_BrushStyle"}));
    // cbBord_Checked is rewritten in its own line, every other line is kept as it was, and the new
    // keys are appended after the last line of [Options], the "; fin" comment, just before
    // [Autre].
    EXPECT_EQ(readAll(ini),
              "; réglages\r\n[Main]\r\nLanguage=1\r\n[Options]\r\nSaveDir=c:\\orvo99\\data.sav\r\n"
              "cbBord_Checked=False\r\nSaveActive=0\r\n; fin\r\n"
              "cbText_Checked=True\r\nrbNormal_Checked=True\r\nrbQuadSq_Checked=False\r\nEditCart_Text=768\r\n"
              "tbSpeed_Position=100\r\nSetFilter_Value=30\r\nRatio_Value=0,5\r\nShape1_BrushColor=15736848\r\n"
              "Shape1_BrushStyle=bsDiagCross\r\n[Autre]\r\nx=1\r\n");
}

// The keys of a form go to the file in one write, with the text the writes one key at a time
// gave (a form of many keys is stored at every close of the program).
TEST(FormStorage, SavesAllItsKeysInOneWriteOfTheFile)
{
    QTemporaryDir tmp;
    // one is written key by key through IniFile, batched by a single SaveFormPlacement; both start
    // from the same text.
    const QString one = tmp.filePath("one.ini"), batched = tmp.filePath("ORVO.INI");
    const QString start = "[Main]\r\nLanguage=1\r\n[Options]\r\ncbBord_Checked=True\r\n\r\n[Autre]\r\nx=1\r\n";
    writeAll(one, start);
    writeAll(batched, start);
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    Form f;
    f.cbText->setChecked(true);
    // Under the French settings this is written as Ratio_Value=1,25.
    f.Ratio->setValue(1.25);
    {
        orvo::common::IniFile ini(one);
        for (const QString& key : f.storage.keys()) {
            // Splits at the first underscore: Shape1_BrushColor gives the control Shape1 and the
            // property BrushColor.
            const QString name = key.section('_', 0, 0), prop = key.section('_', 1);
            QObject* c = f.w.findChild<QObject*>(name);
            ASSERT_NE(c, nullptr) << key.toStdString();
            // Turns the stored property into the Qt property name: Position is read as the
            // slider's value, and the first letter is lowered, so Checked becomes checked and
            // BrushColor becomes brushColor.
            QByteArray qt = prop == "Position" ? QByteArray("value") : prop.toLatin1();
            qt[0] = char(QChar(qt[0]).toLower().unicode());
            // The same valueToText the storage uses, one key at a time, in keys() order.
            ini.WriteString("Options", key, FormStorage::valueToText(c->property(qt.constData())));
        }
    }
    f.storage.setIniFileName(batched);
    const quint64 before = orvo::common::IniFile::fileWrites();
    ASSERT_TRUE(f.storage.SaveFormPlacement());
    // All ten keys go out in exactly one write of the file.
    EXPECT_EQ(orvo::common::IniFile::fileWrites() - before, 1u);
    EXPECT_EQ(readAll(batched), readAll(one));
}

TEST(FormStorage, TextsOfEachKindOfValue)
{
    orvo::common::setFormatSettings(orvo::common::frenchFormatSettings());
    // like gives the target type: textToValue parses text into a value of like's type and returns
    // false when the text does not fit it.
    struct Case { QVariant like; const char* text; bool parses; QVariant value; };
    // True and false parse as booleans but 1 does not; ints take a decimal comma or point, 3.5
    // giving 4 as 2,5 gives 2, and refuse a text beyond the int range; colours take an integer
    // with red in the low byte, 255 red and 16711680 (0xFF0000) blue, refusing a negative,
    // 16777216 and a name; brush styles take their bs names; strings are kept as typed, spaces
    // included.
    const Case cases[] = {
        {true, "True", true, true},          {true, "false", true, false},        {true, "1", false, {}},
        {7, "42", true, 42},                 {7, "-3", true, -3},                 {7, "2,5", true, 2},   // halves to even
        {7, "3.5", true, 4},                 {7, "abc", false, {}},               {7, "99999999999", false, {}},
        {1.0, "0,25", true, 0.25},           {1.0, "1e3", true, 1000.0},          {1.0, "x", false, {}},
        {QColor(Qt::white), "255", true, QColor(255, 0, 0)},
        {QColor(Qt::white), "16711680", true, QColor(0, 0, 255)},
        {QColor(Qt::white), "-16777201", false, {}},   // clBtnFace: a system colour
        {QColor(Qt::white), "16777216", false, {}},
        {QColor(Qt::white), "blue", false, {}},
        {QVariant::fromValue(Qt::SolidPattern), "bsClear", true, QVariant::fromValue(Qt::NoBrush)},
        {QVariant::fromValue(Qt::SolidPattern), "bsBogus", false, {}},
        {QString("a"), " 0x300 ", true, QString(" 0x300 ")},
    };
    for (const Case& c : cases) {
        QVariant v;
        EXPECT_EQ(FormStorage::textToValue(QString::fromUtf8(c.text), c.like, v), c.parses) << c.text;
        if (c.parses) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_EQ(v.metaType(), c.like.metaType()) << c.text;
        }
    }
    // Written texts read back as the same value.
    const QVariant values[] = {true, false, -12, 0.125, QColor(1, 2, 3), QVariant::fromValue(Qt::BDiagPattern)};
    for (const QVariant& value : values) {
        QVariant back;
        // Round trip: each value, written with valueToText, must parse back to itself with its own
        // type as like.
        ASSERT_TRUE(FormStorage::textToValue(FormStorage::valueToText(value), value, back)) << value.toString().toStdString();
        EXPECT_EQ(back, value);
    }
    EXPECT_EQ(FormStorage::valueToText(QColor(0xFF, 0xFF, 0xFF)), "16777215");
    EXPECT_EQ(FormStorage::valueToText(3.0), "3");
}

TEST(FormStorage, RestoreSetsWhatExistsParsesAndDiffersInAddingOrder)
{
    QTemporaryDir tmp;
    const QString ini = tmp.filePath("ORVO.INI");
    // cbBord: same value (no handler); cbText: set; rbNormal False then rbQuadSq True; EditCart
    // as typed; tbSpeed missing; SetFilter unreadable; the swatch colour and style.
    writeAll(ini, "[Options]\r\nShape1_BrushColor=255\r\ncbBord_Checked=False\r\ncbText_Checked=True\r\n"
                  "rbNormal_Checked=False\r\nrbQuadSq_Checked=True\r\nEditCart_Text=abc\r\n"
                  "SetFilter_Value=trente\r\nShape1_BrushStyle=bsSolid\r\n");
    Form f;
    f.storage.setIniFileName(ini);
    // Restore follows the add order, not the file's: Shape1_BrushColor is first in the file, but
    // its change is logged after EditCart.
    f.storage.RestoreFormPlacement();
    // No cbBord entry since its value is unchanged, none for rbNormal turning off, none for the
    // missing tbSpeed or the unreadable SetFilter, and a single Shape1 entry for the two swatch
    // keys.
    EXPECT_EQ(f.log, (QStringList{"cbText=1", "rbQuadSq", "EditCart=abc", "Shape1=#ff0000", "restored"}));
    EXPECT_TRUE(f.rbQuadSq->isChecked());
    EXPECT_FALSE(f.rbNormal->isChecked());
    // A missing key and an unreadable text both leave the control's value as it was.
    EXPECT_EQ(f.tbSpeed->value(), 100);
    EXPECT_EQ(f.SetFilter->value(), 30);

    // No file at all: nothing set, the notice still comes.
    Form g;
    g.storage.setIniFileName(tmp.filePath("none.ini"));
    g.storage.RestoreFormPlacement();
    EXPECT_EQ(g.log, QStringList{"restored"});
    EXPECT_FALSE(QFile::exists(tmp.filePath("none.ini")));
}

TEST(LanguageDialog, ChoosesAmongTheDictionaryLanguages)
{
    Dictionary d;
    // The tab-separated first line names the languages, and it is what the dialog lists.
    ASSERT_TRUE(d.loadFromText("Français\tEnglish\tDeutsch\r\nLangue\tLanguage\tSprache\r\n"));
    ScriptedDialogService s;
    ScopedDialogService scope(&s);
    QStringList offered;
    s.answerDialog("LanguageDialog", [&](QDialog* dlg) {
        auto* l = static_cast<LanguageDialog*>(dlg);
        for (int i = 0; i < l->list()->count(); ++i)
            offered << l->list()->item(i)->text();
        // Row 2 is Deutsch; accepting makes it the dictionary's language, index 2.
        l->list()->setCurrentRow(2);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(chooseLanguage(d));
    EXPECT_EQ(offered, (QStringList{"Français", "English", "Deutsch"}));
    EXPECT_EQ(d.language(), 2);

    s.answerDialog("LanguageDialog", [](QDialog* dlg) {
        static_cast<LanguageDialog*>(dlg)->list()->setCurrentRow(1);
        // Rejecting returns false and keeps language 2, though row 1 was selected.
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(chooseLanguage(d));
    EXPECT_EQ(d.language(), 2);

    Dictionary empty;
    const auto asked = s.shown().size();
    // With no languages, chooseLanguage returns false without showing the dialog, as the unchanged
    // shown() count checks.
    EXPECT_FALSE(chooseLanguage(empty));
    EXPECT_EQ(s.shown().size(), asked);
}
