#include <basekeep/DataModule.h>
#include <basekeep/ImportWizards.h>
#include <basekeep/Windows.h>

#include <orvo/base/Ipc.h>
#include <orvo/common/Delphi.h>
#include <orvo/platform/DialogService.h>

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <list>

namespace basekeep {

// Set to 0 before the Access patients-only import and to 1 before the full Access import.
unsigned char FullAccessImport = 0;

namespace {

// Dialogs created by switches are kept alive here until DestroySwitchWindows runs after the main
// window's event loop.
std::list<std::unique_ptr<QDialog>>& switchWindows()
{
    static std::list<std::unique_ptr<QDialog>> windows;
    return windows;
}

void centre(QWidget* w)
{
    w->adjustSize();
    // With no primary screen, the widget is only resized and not moved.
    if (QScreen* s = QGuiApplication::primaryScreen())
        w->move(s->availableGeometry().center() - w->rect().center());
}

} // namespace

void DestroySwitchWindows() { switchWindows().clear(); }

QString TfmMain::gateMessage()
{
    return QStringLiteral("Version des tables incompatible ! Veuillez faire la mise à jour de votre base de données.");
}

TfmMain::TfmMain(const QStringList& args, QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fmMain"));
    setWindowTitle(QStringLiteral("Basekeep (ORVO99)"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    mnuFichiers = menuBar()->addMenu(QStringLiteral("&Fichiers"));
    mnuUpgrade = mnuFichiers->addAction(QStringLiteral("Mise à jour de la base"), this, &TfmMain::mnuUpgradeClick);
    mnuCompress = mnuFichiers->addAction(QStringLiteral("Compression de la base"), this, &TfmMain::mnuCompressClick);
    mnuFichiers->addSeparator();
    mnuQuit = mnuFichiers->addAction(QStringLiteral("&Quitter"), this, &TfmMain::mnuQuitClick);
    mnuImportations = menuBar()->addMenu(QStringLiteral("&Importations"));
    mnuImportBD = mnuImportations->addAction(QStringLiteral("Importation d'une base de données"), this,
                                             &TfmMain::mnuImportBDClick);
    mnuImportPatAccess = mnuImportations->addAction(QStringLiteral("Importation des patients d'une base Telmora Access"),
                                                    this, &TfmMain::mnuImportPatAccessClick);
    mnuImportAccess = mnuImportations->addAction(QStringLiteral("Importation d'une base Telmora Access"), this,
                                                 &TfmMain::mnuImportAccessClick);
    mnuImportations->menuAction()->setVisible(false);
    mnuImportAccess->setVisible(false);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    auto* text = new QLabel(QStringLiteral("Avant toute manipulation sur votre base de données il est conseillé de "
                                           "faire une sauvegarde de ladite base."),
                            central);
    text->setWordWrap(true);
    text->setMinimumWidth(340);
    layout->addWidget(text);
    auto* buttons = new QVBoxLayout;
    btUpgrade = new QPushButton(QStringLiteral("&Mise à jour de la Base"), central);
    btImport = new QPushButton(QStringLiteral("&Importation d'une Base"), central);
    // btImport is never shown, although its click is wired to the database import.
    btImport->setVisible(false);
    btQuit = new QPushButton(QStringLiteral("&Quitter"), central);
    for (QPushButton* b : {btUpgrade, btImport, btQuit}) {
        b->setMinimumWidth(200);
        buttons->addWidget(b, 0, Qt::AlignHCenter);
    }
    layout->addLayout(buttons);
    lVersion = new QLabel(central);
    lVersion->setObjectName(QStringLiteral("lVersion"));
    layout->addWidget(lVersion, 0, Qt::AlignRight | Qt::AlignBottom);
    setCentralWidget(central);
    connect(btUpgrade, &QPushButton::clicked, this, &TfmMain::mnuUpgradeClick);
    connect(btImport, &QPushButton::clicked, this, &TfmMain::mnuImportBDClick);
    connect(btQuit, &QPushButton::clicked, this, &TfmMain::mnuQuitClick);

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TfmMain::TimerTimer);
    // An application-wide filter lets key presses in any child widget of this window reach
    // FormKeyDown.
    qApp->installEventFilter(this);

    FormCreate(args);
    centre(this);
}

TfmMain::~TfmMain()
{
    qApp->removeEventFilter(this);
}

void TfmMain::FormCreate(const QStringList& args)
{
    ProgVersion = 1.0f;
    lVersion->setText(QStringLiteral("Version ") + orvo::common::FloatToStr(ProgVersion));
    ticks_ = 0;
    // Starting the timer opens the five-second window during which keys are previewed.
    Timer->start();
    for (const QString& arg : args)
        runSwitch(arg.toLower());
}

void TfmMain::runSwitch(const QString& sw)
{
    if (sw == QLatin1String("no_ihm")) {
        // no_ihm only sets the flag; RunProgram then skips showing the window and the event loop.
        RequestTerminate();
        return;
    }
    if (sw != QLatin1String("update_bd_brisal") && sw != QLatin1String("zip_data"))
        return;
    try {
        if (sw == QLatin1String("update_bd_brisal")) {
            auto window = std::make_unique<TfmDBUpgrade>();
            TfmDBUpgrade* w = window.get();
            // The window is stored before it does any work, so it outlives this call.
            switchWindows().push_back(std::move(window));
            const UpgradeAccount account = w->UpgradeData();
            // An unattended run says what was left, and ends with the code of a stopped switch.
            if (!account.complete()) {
                ++failedSwitches_;
                orvo::platform::ShowMessage(UpgradeMessage(account));
            }
        } else {
            auto window = std::make_unique<TfmCompress>();
            TfmCompress* w = window.get();
            switchWindows().push_back(std::move(window));
            if (!w->KompressClick())
                ++failedSwitches_;
        }
    } catch (const std::exception& e) {
        ++failedSwitches_;
        ShowStepError(e);
    }
}

bool TfmMain::gate(double version)
{
    float lowest = 0.0f;
    try {
        // With no data module the lowest version is 0, which fails any positive gate.
        lowest = F_Data() ? F_Data()->LowestVersion() : 0.0f;
    } catch (const std::exception& e) {
        ShowStepError(e);
        return false;
    }
    // For example, lowest 1.0 against the compression gate of 1.2 shows gateMessage and returns
    // false.
    if (VersionAtLeast(lowest, version))
        return true;
    orvo::platform::ShowMessage(gateMessage(), this);
    return false;
}

void TfmMain::mnuUpgradeClick()
{
    // The upgrade is not gated, so it can run on a base whose versions are below the other gates.
    std::unique_ptr<TfmDBUpgrade> w;
    try {
        w = std::make_unique<TfmDBUpgrade>(this);
    } catch (const std::exception& e) {
        ShowStepError(e);
        return;
    }
    centre(w.get());
    orvo::platform::dialogs().execDialog(w.get(), QStringLiteral("TfmDBUpgrade"));
}

void TfmMain::mnuCompressClick()
{
    if (!gate(1.2))
        return;
    std::unique_ptr<TfmCompress> w;
    try {
        w = std::make_unique<TfmCompress>(this);
    } catch (const std::exception& e) {
        ShowStepError(e);
        return;
    }
    centre(w.get());
    orvo::platform::dialogs().execDialog(w.get(), QStringLiteral("TfmCompress"));
}

void TfmMain::mnuQuitClick() { close(); }

void TfmMain::mnuImportBDClick()
{
    if (!gate(ProgVersion))
        return;
    RunDbImportWizard(this);
}

void TfmMain::mnuImportPatAccessClick()
{
    if (!gate(ProgVersion))
        return;
    FullAccessImport = 0;
    RunMdbImportWizard(this);
}

void TfmMain::mnuImportAccessClick()
{
    if (!gate(ProgVersion))
        return;
    FullAccessImport = 1;
    RunMdbImportWizard(this);
}

void TfmMain::TimerTimer()
{
    // After five ticks of 1000 ms, key preview is switched off for good and the timer stops.
    if (++ticks_ >= 5) {
        keyPreview_ = false;
        Timer->stop();
    }
}

bool TfmMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Ctrl+I: the Access imports, menu included
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
    if (key == Qt::Key_I && mods == Qt::ControlModifier) {
        mnuImportations->menuAction()->setVisible(true);
        mnuImportAccess->setVisible(true);
        return true;
    }
    return false;
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Only key presses on widgets inside this window are checked, and only while keyPreview_ is
    // set; a handled press is consumed.
    if (keyPreview_ && event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (FormKeyDown(k->key(), k->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- the program

bool IsBatchRun(const QStringList& args)
{
    for (const QString& a : args)
        if (a.toLower() == QLatin1String("no_ihm"))
            return true;
    return false;
}

int RunProgram(const QStringList& args)
{
    // Returns 2 as soon as any TApplication window with one of these titles is found.
    for (const char* title : {"brisal", "Pindrel", "Telmora", "Marovel"}) {
        if (orvo::base::findWindow(QStringLiteral("TApplication"), QString::fromLatin1(title))) {
            orvo::platform::ShowMessage(QStringLiteral("Veuillez fermer toutes les applications Varnelle !"));
            return 2;
        }
    }
    // The flag is cleared so that a request left over from an earlier run cannot stop this one.
    ClearTerminateRequest();
    std::unique_ptr<TF_Data> data;
    try {
        data = std::make_unique<TF_Data>();
    } catch (const std::exception& e) {
        ShowStepError(e);
        return 2;
    }
    // A request made while the module was being built means the alias was not found.
    if (TerminateRequested())
        return 2;   // the alias is missing: its message was shown
    int failed = 0;
    {
        TfmMain main(args);
        // Only switch failures from construction are counted, because the count is read before the
        // event loop runs.
        failed = main.FailedSwitches();
        if (!TerminateRequested()) {
            main.show();
            qApp->exec();
        }
        // The switch dialogs are destroyed before data.reset() closes the data module.
        DestroySwitchWindows();
    }
    data.reset();
    return failed > 0 ? 1 : 0;
}

} // namespace basekeep
