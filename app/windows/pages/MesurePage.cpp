/*
 * Shows the current measurement and records new ones through the library. NewMeasurement checks
 * the date and weight, then puts the patient, examination and measurement rows in edit and appends
 * a row. It asks for the kind, lets OVCreate run the live acquisition, fills the row from the
 * result and posts it through postNewMeasurement. pendingAcq_, newExam_ and mesLocked_ carry that
 * work across calls: Validate and Cancel read them to post again or to drop the row with its
 * acquisition. Modify only edits the note. Write failures are sorted by refusalOf so the operator
 * gets a matching message.
 */
#include "MesurePage.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "MainWindow.h"
#include "PageTools.h"
#include "pages/ui_MesurePage.h"

#include <OrvoBox.h>
#include <dbe/Dbe.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/Handles.h>
#include <orvo/platform/WidgetTranslation.h>

#include <QApplication>

namespace orvo99 {

using namespace pagetools;
using orvo::platform::ShowMessage;
using orvo::base::translateText;

MesurePage::MesurePage(TfmOrvoMain& main, TF_Data* data) : RecordPage(main, data), ui(main)
{
    ui.setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    // The units of the duration and the frequency are not part of the texts to translate.
    ui.labDur->setText(translateText(QStringLiteral("Durée")) + QStringLiteral(" (ms)"));
    ui.labFreq->setText(translateText(QStringLiteral("Fréquence")) + QStringLiteral(" (Hz)"));
    setCommands({ui.B_Mes_New, ui.B_Mes_Load, ui.B_Mes_Modif, ui.btMesOk, ui.btMescancel, ui.B_Mes_Del});
    // These fields are filled from the library's results or from other tables, never typed in.
    setEditable({ui.T_Heure3, ui.T_NbImg, ui.T_Dur, ui.T_Freq, ui.T_PatSummary, ui.T_ExaSummary, ui.T_Vp}, false);
    // The operator who created the row: New sets it, nothing changes it.
    ui.dbMesUser->setDataReadOnly(true);
    ui.dbMesUser->setEnabled(false);
    // Without a data module the fields stay unbound.
    if (data_) {
        dbe::Table* t = &data_->tMes;
        const std::pair<orvo::platform::DBEdit*, const char*> fields[] = {
            {ui.T_Heure3, "HEURE"}, {ui.T_NbImg, "NBIMAGE"}, {ui.T_Dur, "DUREE"}, {ui.T_Freq, "FREQUENCE"}};
        for (const auto& [edit, field] : fields)
            edit->setDataField(t, QString::fromLatin1(field));
        ui.TM_Note3->setDataField(t, QStringLiteral("NOTE"));
        // The combo shows the user's NOM for the FK_USE key stored in the row.
        ui.dbMesUser->setLookup(&data_->tUser, QStringLiteral("PK_USE"), QStringLiteral("NOM"));
        ui.dbMesUser->setDataField(t, QStringLiteral("FK_USE"));
    }
    panels::setOnPaint(ui.P_Mesure, [this](QWidget* p) { P_MesurePaint(p); });
    connect(ui.B_Mes_OK, &QToolButton::clicked, this, &MesurePage::B_Mes_OKClick);
    connect(ui.B_Mes_Cancel, &QToolButton::clicked, this, &MesurePage::B_Mes_CancelClick);
    connect(ui.B_Pause, &QToolButton::clicked, this, &MesurePage::B_PauseClick);
    connect(ui.B_Etal, &QToolButton::clicked, this, &MesurePage::B_EtalClick);
    // Every change reaches the library at once, including those made by B_EtalClick, cbAutoClick
    // and NewMeasurement through setValue.
    connect(ui.seVP, &QSpinBox::valueChanged, this, &MesurePage::seVPChange);
    connect(ui.cbAuto, &QCheckBox::clicked, this, &MesurePage::cbAutoClick);
    connect(ui.B_Mes_Test, &QToolButton::clicked, this, &MesurePage::B_Mes_TestClick);
    connect(ui.btLive, &QToolButton::clicked, this, &MesurePage::btLiveClick);
    connect(ui.btElectro, &QToolButton::clicked, this, &MesurePage::btElectroClick);
}

void MesurePage::setEditing(bool on)
{
    // While editing, the note and the recording controls are on and the record commands are off;
    // outside editing it is the reverse.
    setEditable({ui.TM_Note3}, on);
    ui.panCalibrate->setEnabled(on);
    for (QToolButton* b : {ui.B_Pause, ui.B_Etal, ui.B_Mes_Cancel, ui.B_Mes_OK})
        b->setEnabled(on);
    for (QToolButton* b : {ui.B_Mes_Test, ui.btElectro, ui.btLive, ui.B_Mes_Load, ui.B_Mes_Modif, ui.B_Mes_New, ui.B_Mes_Del})
        b->setEnabled(!on);
}

void MesurePage::updateCommands()
{
    // Same rule as NewMeasurement: the dates are compared as text produced by DateToStr, so only
    // an examination dated today enables New.
    const bool today = hasCurrent(data_->tExa) &&
                       fieldText(data_->tExa, "DATE") == orvo::common::DateToStr(QDate::currentDate());
    ui.B_Mes_New->setEnabled(today);
    const bool has = hasCurrent(data_->tMes);
    ui.B_Mes_Modif->setEnabled(has);
    ui.B_Mes_Del->setEnabled(has);
}

void MesurePage::showSummary()
{
    if (!data_)
        return;
    dbe::Table& pat = data_->tPat;
    dbe::Table& exa = data_->tExa;
    ui.T_PatSummary->setText(hasCurrent(pat) ? fieldText(pat, "NOM") + QStringLiteral(" ") + fieldText(pat, "PRENOM")
                                             : QString());
    ui.T_ExaSummary->setText(hasCurrent(exa) ? fieldText(exa, "DATE") + QStringLiteral(" - ") + fieldText(exa, "INTITULE")
                                             : QString());
    // The level of an examination recorded with "Auto" (0) is not shown.
    ui.T_Vp->setText(fieldInt(exa, "VP") > 0 ? fieldText(exa, "VP") : QString());
}

void MesurePage::New() { NewMeasurement(); }

void MesurePage::initLiveDraw()
{
    // The height is passed before the width.
    OVInitDraw(orvo::platform::handleOf(ui.P_Mesure), 0, 0, uint16_t(ui.P_Mesure->height()),
               uint16_t(ui.P_Mesure->width()));
}

void MesurePage::NewMeasurement()
{
    // Returns silently while busy or when there is no examination.
    if (!data_ || main_.Acquiring() || !hasCurrent(data_->tExa))
        return;
    main_.SetTimer(false);
    if (fieldText(data_->tExa, "DATE") != orvo::common::DateToStr(QDate::currentDate())) {
        ShowMessage(translateText(QStringLiteral("L'examen et la mesure doivent être créé le même jour !")));
        return;
    }
    // The pressures are scaled to the weight: a weight of 0 is refused like one that is not a number.
    double weight = 0;
    // !(weight > 0) also rejects NaN; for example "0" parses but is refused.
    if (!parseWeight(fieldText(data_->tExa, "POIDS"), weight) || !(weight > 0)) {
        ShowMessage(translateText(weightFormatText()));
        return;
    }
    TfmType type(this);
    // The dialog lives on the stack, so closing it must not delete it.
    type.setAttribute(Qt::WA_DeleteOnClose, false);
    dbe::Table& mes = data_->tMes;
    try {
        // mesLocked_ records the lock so releaseMesureLock frees it on every way out.
        if (IniLockTables) {
            mes.LockTable(dbe::LockType::Write);
            mesLocked_ = true;
        }
        // All three rows enter edit. postNewMeasurement posts the examination and cancels the
        // patient's edit; abandonNewMeasurement cancels all three.
        data_->tPat.Edit();
        data_->tExa.Edit();
        // Remembered so abandonNewMeasurement can stand on this examination again.
        newExam_ = fieldInt(data_->tExa, "PK_EXA");
        mes.Append();
        mes.FieldByName(QStringLiteral("FK_EXA"))->setAsInteger(newExam_);
        if (orvo::platform::dialogs().execDialog(&type, QStringLiteral("fmType")) != orvo::platform::mrOk) {
            // No acquisition exists yet, so this only drops the appended row, the edits and the
            // lock.
            abandonNewMeasurement();
            main_.Maj(false, pmMesure);
            main_.TestNavigation();
            return;
        }
        const int kind = type.typeIndex();
        main_.Maj(true, pmMesure);
        mes.FieldByName(QStringLiteral("HEURE"))->setAsTime(QTime::currentTime());
        mes.FieldByName(QStringLiteral("FK_USE"))->setAsInteger(currentOperator());
        mes.FieldByName(QStringLiteral("DIAGONALE"))->setAsBoolean(type.cbDia->isChecked());
        // The kind index picks one character of "SDP": 0 gives 'S', 1 'D', 2 'P'.
        mes.FieldByName(QStringLiteral("TYPE"))->setAsString(QString(QStringLiteral("SDP")[kind]));
        ui.TM_Note3->setFocus();
        initLiveDraw();
        OVConfig(22, main_.MeasureToeLines);
        OVConfig(23, main_.MeasureAngleLines);
        // The page's own painting of P_Mesure is switched off while the library draws into it. It
        // is switched back on after OVCreate and in the catch.
        panels::setActiveOnPaint(ui.P_Mesure, false);
        // Auto passes 0. The library may write a level back through vp, which is then shown in the
        // spin box.
        uint16_t vp = ui.cbAuto->isChecked() ? 0 : uint16_t(ui.seVP->value());
        main_.LastVPPassed = vp;
        int32_t id = -1;
        {
            // The library runs the live display and the recording here and pumps the window's
            // events meanwhile: the buttons of the page steer it.
            TfmOrvoMain::AcquiringScope busy(main_);
            id = OVCreate(uint8_t(kind), OVDoubleToReal48(weight), &vp);
        }
        panels::setActiveOnPaint(ui.P_Mesure, true);
        // An id below 1 means nothing was stored: the row is dropped and slot 1 is drawn again.
        if (id < 1) {
            abandonNewMeasurement();
            if (main_.Mesures)
                main_.Mesures->Draw(1, pmMesure);
        } else {
            QCoreApplication::processEvents();
            QApplication::setOverrideCursor(Qt::WaitCursor);
            ui.seVP->setValue(vp);
            // Set before any field write, so from here a failure takes the catch branch that keeps
            // the row in edit.
            pendingAcq_ = id;
            mes.FieldByName(QStringLiteral("FK_DAT"))->setAsInteger(id);
            LastDataId = id;
            LastDataChanged = true;
            const int images = OVNbImg(id);
            mes.FieldByName(QStringLiteral("NBIMAGE"))->setAsInteger(images);
            // The duration is the time reached at the last image.
            mes.FieldByName(QStringLiteral("DUREE"))->setAsFloat(OVGetTime(id, uint16_t(images)));
            mes.FieldByName(QStringLiteral("FREQUENCE"))->setAsFloat(OVGetFreq(id));
            // Only a manual level is stored. With Auto the examination keeps its VP, and
            // showSummary hides it when it is 0.
            if (!ui.cbAuto->isChecked())
                data_->tExa.FieldByName(QStringLiteral("VP"))->setAsInteger(ui.seVP->value());
            postNewMeasurement();
            QApplication::restoreOverrideCursor();
        }
    } catch (const std::exception& e) {
        // The exception may come after setOverrideCursor, so every pushed cursor is popped.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        panels::setActiveOnPaint(ui.P_Mesure, true);
        if (refusalOf(e) == Refusal::ParentGone) {
            // the examination went on another workstation: the recording goes with its row
            examinationGone();
            return;
        }
        if (pendingAcq_ > 0 && mes.State() != dbe::DataSetState::Browse) {
            // The acquisition is stored but its row could not be written: the row stays in edit
            // with its acquisition, for the tool bar's Validate to post again or Cancel to drop.
            ShowError(e);
            keepNewMeasurementInEdit();
            return;
        }
        // The failure came before the acquisition or after the post: everything is dropped.
        abandonNewMeasurement();
        ShowError(e);
    }
    main_.Maj(false, pmMesure);
    main_.TestNavigation();
}

void MesurePage::examinationGone()
{
    abandonNewMeasurement();
    ShowMessage(translateText(
        QStringLiteral("Cet examen a été supprimé sur un autre poste : la mesure n'est pas enregistrée.")));
    showRowsAsTheyAre(pmMesure);
}

void MesurePage::postNewMeasurement()
{
    // The note typed meanwhile goes in with the post, under an examination that still exists.
    dbe::Table& mes = data_->tMes;
    data_->PostUnder(mes, QStringLiteral("Examen"), QStringLiteral("PK_EXA"), QStringLiteral("FK_EXA"));
    // Cleared only after PostUnder succeeds, so a throw leaves it set for Validate to retry.
    pendingAcq_ = 0;
    const int pkMes = fieldInt(mes, "PK_MES");
    if (data_->tExa.State() != dbe::DataSetState::Browse)
        data_->tExa.Post();
    // Nothing is written to the patient row.
    if (data_->tPat.State() != dbe::DataSetState::Browse)
        data_->tPat.Cancel();
    mes.FlushBuffers();
    // Posting the examination reads its measurements again: stand on the new one.
    mes.Locate(QStringLiteral("PK_MES"), pkMes);
    releaseMesureLock();
    main_.Maj(false, pmMesure);
    main_.TestNavigation();
    main_.ChangeMesure();
}

void MesurePage::editNoteOnly()
{
    for (QToolButton* b : {ui.B_Pause, ui.B_Etal, ui.B_Mes_Cancel, ui.B_Mes_OK})
        b->setEnabled(false);
    ui.panCalibrate->setEnabled(false);
    ui.btMesOk->setEnabled(true);
    ui.btMescancel->setEnabled(true);
    ui.TM_Note3->setFocus();
}

void MesurePage::keepNewMeasurementInEdit()
{
    main_.Maj(true, pmMesure);
    editNoteOnly();
}

void MesurePage::abandonNewMeasurement()
{
    // Each table is cancelled on its own. A failure is shown but does not stop the others or the
    // deletion of the acquisition.
    for (dbe::Table* t : {&data_->tMes, &data_->tExa, &data_->tPat}) {
        try {
            if (t->State() != dbe::DataSetState::Browse)
                t->Cancel();
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }
    // The acquisition is deleted only while its row is unposted.
    if (pendingAcq_ > 0) {
        OVDelete(pendingAcq_);
        pendingAcq_ = 0;
    }
    // Cancelling the patient's edit reads its examinations again from the first: the pages stay
    // on the examination the measurement was for.
    dbe::Table& exa = data_->tExa;
    try {
        if (newExam_ > 0 && exa.Active() && fieldInt(exa, "PK_EXA") != newExam_)
            exa.Locate(QStringLiteral("PK_EXA"), newExam_);
    } catch (const std::exception& e) {
        ShowError(e);
    }
    newExam_ = 0;
    releaseMesureLock();
}

void MesurePage::releaseMesureLock()
{
    if (!mesLocked_)
        return;
    // The flag is cleared before unlocking, so a failed unlock is shown once and not tried again.
    mesLocked_ = false;
    try {
        data_->tMes.UnlockTable(dbe::LockType::Write);
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

// Called from within OVCreate's event pumping, these reach the acquisition that is running.
void MesurePage::B_Mes_OKClick() { OVValidate(); }

void MesurePage::B_Mes_CancelClick() { OVCancel(); }

void MesurePage::B_PauseClick()
{
    // The Cancel button's state flips and calibration follows it. OK follows too, except in a
    // plate test. For example, the first press turns Cancel, Etal and OK off.
    ui.B_Mes_Cancel->setEnabled(!ui.B_Mes_Cancel->isEnabled());
    ui.B_Etal->setEnabled(ui.B_Mes_Cancel->isEnabled());
    if (!main_.PlateTestRunning)
        ui.B_Mes_OK->setEnabled(ui.B_Mes_Cancel->isEnabled());
    OVPause();
}

// The returned level goes into the spin box and, through seVPChange, back to the library.
void MesurePage::B_EtalClick() { ui.seVP->setValue(OVCalibrate()); }

void MesurePage::seVPChange(int value) { OVSetVP(uint16_t(value)); }

void MesurePage::cbAutoClick()
{
    if (ui.cbAuto->isChecked()) {
        ui.panCalibrate->setFixedHeight(50);   // the level field out of view
        ui.seVP->setVisible(false);
        OVConfig(21, 1);
    } else {
        ui.panCalibrate->setFixedHeight(90);
        ui.seVP->setVisible(true);
        OVConfig(21, 0);
        // Unchecking restores the examination's stored level, but only when it is at least 1.
        if (data_ && fieldInt(data_->tExa, "VP") >= 1)
            ui.seVP->setValue(fieldInt(data_->tExa, "VP"));
    }
}

void MesurePage::B_Mes_TestClick()
{
    if (main_.Acquiring())
        return;
    main_.SetTimer(false);
    initLiveDraw();
    main_.PlateTestRunning = true;
    main_.Maj(true, pmMesure);
    ui.B_Mes_OK->setEnabled(false);
    panels::setActiveOnPaint(ui.P_Mesure, false);
    // The spin box's level is used even when Auto is checked.
    uint16_t vp = uint16_t(ui.seVP->value());
    {
        TfmOrvoMain::AcquiringScope busy(main_);
        // The single-frame kind at a nominal 80 kg: the live display can only be paused or
        // cancelled here. Should a validation reach the library all the same, the frame it
        // stored goes again: a plate test leaves nothing behind.
        const int32_t id = OVCreate(3, OVDoubleToReal48(80.0), &vp);
        if (id >= 1)
            OVDelete(id);
    }
    // Only a positive level coming back updates the spin box.
    if (vp >= 1)
        ui.seVP->setValue(vp);
    panels::setActiveOnPaint(ui.P_Mesure, true);
    main_.Maj(false, pmMesure);
    main_.TestNavigation();
    main_.PlateTestRunning = false;
    if (main_.Mesures)
        main_.Mesures->Draw(1, pmMesure);
}

void MesurePage::btLiveClick() { runLiveWindow([] { OVLive(20); }); }

void MesurePage::btElectroClick() { runLiveWindow([] { OVElectroPosturo(100); }); }

void MesurePage::runLiveWindow(const std::function<void()>& window)
{
    // Refuses to start while another acquisition holds the window; the scope marks this one busy
    // for the window's whole run.
    if (main_.Acquiring())
        return;
    main_.SetTimer(false);
    TfmOrvoMain::AcquiringScope busy(main_);
    window();
}

void MesurePage::Modify()
{
    if (!hasCurrent(data_->tMes))
        return;
    data_->tMes.Edit();
    main_.Maj(true, pmMesure);
    editNoteOnly();
}

void MesurePage::Validate()
{
    if (pendingAcq_ > 0) {
        // A recorded measurement whose row could not be written: post it again.
        try {
            postNewMeasurement();
        } catch (const std::exception& e) {
            if (refusalOf(e) == Refusal::ParentGone) {
                examinationGone();
                return;
            }
            ShowError(e);
            // A pendingAcq_ that is still set means PostUnder failed; a cleared one means a later
            // step failed after the row went in.
            if (pendingAcq_ > 0) {
                keepNewMeasurementInEdit();
            } else {
                // The row is in; only the examination's level was lost.
                abandonNewMeasurement();
                main_.Maj(false, pmMesure);
            }
        }
        main_.TestNavigation();
        return;
    }
    dbe::Table& t = data_->tMes;
    try {
        t.Post();
        t.FlushBuffers();
    } catch (const std::exception& e) {
        switch (refusalOf(e)) {
        case Refusal::Changed:
            ShowMessage(translateText(QStringLiteral(
                "Cette mesure a été modifiée sur un autre poste depuis son affichage : elle est affichée telle qu'elle "
                "est maintenant, sans vos changements. Refaites-les puis validez, ou annulez.")));
            // The row stays in edit with the Validate and Cancel buttons on, so the changes can be
            // made again.
            return;
        case Refusal::Deleted:
            ShowMessage(translateText(
                QStringLiteral("Cette mesure a été supprimée sur un autre poste : vos changements ne sont pas enregistrés.")));
            ui.btMesOk->setEnabled(false);
            ui.btMescancel->setEnabled(false);
            showRowsAsTheyAre(pmMesure);
            return;
        default:
            break;
        }
        ShowError(e);
        return;
    }
    main_.Maj(false, pmMesure);
    // The note goes to the slots showing that measurement (the left foot's of a walk), never
    // to one that shows another.
    if (TMesures* M = main_.Mesures.get()) {
        const int key = fieldInt(t, "PK_MES");
        // Slots showing the same key all get the note, except even slots of kind 1. For example,
        // key 12 in slots 1 and 2, both of kind 1: only slot 1 changes.
        for (int s = 1; s <= 4; ++s)
            if (M->Id[size_t(s)] != 0 && M->MeasureKey[size_t(s)] == key && !(M->Kind[size_t(s)] == 1 && s % 2 == 0))
                M->NoteLine[size_t(s)] = fieldText(t, "NOTE");
    }
    ui.btMesOk->setEnabled(false);
    ui.btMescancel->setEnabled(false);
    main_.TestNavigation();
}

void MesurePage::Cancel()
{
    // Either flag means the row belongs to the new-measurement work, so its lock and any
    // acquisition are released too.
    if (pendingAcq_ > 0 || mesLocked_)
        abandonNewMeasurement();   // the recorded acquisition goes with its row
    else
        data_->tMes.Cancel();
    ui.btMesOk->setEnabled(false);
    ui.btMescancel->setEnabled(false);
}

bool MesurePage::Delete()
{
    if (!hasCurrent(data_->tMes))
        return false;
    // whose measurement, and which one
    const QString measure = translateText(QStringLiteral("Mesure de %1 de l'examen du %2"))
                                .arg(fieldText(data_->tMes, "HEURE"), fieldText(data_->tExa, "DATE"));
    if (!confirmDelete(QStringLiteral("Voulez-vous supprimer cette mesure ?"), patientAsked() + QLatin1Char('\n') + measure))
        return false;
    data_->DeleteRow(data_->tMes);
    return true;
}

void MesurePage::P_MesurePaint(QWidget* panel)
{
    TMesures* M = main_.Mesures.get();
    // An empty slot 1 just clears the panel.
    if (!M || M->Id[1] < 1) {
        panels::clear(panel);
        return;
    }
    OVIsoSetPc(M->IsoLevel1[1], M->IsoLevel2[1], M->IsoLevel3[1]);
    OVInitDraw(orvo::platform::handleOf(panel), 0, 0, uint16_t(panel->height()), uint16_t(panel->width()));
    // A negative draw stops the timer and marks slot 1 as -1, so later paints only clear the
    // panel.
    if (OVDraw(M->Id[1], uint16_t(M->CurrentImage[1]), M->Foot[1], 1) < 0) {
        main_.SetTimer(false);
        M->Id[1] = -1;
    }
}

} // namespace orvo99
