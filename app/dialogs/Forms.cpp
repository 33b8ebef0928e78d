/*
 * Defines small windows of the program: a floating message strip, a shared confirmation box, the
 * about box that doubles as the start-up screen, an input box, a prescriber form and a
 * measurement-type chooser. The message strip, confirmation, input and prescriber windows each
 * live as a single instance behind a guarded pointer, made on first request and reused.
 * CreateSharedDialogs makes three of them ahead of use and DestroySharedDialogs frees them. The
 * modal windows run through the dialog service's execDialog, and their results are mapped to the
 * mrOk or mrCancel codes.
 */
#include "Forms.h"

#include "Define.h"

#include <OrvoBox.h>
#include <orvo/base/Dictionary.h>
#include <orvo/common/Delphi.h>
#include <orvo/common/IniFile.h>
#include <orvo/common/Paths.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace orvo99 {

using orvo::base::translateText;

namespace {
// Centres the frame on the primary screen's available area; with no primary screen the window
// stays where it is. For example, an area of 1920x1040 at 0,0 has its centre at (959,519), so a
// 600x80 frame moves to (659,479).
void centreOnScreen(QWidget* w)
{
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        w->move(r.center() - QPoint(w->frameGeometry().width() / 2, w->frameGeometry().height() / 2));
    }
}

// These pointers become null when their window is deleted, including the display's deletion on
// close, so the next request makes a fresh window.
QPointer<TfmDisplay> g_display;
QPointer<TF_Confirm> g_confirm;
QPointer<TfmInputBox> g_inputBox;
QPointer<TfmNewPres> g_newPres;
} // namespace

// ---------------------------------------------------------------- TfmDisplay

TfmDisplay::TfmDisplay(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fmDisplay"));
    // Closing the strip frees it and nulls g_display.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("  "));
    labMsg = new QLabel(this);
    labMsg->setObjectName(QStringLiteral("labMsg"));
    labMsg->setAlignment(Qt::AlignCenter);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(8, 4, 8, 4);
    l->addWidget(labMsg);
    setFixedSize(592, 47);
}

TfmDisplay* TfmDisplay::Show(const QString& text, const QString& title)
{
    // Made without a parent, and kept until closed.
    if (!g_display)
        g_display = new TfmDisplay();
    if (!title.isEmpty())
        g_display->setWindowTitle(title);
    g_display->labMsg->setText(text);
    g_display->show();
    centreOnScreen(g_display);
    // The text is drawn now, and pending events other than user input are handled, so the strip
    // shows during long work without letting clicks through.
    g_display->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return g_display;
}

void TfmDisplay::CloseIt()
{
    if (g_display) {
        g_display->close();
        // Deleted at once, without waiting for the deferred delete that closing schedules.
        delete g_display.data();
    }
}

TfmDisplay* TfmDisplay::instance() { return g_display; }

// ---------------------------------------------------------------- TF_Confirm

TF_Confirm::TF_Confirm(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("F_Confirm"));
    setWindowTitle(translateText(QStringLiteral(" Confirmation...")));
    labMsg = new QLabel(this);
    labMsg->setObjectName(QStringLiteral("labMsg"));
    labMsg->setAlignment(Qt::AlignCenter);
    labMsg->setWordWrap(true);
    QFont f = labMsg->font();
    f.setBold(true);
    labMsg->setFont(f);
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    btnOk = new QPushButton(translateText(QStringLiteral("&Ok")), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = new QPushButton(translateText(QStringLiteral("&Annuler")), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Both buttons end the box with the platform codes; Escape or closing the window gives
    // Rejected, which ask turns into mrCancel.
    connect(btnOk, &QPushButton::clicked, this, [this] { done(orvo::platform::mrOk); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(orvo::platform::mrCancel); });
    auto* v = new QVBoxLayout(this);
    v->addWidget(labMsg, 1);
    auto* h = new QHBoxLayout;
    h->addWidget(icon);
    h->addStretch();
    h->addWidget(btnOk);
    h->addWidget(btnCancel);
    v->addLayout(h);
    setMinimumWidth(380);
}

int TF_Confirm::ShowModal(const QString& text) { return ask(text, btnOk); }

// The delete and quit questions default to Annuler, so Enter alone does not confirm them;
// ShowModal defaults to Ok.
int TF_Confirm::AskDelete(const QString& text) { return ask(text, btnCancel); }

int TF_Confirm::AskQuit(const QString& text) { return ask(text, btnCancel); }

int TF_Confirm::ask(const QString& text, QPushButton* byDefault)
{
    // The box serves every question: its default answer is set for each one, and the focus is
    // put on it (a focused button is the one Enter presses).
    for (QPushButton* b : {btnOk, btnCancel})
        b->setDefault(b == byDefault);
    byDefault->setFocus();
    labMsg->setText(text);
    // Sized to each question, then fixed: a window manager gives a sizeable window a resize handle
    // (a bar with grips under the buttons), which a question box has no use for.
    setMinimumSize(380, 0);
    // The fixed size of the previous question is lifted first; without that, adjustSize could not
    // fit the new text.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    adjustSize();
    setFixedSize(size());
    centreOnScreen(this);
    const int r = orvo::platform::dialogs().execDialog(this, QStringLiteral("F_Confirm"));
    // Rejected becomes mrCancel, and the button codes pass through as they are.
    return r == QDialog::Rejected ? int(orvo::platform::mrCancel) : r;
}

TF_Confirm* F_Confirm()
{
    if (!g_confirm)
        g_confirm = new TF_Confirm();
    return g_confirm;
}

void DestroyConfirm() { delete g_confirm.data(); }

// ---------------------------------------------------------------- TF_About

QString libraryVersionText(int versionInt)
{
    // versionInt counts hundredths: 221 becomes 2.21, written with two decimals after "OrvoBox V".
    return QStringLiteral("OrvoBox V") + orvo::common::FormatFloat(QStringLiteral("0.00"), versionInt * 0.01);
}

QString splashWaitText(int language)
{
    // Language 1 gives English; any other value gives French.
    return language == 1 ? QStringLiteral("Load in progress... Please, wait.")
                         : QStringLiteral("Chargement en cours... Patientez S.V.P.");
}

namespace {
// The picture at the top of the about box: the plate seen from above with two footprints.
QPixmap aboutPicture(int w, int h)
{
    QPixmap pm(w, h);
    // A transparent fill, so only the plate and the feet show on the window's colour.
    pm.fill(QColor(0, 0, 0, 0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(40, 40, 60));
    p.setPen(QPen(QColor(200, 200, 220), 2));
    // The plate is 180 wide, centred, with 8 px above and below: at 520x190 it spans x 170 to 350
    // and is 174 high.
    const QRect plate(w / 2 - 90, 8, 180, h - 16);
    p.drawRoundedRect(plate, 8, 8);
    auto foot = [&](int cx, bool mirror) {
        const QColor zones[] = {QColor(0, 90, 255), QColor(0, 200, 120), QColor(250, 220, 0), QColor(240, 40, 20)};
        // Four zones, each 6 px smaller than the last, drawn over one another, so the last colour
        // is the innermost. The forefoot goes from 22x30 to 4x12 and the heel from 16x22 to 7x4.
        for (int k = 0; k < 4; ++k) {
            const int shrink = k * 6;
            p.setBrush(zones[k]);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPoint(cx, plate.top() + 45), 22 - shrink, 30 - shrink);       // forefoot
            p.drawEllipse(QPoint(cx + (mirror ? -4 : 4), plate.bottom() - 40), 16 - shrink / 2, 22 - shrink);  // heel
        }
    };
    // The two feet stand 38 px either side of the centre; mirror moves the heel 4 px the other way
    // on the second foot.
    foot(w / 2 - 38, false);
    foot(w / 2 + 38, true);
    return pm;
}
} // namespace

TF_About::TF_About(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("F_About"));
    setWindowTitle(translateText(QStringLiteral("A propos  de Orvo 99")));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x00, 0x54, 0xE3));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(aboutPicture(520, 190));
    labVersion = new QLabel(QStringLiteral("V2.21"), this);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    dllVersion = new QLabel(this);
    dllVersion->setObjectName(QStringLiteral("dllVersion"));
    lbPlate = new QLabel(this);
    lbPlate->setObjectName(QStringLiteral("lbPlate"));
    for (QLabel* l : {labVersion, dllVersion, lbPlate})
        l->setAlignment(Qt::AlignCenter);
    QFont big = labVersion->font();
    big.setPointSize(big.pointSize() + 2);
    big.setBold(true);
    labVersion->setFont(big);
    memo = new QPlainTextEdit(this);
    memo->setObjectName(QStringLiteral("Memo1"));
    memo->setReadOnly(true);
    memo->setPlainText(QStringLiteral("Orvo 99 - mesures podologiques et posturologiques\n"
                                      "Assistance technique : service technique de votre distributeur\n"
                                      "Documentation et mises à jour : voir le dossier du programme"));
    memo->setFixedHeight(72);
    labWait = new QLabel(this);
    labWait->setObjectName(QStringLiteral("labWait"));
    labWait->setAlignment(Qt::AlignCenter);
    labWait->setAutoFillBackground(true);
    QPalette wp = labWait->palette();
    wp.setColor(QPalette::Window, QColor(0, 128, 128));
    wp.setColor(QPalette::WindowText, Qt::white);
    labWait->setPalette(wp);
    QFont wf = labWait->font();
    wf.setBold(true);
    wf.setPointSize(wf.pointSize() + 3);
    labWait->setFont(wf);
    labWait->setMinimumHeight(48);
    btnClose = new QPushButton(translateText(QStringLiteral("&Ok")), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    // Hidden while the box is the start-up screen; becomeAboutBox shows it and hides the wait
    // line.
    btnClose->setVisible(false);
    connect(btnClose, &QPushButton::clicked, this, &TF_About::btnCloseClick);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(18, 12, 18, 12);
    v->addWidget(picture);
    v->addWidget(labVersion);
    v->addWidget(dllVersion);
    v->addWidget(lbPlate);
    v->addWidget(memo);
    v->addStretch();
    v->addWidget(labWait);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(btnClose);
    h->addStretch();
    v->addLayout(h);
    FormCreate();
}

void TF_About::FormCreate()
{
    int language = 0;
    // The language comes from ORVO.INI, key Language of section Main; it is 0 when the file is
    // absent or the key is missing.
    const QString ini = orvo::common::findFileNoCase(AppDir, QStringLiteral("ORVO.INI"));
    if (QFileInfo(ini).isFile())
        language = orvo::common::IniFile(ini).ReadInteger(QStringLiteral("Main"), QStringLiteral("Language"), 0);
    setFixedSize(556, 520 - 30);   // 520 overall with the title bar
    labWait->setText(splashWaitText(language));
    dllVersion->setText(libraryVersionText(OVGetVersionInt()));
    lbPlate->setText(PlateName);
    centreOnScreen(this);
}

void TF_About::btnCloseClick() { close(); }

void TF_About::becomeAboutBox()
{
    btnClose->setVisible(true);
    labWait->setVisible(false);
}

// ---------------------------------------------------------------- TfmInputBox

TfmInputBox::TfmInputBox(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmInputBox"));
    label = new QLabel(this);
    edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edInput"));
    auto* ok = new QPushButton(translateText(QStringLiteral("&Ok")), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(translateText(QStringLiteral("&Annuler")), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(label);
    v->addWidget(edit);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(ok);
    h->addWidget(cancel);
    v->addLayout(h);
    setMinimumWidth(320);
}

QString TfmInputBox::ShowModal(const QString& title, const QString& output, const QString& defaultText)
{
    setWindowTitle(title);
    label->setText(output);
    edit->setText(defaultText);
    edit->setFocus();
    const int r = orvo::platform::dialogs().execDialog(this, QStringLiteral("fmInputBox"));
    // Cancel returns an empty string, the same result as an accepted empty entry.
    return r == QDialog::Accepted ? edit->text() : QString();
}

TfmInputBox* fmInputBox()
{
    if (!g_inputBox)
        g_inputBox = new TfmInputBox();
    return g_inputBox;
}

// ---------------------------------------------------------------- TfmNewPres

TfmNewPres::TfmNewPres(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmNewPres"));
    setWindowTitle(translateText(QStringLiteral("Prescripteurs")));
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    // Each name is limited to 30 characters as typed.
    edName->setMaxLength(30);
    edFirstName = new QLineEdit(this);
    edFirstName->setObjectName(QStringLiteral("edFirstName"));
    edFirstName->setMaxLength(30);
    auto* ok = new QPushButton(translateText(QStringLiteral("&Ok")), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(translateText(QStringLiteral("&Annuler")), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(translateText(QStringLiteral("Nom")), this));
    v->addWidget(edName);
    v->addWidget(new QLabel(translateText(QStringLiteral("Prénom")), this));
    v->addWidget(edFirstName);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(ok);
    h->addWidget(cancel);
    v->addLayout(h);
    setMinimumWidth(320);
}

int TfmNewPres::ShowModal(const QString& name, const QString& firstName)
{
    edName->setText(name);
    edFirstName->setText(firstName);
    edName->setFocus();
    const int r = orvo::platform::dialogs().execDialog(this, QStringLiteral("fmNewPres"));
    // Accepted becomes mrOk, Rejected becomes mrCancel, and any other code passes through.
    return r == QDialog::Accepted ? int(orvo::platform::mrOk) : (r == QDialog::Rejected ? int(orvo::platform::mrCancel) : r);
}

TfmNewPres* fmNewPres()
{
    if (!g_newPres)
        g_newPres = new TfmNewPres();
    return g_newPres;
}

// ---------------------------------------------------------------- TfmType

TfmType::TfmType(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmType"));
    // Unlike the shared dialogs it is not kept: each use makes a new one, freed on close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(translateText(QStringLiteral("Type de mesure")));
    RG_Type = new QGroupBox(translateText(QStringLiteral("Type de mesure")), this);
    RG_Type->setObjectName(QStringLiteral("RG_Type"));
    group = new QButtonGroup(this);
    auto* gl = new QVBoxLayout(RG_Type);
    const QStringList items{QStringLiteral("Statique"), QStringLiteral("Dynamique"), QStringLiteral("Posturologique")};
    for (int i = 0; i < items.size(); ++i) {
        auto* rb = new QRadioButton(translateText(items[i]), RG_Type);
        // Button ids equal positions (0 Statique, 1 Dynamique, 2 Posturologique), so typeIndex
        // returns that position, or -1 when none is checked.
        group->addButton(rb, i);
        gl->addWidget(rb);
    }
    group->button(0)->setChecked(true);
    cbDia = new QCheckBox(translateText(QStringLiteral("Diagonale")), this);
    cbDia->setObjectName(QStringLiteral("cbDia"));
    cbDia->setChecked(true);
    // Diagonale stays ticked but can be changed only while Dynamique (id 1) is chosen.
    cbDia->setEnabled(false);
    connect(group, &QButtonGroup::idClicked, this, [this](int) { RG_TypeClick(); });
    auto* ok = new QPushButton(translateText(QStringLiteral("&Ok")), this);
    ok->setDefault(true);
    auto* cancel = new QPushButton(translateText(QStringLiteral("&Annuler")), this);
    connect(ok, &QPushButton::clicked, this, [this] { done(orvo::platform::mrOk); });
    connect(cancel, &QPushButton::clicked, this, [this] { done(orvo::platform::mrCancel); });
    auto* v = new QVBoxLayout(this);
    v->addWidget(RG_Type);
    v->addWidget(cbDia);
    auto* h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(ok);
    h->addWidget(cancel);
    v->addLayout(h);
    setMinimumWidth(260);
}

int TfmType::typeIndex() const { return group->checkedId(); }

void TfmType::setTypeIndex(int index)
{
    // An index with no button leaves the choice as it was, but the Diagonale state is still
    // recomputed.
    if (QAbstractButton* b = group->button(index))
        b->setChecked(true);
    RG_TypeClick();
}

void TfmType::RG_TypeClick() { cbDia->setEnabled(group->checkedId() == 1); }

// ---------------------------------------------------------------- start-up

void CreateSharedDialogs()
{
    // The display strip is not made here; it is made at its first Show.
    F_Confirm();
    fmInputBox();
    fmNewPres();
}

void DestroySharedDialogs()
{
    DestroyConfirm();
    // Deleting through a null guarded pointer does nothing, so this also holds for a dialog never
    // made.
    delete g_inputBox.data();
    delete g_newPres.data();
    // The strip is closed and freed along with the shared dialogs.
    TfmDisplay::CloseIt();
}

} // namespace orvo99
