#pragma once
// TfmMain: the library's hidden main form, created by OVInit and freed by OVExit. Its window
// handle is OVInit's result. It holds the library's tables on the host's database:
// TAcq on "Data.DB", TPla on "Plates.db", TRef on "RefValue.DB" (filter "Type=0").
#include <QWidget>
#include <memory>

class QTimer;
class QFileDialog;

namespace dbe { class Table; }
namespace orvo::base { class Dictionary; }

namespace orvobox {

class TfmMain : public QWidget {
    Q_OBJECT
public:
    explicit TfmMain(QWidget* parent = nullptr);
    ~TfmMain() override;

    dbe::Table* TAcq = nullptr;   // Data.DB, index field ID_Acq
    dbe::Table* TPla = nullptr;   // Plates.db
    dbe::Table* TRef = nullptr;   // RefValue.DB, filtered "Type=0"
    QTimer* TimerCal = nullptr;   // scan-speed calibration timer (disabled, 500 ms)
    QFileDialog* SaveDia = nullptr; // bitmap save dialog (created on first use)
    orvo::base::Dictionary* IvMainDico = nullptr; // "MainDico", file HostFolder + "OrvoBox.mld"

    bool Counting = false;        // set while the scan-speed measure counts

    // Sets the save dialog up as the library's bitmap dialog and returns it.
    QFileDialog* saveDialog();
    // Closes the three tables.
    void closeTables();
    int32_t handle();

    void TimerCalTimer();

private:
    std::unique_ptr<dbe::Table> m_acq, m_pla, m_ref;
    std::unique_ptr<orvo::base::Dictionary> m_dico;
};

} // namespace orvobox
