/*
 * Routes the program's dialogs through a replaceable service: dialogs() returns the one set by
 * setDialogService or a ScopedDialogService, or else a static Qt-backed one. The Qt service picks
 * the window to open over with dialogParent, keeps boxes above stay-on-top windows, and remembers
 * the last folder chosen so the pickers reopen there. BatchDialogService answers without a screen:
 * it prints messages to stderr, gives the first button and refuses pickers and custom dialogs.
 * ScriptedDialogService takes queued answers, and callbacks keyed by a dialog id, and logs each
 * request in shown_. When its queues run empty, it falls back to fixed defaults.
 */
#include <orvo/platform/DialogService.h>
#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogParent.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QWindow>

#include <cstdio>

namespace orvo::platform {

using orvo::base::translateText;

namespace {

// Null until setDialogService or a ScopedDialogService sets it, and then dialogs() falls back to
// qtService. The pointer is only stored here, never deleted.
DialogService* g_service = nullptr;

// Room a title bar takes besides its text (icon, buttons, margins).
constexpr int kTitleBarExtra = 140;

// Built on its first call and kept until program exit.
QtDialogService& qtService() {
    static QtDialogService s;
    return s;
}

// These labels go through translateText where they are used. A result without a label gives an
// empty string.
QString buttonText(int result) {
    switch (result) {
    case mrOk: return QStringLiteral("OK");
    case mrCancel: return QStringLiteral("Annuler");
    case mrAbort: return QStringLiteral("Abandonner");
    case mrRetry: return QStringLiteral("Réessayer");
    case mrIgnore: return QStringLiteral("Ignorer");
    case mrYes: return QStringLiteral("Oui");
    case mrNo: return QStringLiteral("Non");
    default: return QString();
    }
}

// The role lets QMessageBox place each button as the platform expects. Retry, Abort and Ignore get
// the generic ActionRole.
QMessageBox::ButtonRole buttonRole(int result) {
    switch (result) {
    case mrOk: return QMessageBox::AcceptRole;
    case mrYes: return QMessageBox::YesRole;
    case mrNo: return QMessageBox::NoRole;
    case mrCancel: return QMessageBox::RejectRole;
    default: return QMessageBox::ActionRole;
    }
}

// What closing the box (Escape, the close button) gives.
int escapeResult(Buttons buttons) {
    // buttonResults never returns an empty list, so last() has an element. Examples: YesNoCancel
    // gives mrCancel, YesNo gives mrNo, and AbortRetryIgnore gives mrIgnore.
    const QList<int> r = buttonResults(buttons);
    if (r.contains(mrCancel))
        return mrCancel;
    return r.last();
}

} // namespace

// The list is in display order. Its first entry is the default button and the answer that the
// batch and scripted services give when nothing else decides. The final return is reached only for
// a value outside the enum.
QList<int> buttonResults(Buttons buttons) {
    switch (buttons) {
    case Buttons::Ok: return {mrOk};
    case Buttons::OkCancel: return {mrOk, mrCancel};
    case Buttons::YesNo: return {mrYes, mrNo};
    case Buttons::YesNoCancel: return {mrYes, mrNo, mrCancel};
    case Buttons::RetryCancel: return {mrRetry, mrCancel};
    case Buttons::AbortRetryIgnore: return {mrAbort, mrRetry, mrIgnore};
    case Buttons::RetryIgnore: return {mrRetry, mrIgnore};
    }
    return {mrOk};
}

namespace {
// One folder shared by all pickers. It stays empty until a choice is remembered.
QString& lastDialogFolder() {
    static QString folder;
    return folder;
}
} // namespace

// A name holding a '/' or an absolute path is returned unchanged. A bare name is joined to the
// last folder, or to Documents, or to home, whichever first exists. For example, "report.txt" with
// a remembered "/home/u/out" gives "/home/u/out/report.txt", and an empty name gives just the
// folder.
QString dialogStartPath(const QString& fileName) {
    if (!fileName.isEmpty() && (QFileInfo(fileName).isAbsolute() || fileName.contains(QLatin1Char('/'))))
        return fileName;
    QString folder = lastDialogFolder();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    return fileName.isEmpty() ? folder : QDir(folder).filePath(fileName);
}

// For a file it keeps the folder that holds it, and for a folder the folder itself. The
// one-argument calls below rely on a default for isFolder. An empty choice (a cancel) leaves the
// memory alone.
void rememberDialogFolder(const QString& chosen, bool isFolder) {
    if (chosen.isEmpty())
        return;
    lastDialogFolder() = isFolder ? QDir(chosen).absolutePath() : QFileInfo(chosen).absolutePath();
}

// The order of preference is an open modal widget, then the given widget's window if it is
// visible, then the active window, then the given window even if hidden, and last null.
QWidget* dialogParent(QWidget* given) {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (given && given->window()->isVisible())
        return given->window();
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return given ? given->window() : nullptr;
}

namespace {

// A box over a window that stays on top has to stay on top too, or it opens behind it.
void keepAbove(QWidget* box, QWidget* parent) {
    if (parent && parent->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

} // namespace

// The id is ignored here. Only the scripted service uses it.
int DialogService::execDialog(QDialog* dlg, const QString&) {
    if (!dlg)
        return 0;
    // A dialog of the program opens over the window the user is looking at, also when it was
    // made without a parent or for a window that another one now covers.
    QWidget* over = dlg->isVisible() ? nullptr : dialogParent(dlg->parentWidget());
    // When dlg is itself the active modal widget, it would otherwise become its own parent.
    if (over == dlg)
        over = nullptr;
    // This records whether the caller set the flag, so that only a flag added here is removed
    // after exec.
    const bool madeOnTop = dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (!madeOnTop && over && over->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dlg->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // A transient parent is set only when the dialog is not already a child of that window.
    if (over && (!dlg->parentWidget() || dlg->parentWidget()->window() != over)) {
        // Forces the native window to be created, so windowHandle() is not null.
        dlg->winId();
        if (QWindow* w = dlg->windowHandle())
            w->setTransientParent(over->windowHandle());
    }
    const int r = dlg->exec();
    // The flag added above is dropped again, so a later reuse of dlg does not keep a stay-on-top
    // flag the caller never asked for.
    if (!madeOnTop && dlg->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        dlg->setWindowFlag(Qt::WindowStaysOnTopHint, false);
    return r;
}

bool DialogService::selectFolder(const QString& caption, QString& folder, QWidget* parent) {
    // An empty result means the user cancelled, and folder is then left unchanged.
    const QString chosen = QFileDialog::getExistingDirectory(dialogParent(parent), caption, dialogStartPath(folder));
    if (chosen.isEmpty())
        return false;
    folder = QDir(chosen).absolutePath();
    rememberDialogFolder(folder, true);
    return true;
}

bool DialogService::saveFileName(const QString& caption, QString& fileName, const QString& filter,
                                 QWidget* parent) {
    const QString chosen = QFileDialog::getSaveFileName(dialogParent(parent), caption, dialogStartPath(fileName), filter);
    if (chosen.isEmpty())
        return false;
    // The caller always gets an absolute path back, which also becomes the remembered folder.
    fileName = QFileInfo(chosen).absoluteFilePath();
    rememberDialogFolder(fileName);
    return true;
}

bool DialogService::openFileName(const QString& caption, QString& fileName, const QString& filter,
                                 QWidget* parent) {
    const QString chosen = QFileDialog::getOpenFileName(dialogParent(parent), caption, dialogStartPath(fileName), filter);
    if (chosen.isEmpty())
        return false;
    fileName = QFileInfo(chosen).absoluteFilePath();
    rememberDialogFolder(fileName);
    return true;
}

// The Qt service is used whenever nothing has been installed.
DialogService& dialogs() { return g_service ? *g_service : qtService(); }

// Passing null returns to the Qt service. The caller keeps ownership.
void setDialogService(DialogService* service) { g_service = service; }

int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon, QWidget* parent) {
    return dialogs().messageBox(text, caption, buttons, icon, parent);
}

// Uses the application name as the title, with an OK button only.
void ShowMessage(const QString& text, QWidget* parent) {
    dialogs().messageBox(text, QCoreApplication::applicationName(), Buttons::Ok, Icon::None, parent);
}

// ---- Qt dialogs

int QtDialogService::messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                                QWidget* parent) {
    QWidget* over = dialogParent(parent);
    QMessageBox box(over);
    keepAbove(&box, over);
    box.setWindowTitle(caption);
    // The system's texts break lines with CR (alone, or with LF on either side).
    QString shown = text;
    // Pairs are replaced before single CRs, or "\r\n" would become two breaks. For example,
    // "a\r\nb\n\rc\rd" becomes "a\nb\nc\nd".
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1String("\n\r"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(shown);
    switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
    }
    // clickedButton() returns a widget, so this map turns the widget back into the mr result.
    QMap<QAbstractButton*, int> results;
    const QList<int> order = buttonResults(buttons);
    const int onEscape = escapeResult(buttons);
    for (int r : order) {
        QPushButton* b = box.addButton(translateText(buttonText(r)), buttonRole(r));
        results.insert(b, r);
        // The first button in the order becomes the default, the one Enter presses.
        if (r == order.first())
            box.setDefaultButton(b);
        if (r == onEscape)
            box.setEscapeButton(b);
    }
    // The box is at least as wide as its title with the title bar's buttons, or the window
    // manager cuts the title.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // The font of the MDI title bar stands in for the title's font when measuring the caption.
        const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(caption);
        // The spacer fills a new bottom row across all columns and has zero height, so it only
        // sets a minimum width.
        grid->addItem(new QSpacerItem(titleWidth + kTitleBarExtra, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
    // A pointer that is not in the map falls back to the escape result.
    return results.value(box.clickedButton(), onEscape);
}

bool QtDialogService::inputBox(const QString& caption, const QString& prompt, QString& value, QWidget* parent) {
    QWidget* over = dialogParent(parent);
    QInputDialog dlg(over);
    keepAbove(&dlg, over);
    dlg.setWindowTitle(caption);
    dlg.setLabelText(prompt);
    dlg.setTextValue(value);
    dlg.setOkButtonText(translateText(buttonText(mrOk)));
    dlg.setCancelButtonText(translateText(buttonText(mrCancel)));
    if (dlg.exec() != QDialog::Accepted)
        return false;
    value = dlg.textValue();
    return true;
}

// ---- runs without a screen

int BatchDialogService::messageBox(const QString& text, const QString& caption, Buttons buttons, Icon, QWidget*) {
    QString flat = text;
    // Line breaks become spaces so the message prints as one line. messages_ keeps the original
    // text.
    flat.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString line = caption.isEmpty() ? flat : caption + QStringLiteral(": ") + flat;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
    messages_ << text;
    if (sink_)
        sink_(flat);
    // Answers as if the user took the default button.
    return buttonResults(buttons).first();
}

// Reports acceptance and leaves value as it was, so callers go on with their default.
bool BatchDialogService::inputBox(const QString&, const QString&, QString&, QWidget*) { return true; }

int BatchDialogService::execDialog(QDialog* dlg, const QString&) {
    // Sets the result on the dialog too, so code that reads dlg->result() sees a cancel.
    if (dlg)
        dlg->setResult(QDialog::Rejected);
    return QDialog::Rejected;
}

bool BatchDialogService::selectFolder(const QString&, QString&, QWidget*) { return false; }

bool BatchDialogService::saveFileName(const QString&, QString&, const QString&, QWidget*) { return false; }

bool BatchDialogService::openFileName(const QString&, QString&, const QString&, QWidget*) { return false; }

// ---- scripted answers

bool ScriptedDialogService::selectFolder(const QString& caption, QString& folder, QWidget*) {
    // Each queue entry pairs "accepted" with the value to return. With an empty queue the picker
    // counts as cancelled and the record is not marked scripted. text keeps the starting folder
    // and value the final one.
    Shown s;
    s.kind = Kind::Folder;
    s.text = folder;
    s.caption = caption;
    s.buttons = Buttons::OkCancel;
    bool ok = false;
    if (!folders_.empty()) {
        ok = folders_.front().first;
        if (ok)
            folder = folders_.front().second;
        folders_.pop_front();
        s.scripted = true;
    }
    s.answer = ok ? 1 : 0;
    s.value = folder;
    shown_.append(s);
    return ok;
}

// Shared by the save and open pickers, each of which passes its own queue.
bool ScriptedDialogService::fileAnswer(Kind kind, std::deque<std::pair<bool, QString>>& queue, const QString& caption,
                                       QString& fileName) {
    Shown s;
    s.kind = kind;
    s.text = fileName;
    s.caption = caption;
    s.buttons = Buttons::OkCancel;
    bool ok = false;
    if (!queue.empty()) {
        ok = queue.front().first;
        if (ok)
            fileName = queue.front().second;
        queue.pop_front();
        s.scripted = true;
    }
    s.answer = ok ? 1 : 0;
    s.value = fileName;
    shown_.append(s);
    return ok;
}

bool ScriptedDialogService::saveFileName(const QString& caption, QString& fileName, const QString&, QWidget*) {
    return fileAnswer(Kind::SaveFile, saveFiles_, caption, fileName);
}

bool ScriptedDialogService::openFileName(const QString& caption, QString& fileName, const QString&, QWidget*) {
    return fileAnswer(Kind::OpenFile, openFiles_, caption, fileName);
}

int ScriptedDialogService::messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                                      QWidget*) {
    Shown s;
    s.kind = Kind::MessageBox;
    s.text = text;
    s.caption = caption;
    s.buttons = buttons;
    s.icon = icon;
    // The answers are taken in call order whatever buttons are shown. They are not checked against
    // the buttons offered.
    if (!answers_.empty()) {
        s.answer = answers_.front();
        answers_.pop_front();
        s.scripted = true;
    } else {
        s.answer = buttonResults(buttons).first();
    }
    shown_.append(s);
    return s.answer;
}

bool ScriptedDialogService::inputBox(const QString& caption, const QString& prompt, QString& value, QWidget*) {
    Shown s;
    s.kind = Kind::InputBox;
    s.text = prompt;
    s.caption = caption;
    s.buttons = Buttons::OkCancel;
    // Unlike the pickers, an empty queue accepts the box with value unchanged.
    bool ok = true;
    if (!inputs_.empty()) {
        ok = inputs_.front().first;
        if (ok)
            value = inputs_.front().second;
        inputs_.pop_front();
        s.scripted = true;
    }
    s.answer = ok ? 1 : 0;
    s.value = value;
    shown_.append(s);
    return ok;
}

int ScriptedDialogService::execDialog(QDialog* dlg, const QString& id) {
    Shown s;
    s.kind = Kind::Dialog;
    s.text = id;
    s.caption = dlg ? dlg->windowTitle() : QString();
    s.buttons = Buttons::OkCancel;
    int result = QDialog::Rejected;
    // A dialog with no callback for its id, or a null dlg, ends as Rejected.
    auto it = callbacks_.find(id);
    if (it != callbacks_.end() && dlg) {
        // The callback is copied before the call, since an insertion into callbacks_ during it
        // could leave the iterator invalid.
        auto callback = it.value(); // the callback may register others
        result = callback(dlg);
        s.scripted = true;
    }
    if (dlg)
        dlg->setResult(result);
    s.answer = result;
    shown_.append(s);
    return result;
}

// Gives the texts in the order they were requested. Depending on the kind, the text is the
// message, the prompt, the starting path or the dialog id.
QStringList ScriptedDialogService::shownTexts() const {
    QStringList out;
    for (const Shown& s : shown_)
        out << s.text;
    return out;
}

// Clears the queued answers, the callbacks and the log together, so no leftover answer reaches the
// next run.
void ScriptedDialogService::clear() {
    answers_.clear();
    inputs_.clear();
    folders_.clear();
    saveFiles_.clear();
    openFiles_.clear();
    callbacks_.clear();
    shown_.clear();
}

// The previous service is saved so the destructor can put it back. Nested scopes then restore in
// reverse order.
ScopedDialogService::ScopedDialogService(DialogService* service) : previous_(g_service) {
    g_service = service;
}

ScopedDialogService::~ScopedDialogService() { g_service = previous_; }

} // namespace orvo::platform
