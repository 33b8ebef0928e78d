/*
 * Ties the settings widgets to the pressure library (the OV* calls), ORVO.INI and the data module.
 * The constructor builds the widgets, connects the handlers and registers the stored controls with
 * FormStorage. FormCreate must then run once: it takes the library's colours, restores ORVO.INI
 * (whose handlers run), applies units, colours, card, filters, display options and the operator,
 * then runs the coupling import. FormDestroy writes the stored controls and the save folder in one
 * update. g_options and the options dialog link let other code reach the open dialog, set the
 * operator key and read the filter box.
 */
#include "OptionsDialog.h"

#include "Data.h"
#include "Define.h"
#include "Forms.h"
#include "Iso.h"
#include "Mesures.h"
#include "Options.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/ColorSwatch.h>
#include <orvo/platform/DataControls.h>
#include <orvo/platform/DialogService.h>
#include <orvo/platform/FormStorage.h>
#include <orvo/platform/WidgetTranslation.h>
#include <orvo/platform/WinColor.h>

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvo99 {

using orvo::platform::TColorSwatch;
using orvo::base::translateText;

namespace {

// Set by the constructor; the destructor clears it only while it still points to that dialog.
TfmOptions* g_options = nullptr;

// The highest base whose four ports still fit in 16 bits: 65532 + 3 = 65535.
constexpr int kCartMax = 65532;   // the card uses four ports from its base

// French literals are UTF-8 with accents, so they are decoded before the dictionary lookup.
QString tr8(const char* french) { return translateText(QString::fromUtf8(french)); }

// The picture of a resolution button: the cells of a 2 x 2 corner of a pressure image drawn
// the way the resolution draws them.
QPixmap resolutionPicture(int tag)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Tag 0 draws 2 x 2 cells, tag 3 draws 8 x 8, and the other tags draw 4 x 4. Tags 2 and up
    // fill squares, while the lower tags draw circles.
    const int n = tag == 0 ? 2 : tag == 3 ? 8 : 4;
    const double cell = 24.0 / n;
    const QColor colours[] = {QColor(0, 0, 255), QColor(0, 200, 0), QColor(255, 220, 0), QColor(255, 0, 0)};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The colour steps every quarter of the picture. For n = 8, x = 3 and y = 5 give (12/8
            // + 20/8) % 4 = (1 + 2) % 4 = 3, which is red.
            const QColor c = colours[((x * 4) / n + (y * 4) / n) % 4];
            const QRectF r(x * cell, y * cell, cell, cell);
            if (tag >= 2)
                p.fillRect(r, c);
            else {
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            }
        }
    return pm;
}

} // namespace

TfmOptions* fmOptions() { return g_options; }

namespace {
// The number of imports in progress; a nested import adds one more.
int g_importsRunning = 0;
}

int ImportExchangeFile(int kind, const QString& file)
{
    const ExchangeImport& import = exchangeImport();
    // With no import function registered, nothing is read, and the caller sees eoNoCommand.
    if (!import)
        return eoNoCommand;
    ++g_importsRunning;
    // The guard lowers the count when the call ends, including when import throws.
    struct Done {
        ~Done() { --g_importsRunning; }
    } done;
    return import(kind, file);
}

bool ExchangeImportRunning() { return g_importsRunning > 0; }

TfmOptions::TfmOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    g_options = this;
    // The link's functions use edUser and cbUserFilter, which exist only after setupUi below.
    // Setting the text only when it differs avoids a textChanged round (filter, operatorChanged)
    // for the same key.
    setOptionsDialogLink({[this](const QString& key) {
                              if (edUser->text() != key)
                                  edUser->setText(key);
                          },
                          [this] { return cbUserFilter->isChecked(); }});
    setupUi(this);
    orvo::platform::translateWidgets(orvo::base::appDictionary(), this);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(439, 484);
    btnClose->raise();
    TBOptions->setCurrentWidget(pgGenerales);
    cbxUnitPressure->setCurrentIndex(-1);
    for (QRadioButton* r : {rbNormal, rbDubble, rbDubbleSq, rbQuadSq})
        r->setIcon(QIcon(resolutionPicture(r->property("Tag").toInt())));
    // Each swatch is filed under its tag, which is the library's colour number used by OVGetColor
    // and OVSetColor.
    for (TColorSwatch* s : pgColors->findChildren<TColorSwatch*>())
        Shape[size_t(s->tag())] = s;
    dbUser->setDataReadOnly(true);
    dblUser->horizontalHeader()->setStretchLastSection(true);
    // Focus leaving Edit1 checks the typed save folder; focus leaving the user list hides it.
    dblUser->installEventFilter(this);
    Edit1->installEventFilter(this);
    // Fills Edit1 with the stored save folder before the first show.
    TBOptionsChange();
    // Without a data module, the operator controls stay unbound.
    if (TF_Data* d = F_Data()) {
        dbUser->setDataField(&d->tUsers, QStringLiteral("NOM"));
        dblUser->setDataSet(&d->tUsers);
        dblUser->setColumns({{QStringLiteral("NOM"), QString(), 0, true}});
    }

    connect(btnClose, &QPushButton::clicked, this, &TfmOptions::btnCloseClick);
    connect(TBOptions, &QTabWidget::currentChanged, this, [this] { TBOptionsChange(); });
    // page "Générales"
    connect(EditCart, &QLineEdit::editingFinished, this, &TfmOptions::EditCartEditingFinished);
    connect(SetFilter, &QSpinBox::valueChanged, this, [this] { SetFilterChange(); });
    connect(SetUsbFilter, &QSpinBox::valueChanged, this, [this] { SetFilterChange(); });
    connect(tbSpeed, &QSlider::valueChanged, this, [this] { tbSpeedChange(); });
    connect(cbSample, &QCheckBox::toggled, this, [this] { cbSampleClick(); });
    connect(cbLink, &QCheckBox::toggled, this, [](bool on) { Options().cbLink = on; });
    connect(cbxUnitPressure, &QComboBox::currentIndexChanged, this, [this] { cbxUnitPressureChange(); });
    for (QRadioButton* r : {rdbAngloSaxon, rdbMetric})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                rdbMetricClick();
        });
    for (QRadioButton* r : {rbNormal, rbDubble, rbDubbleSq, rbQuadSq})
        connect(r, &QRadioButton::toggled, this, [this, r](bool on) {
            if (on)
                rbNormalClick(r->property("Tag").toInt());
        });
    // The design value's click, as when the form is read: normal circles until the stored
    // settings say otherwise.
    rbNormalClick(rbNormal->property("Tag").toInt());
    // page "Couleurs"
    for (TColorSwatch* s : Shape)
        if (s)
            connect(s, &TColorSwatch::mousePressed, this, [this, s] { ColMouseDown(s->tag()); });
    connect(cbText, &QCheckBox::toggled, this, [this] { cbTextClick(); });
    connect(cbBord, &QCheckBox::toggled, this, [this] { cbBordClick(); });
    connect(cbDynGlo, &QCheckBox::toggled, this, [this] { cbDynGloClick(); });
    connect(btnReset, &QPushButton::clicked, this, &TfmOptions::btnResetClick);
    // page "Utilisateurs"
    connect(cbUserFilter, &QCheckBox::toggled, this, [this] { cbUserFilterClick(); });
    connect(BitBtn1, &QToolButton::clicked, this, &TfmOptions::BitBtn1Click);
    connect(dblUser, &QAbstractItemView::clicked, this, [this] {
        dblUserChoose();
        dblUserHide();
    });
    connect(edUser, &QLineEdit::textChanged, this, [this] { edUserChange(); });

    SaveForm = std::make_unique<orvo::platform::FormStorage>();
    SaveForm->setIniSection(QStringLiteral("Options"));
    for (QCheckBox* c : {cbBord, cbText, cbDynGlo})
        SaveForm->add(c, QStringLiteral("Checked"));
    for (QRadioButton* r : {rbNormal, rbDubble, rbDubbleSq, rbQuadSq})
        SaveForm->add(r, QStringLiteral("Checked"));
    SaveForm->add(EditCart, QStringLiteral("Text"));
    SaveForm->add(tbSpeed, QStringLiteral("Position"));
    SaveForm->add(SetFilter, QStringLiteral("Value"));
    SaveForm->add(cbSample, QStringLiteral("Checked"));
    SaveForm->add(cbLink, QStringLiteral("Checked"));
    // Each swatch stores its brush's colour and style under the Options section.
    for (int n = 0; n <= 36; ++n)
        if (Shape[size_t(n)])
            SaveForm->add(Shape[size_t(n)], QStringLiteral("Brush"), {QStringLiteral("Color"), QStringLiteral("Style")});
    SaveForm->add(SetUsbFilter, QStringLiteral("Value"));
    // Once FormStorage has restored the controls, the card address and thresholds are sent to the
    // library.
    connect(SaveForm.get(), &orvo::platform::FormStorage::restored, this, [this] { SaveFormRestorePlacement(); });
}

TfmOptions::~TfmOptions()
{
    // Only the dialog that is still registered clears the pointer and the link, so destroying an
    // older dialog leaves a newer one's registration in place.
    if (g_options == this) {
        g_options = nullptr;
        setOptionsDialogLink({});
    }
}

bool TfmOptions::eventFilter(QObject* o, QEvent* e)
{
    if (e->type() == QEvent::FocusOut) {
        if (o == Edit1)
            Edit1Exit();
        else if (o == dblUser)
            dblUserHide();
    }
    // Events are always passed on; the filter only watches for focus leaving.
    return QDialog::eventFilter(o, e);
}

// ---------------------------------------------------------------- creation

void TfmOptions::FormCreate()
{
    // While this is set, a bad stored card address is replaced without a message, and
    // operatorChanged is not emitted.
    creating_ = true;
    // The swatches start from the library's table, so that a missing, unreadable or negative
    // stored colour keeps the library's colour instead of white.
    for (int n = 0; n <= 36; ++n)
        if (TColorSwatch* s = Shape[size_t(n)])
            s->setBrushColor(orvo::platform::fromWinColor(OVGetColor(n)));

    // 1. stored properties (their handlers run), then SaveFormRestorePlacement.
    SaveForm->setIniFileName(AppDir + QStringLiteral("ORVO.INI"));
    // Restoring runs the controls' handlers, for example rbNormalClick for the checked resolution.
    SaveForm->RestoreFormPlacement();

    // 2. pressure unit, without the notice.
    PressureUnitNoticeShown = true;
    const int u = OVGetUnitPressure();
    // Values above 1 select item 0, and negative values select 0. For example, 2 (psi, set with
    // the Anglo-Saxon system) shows item 0, while 1 shows item 1. The flag around it keeps the
    // notice from showing and is reset, so btnCloseClick does not send this unchanged value.
    cbxUnitPressure->setCurrentIndex(u > 1 ? 0 : std::max(u, 0));
    PressureUnitNoticeShown = false;

    // 3. unit system, without the notice.
    UnitSystemNoticeShown = true;
    const int system = OVGetMesureSystem();
    if (system == 0)
        rdbMetric->setChecked(true);
    else if (system == 1)
        rdbAngloSaxon->setChecked(true);
    else {
        // An unknown system leaves both buttons unchecked. Auto-exclusion must be off to uncheck a
        // button of an exclusive group, and rdbMetricClick then hides the pressure panel with no
        // notice.
        for (QRadioButton* r : {rdbMetric, rdbAngloSaxon}) {
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
        rdbMetricClick();
    }
    UnitSystemNoticeShown = false;

    // 4. colours to the library, and the iso-pressure window's swatches.
    for (int n = 0; n <= 36; ++n)
        if (TColorSwatch* s = Shape[size_t(n)])
            OVSetColor(n, orvo::platform::toWinColor(s->brushColor()));
    // Colours 24 to 26 are also shown in the iso-pressure window.
    for (int tag = 24; tag <= 26; ++tag)
        setIsoSwatch(tag, OVGetColor(tag));

    // 5. card address (already sent by SaveFormRestorePlacement when stored) and thresholds.
    EditCartEditingFinished();
    // This repeats what SaveFormRestorePlacement sends, for the case where ORVO.INI stores
    // nothing.
    sendFilters();

    // 6. display options.
    OVConfig(14, cbBord->isChecked());
    OVConfig(13, cbText->isChecked());
    OVConfig(18, cbDynGlo->isChecked());

    // 7. animation speed.
    tbSpeedChange();

    // 8. the operator remembered by the library; the data module writes back the key of the row
    // found.
    Options().exists = true;
    // If the text already equals the remembered key, textChanged would not fire, so edUserChange
    // runs directly to apply the patient filter.
    const QString last = QString::number(OVGetLastUser());
    if (edUser->text() != last)
        edUser->setText(last);
    else
        edUserChange();
    if (TF_Data* d = F_Data(); d && d->tUsers.Active()) {
        try {
            // Not found (a new practice remembers 99): the remembered number stays and nobody is
            // current until someone is chosen in the list; the table's row is no choice.
            d->tUsers.Locate(QStringLiteral("PK_USE"), OVGetLastUser());
            // Whether the label names an operator depends on the row Locate reached, checked by
            // showOperator.
            showOperator();
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }

    // 9. the operator filter follows its box (unchecked at every start).
    cbUserFilterClick();

    // 10. coupling import; an error is shown and the start goes on.
    if (cbLink->isChecked()) {
        try {
            // COUPLAGE.INI (kind 171) is read only when EXCHANGE.TXT (kind 170) reports
            // eoNoCommand. The signal tells whether the import showed a patient.
            int imported = ImportExchangeFile(170, AppDir + QStringLiteral("EXCHANGE.TXT"));
            if (imported == eoNoCommand)
                imported = ImportExchangeFile(171, AppDir + QStringLiteral("COUPLAGE.INI"));
            if (imported != eoNoCommand)
                emit couplingImported(imported == eoPatientShown);
        } catch (const std::exception& e) {
            ShowError(e);
        }
    }

    // 11.
    TBOptions->setCurrentWidget(pgGenerales);
    // The shared options mirror the boxes as they stand after the restore.
    Options().cbLink = cbLink->isChecked();
    Options().cbSample = cbSample->isChecked();
    emit colorLegendChanged();
    // From here on, handlers act as user changes: a bad card text is reported, and operatorChanged
    // is emitted.
    creating_ = false;
}

void TfmOptions::SaveFormRestorePlacement()
{
    EditCartEditingFinished();
    sendFilters();
}

void TfmOptions::FormActivate()
{
    // Each show reads the card and thresholds back from the library. Blocking signals keeps the
    // spin boxes from resending the filters and redrawing.
    EditCart->setText(QString::number(OVGetCart()));
    const QSignalBlocker b1(SetFilter), b2(SetUsbFilter);
    SetFilter->setValue(OVGetFilter());
    SetUsbFilter->setValue(OVGetUsbFilter());
}

void TfmOptions::showEvent(QShowEvent* e)
{
    // Only the first show is centred; later shows keep the place the user left.
    if (!centred_) {
        centred_ = true;
        if (const QScreen* s = screen())
            move(s->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(e);
    FormActivate();
}

void TfmOptions::FormDestroy()
{
    SaveForm->setIniFileName(AppDir + QStringLiteral("ORVO.INI"));
    // The stored controls and the save folder go to the file in one write.
    orvo::common::IniFile ini(SaveForm->iniFileName());
    // Between beginUpdate and UpdateFile, the controls and SaveDir are written to the file once.
    ini.beginUpdate();
    SaveForm->SaveFormPlacement(ini);
    // The save folder chosen on the page "Sauvegarde" is kept for the next start.
    if (!IniSaveDir.trimmed().isEmpty())
        ini.WriteString(QStringLiteral("Options"), QStringLiteral("SaveDir"), IniSaveDir);
    ini.UpdateFile();
}

// ---------------------------------------------------------------- handlers

void TfmOptions::btnCloseClick()
{
    // The units go to the library only when the user changed them, so that a unit without an
    // item (psi) is not replaced by the list's first item.
    if (PressureUnitNoticeShown || UnitSystemNoticeShown) {
        // Metric sends system 0 and the list's unit (at least 0). Anglo-Saxon sends system 1 with
        // unit 2, whatever the list shows.
        if (rdbMetric->isChecked()) {
            OVSetMesureSystem(0);
            OVSetUnitPressure(std::max(cbxUnitPressure->currentIndex(), 0));
        } else {
            OVSetMesureSystem(1);
            OVSetUnitPressure(2);
        }
    }
    // Clearing both flags makes the next change show the restart notice again.
    PressureUnitNoticeShown = false;
    UnitSystemNoticeShown = false;
    accept();
}

void TfmOptions::EditCartEditingFinished()
{
    const QString text = EditCart->text().trimmed();
    int port = -1;
    // For example, "888" is sent only if the library holds another value. "70000" is a number
    // above the maximum, and "abc" is no number: both are refused here.
    if (orvo::common::TryStrToInt(text, port) && port >= 0 && port <= kCartMax) {
        if (port != OVGetCart())
            OVSetCart(uint16_t(port));
        return;
    }
    // Ports may be real: nothing else than a card base reaches the library.
    if (!creating_) {
        const QString msg =
            orvo::common::TryStrToInt(text, port)
                ? orvo::base::translateText(QStringLiteral("« %1 » n'est pas une adresse de carte valide : tapez un nombre "
                                                               "de 0 à %2."))
                      .arg(text)
                      .arg(kCartMax)
                : QStringLiteral("'%1' is not a valid integer value").arg(text);   // said in French by ShowError
        ShowError(orvo::common::ConvertError(msg.toStdString()));
    }
    const QSignalBlocker b(EditCart);
    // The field shows the library's port again, so the text never differs from what was sent.
    EditCart->setText(QString::number(OVGetCart()));
}

// Both thresholds go to the library in one call, each cast to a byte.
void TfmOptions::sendFilters() { OVSetFilter(uint8_t(SetFilter->value()), uint8_t(SetUsbFilter->value())); }

void TfmOptions::SetFilterChange()
{
    sendFilters();
    // Without a display-slots function or a shown measurement, the filters are only sent.
    if (TMesures* M = DisplaySlots ? DisplaySlots() : nullptr)
        M->Draw(M->CurrentSlot, M->PageMode);
}

void TfmOptions::tbSpeedChange()
{
    // The slider runs opposite to the interval. With a range of 1 to 10, value 10 gives an
    // interval of 1 and value 1 gives 10.
    emit animationIntervalChanged(tbSpeed->maximum() - tbSpeed->value() + 1);
}

void TfmOptions::rbNormalClick(int tag)
{
    // Each tag sets library options 1 or 2, plus 4 and 3. Tag 3 sets option 2 and leaves option 1
    // as it was. An unknown tag changes nothing and repaints nothing.
    switch (tag) {
    case 0: OVConfig(1, 0); OVConfig(4, 0); OVConfig(3, 0); break;
    case 1: OVConfig(1, 1); OVConfig(4, 0); OVConfig(3, 0); break;
    case 2: OVConfig(1, 1); OVConfig(4, 1); OVConfig(3, 1); break;
    case 3: OVConfig(2, 1); OVConfig(4, 1); OVConfig(3, 1); break;
    default: return;
    }
    RepaintPanels();
}

void TfmOptions::cbTextClick()
{
    OVConfig(13, cbText->isChecked());
    if (TMesures* M = DisplaySlots ? DisplaySlots() : nullptr)
        M->Draw(M->CurrentSlot, M->PageMode);
}

void TfmOptions::cbBordClick()
{
    OVConfig(14, cbBord->isChecked());
    if (TMesures* M = DisplaySlots ? DisplaySlots() : nullptr)
        M->Draw(M->CurrentSlot, M->PageMode);
}

void TfmOptions::cbDynGloClick()
{
    OVConfig(18, cbDynGlo->isChecked());
    RepaintPanels();
}

void TfmOptions::RepaintPanels()
{
    // The count rises even when no measurement is shown.
    ++RepaintCount;
    TMesures* shown = DisplaySlots ? DisplaySlots() : nullptr;
    if (!shown)
        return;
    TMesures& M = *shown;
    // Compare mode repaints panels 3 to 6. Other modes repaint the active panel, and only when its
    // index lies within Panels.
    if (M.PageMode == pmCompare) {
        for (int i = 3; i <= 6; ++i)
            if (M.Panels[size_t(i)])
                panels::repaintNow(M.Panels[size_t(i)]);
    } else if (M.ActivePanel < M.Panels.size() && M.Panels[M.ActivePanel]) {
        panels::repaintNow(M.Panels[M.ActivePanel]);
    }
}

void TfmOptions::setIsoSwatch(int tag, uint32_t colour)
{
    TF_Iso* iso = F_Iso();
    // Only colours 24 to 26 have a swatch in the iso window; if that window is absent, nothing
    // happens.
    if (!iso || tag < 24 || tag > 26)
        return;
    QFrame* sw[] = {iso->P_Iso1, iso->P_Iso2, iso->P_Iso3};
    QFrame* f = sw[tag - 24];
    QPalette p = f->palette();
    p.setColor(QPalette::Window, orvo::platform::fromWinColor(colour));
    f->setPalette(p);
}

void TfmOptions::ColMouseDown(int tag)
{
    TColorSwatch* s = tag >= 0 && tag <= 36 ? Shape[size_t(tag)] : nullptr;
    if (!s)
        return;
    QColorDialog dlg(orvo::platform::fromWinColor(OVGetColor(tag)), this);
    dlg.setObjectName(QStringLiteral("ColorDia"));
    if (orvo::platform::dialogs().execDialog(&dlg, QStringLiteral("ColorDia")) == QDialog::Accepted) {
        // An invalid selection falls back to the current colour. The colour goes through the
        // library's format and back, so the swatch shows exactly what the library stores.
        const QColor chosen = dlg.selectedColor().isValid() ? dlg.selectedColor() : dlg.currentColor();
        const uint32_t c = orvo::platform::toWinColor(chosen);
        OVSetColor(tag, c);
        setIsoSwatch(tag, c);
        s->setBrushColor(orvo::platform::fromWinColor(c));
    }
    // The panels are repainted even when the dialog is cancelled.
    RepaintPanels();
}

void TfmOptions::btnResetClick()
{
    if (F_Confirm()->ShowModal(tr8("Initialisation des couleurs par défaut ?")) != orvo::platform::mrOk)
        return;
    OVInitColors();
    // After the library's defaults are restored, every swatch and the iso window read them back.
    for (int n = 0; n <= 36; ++n)
        if (TColorSwatch* s = Shape[size_t(n)])
            s->setBrushColor(orvo::platform::fromWinColor(OVGetColor(n)));
    for (int tag = 24; tag <= 26; ++tag)
        setIsoSwatch(tag, OVGetColor(tag));
}

void TfmOptions::cbSampleClick()
{
    Options().cbSample = cbSample->isChecked();
    emit colorLegendChanged();
    // The legend follows in every mode, but the measurement is redrawn only in detail mode.
    if (TMesures* M = DisplaySlots ? DisplaySlots() : nullptr; M && M->PageMode == pmDetail)
        M->Draw(M->CurrentSlot, M->PageMode);
}

void TfmOptions::cbxUnitPressureChange()
{
    // The notice shows once per round. The same flag tells btnCloseClick that units must be sent.
    if (PressureUnitNoticeShown)
        return;
    orvo::platform::ShowMessage(tr8("Les modifications ne seront prises en compte qu'au prochain démarrage de l'application."));
    PressureUnitNoticeShown = true;
}

void TfmOptions::rdbMetricClick()
{
    if (!UnitSystemNoticeShown) {
        orvo::platform::ShowMessage(tr8("Les modifications ne seront prises en compte qu'au prochain démarrage de l'application."));
        UnitSystemNoticeShown = true;
    }
    // The pressure unit can be chosen only with the metric system.
    pnlUnitPressure->setVisible(rdbMetric->isChecked());
}

namespace {
// The patient filter on an operator: built from the key as a number, never from the typed text.
QString operatorFilter(const QString& keyText)
{
    bool ok = false;
    // For example, "12" gives FK_USE=12, while empty or non-numeric text gives FK_USE=0.
    const int key = keyText.trimmed().toInt(&ok);
    return QStringLiteral("FK_USE=%1").arg(ok ? key : 0);
}
} // namespace

void TfmOptions::edUserChange()
{
    Options().edUser = edUser->text();
    TF_Data* d = F_Data();
    if (!d)
        return;
    try {
        // The filter text is always updated; whether it applies depends on setFiltered in
        // cbUserFilterClick.
        d->tPat.setFilter(operatorFilter(edUser->text()));
    } catch (const std::exception& e) {
        ShowError(e);
    }
    showOperator();
    if (!creating_)
        emit operatorChanged();
}

void TfmOptions::showOperator()
{
    // "Utilisateur courant" names the operator row of the key, or nobody: the row the operator
    // table stands on is not the current operator when the key names no row.
    TF_Data* d = F_Data();
    // a row being edited or added is left as it shows
    if (d && d->tUsers.Active() && d->tUsers.State() != dbe::DataSetState::Browse)
        return;
    bool current = false;
    try {
        if (d && d->tUsers.Active() && !d->tUsers.IsEmpty()) {
            bool ok = false;
            const int key = edUser->text().trimmed().toInt(&ok);
            // The row the table stands on must carry the key. For example, with key 99 and no such
            // row, Locate leaves the table elsewhere and nobody is current.
            current = ok && d->tUsers.FieldByName(QStringLiteral("PK_USE"))->AsInteger() == key;
        }
    } catch (const std::exception&) {
        current = false;
    }
    // A current operator binds the label to the table's NOM; otherwise the label is unbound and
    // emptied.
    if (current) {
        if (dbUser->dataSet() != &d->tUsers)
            dbUser->setDataField(&d->tUsers, QStringLiteral("NOM"));
    } else if (dbUser->dataSet()) {
        dbUser->setDataField(nullptr, QString());
        dbUser->clear();
    }
}

void TfmOptions::cbUserFilterClick()
{
    TF_Data* d = F_Data();
    if (!d)
        return;
    try {
        // The filter is rebuilt before it is switched on, so checking the box filters on the
        // current key.
        d->tPat.setFilter(operatorFilter(edUser->text()));
        d->tPat.setFiltered(cbUserFilter->isChecked());
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmOptions::BitBtn1Click()
{
    if (dblUser->isHidden()) {
        dblUser->show();
        dblUser->setFocus();
    } else {
        dblUser->hide();
    }
}

void TfmOptions::dblUserChoose()
{
    // A click chooses the row clicked, also the row the table already stood on (no move then).
    TF_Data* d = F_Data();
    // A click chooses only in browse state on a non-empty open table.
    if (!d || !d->tUsers.Active() || d->tUsers.IsEmpty() || d->tUsers.State() != dbe::DataSetState::Browse)
        return;
    try {
        setOperatorKey(d->tUsers.FieldByName(QStringLiteral("PK_USE"))->AsString());
    } catch (const std::exception& e) {
        ShowError(e);
    }
}

void TfmOptions::dblUserHide()
{
    dblUser->hide();
}

void TfmOptions::Edit1Exit()
{
    const QString text = Edit1->text();
    // Blank or unchanged text does nothing, so leaving the field untouched asks no question.
    if (text.trimmed().isEmpty() || text == shownSaveDir())
        return;
    // A relative Windows path is taken from AppDir.
    const QString folder = orvo::common::fromWindowsPath(text, AppDir);
    if (QFileInfo(folder).isDir()) {
        // The setting keeps the text as typed, not the converted path; FormDestroy writes it to
        // ORVO.INI.
        IniSaveDir = text;
        return;
    }
    // A folder that does not exist yet is offered to be made; refused or impossible, the
    // setting keeps its value and the text stays for a correction.
    if (orvo::platform::messageBox(tr8("Le répertoire n'existe pas") + QStringLiteral("\n") + tr8("Voulez-vous le créer ?"),
                                   QApplication::applicationName(), orvo::platform::Buttons::YesNo,
                                   orvo::platform::Icon::Question, this) != orvo::platform::mrYes)
        return;
    // The folder counts as made only if mkpath succeeds and the path is then a folder.
    if (QDir().mkpath(folder) && QFileInfo(folder).isDir()) {
        IniSaveDir = text;
        return;
    }
    orvo::platform::messageBox(tr8("Impossible de créer le répertoire") + QStringLiteral(" ") + QDir::toNativeSeparators(folder),
                               QApplication::applicationName(), orvo::platform::Buttons::Ok,
                               orvo::platform::Icon::Warning, this);
}

// A folder written the Windows way in ORVO.INI is shown as the folder it names here.
QString TfmOptions::shownSaveDir()
{
    // A blank setting shows an empty field.
    return IniSaveDir.trimmed().isEmpty() ? QString()
                                          : QDir::toNativeSeparators(orvo::common::fromWindowsPath(IniSaveDir, AppDir));
}

// Each tab change resets Edit1 to the stored folder.
void TfmOptions::TBOptionsChange() { Edit1->setText(shownSaveDir()); }

} // namespace orvo99
