/*
 * The practice identification window copies the Nom, Adresse and Tel fields of the data module's
 * tClefs table into three line edits when it is built. On close it writes them back into that
 * table's current row, inserting a row when the table is empty. kFields pairs with Edit1, Edit2
 * and Edit3 by index in both directions. showPractice runs the window modally and deletes it.
 */
#include "Prot.h"

#include "Data.h"
#include "ui_Prot.h"

#include <orvo/base/Dictionary.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace orvo99 {

using orvo::base::appDictionary;
using namespace orvo::platform;

namespace {
// The order must match Edit1, Edit2 and Edit3: both loops use the same index into this array and
// the edits array.
const char* kFields[] = {"Nom", "Adresse", "Tel"};
}

TfmProt::TfmProt(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TfmProt>()) {
    ui->setupUi(this);
    orvo::platform::translateWidgets(appDictionary(), this);
    // With CustomizeWindowHint and only the title hint, the title bar has no close button, so the
    // window is left through btClose.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Edit1 = ui->Edit1;
    Edit2 = ui->Edit2;
    Edit3 = ui->Edit3;
    btClose = ui->btClose;
    connect(btClose, &QPushButton::clicked, this, &TfmProt::btCloseClick);
    FormCreate();
}

TfmProt::~TfmProt() = default;

void TfmProt::FormCreate() {
    QLineEdit* edits[] = {Edit1, Edit2, Edit3};
    TF_Data* d = F_Data();
    for (int i = 0; i < 3; ++i) {
        QString text;
        // With no data module, or a closed or empty table, each box is cleared.
        if (d && d->tClefs.Active() && !d->tClefs.IsEmpty())
            text = d->tClefs.FieldByName(QString::fromLatin1(kFields[i]))->AsString();
        edits[i]->setText(text);
    }
}

void TfmProt::btCloseClick() {
    TF_Data* d = F_Data();
    if (!d)
        return;
    dbe::Table& t = d->tClefs;
    try {
        // The table is opened if needed, so saving also works when it was closed at load.
        if (!t.Active())
            t.Open();
        if (t.IsEmpty())
            t.Append();
        else
            t.Edit();
        const QLineEdit* edits[] = {Edit1, Edit2, Edit3};
        for (int i = 0; i < 3; ++i) {
            dbe::Field* f = t.FieldByName(QString::fromLatin1(kFields[i]));
            // Each text cut to its field's width.
            const int width = f->Size() > 0 ? f->Size() : 255;
            f->setAsString(edits[i]->text().left(width));
        }
        t.Post();
        t.FlushBuffers();
    } catch (const std::exception& e) {
        // A half-written row is cancelled, so the table is back in browse. The window stays open
        // with the typed text.
        if (t.Active() && t.State() != dbe::DataSetState::Browse)
            t.Cancel();
        ShowError(e);
        return;
    }
    accept();
}

int showPractice(QWidget* owner) {
    QPointer<TfmProt> w = new TfmProt(owner);
    const int r = dialogs().execDialog(w, QStringLiteral("fmProt"));
    delete w.data();
    return r;
}

} // namespace orvo99
