// The main window's shut-down, window messages and menus.
#include "MainWindow.h"

#include "Data.h"
#include "DbImportWizard.h"
#include "Export.h"
#include "Import.h"
#include "Define.h"
#include "Options.h"
#include "OptionsDialog.h"
#include "List.h"
#include "PatientLookup.h"
#include "Prot.h"
#include "RefEditors.h"
#include "Stat.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/base/WindowMessages.h>
#include <orvo/common/IniFile.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/LanguageDialog.h>
#include <orvo/platform/Messages.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <utility>

namespace orvo99 {

using orvo::base::translateText;

namespace {

QAction* entry(QMenu* menu, const char* french)
{
    const QString text = translateText(QString::fromUtf8(french));
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}
} // namespace

void TfmOrvoMain::FormClose()
{
    // A key that is not a number is not sent; the rest of the shut-down runs.
    bool ok = false;
    const int user = Options().edUser.trimmed().toInt(&ok);
    if (ok)
        OVSetLastUser(user);
    OVSaveIni();
    // Without a save folder (no ORVO.INI) there is nothing to copy into.
    DataCopyRequested = IniSaveActive && !IniSaveDir.trimmed().isEmpty();
}

void TfmOrvoMain::wireMenusAndMessages()
{
    // The examination archive and the import of another database. The imports and the
    // reference editors read the tables again (the wizard of a deleted reference too): the slots
    // follow the rows they leave current.
    if (QAction* a = entry(mnuUtilitaires, "Exportation examens"))
        connect(a, &QAction::triggered, this, [this] { RunExportWizard(this); });
    if (QAction* a = entry(mnuUtilitaires, "Importation examens"))
        connect(a, &QAction::triggered, this, [this] {
            RunImportWizard(this);
            FollowCurrentRows();
        });
    if (QAction* a = entry(mnuUtilitaires, "Importation BD Orvo99"))
        connect(a, &QAction::triggered, this, [this] {
            RunDbImportWizard(this);
            FollowCurrentRows();
        });
    // The reference editors, the statistics and lists (each entry's Tag is its place), the practice.
    const char* editors[] = {"&Utilisateurs", "&Prescripteurs", "Pat&hologies", "Pro&fessions"};
    const int tables[] = {rtOperator, rtPrescriber, rtPathology, rtProfession};
    for (int i = 0; i < 4; ++i)
        if (QAction* a = entry(mnuFichiers, editors[i]))
            connect(a, &QAction::triggered, this, [this, t = tables[i]] {
                showRefEditor(t, this);
                FollowCurrentRows();
            });
    const QList<QAction*> subs = mnuStatistiques->actions();
    for (int m = 0; m < subs.size() && m < 2; ++m)
        if (QMenu* menu = subs[m]->menu())
            for (int tag = 0; tag < menu->actions().size(); ++tag)
                connect(menu->actions()[tag], &QAction::triggered, this,
                        [this, m, tag] { m == 0 ? showStatistics(tag, this) : showPatientList(tag, this); });
    if (QAction* a = entry(mnuConfiguration, "&Cabinet médical"))
        connect(a, &QAction::triggered, this, [this] { showPractice(this); });
    if (QAction* a = entry(mnuConfiguration, "&Options"))
        connect(a, &QAction::triggered, this, &TfmOrvoMain::MnuOptionsClick);
    if (QAction* a = entry(mnuConfiguration, "Langue"))
        connect(a, &QAction::triggered, this, &TfmOrvoMain::MnuLanguageClick);

    // The library's redraw request and the practice software's notice (LParam is not used; the
    // notice only comes from this user's processes, the local window refuses other peers).
    orvo::platform::onMessage(this, OV_WM_REDRAWSLOT, [this](orvo::platform::WPARAM, orvo::platform::LPARAM) {
        WMRedrawSlot();
        return orvo::platform::LRESULT(0);
    });
    orvo::platform::onMessage(this, orvo::base::WM_EXTERNALPATIENT, [this](orvo::platform::WPARAM w, orvo::platform::LPARAM) {
        WMExternalPatient(qint64(w));
        return orvo::platform::LRESULT(0);
    });
    PatientNoticeTimer.setInterval(200);
    connect(&PatientNoticeTimer, &QTimer::timeout, this, &TfmOrvoMain::RunPendingNotices);
}

void TfmOrvoMain::WMRedrawSlot()
{
    if (Mesures)
        Mesures->Draw(Mesures->CurrentSlot, Mesures->PageMode);
}

bool TfmOrvoMain::idleForNotice() const
{
    if (B_Pat_OK->isEnabled() || B_Exa_OK->isEnabled() || btMesOk->isEnabled() || B_Pause->isEnabled() ||
        B_Mes_Cancel->isEnabled() || PlateTestRunning || Acquiring() || ExchangeImportRunning())
        return false;
    const QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return true;
    if (modal->objectName() != QLatin1String("fmPreview"))
        return false;
    // The main window's own preview gives way to the notice (it is closed). A preview opened over
    // another modal window (an analysis window printing, a list) does not: that window still
    // shows the patient it was opened on, so the notice waits until it is closed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != modal && w->isVisible() && w->isModal())
            return false;
    return true;
}

void TfmOrvoMain::WMExternalPatient(qint64 wParam)
{
    // a reading of the files and a patient key: the later of the same kind replaces the earlier
    PendingNotices.removeIf([wParam](qint64 w) { return (w == 0) == (wParam == 0); });
    PendingNotices.append(wParam);
    PatientNoticePending = true;
    RunPendingNotices();
}

void TfmOrvoMain::RunPendingNotices()
{
    // a notice may process pending events (a long reading): those that come meanwhile are
    // appended, and taken here once it is done
    while (!PendingNotices.isEmpty()) {
        if (!idleForNotice()) {
            PatientNoticeTimer.start();
            return;
        }
        RunPatientNotice(PendingNotices.takeFirst());
    }
    PatientNoticePending = false;
    PatientNoticeTimer.stop();
}

void TfmOrvoMain::RunPatientNotice(qint64 wParam)
{
    if (!data_)
        return;
    // Whatever the notice moved, the slots follow: the patient named on every page, the
    // measurement shown, printed, edited and deleted are the current rows'.
    struct Follow {
        TfmOrvoMain* w;
        bool reload = false;
        bool on = false;
        ~Follow()
        {
            if (!on)
                return;
            try {
                w->FollowCurrentRows(reload);
            } catch (const std::exception& e) {
                ShowError(e);
            }
        }
    } follow{this};
    try {
        if (wParam != 0) {
            // the patient named, whatever the operator filter; a key of nobody is said. When the
            // current patient stays (named again, or nobody found), so do its examination and
            // measurement.
            const int before = currentPatientKey();
            const dbe::Bookmark exa = data_->tExa.GetBookmark(), mes = data_->tMes.GetBookmark();
            follow.on = true;
            const bool shown = ShowPatient(*data_, wParam);
            if (currentPatientKey() == before) {
                for (auto [t, b] : {std::pair{&data_->tExa, exa}, std::pair{&data_->tMes, mes}})
                    if (b.isValid() && t->BookmarkValid(b))
                        t->GotoBookmark(b);
            }
            if (!shown)
                orvo::platform::ShowMessage(translateText(QStringLiteral("Introuvable : ")) + QString::number(wParam));
            return;
        }
        if (!Options().cbLink)
            return;
        int imported = ImportExchangeFile(170, AppDir + QStringLiteral("EXCHANGE.TXT"));
        if (imported == eoNoCommand)
            imported = ImportExchangeFile(171, AppDir + QStringLiteral("COUPLAGE.INI"));
        // nothing read: nothing changes. Records read whose patient cannot be shown (the import
        // said why) may still have moved or deleted rows: the slots follow, on the same page.
        if (imported == eoNoCommand)
            return;
        follow.on = true;
        if (imported != eoPatientShown)
            return;
        ClosePreviewForms();
        showPage(pmExamen);
        follow.reload = true;
    } catch (const std::exception& e) {
        follow.on = true;
        ShowError(e);
    }
}

void TfmOrvoMain::ClosePreviewForms()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("fmPreview") && w->isVisible())
            w->close();
}

void TfmOrvoMain::MnuOptionsClick()
{
    SetTimer(false);
    if (TfmOptions* o = fmOptions())
        orvo::platform::dialogs().execDialog(o, QStringLiteral("fmOptions"));
    // the operator filter switched on or off may have moved the current patient
    FollowCurrentRows();
}

void TfmOrvoMain::MnuLanguageClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto& dico = orvo::base::appDictionary();
    QApplication::restoreOverrideCursor();
    if (!orvo::platform::chooseLanguage(dico, this))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int language = dico.language();
    OVTranslate(language);
    IniLanguage = language;
    orvo::common::IniFile(AppDir + QStringLiteral("ORVO.INI"))
        .WriteInteger(QStringLiteral("Main"), QStringLiteral("Language"), language);
    orvo::platform::translateWidgets(dico, this);
    if (TfmOptions* o = fmOptions())
        orvo::platform::translateWidgets(dico, o);
    QApplication::restoreOverrideCursor();
}

QCheckBox* TfmOrvoMain::OptionsLegendBox()
{
    TfmOptions* o = fmOptions();
    return o ? o->cbSample : nullptr;
}

void TfmOrvoMain::WireOptions(TfmOptions& options)
{
    options.DisplaySlots = [self = QPointer<TfmOrvoMain>(this)]() -> TMesures* { return self ? self->Mesures.get() : nullptr; };
    connect(&options, &TfmOptions::couplingImported, this, [this](bool patientShown) {
        if (patientShown)
            showPage(pmExamen);
        FollowCurrentRows(patientShown);
    });
    connect(&options, &TfmOptions::colorLegendChanged, this, [this] { ShowColorLegend(); });
    connect(&options, &TfmOptions::animationIntervalChanged, this, [this](int interval) { TT_Timer.setInterval(interval); });
    // A change of operator moves the current patient only through the operator filter.
    connect(&options, &TfmOptions::operatorChanged, this, [this] { FollowCurrentRows(); });
}

} // namespace orvo99
