#pragma once
// A framed group of radio buttons chosen by index (the class library's radio group). The items
// are texts; itemIndex is the button checked, -1 for none. Setting an index outside the items
// checks none. A click on a button emits clicked(index); every change of the index, by a click
// or by setItemIndex, emits itemIndexChanged(index). FormStorage keeps it as
// "<name>_ItemIndex".
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

namespace orvo::platform {

class RadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int itemIndex READ itemIndex WRITE setItemIndex NOTIFY itemIndexChanged USER true)
    Q_PROPERTY(QStringList items READ items WRITE setItems)
public:
    explicit RadioGroup(QWidget* parent = nullptr);

    QStringList items() const;
    // Replaces the buttons (none checked afterwards).
    void setItems(const QStringList& texts);
    int count() const;
    // The button of an item; null outside the items.
    QRadioButton* button(int index) const;

    int itemIndex() const { return index_; }
    void setItemIndex(int index);

signals:
    void clicked(int index);
    void itemIndexChanged(int index);

private:
    void check(int index);
    QButtonGroup* group_;
    QVBoxLayout* layout_;
    int index_ = -1;
};

} // namespace orvo::platform
