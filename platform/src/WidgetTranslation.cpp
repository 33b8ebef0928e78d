#include <orvo/platform/WidgetTranslation.h>

#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace orvo::platform {

using orvo::base::Dictionary;

namespace {

// The tool tip an action shows when it has none of its own.
QString strippedActionText(QString s) {
    s.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('&'))
            s.remove(i, 1);
    }
    return s.trimmed();
}

// Remembers, per object and per text slot, the French source and the last text set.
// A current text different from the last one set was changed by the program: it
// becomes the new source.
struct TextSlot {
    QObject* object;
    const char* name; // dynamic property prefix

    QString source(const QString& current) const {
        const QByteArray srcKey = QByteArray("_orvo_fr_") + name;
        const QByteArray setKey = QByteArray("_orvo_tr_") + name;
        const QVariant src = object->property(srcKey.constData());
        const QVariant last = object->property(setKey.constData());
        if (src.isValid() && last.isValid() && last.toString() == current)
            return src.toString();
        object->setProperty(srcKey.constData(), current);
        return current;
    }
    void remember(const QString& shown) const {
        const QByteArray setKey = QByteArray("_orvo_tr_") + name;
        object->setProperty(setKey.constData(), shown);
    }
};

template <class Get, class Set>
void translateSlot(const Dictionary& d, QObject* o, const char* name, Get get, Set set) {
    const QString current = get();
    if (current.isEmpty())
        return;
    TextSlot slot{o, name};
    const QString french = slot.source(current);
    const QString text = d.translate(french);
    if (text != current)
        set(text);
    slot.remember(text);
}

void translateAction(const Dictionary& d, QAction* a) {
    if (a->isSeparator())
        return;
    translateSlot(d, a, "text", [a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
    translateSlot(d, a, "tip", [a] { return a->property("_orvo_own_tip").toBool() ? a->toolTip() : QString(); },
                  [a](const QString& t) { a->setToolTip(t); });
}

} // namespace

void translateWidgets(const Dictionary& dictionary, QWidget* root) {
    if (!root)
        return;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QSet<QAction*> actions;
    for (QAction* a : root->findChildren<QAction*>())
        actions.insert(a);

    for (QWidget* w : widgets) {
        for (QAction* a : w->actions())
            actions.insert(a);
        translateSlot(dictionary, w, "title", [w] { return w->windowTitle(); },
                      [w](const QString& t) { w->setWindowTitle(t); });
        translateSlot(dictionary, w, "tip", [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
        if (auto* l = qobject_cast<QLabel*>(w)) {
            translateSlot(dictionary, l, "text", [l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            translateSlot(dictionary, b, "text", [b] { return b->text(); }, [b](const QString& t) { b->setText(t); });
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            translateSlot(dictionary, g, "text", [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                QWidget* page = tabs->widget(i);
                translateSlot(dictionary, page, "tab", [tabs, i] { return tabs->tabText(i); },
                              [tabs, i](const QString& t) { tabs->setTabText(i, t); });
                translateSlot(dictionary, page, "tabtip", [tabs, i] { return tabs->tabToolTip(i); },
                              [tabs, i](const QString& t) { tabs->setTabToolTip(i, t); });
            }
        } else if (auto* m = qobject_cast<QMenu*>(w)) {
            // The title is the text of the menu's own action, translated below.
            actions.insert(m->menuAction());
        }
    }
    for (QAction* a : actions) {
        // An action shows its text as tool tip when it has none of its own; only an
        // explicit tool tip is translated separately.
        if (!a->property("_orvo_own_tip").isValid())
            a->setProperty("_orvo_own_tip", a->toolTip() != strippedActionText(a->text()));
        translateAction(dictionary, a);
    }
}

} // namespace orvo::platform
