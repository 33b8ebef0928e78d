#pragma once
// Message boxes, input boxes and modal dialogs go through one service, so that tests can
// answer them. The real service (the default) shows Qt dialogs; ScriptedDialogService
// answers from queued answers and records what was asked.
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QDialog;
class QWidget;

namespace orvo::platform {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore, RetryIgnore };
enum class Icon { None, Information, Warning, Error, Question };
enum DialogResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// The results of the buttons of a set, in the order shown (the first is the default).
QList<int> buttonResults(Buttons buttons);

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows text with the buttons; returns the DialogResult of the button pressed
    // (closing the box counts as Cancel when offered, else as the last button: No for
    // YesNo, Ignore for RetryIgnore / AbortRetryIgnore, Ok for Ok).
    virtual int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                           QWidget* parent = nullptr) = 0;
    // Asks for a line of text, starting from value; true (value replaced) on OK.
    virtual bool inputBox(const QString& caption, const QString& prompt, QString& value,
                          QWidget* parent = nullptr) = 0;
    // Runs a modal dialog of the program; id names it for scripted answers. Returns what
    // exec() returns (QDialog::Accepted/Rejected, or the value given to done()).
    virtual int execDialog(QDialog* dlg, const QString& id);
    // Asks for a folder, starting from start; true (folder replaced by the absolute path
    // chosen) on OK, false when cancelled.
    virtual bool selectFolder(const QString& caption, QString& folder, QWidget* parent = nullptr);
    // Asks for a file name to write, starting from fileName (a path or a bare name) with the
    // filter ("PDF (*.pdf);;Texte (*.txt)"); true (fileName replaced by the absolute path
    // chosen) on OK, false when cancelled.
    virtual bool saveFileName(const QString& caption, QString& fileName, const QString& filter,
                              QWidget* parent = nullptr);
    // Asks for an existing file to open, starting from fileName (a path, a folder or empty)
    // with the filter; true (fileName replaced by the absolute path chosen) on OK, false when
    // cancelled.
    virtual bool openFileName(const QString& caption, QString& fileName, const QString& filter,
                              QWidget* parent = nullptr);
};

// The current service (the Qt one unless one was set).
DialogService& dialogs();
// Sets the service; nullptr restores the Qt one. The caller keeps ownership.
void setDialogService(DialogService* service);

// Shorthands through dialogs().
int messageBox(const QString& text, const QString& caption, Buttons buttons = Buttons::Ok,
               Icon icon = Icon::None, QWidget* parent = nullptr);
void ShowMessage(const QString& text, QWidget* parent = nullptr); // OK, no icon, caption = application name

// The service that shows Qt dialogs. Button texts are French ("OK", "Annuler", "Oui",
// "Non", "Abandonner", "Réessayer", "Ignorer"), passed through appDictionary().
class QtDialogService : public DialogService {
public:
    int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                   QWidget* parent = nullptr) override;
    bool inputBox(const QString& caption, const QString& prompt, QString& value,
                  QWidget* parent = nullptr) override;
};

// For runs without anybody at the screen: nothing is shown and nothing waits. Every
// message box is written to stderr ("<caption>: <text>", line ends as spaces) and to the
// sink when one is set, and answers the first button of its set; input boxes answer OK
// on the preset value, dialogs and folder choices are cancelled.
class BatchDialogService : public DialogService {
public:
    using Sink = std::function<void(const QString& text)>;
    // Called with every message text as well (for example to copy it into a log).
    void setSink(Sink sink) { sink_ = std::move(sink); }
    // Texts of the message boxes answered so far.
    const QStringList& messages() const { return messages_; }

    int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                   QWidget* parent = nullptr) override;
    bool inputBox(const QString& caption, const QString& prompt, QString& value,
                  QWidget* parent = nullptr) override;
    int execDialog(QDialog* dlg, const QString& id) override;
    bool selectFolder(const QString& caption, QString& folder, QWidget* parent = nullptr) override;
    bool saveFileName(const QString& caption, QString& fileName, const QString& filter,
                      QWidget* parent = nullptr) override;
    bool openFileName(const QString& caption, QString& fileName, const QString& filter,
                      QWidget* parent = nullptr) override;

private:
    Sink sink_;
    QStringList messages_;
};

// For tests. Answers are taken in order from their queue:
//  - messageBox: the next expect() answer; none queued -> the first button of the set.
//  - inputBox: the next expectInput() (true, value replaced) or expectInputCancel()
//    (false); none queued -> true with value unchanged (OK on the preset text).
//  - execDialog: the callback registered for the id, called with the live dialog (not
//    shown); its return value becomes the dialog's result. None registered ->
//    QDialog::Rejected (0).
//  - selectFolder: the next expectFolder() (true, folder replaced) or expectFolderCancel()
//    (false); none queued -> false.
//  - saveFileName: the next expectSaveFile() (true, name replaced) or expectSaveFileCancel()
//    (false); none queued -> false. Recorded as Kind::SaveFile with the proposed name as text.
//  - openFileName: the same with expectOpenFile() / expectOpenFileCancel(), recorded as
//    Kind::OpenFile.
// Everything asked is recorded in shown(), with the answer given.
class ScriptedDialogService : public DialogService {
public:
    enum class Kind { MessageBox, InputBox, Dialog, Folder, SaveFile, OpenFile };
    struct Shown {
        Kind kind = Kind::MessageBox;
        QString text;     // message text, input prompt, or the dialog's id
        QString caption;  // caption, or the dialog's window title
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
        int answer = 0;      // result given (inputBox: 1 OK, 0 cancel)
        QString value;       // inputBox: value returned
        bool scripted = false; // false when the default answer was used
    };

    void expect(int answer) { answers_.push_back(answer); }
    void expectInput(const QString& value) { inputs_.push_back({true, value}); }
    void expectInputCancel() { inputs_.push_back({false, QString()}); }
    void expectFolder(const QString& folder) { folders_.push_back({true, folder}); }
    void expectFolderCancel() { folders_.push_back({false, QString()}); }
    void expectSaveFile(const QString& fileName) { saveFiles_.push_back({true, fileName}); }
    void expectSaveFileCancel() { saveFiles_.push_back({false, QString()}); }
    void expectOpenFile(const QString& fileName) { openFiles_.push_back({true, fileName}); }
    void expectOpenFileCancel() { openFiles_.push_back({false, QString()}); }
    void answerDialog(const QString& id, std::function<int(QDialog*)> callback) { callbacks_[id] = std::move(callback); }

    const QList<Shown>& shown() const { return shown_; }
    QStringList shownTexts() const;
    // Answers queued but not used yet (message boxes, input boxes, folders).
    int pendingAnswers() const {
        return int(answers_.size() + inputs_.size() + folders_.size() + saveFiles_.size() + openFiles_.size());
    }
    void clear();

    int messageBox(const QString& text, const QString& caption, Buttons buttons, Icon icon,
                   QWidget* parent = nullptr) override;
    bool inputBox(const QString& caption, const QString& prompt, QString& value,
                  QWidget* parent = nullptr) override;
    int execDialog(QDialog* dlg, const QString& id) override;
    bool selectFolder(const QString& caption, QString& folder, QWidget* parent = nullptr) override;
    bool saveFileName(const QString& caption, QString& fileName, const QString& filter,
                      QWidget* parent = nullptr) override;
    bool openFileName(const QString& caption, QString& fileName, const QString& filter,
                      QWidget* parent = nullptr) override;

private:
    bool fileAnswer(Kind kind, std::deque<std::pair<bool, QString>>& queue, const QString& caption, QString& fileName);
    std::deque<int> answers_;
    std::deque<std::pair<bool, QString>> folders_;
    std::deque<std::pair<bool, QString>> saveFiles_;
    std::deque<std::pair<bool, QString>> openFiles_;
    std::deque<std::pair<bool, QString>> inputs_;
    QMap<QString, std::function<int(QDialog*)>> callbacks_;
    QList<Shown> shown_;
};

// Installs a scripted service for a scope and restores the previous one.
class ScopedDialogService {
public:
    explicit ScopedDialogService(DialogService* service);
    ~ScopedDialogService();
    ScopedDialogService(const ScopedDialogService&) = delete;
    ScopedDialogService& operator=(const ScopedDialogService&) = delete;
private:
    DialogService* previous_;
};

} // namespace orvo::platform
