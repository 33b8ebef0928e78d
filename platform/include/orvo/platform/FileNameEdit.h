#pragma once
// FileNameEdit: a line edit for a file name with a browse button. The button opens a file
// dialog through the dialog service (id "FileNameEdit"), starting in initialFolder() with
// fileName() and the filter; when it is accepted, the edit takes the chosen file, with the
// default extension added when the chosen name has none.
#include <QString>
#include <QWidget>

class QFileDialog;
class QLineEdit;
class QToolButton;

namespace orvo::platform {

class FileNameEdit : public QWidget {
    Q_OBJECT
public:
    explicit FileNameEdit(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QString initialFolder() const { return m_folder; }
    void setInitialFolder(const QString& folder) { m_folder = folder; }
    QString fileName() const { return m_fileName; }
    void setFileName(const QString& name) { m_fileName = name; }
    // Default extension with its dot (".TXT").
    QString defaultExt() const { return m_defaultExt; }
    void setDefaultExt(const QString& ext) { m_defaultExt = ext; }
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter) { m_filter = filter; }
    bool hideReadOnly() const { return m_hideReadOnly; }
    void setHideReadOnly(bool on) { m_hideReadOnly = on; }

    QLineEdit* lineEdit() const { return m_edit; }
    QToolButton* browseButton() const { return m_button; }

    // Runs the browse dialog; true when a file was chosen.
    bool browse();

signals:
    void textChanged(const QString& text);

private:
    QLineEdit* m_edit;
    QToolButton* m_button;
    QString m_folder, m_fileName, m_defaultExt, m_filter;
    bool m_hideReadOnly = false;
};

} // namespace orvo::platform
