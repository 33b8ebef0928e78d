/*
 * Sends printable keys typed in a list view to a search field. An event filter on the list may
 * first run a callback that shows the field, then focuses it, selects its text and replays the key
 * there, so the typed character replaces the previous search. The filter's parent is the list, and
 * its QPointer lets it stand aside once the field is gone.
 */
#include <orvo/platform/TypeToSearch.h>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>

namespace orvo::platform {

namespace {

class TypeToSearchFilter : public QObject {
public:
    TypeToSearchFilter(QAbstractItemView* list, QLineEdit* search, std::function<void()> showSearch)
        : QObject(list), search_(search), showSearch_(std::move(showSearch))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !search_)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        // letters, digits, punctuation and blanks: a name being typed; commands and moves stay
        if (text.isEmpty() || !text.at(0).isPrint() ||
            (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return QObject::eventFilter(watched, event);
        // The callback runs before the visibility test so that it can bring up a hidden field.
        if (showSearch_)
            showSearch_();
        // A field still hidden or disabled leaves the key to the list.
        if (!search_->isVisible() || !search_->isEnabled())
            return QObject::eventFilter(watched, event);
        search_->setFocus(Qt::OtherFocusReason);
        search_->selectAll();
        // A copy of the key goes to the field. Returning true keeps the list from handling the
        // same key too.
        QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers(), text, key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(search_, &copy);
        return true;
    }

private:
    QPointer<QLineEdit> search_;
    std::function<void()> showSearch_;
};

} // namespace

void sendTypingToSearch(QAbstractItemView* list, QLineEdit* search, std::function<void()> showSearch)
{
    // A null list or field installs nothing.
    if (list && search)
        list->installEventFilter(new TypeToSearchFilter(list, search, std::move(showSearch)));
}

} // namespace orvo::platform
