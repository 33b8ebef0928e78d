/*
 * Builds the library's hidden main form. The constructor creates and names the three database
 * tables the form owns, sets TRef's "Type=0" filter, prepares the calibration timer and loads the
 * dictionary from the host folder. The public raw pointers TAcq, TPla, TRef and IvMainDico point
 * into the unique_ptr members, so they live exactly as long as the form. The destructor clears the
 * global fmMain when it still points here, then closes any table that is still active. The save
 * dialog is only built on the first saveDialog call, as a child of the form.
 */
#include "core/MainForm.h"
#include "core/Globals.h"

#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/Handles.h>

#include <QFileDialog>
#include <QTimer>

namespace orvobox {

TfmMain::TfmMain(QWidget* parent)
    : QWidget(parent)
    , m_acq(std::make_unique<dbe::Table>())
    , m_pla(std::make_unique<dbe::Table>())
    , m_ref(std::make_unique<dbe::Table>())
    , m_dico(std::make_unique<orvo::base::Dictionary>())
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("OrvoBox"));
    // The form never appears on screen, even when shown; only its window handle, returned by
    // handle(), is put to use.
    setAttribute(Qt::WA_DontShowOnScreen);
    setAttribute(Qt::WA_DeleteOnClose);  // closing the form frees it

    // Each raw pointer is taken from its owning unique_ptr, so callers use the table without
    // taking ownership of it.
    TAcq = m_acq.get();
    TAcq->Name = QStringLiteral("TAcq");
    TAcq->setTableName(QStringLiteral("Data.DB"));
    TAcq->setIndexFieldNames(QStringLiteral("ID_Acq"));
    TAcq->DeclareFields({QStringLiteral("ID_Acq"), QStringLiteral("TypeAcq"), QStringLiteral("NbImages"),
                         QStringLiteral("Frequence"), QStringLiteral("DimImage"), QStringLiteral("ID_Pla"),
                         QStringLiteral("Poids"), QStringLiteral("Data"), QStringLiteral("VP"),
                         QStringLiteral("I1"), QStringLiteral("I2"), QStringLiteral("I3"), QStringLiteral("I4"),
                         QStringLiteral("I5"), QStringLiteral("I6"), QStringLiteral("I7"), QStringLiteral("I8"),
                         QStringLiteral("ZIPPED")});

    TPla = m_pla.get();
    TPla->Name = QStringLiteral("TPla");
    TPla->setTableName(QStringLiteral("Plates.db"));

    TRef = m_ref.get();
    TRef->Name = QStringLiteral("TRef");
    TRef->setTableName(QStringLiteral("RefValue.DB"));
    TRef->DeclareFields({QStringLiteral("ID"), QStringLiteral("Type"), QStringLiteral("MinVal"),
                         QStringLiteral("MaxVal")});
    TRef->setFilter(QStringLiteral("Type=0"));
    TRef->setFiltered(true);

    TimerCal = new QTimer(this);
    // Ticks every 500 ms, but TimerCalTimer stops the timer on its first tick, so the repeating
    // setting never yields a second call.
    TimerCal->setInterval(500);
    TimerCal->setSingleShot(false);
    TimerCal->setTimerType(Qt::PreciseTimer);  // a coarse timer may end the measure 5 % late
    connect(TimerCal, &QTimer::timeout, this, &TfmMain::TimerCalTimer);

    IvMainDico = m_dico.get();
    // This dictionary is the one LibText translates through; until it is set, LibText returns the
    // French text as written.
    IvMainDico->load(orvo::common::findFileNoCase(HostFolder(), QStringLiteral("OrvoBox.mld")));
}

TfmMain::~TfmMain()
{
    // The global is cleared only when it still refers to this form, so freeing an older form
    // leaves a newer one registered.
    if (fmMain == this)
        fmMain = nullptr;
    // Runs while the unique_ptr members still hold the tables; they are destroyed only after this
    // body.
    closeTables();
}

void TfmMain::closeTables()
{
    // A table is closed only when present and active. Any exception from Close is swallowed, so
    // the remaining tables still get closed and the destructor never throws.
    for (dbe::Table* t : {TAcq, TPla, TRef}) {
        try {
            if (t && t->Active())
                t->Close();
        } catch (...) {
        }
    }
}

int32_t TfmMain::handle()
{
    return orvo::platform::handleOf(this);
}

void TfmMain::TimerCalTimer()
{
    // Stopping the timer and clearing Counting together end the window during which the scan-speed
    // measure counts.
    TimerCal->stop();
    Counting = false;
}

QFileDialog* TfmMain::saveDialog()
{
    // The settings below are applied only when the dialog is created; later calls return the same
    // dialog as it was left.
    if (!SaveDia) {
        SaveDia = new QFileDialog(this);
        SaveDia->setAcceptMode(QFileDialog::AcceptSave);
        SaveDia->setDefaultSuffix(QStringLiteral("BMP"));
        SaveDia->selectFile(QStringLiteral("GRAPH.BMP"));
        SaveDia->setNameFilter(QStringLiteral("Fichiers bitmaps (*.bmp)"));
        SaveDia->setWindowTitle(QStringLiteral("Choisissez un nom de fichier"));
        // Clearing DontConfirmOverwrite keeps the overwrite confirmation on.
        SaveDia->setOption(QFileDialog::DontConfirmOverwrite, false);
    }
    return SaveDia;
}

} // namespace orvobox
