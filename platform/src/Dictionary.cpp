/*
 * Loads a tab-separated dictionary whose first column is the French text and whose other columns
 * are its translations, then translates strings and whole widget trees into the chosen column.
 * load and loadFromText fill languages_ from the header line and entries_ from the rows, and
 * setLanguage picks the column. lookup, translate and hasTranslation all go through lookup, where
 * a null result means there is no translation. translateWidgets stores each object's French source
 * in dynamic properties, so it can run again after a language change and still start from the
 * French. appDictionary holds the one shared instance that translateText uses.
 */
#include <orvo/platform/Dictionary.h>

#include <QAbstractButton>
#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QTabWidget>
#include <QVariant>
#include <QWidget>

namespace orvo::platform {

namespace {

QString unescape(const QString& field, bool key) {
    if (!field.contains(QLatin1Char('\\')))
        return field;
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field.at(i);
        // A lone backslash at the end of the field is copied as it is.
        if (c != QLatin1Char('\\') || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const QChar n = field.at(i + 1);
        if (n == QLatin1Char('t')) out += QLatin1Char('\t');
        else if (n == QLatin1Char('n')) out += QLatin1Char('\n');
        else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
        else if (n == QLatin1Char('\\')) out += QLatin1Char('\\');
        else if (n == QLatin1Char('#') && key && i == 0) out += QLatin1Char('#');
        else { out += c; out += n; }
        // Skips the escaped character that has just been handled.
        ++i;
    }
    return out;
}

// The tool tip an action shows when it has none of its own.
QString strippedActionText(QString s) {
    // Removing at i and then advancing skips the next character, so "&&" keeps one '&': "&Save..."
    // gives "Save", "A&&B" gives "A&B".
    s.remove(QStringLiteral("..."));
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i) == QLatin1Char('&'))
            s.remove(i, 1);
    }
    return s.trimmed();
}

bool isBlank(const QString& s) { return s.trimmed().isEmpty(); }

// Remembers, per object and per text slot, the French source and the last text set.
// A current text different from the last one set was changed by the program: it
// becomes the new source.
struct TextSlot {
    QObject* object;
    const char* name; // dynamic property prefix

    // Example: a label first shows "Fichier", which becomes the source, and "File" is remembered.
    // On the next pass the current "File" matches the remembered text, so "Fichier" is returned.
    // If the program has since set "Dossier", that no longer matches, so "Dossier" becomes the new
    // source.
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
    // An empty text is skipped and gets no properties, so a slot that is filled later starts with
    // its own text as the source.
    const QString current = get();
    if (current.isEmpty())
        return;
    TextSlot slot{o, name};
    const QString french = slot.source(current);
    const QString text = d.translate(french);
    if (text != current)
        set(text);
    // Remembered even when nothing changed, so the next call can recognise this text as one it set
    // itself.
    slot.remember(text);
}

void translateAction(const Dictionary& d, QAction* a) {
    if (a->isSeparator())
        return;
    translateSlot(d, a, "text", [a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
    // Only an explicit tool tip is read. Otherwise an empty string is returned, which
    // translateSlot skips, and the tip keeps following the action's translated text.
    translateSlot(d, a, "tip", [a] { return a->property("_orvo_own_tip").toBool() ? a->toolTip() : QString(); },
                  [a](const QString& t) { a->setToolTip(t); });
}

} // namespace

// An open failure sets error_ and returns false with the dictionary left empty.
bool Dictionary::load(const QString& path) {
    clear();
    file_ = path;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("Cannot open %1: %2").arg(path, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    const bool ok = loadFromText(QString::fromUtf8(bytes));
    // Set again because loadFromText calls clear(), which empties file_.
    file_ = path;
    return ok;
}

bool Dictionary::loadFromText(const QString& textIn) {
    clear();
    QString text = textIn;
    // A leading UTF-8 byte order mark would otherwise become part of the first header field.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool header = false;
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Lines that contain only whitespace are skipped as well as comment lines.
        if (line.startsWith(QLatin1Char('#')) || isBlank(line))
            continue;
        QStringList fields = line.split(QLatin1Char('\t'));
        // The first line kept is the header. Its names are trimmed, so setLanguage can match them
        // exactly, apart from case.
        if (!header) {
            for (QString& f : fields)
                f = f.trimmed();
            languages_ = fields;
            header = true;
            continue;
        }
        const QString key = unescape(fields.takeFirst(), true);
        QStringList translations;
        // Only as many translations as the header has language columns after the first are kept.
        // Extra fields are dropped, and a line without tabs gives a key with no translations.
        for (qsizetype i = 0; i < fields.size() && i + 1 < languages_.size(); ++i)
            translations << unescape(fields.at(i), false);
        entries_.insert(key, translations);
    }
    if (!header) {
        error_ = QStringLiteral("No header line in the dictionary");
        languages_.clear();
        return false;
    }
    return true;
}

void Dictionary::clear() {
    languages_.clear();
    entries_.clear();
    file_.clear();
    error_.clear();
}

// Index 0 is the French column, so a negative index means no translation.
void Dictionary::setLanguage(int index) { language_ = index < 0 ? 0 : index; }

bool Dictionary::setLanguage(const QString& name) {
    for (qsizetype i = 0; i < languages_.size(); ++i) {
        // The first header name that matches wins. Choosing the first column's name sets index 0.
        if (languages_.at(i).compare(name, Qt::CaseInsensitive) == 0) {
            language_ = int(i);
            return true;
        }
    }
    return false;
}

QString Dictionary::lookup(const QString& french) const {
    // A null string, not an empty one, tells translate to keep the French text.
    if (language_ <= 0 || french.isEmpty())
        return QString();
    auto it = entries_.constFind(french);
    if (it != entries_.constEnd()) {
        const QStringList& t = it.value();
        // An entry without a text in this column gives no translation. The trimmed fallback below
        // is not tried for keys that have an entry.
        if (language_ - 1 < t.size() && !t.at(language_ - 1).isEmpty())
            return t.at(language_ - 1);
        return QString();
    }
    // " Confirmation..." without its own entry: look up "Confirmation..." and put the
    // blanks back.
    qsizetype start = 0, end = french.size();
    while (start < end && french.at(start).isSpace())
        ++start;
    while (end > start && french.at(end - 1).isSpace())
        --end;
    // Without surrounding blanks there is nothing else to try. This is also what stops the
    // recursive call below.
    if (start == 0 && end == french.size())
        return QString();
    const QString core = french.mid(start, end - start);
    if (core.isEmpty())
        return QString();
    const QString t = lookup(core);
    if (t.isNull())
        return QString();
    // Example: " Confirmation..." with "Confirmation..." translated as "Confirm..." gives "
    // Confirm...".
    return french.left(start) + t + french.mid(end);
}

QString Dictionary::translate(const QString& french) const {
    const QString t = lookup(french);
    return t.isNull() ? french : t;
}

bool Dictionary::hasTranslation(const QString& french) const { return !lookup(french).isNull(); }

void Dictionary::translateWidgets(QWidget* root) const {
    if (!root)
        return;
    // The root is handled as well as its children. Actions are collected in a set, because the
    // same action can be found both as a child and in several widgets' action lists.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    QSet<QAction*> actions;
    for (QAction* a : root->findChildren<QAction*>())
        actions.insert(a);

    for (QWidget* w : widgets) {
        for (QAction* a : w->actions())
            actions.insert(a);
        translateSlot(*this, w, "title", [w] { return w->windowTitle(); },
                      [w](const QString& t) { w->setWindowTitle(t); });
        translateSlot(*this, w, "tip", [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
        if (auto* l = qobject_cast<QLabel*>(w)) {
            translateSlot(*this, l, "text", [l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            translateSlot(*this, b, "text", [b] { return b->text(); }, [b](const QString& t) { b->setText(t); });
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            translateSlot(*this, g, "text", [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) {
                QWidget* page = tabs->widget(i);
                // A tab's text belongs to its QTabWidget and has no object of its own, so the page
                // widget stores its properties.
                translateSlot(*this, page, "tab", [tabs, i] { return tabs->tabText(i); },
                              [tabs, i](const QString& t) { tabs->setTabText(i, t); });
                translateSlot(*this, page, "tabtip", [tabs, i] { return tabs->tabToolTip(i); },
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
        translateAction(*this, a);
    }
}

Dictionary& appDictionary() {
    // Created on first use and shared by every caller of appDictionary and translateText.
    static Dictionary d;
    return d;
}

QString translateText(const QString& french) { return appDictionary().translate(french); }

} // namespace orvo::platform
