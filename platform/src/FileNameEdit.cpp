/*
 * A compound widget made of a line edit with a "..." tool button beside it. The button opens a
 * file dialog, and the path chosen there is written back into the edit. The edit's textChanged
 * signal is re-emitted as the widget's own. The dialog starts from the folder of the current text
 * when that folder exists, otherwise from m_folder and m_fileName, and it appends the default
 * extension when the chosen name has none.
 */
#include <orvo/platform/FileNameEdit.h>
#include <orvo/platform/DialogService.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace orvo::platform {

FileNameEdit::FileNameEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_button = new QToolButton(this);
    m_button->setText(QStringLiteral("..."));
    // The button never takes focus, so clicking it leaves the caret in the edit, and the focus
    // proxy sends any focus given to the widget there as well.
    m_button->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textChanged, this, &FileNameEdit::textChanged);
    connect(m_button, &QToolButton::clicked, this, [this] { browse(); });
}

QString FileNameEdit::text() const { return m_edit->text(); }
void FileNameEdit::setText(const QString& text) { m_edit->setText(text); }

bool FileNameEdit::browse()
{
    QFileDialog dlg(window());
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setOption(QFileDialog::ReadOnly, false);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    const QString current = m_edit->text();
    const QFileInfo fi(current);
    // For example, text "C:/x/report" with an existing C:/x opens in C:/x with "report" selected;
    // with empty text the dialog opens in m_folder with m_fileName selected.
    dlg.setDirectory(!current.isEmpty() && fi.dir().exists() ? fi.absolutePath() : m_folder);
    dlg.selectFile(!current.isEmpty() ? fi.fileName() : m_fileName);
    if (!m_filter.isEmpty()) dlg.setNameFilters(m_filter.split(QStringLiteral(";;")));
    // QFileDialog expects the default suffix without its dot, so ".csv" and "csv" both become
    // "csv".
    if (!m_defaultExt.isEmpty()) dlg.setDefaultSuffix(m_defaultExt.startsWith(QLatin1Char('.')) ? m_defaultExt.mid(1) : m_defaultExt);
    // On cancel the edit is left untouched and false is returned.
    if (dialogs().execDialog(&dlg, QStringLiteral("FileNameEdit")) != QDialog::Accepted) return false;
    const QStringList files = dlg.selectedFiles();
    if (files.isEmpty()) return false;
    QString chosen = files.first();
    // When the returned name still has no suffix, the extension is added with exactly one dot, so
    // "out" with either "csv" or ".csv" becomes "out.csv".
    if (!m_defaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
        chosen += m_defaultExt.startsWith(QLatin1Char('.')) ? m_defaultExt : QLatin1Char('.') + m_defaultExt;
    m_edit->setText(chosen);
    return true;
}

} // namespace orvo::platform
