#pragma once
// The prescriber editor: the reference editor over Pres.DB by name and first name, with a
// detail panel that edits the current row's identification, address and telephone; "Valider"
// posts a pending edit and closes with OK, "Annuler" cancels it.
#include "RefEditors.h"

namespace Ui { class TfmPres; }

namespace orvo::platform { class DBEdit; }

namespace orvo99 {

class TfmPres : public TfmRefEditor {
    Q_OBJECT
public:
    explicit TfmPres(QWidget* parent = nullptr);
    ~TfmPres() override;
    void B_CloseClick();
    void B_CancelClick();

    QToolButton* B_Cancel = nullptr;
    orvo::platform::DBEdit *edNom, *edPrenom, *edIdent, *edAdresse, *edCP, *edVille, *edTel;

protected:
    void addRow() override;
    void renameRow() override;
    QString rowName() const override;

private:
    std::unique_ptr<Ui::TfmPres> ui;
};

} // namespace orvo99
