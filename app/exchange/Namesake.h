#pragma once
// The question of a record A whose names are a known patient's with another birth date: which
// patient of these names takes the record (its birth date and its data), or none, a new patient
// being made. "Non", a new patient, is the answer Enter gives: the record would otherwise rewrite
// another patient's identity and give her examinations to a newcomer. NamesakeQuestion holds what
// is asked and answered; TfmNamesake shows it, through the dialog service under the id
// "fmNamesake".
#include <QDate>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
namespace Ui { class TfmNamesake; }

namespace orvo99::exchange {

// A patient of the record's names.
struct Namesake {
    qint64 key = -1;          // the N° Dossier
    QString nom, prenom;      // as stored
    QDate birth;              // invalid: none stored
    int examinations = 0;
};

class NamesakeQuestion {
public:
    // The record's names and birth date, and the patients of these names (never empty).
    NamesakeQuestion(const QString& nom, const QString& prenom, const QDate& birth, QList<Namesake> namesakes);

    // The question, naming the patient received and the one "Oui" would change; with several
    // patients of these names, how many there are (rows() lists them).
    QString text() const;
    // One line per patient of these names: N° Dossier, names, birth date, examinations.
    QStringList rows() const;
    const QList<Namesake>& namesakes() const { return namesakes_; }
    bool several() const { return namesakes_.size() > 1; }

    // The patient of a row chosen (-1: none). With one patient of these names, she is chosen.
    void choose(int row);
    int chosen() const { return chosen_; }
    // Whether "Oui" has a patient to change.
    bool canUpdate() const { return chosen_ >= 0; }
    // The patient the answer changes: the one chosen for "Oui", -1 (a new patient) for "Non".
    qint64 answer(bool yes) const { return yes && canUpdate() ? namesakes_[chosen_].key : -1; }

private:
    QString nom_, prenom_;
    QDate birth_;
    QList<Namesake> namesakes_;
    int chosen_ = -1;
};

class TfmNamesake : public QDialog {
    Q_OBJECT
public:
    explicit TfmNamesake(NamesakeQuestion& question, QWidget* parent = nullptr);
    ~TfmNamesake() override;

    QLabel* labQuestion = nullptr;
    QListWidget* lbNamesakes = nullptr;   // shown with several patients of these names
    QPushButton* btnYes = nullptr;        // "&Oui": enabled once a patient is chosen
    QPushButton* btnNo = nullptr;         // "&Non": the default answer, with the focus

private:
    void rowChanged(int row);
    NamesakeQuestion& question_;
    std::unique_ptr<Ui::TfmNamesake> ui;
};

// Asks the question; returns the patient whose birth date the record changes, -1 for a new
// patient (also when the window is closed, or nobody answers).
qint64 askNamesake(NamesakeQuestion& question);

} // namespace orvo99::exchange
