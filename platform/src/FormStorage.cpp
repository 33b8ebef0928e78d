/*
 * Saves and restores Qt properties of registered controls as text in one section of an INI file.
 * Each key is built from the control's object name and a property name, optionally with one of
 * several parts. Values are written in a fixed text form: True/False for bools, a signed
 * Windows-style number for colours, bs* names for brush styles, and plain numbers or strings
 * otherwise. Restoring parses each stored key against the type of the property's current value and
 * writes only values that differ, then emits restored. The file also holds TColorSwatch, a widget
 * that paints a rectangle in a colour and brush style and reports mouse presses.
 */
#include "orvo/platform/FormStorage.h"
#include "orvo/platform/ColorSwatch.h"

#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/platform/WinColor.h>

#include <QMouseEvent>
#include <QPainter>
#include <array>
#include <cmath>

namespace orvo::platform {

namespace {

struct StyleName { Qt::BrushStyle style; const char* name; };
// A single table used in both directions: saving maps a style to its name, and restoring maps a
// name back, ignoring case.
constexpr std::array<StyleName, 8> kStyles{{
    {Qt::SolidPattern, "bsSolid"},     {Qt::NoBrush, "bsClear"},
    {Qt::HorPattern, "bsHorizontal"},  {Qt::VerPattern, "bsVertical"},
    {Qt::FDiagPattern, "bsFDiagonal"}, {Qt::BDiagPattern, "bsBDiagonal"},
    {Qt::CrossPattern, "bsCross"},     {Qt::DiagCrossPattern, "bsDiagCross"},
}};

// Maps a stored property name and part to a Qt property name, for example ("Font", "Size") to
// "fontSize" and ("Position", "") to "value".
QByteArray qtProperty(const QString& property, const QString& part)
{
    QString name = property == QLatin1String("Position") ? QStringLiteral("value") : property;
    if (!name.isEmpty())
        name[0] = name[0].toLower();
    return (name + part).toLatin1();
}

// Accepts a plain integer first, then falls back to a finite float that is rounded, so "12.6"
// gives 13; a ConvertError from Round makes the parse fail instead of propagating.
bool parseWhole(const QString& text, int64_t& v)
{
    bool ok = false;
    v = text.toLongLong(&ok);
    if (ok)
        return true;
    double d = 0;
    if (!orvo::common::TryStrToFloat(text, d) || !std::isfinite(d))
        return false;
    try {
        v = orvo::common::Round(d);
    } catch (const orvo::common::ConvertError&) {
        return false;
    }
    return true;
}

} // namespace

FormStorage::FormStorage(QObject* parent) : QObject(parent) {}

void FormStorage::add(QObject* control, const QString& property, const QStringList& parts)
{
    // For control "Grid" and property "Font" with parts {"Size", "Bold"}, this yields keys
    // "Grid_FontSize" and "Grid_FontBold" bound to properties "fontSize" and "fontBold"; with no
    // parts it yields one key, "Grid_Font".
    const QString base = control->objectName() + QLatin1Char('_') + property;
    if (parts.isEmpty()) {
        items_.push_back({control, base, qtProperty(property, {})});
        return;
    }
    for (const QString& part : parts)
        items_.push_back({control, base + part, qtProperty(property, part)});
}

QStringList FormStorage::keys() const
{
    QStringList k;
    for (const Item& i : items_)
        k << i.key;
    return k;
}

QString FormStorage::valueToText(const QVariant& value)
{
    const QMetaType t = value.metaType();
    if (t == QMetaType::fromType<bool>())
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    if (t == QMetaType::fromType<QColor>())
        return QString::number(int32_t(orvo::platform::toWinColor(value.value<QColor>())));
    if (t == QMetaType::fromType<Qt::BrushStyle>()) {
        const auto s = value.value<Qt::BrushStyle>();
        for (const StyleName& n : kStyles)
            if (n.style == s)
                return QLatin1String(n.name);
        // A style missing from kStyles is saved as bsSolid.
        return QStringLiteral("bsSolid");
    }
    if (t == QMetaType::fromType<double>() || t == QMetaType::fromType<float>())
        return orvo::common::FloatToStr(value.toDouble());
    if (t == QMetaType::fromType<int>() || t == QMetaType::fromType<qlonglong>() || t == QMetaType::fromType<uint>())
        return QString::number(value.toLongLong());
    // Any other type falls back to QVariant::toString; on restore only QString among these
    // fallbacks is read back.
    return value.toString();
}

bool FormStorage::textToValue(const QString& raw, const QVariant& like, QVariant& value)
{
    // Parsing uses the trimmed text, but the QString branch stores raw, so surrounding spaces in a
    // string value survive.
    const QString text = raw.trimmed();
    const QMetaType t = like.metaType();
    if (t == QMetaType::fromType<bool>()) {
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            value = true;
        else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            value = false;
        else
            return false;
        return true;
    }
    if (t == QMetaType::fromType<QColor>()) {
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok);
        if (!ok || v < 0 || v > 0xFFFFFF)
            return false;
        value = orvo::platform::fromWinColor(uint32_t(v));
        return true;
    }
    if (t == QMetaType::fromType<Qt::BrushStyle>()) {
        for (const StyleName& n : kStyles)
            if (text.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
                value = QVariant::fromValue(n.style);
                return true;
            }
        return false;
    }
    if (t == QMetaType::fromType<double>() || t == QMetaType::fromType<float>()) {
        double d = 0;
        if (!orvo::common::TryStrToFloat(text, d))
            return false;
        value = d;
        return true;
    }
    if (t == QMetaType::fromType<int>() || t == QMetaType::fromType<uint>() || t == QMetaType::fromType<qlonglong>()) {
        int64_t v = 0;
        if (!parseWhole(text, v))
            return false;
        // Only int is range-checked here; for uint and qlonglong, QVariant::convert decides
        // whether the value fits.
        if (t == QMetaType::fromType<int>() && (v < INT32_MIN || v > INT32_MAX))
            return false;
        value = QVariant::fromValue(qlonglong(v));
        return value.convert(t);
    }
    if (t == QMetaType::fromType<QString>()) {
        value = raw;
        return true;
    }
    // Types not listed above are never restored.
    return false;
}

void FormStorage::RestoreFormPlacement()
{
    const orvo::common::IniFile ini(file_);
    for (const Item& i : items_) {
        // Keys absent from the file are skipped, so the control keeps its current value.
        if (!i.control || !ini.ValueExists(section_, i.key))
            continue;
        const QVariant current = i.control->property(i.property.constData());
        // An invalid current value means no such property, and its type is needed to parse the
        // text.
        if (!current.isValid())
            continue;
        QVariant v;
        if (!textToValue(ini.ReadString(section_, i.key, QString()), current, v))
            continue;
        // A stored value equal to the current one causes no property write.
        if (v != current)
            i.control->setProperty(i.property.constData(), v);
    }
    // Emitted after every pass, even when nothing was changed.
    emit restored();
}

bool FormStorage::SaveFormPlacement()
{
    orvo::common::IniFile ini(file_);
    ini.beginUpdate();
    SaveFormPlacement(ini);
    // The overload below writes into ini; the result of UpdateFile becomes the return value.
    return ini.UpdateFile();
}

// Lets a caller put several storages into one IniFile and write it once.
void FormStorage::SaveFormPlacement(orvo::common::IniFile& ini)
{
    for (const Item& i : items_) {
        if (!i.control)
            continue;
        const QVariant v = i.control->property(i.property.constData());
        if (!v.isValid())
            continue;
        ini.WriteString(section_, i.key, valueToText(v));
    }
}

// ---------------------------------------------------------------- TColorSwatch

TColorSwatch::TColorSwatch(QWidget* parent) : QWidget(parent) {}

void TColorSwatch::setBrushColor(const QColor& c)
{
    // No repaint and no brushChanged signal when the colour is unchanged; setBrushStyle follows
    // the same rule.
    if (c == color_)
        return;
    color_ = c;
    update();
    emit brushChanged();
}

void TColorSwatch::setBrushStyle(Qt::BrushStyle s)
{
    if (s == style_)
        return;
    style_ = s;
    update();
    emit brushChanged();
}

void TColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QBrush(color_, style_));
    // A faint outline, so that a swatch of the page's own colour (white) still shows where it is.
    p.setPen(palette().color(QPalette::Mid));
    // Shrunk by one pixel so that the one-pixel pen stays inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TColorSwatch::mousePressEvent(QMouseEvent* e)
{
    // The event is accepted so that it does not also reach the parent.
    emit mousePressed(e->button());
    e->accept();
}

} // namespace orvo::platform
