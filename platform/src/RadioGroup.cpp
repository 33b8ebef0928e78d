/*
 * Exclusive radio buttons in a group box, built from a list of texts, with a button's id equal to
 * its position. The selected index is -1 for none and is reported through itemIndexChanged only
 * when it changes. clicked is emitted on every click.
 */
#include "orvo/platform/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvo::platform {

RadioGroup::RadioGroup(QWidget* parent) : QGroupBox(parent), group_(new QButtonGroup(this)), layout_(new QVBoxLayout(this))
{
    group_->setExclusive(true);
    // idClicked comes from user clicks: clicked always fires, and itemIndexChanged fires only for
    // a different button.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (id != index_) {
            index_ = id;
            emit itemIndexChanged(index_);
        }
        emit clicked(id);
    });
}

QStringList RadioGroup::items() const
{
    QStringList out;
    for (QAbstractButton* b : group_->buttons())
        out << b->text();
    return out;
}

void RadioGroup::setItems(const QStringList& texts)
{
    // Old buttons are deleted. New ones are named after the group's object name plus their index,
    // so "sexe" gives "sexe_0", "sexe_1".
    for (QAbstractButton* b : group_->buttons()) {
        group_->removeButton(b);
        delete b;
    }
    for (int i = 0; i < texts.size(); ++i) {
        auto* b = new QRadioButton(texts[i], this);
        b->setObjectName(objectName() + QStringLiteral("_%1").arg(i));
        group_->addButton(b, i);
        layout_->addWidget(b);
    }
    // Any selection is lost with the new buttons, and the signal fires only if there was one.
    const bool changed = index_ != -1;
    index_ = -1;
    if (changed)
        emit itemIndexChanged(-1);
}

int RadioGroup::count() const { return int(group_->buttons().size()); }

QRadioButton* RadioGroup::button(int index) const { return qobject_cast<QRadioButton*>(group_->button(index)); }

// An index with no button, such as -1, unchecks whatever is checked.
void RadioGroup::check(int index)
{
    if (QAbstractButton* b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    // None: an exclusive group keeps one button checked unless it lets go for a moment.
    if (QAbstractButton* b = group_->checkedButton()) {
        group_->setExclusive(false);
        b->setChecked(false);
        group_->setExclusive(true);
    }
}

// Out-of-range indexes become -1, so 5 with three buttons clears the selection. setChecked emits
// no click, so the signal is sent here, and only when the index changed.
void RadioGroup::setItemIndex(int index)
{
    if (index < 0 || index >= count())
        index = -1;
    check(index);
    if (index == index_)
        return;
    index_ = index;
    emit itemIndexChanged(index_);
}

} // namespace orvo::platform
