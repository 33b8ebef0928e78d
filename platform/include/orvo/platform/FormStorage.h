#pragma once
// Stored control properties in a section of a settings file (the class library's form storage).
//
// Each stored property is added with the control, the property's name as the settings file
// spells it and, for an object property (a swatch's brush), the names of its parts:
//     storage.add(cbBord, "Checked");                      // key cbBord_Checked
//     storage.add(Shape1, "Brush", {"Color", "Style"});    // keys Shape1_BrushColor, Shape1_BrushStyle
// The key is the control's objectName, "_", the property and the part. The Qt property read
// and written is the name with its first letter lowered, the part appended ("checked",
// "brushColor"), except "Position", which is the "value" of a slider.
//
// Texts in the file, by the Qt property's type:
//   bool            "True" / "False" (any letter case read)
//   int             a whole number (a number with decimals is read and rounded, halves to even)
//   double          FloatToStr (general format, the process decimal separator; '.' read too)
//   QColor          the $00BBGGRR value as a signed decimal number; a negative value (a system
//                   colour) or one above $FFFFFF does not parse
//   Qt::BrushStyle  "bsSolid", "bsClear", "bsHorizontal", "bsVertical", "bsFDiagonal",
//                   "bsBDiagonal", "bsCross", "bsDiagCross"
//   QString         the text as it is
// RestoreFormPlacement reads the keys in adding order and sets a property only when its key
// exists, its text parses and the value differs from the control's: the control's own signal
// (toggled, valueChanged, textChanged...) then runs whatever handler is connected to it, as a
// change by the user would. Then `restored` is emitted. SaveFormPlacement writes the keys of
// the added properties and nothing else: every other line of the file stays.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

namespace orvo::common { class IniFile; }

namespace orvo::platform {

class FormStorage : public QObject {
    Q_OBJECT
public:
    explicit FormStorage(QObject* parent = nullptr);

    void setIniFileName(const QString& path) { file_ = path; }
    QString iniFileName() const { return file_; }
    void setIniSection(const QString& section) { section_ = section; }
    QString iniSection() const { return section_; }

    // Adds a stored property (see above). The control must have an objectName.
    void add(QObject* control, const QString& property, const QStringList& parts = {});

    // The keys of the stored properties, in adding order.
    QStringList keys() const;

    void RestoreFormPlacement();
    // Writes every key in one save of the file. False when the file could not be written.
    bool SaveFormPlacement();
    // Writes the keys into `ini` (saved by the caller, with other keys, in one write when it is
    // in an update).
    void SaveFormPlacement(orvo::common::IniFile& ini);

    // The text a value is written as, and back; false when the text does not parse for the
    // type of `like`.
    static QString valueToText(const QVariant& value);
    static bool textToValue(const QString& text, const QVariant& like, QVariant& value);

signals:
    void restored();

private:
    struct Item {
        QPointer<QObject> control;
        QString key;
        QByteArray property;
    };
    std::vector<Item> items_;
    QString file_;
    QString section_;
};

} // namespace orvo::platform
