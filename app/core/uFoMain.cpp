#include "app/core/uFoMain.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <fstream>
#include <utility>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uSchuss.h"
#include "lib/VXLIB_ABOUT_Korvelin.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_fr4.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/SystemInfo.h"
#include "platform/ui/QtPromptService.h"
#include "ui_uFoMain.h"

namespace prv {

namespace {

constexpr std::size_t Index(TMainCommand command)
{
    return static_cast<std::size_t>(command);
}

constexpr const char* ApplicationTitle = "PRV 450 - Zünderprüfung";

} // namespace

bool NimmtText(const QWidget* widget)
{
    if (widget == nullptr)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QTextEdit*>(widget) != nullptr
        || qobject_cast<const QPlainTextEdit*>(widget) != nullptr
        || qobject_cast<const QAbstractSpinBox*>(widget) != nullptr)
        return true;
    if (const auto* liste = qobject_cast<const QComboBox*>(widget))
        return liste->isEditable();
    // A grid cell that a typed letter starts to edit.
    if (const auto* grid = qobject_cast<const QAbstractItemView*>(widget)) {
        const QModelIndex zelle = grid->currentIndex();
        return grid->editTriggers().testFlag(QAbstractItemView::AnyKeyPressed) && zelle.isValid()
            && zelle.flags().testFlag(Qt::ItemIsEditable);
    }
    // Other controls that take typed text.
    return widget->testAttribute(Qt::WA_InputMethodEnabled);
}

TSperrtasten SperrtastenLesen(const std::string& ledOrdner)
{
    TSperrtasten tasten;
    for (const platform::TSearchRec& eintrag : platform::FindEntries(ledOrdner, "*::*lock")) {
        const std::string& name = eintrag.Name;
        bool* taste = platform::EndsText("::numlock", name) ? &tasten.Num
            : platform::EndsText("::capslock", name)        ? &tasten.Caps
            : platform::EndsText("::scrolllock", name)      ? &tasten.Scroll
                                                            : nullptr;
        if (taste == nullptr)
            continue;
        std::ifstream datei(ledOrdner + "/" + name + "/brightness");
        int hell = 0;
        if (!(datei >> hell))
            continue;
        tasten.Gemeldet = true;
        *taste = *taste || hell > 0;
    }
    return tasten;
}

std::string_view CommandLevel(TMainCommand command)
{
    switch (command) {
    case TMainCommand::Transientenrecorder:
    case TMainCommand::Zuendgeraet:
    case TMainCommand::Ladungsverstaerker:
    case TMainCommand::ExterneQuelle:
    case TMainCommand::Kennfelder:
    case TMainCommand::Formelsammlung:
    case TMainCommand::Pruefplaene:
    case TMainCommand::RepPruefplan:
    case TMainCommand::RepPruefplanliste:
    case TMainCommand::RepAuftrag:
    case TMainCommand::RepAuftragsliste:
    case TMainCommand::RepAuswertungAuftrag:
    case TMainCommand::RepAuswertungFrei:
    case TMainCommand::RepAuswertungUSCAR:
    // Opens the same templates, and saves them, as the items above.
    case TMainCommand::FreieAuswahl:
        return "Planen";
    case TMainCommand::Pruefauftraege:
    case TMainCommand::Messen:
    case TMainCommand::AuswertenFrei:
    case TMainCommand::AuswertenUSCAR:
        return "Messen";
    case TMainCommand::Passwortverwaltung:
    case TMainCommand::Archivierung:
    case TMainCommand::Einstellungen:
        return "Admin";
    // The firing window decides which igniters may be fired, and the check rebuilds the whole
    // database: both stay with the administrator.
    case TMainCommand::Zuendbereich:
    case TMainCommand::DBCheckPack:
        return "Admin";
    case TMainCommand::Datensicherung:
    case TMainCommand::MessgeraeteReset:
    case TMainCommand::SchussCacheLoeschen:
    case TMainCommand::Count:
        break;
    }
    return "";
}

TFoMain::TFoMain(QWidget* parent)
    : TPRVMainForm(parent)
    , FUi(std::make_unique<Ui::TFoMain>())
{
    FUi->setupUi(this);
    setWindowTitle(QString::fromStdString(vxlib::ProductInfo.empty() ? ApplicationTitle : vxlib::ProductInfo));
    BuildMenus();
    BindBuiltInCommands();

    for (QLabel** panel : {&FKeyPanel, &FDatePanel, &FMemoryPanel, &FTimePanel}) {
        *panel = new QLabel(FUi->Systembar);
        (*panel)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        (*panel)->setAlignment(Qt::AlignCenter);
        (*panel)->setMinimumWidth(120);
        FUi->Systembar->addPermanentWidget(*panel);
    }
    FKeyPanel->setObjectName(QStringLiteral("SystembarTasten"));
    FKeyPanel->setTextFormat(Qt::RichText);
    FDatePanel->setObjectName(QStringLiteral("SystembarDatum"));
    FMemoryPanel->setObjectName(QStringLiteral("SystembarSpeicher"));
    FTimePanel->setObjectName(QStringLiteral("SystembarZeit"));
    FSystembarTimer = new QTimer(this);
    FSystembarTimer->setInterval(1000);
    connect(FSystembarTimer, &QTimer::timeout, this, &TFoMain::UpdateSystembar);
    FSystembarTimer->start();
    UpdateSystembar();

    FUi->JvToolBar1->installEventFilter(this);
    qApp->installEventFilter(this);
    FoMain = this;
}

TFoMain::~TFoMain()
{
    qApp->removeEventFilter(this);
    // The screens live longer than the window and belong to the station: never let the panel
    // free one, the hosted one or any other that stands in it.
    for (QWidget* screen : FUi->MainpanelClient->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        screen->hide();
        screen->setParent(nullptr);
    }
}

TFoMain::TSperre::TSperre(TFoMain& main)
    : FMain(main)
{
    ++FMain.FBeschaeftigt;
}

TFoMain::TSperre::~TSperre()
{
    if (--FMain.FBeschaeftigt == 0 && FMain.FAbmeldenWartet) {
        FMain.FAbmeldenWartet = false;
        // Once the operation has gone back to the event loop.
        QTimer::singleShot(0, &FMain, &TFoMain::Abmelden);
    }
}

void TFoMain::BuildMenus()
{
    Ui::TFoMain& ui = *FUi;
    auto menu = [this](QToolButton* button, const char* name, std::initializer_list<QAction*> actions) {
        auto* m = new QMenu(button);
        m->setObjectName(QString::fromLatin1(name));
        for (QAction* a : actions) {
            if (a == nullptr)
                m->addSeparator();
            else
                m->addAction(a);
        }
        button->setMenu(m);
        // Once the menu is gone (its command may have opened a modal dialog by then), the
        // button is drawn as the pointer now stands.
        connect(m, &QMenu::aboutToHide, this, [this] { QTimer::singleShot(0, this, &TFoMain::KnoepfeNachZeiger); });
        return m;
    };
    FGeraeteMenu = menu(ui.GeraeteEinstellungen, "geraeteMenu",
        {ui.TransientenrecorderItem, ui.ZuendgeraetItem, ui.LadungsverstaerkerItem, ui.ExterneQuelleItem,
            ui.KennfelderItem, ui.FormelsammlungItem});
    FSystemMenu = menu(ui.SystemBtn, "systemmenu",
        {ui.PasswortverwaltungItem, ui.DatensicherungItem, ui.ArchivierungItem, ui.DBCheckItem, nullptr,
            ui.MessgeraeteResetItem, ui.ZuendbereichItem, ui.EinstellungenItem, nullptr, ui.SchussCacheItem});
    FReportMenu = menu(ui.ToolButton16, "ReportMenu",
        {ui.RepPruefplanItem, ui.RepPruefplanlisteItem, ui.RepAuftragItem, ui.RepAuftragslisteItem,
            ui.RepAuswertungAuftragItem, ui.RepAuswertungFreiItem, ui.RepAuswertungUSCARItem, nullptr,
            ui.FreieAuswahlItem});

    // The screen buttons of the tool bar run their command through an action of their own.
    auto buttonAction = [this](QToolButton* button) {
        auto* action = new QAction(button->text(), this);
        action->setObjectName(button->objectName() + QStringLiteral("Action"));
        action->setToolTip(button->toolTip());
        button->setDefaultAction(action);
        return action;
    };
    const std::pair<TMainCommand, QAction*> actions[] = {
        {TMainCommand::Transientenrecorder, ui.TransientenrecorderItem},
        {TMainCommand::Zuendgeraet, ui.ZuendgeraetItem},
        {TMainCommand::Ladungsverstaerker, ui.LadungsverstaerkerItem},
        {TMainCommand::ExterneQuelle, ui.ExterneQuelleItem},
        {TMainCommand::Kennfelder, ui.KennfelderItem},
        {TMainCommand::Formelsammlung, ui.FormelsammlungItem},
        {TMainCommand::Pruefplaene, buttonAction(ui.Pruefplaene)},
        {TMainCommand::Pruefauftraege, buttonAction(ui.ToolButton1)},
        {TMainCommand::Messen, buttonAction(ui.ToolButton3)},
        {TMainCommand::AuswertenFrei, buttonAction(ui.ToolButton4)},
        {TMainCommand::AuswertenUSCAR, buttonAction(ui.ToolButton5)},
        {TMainCommand::Passwortverwaltung, ui.PasswortverwaltungItem},
        {TMainCommand::Datensicherung, ui.DatensicherungItem},
        {TMainCommand::Archivierung, ui.ArchivierungItem},
        {TMainCommand::DBCheckPack, ui.DBCheckItem},
        {TMainCommand::MessgeraeteReset, ui.MessgeraeteResetItem},
        {TMainCommand::Zuendbereich, ui.ZuendbereichItem},
        {TMainCommand::Einstellungen, ui.EinstellungenItem},
        {TMainCommand::SchussCacheLoeschen, ui.SchussCacheItem},
        {TMainCommand::RepPruefplan, ui.RepPruefplanItem},
        {TMainCommand::RepPruefplanliste, ui.RepPruefplanlisteItem},
        {TMainCommand::RepAuftrag, ui.RepAuftragItem},
        {TMainCommand::RepAuftragsliste, ui.RepAuftragslisteItem},
        {TMainCommand::RepAuswertungAuftrag, ui.RepAuswertungAuftragItem},
        {TMainCommand::RepAuswertungFrei, ui.RepAuswertungFreiItem},
        {TMainCommand::RepAuswertungUSCAR, ui.RepAuswertungUSCARItem},
        {TMainCommand::FreieAuswahl, ui.FreieAuswahlItem},
    };
    for (const auto& [command, action] : actions) {
        FCommands[Index(command)].Action = action;
        action->setEnabled(false);
        connect(action, &QAction::triggered, this, [this, command = command] { RunCommand(command); });
    }
    // "Einstellungen" is always offered: what follows it runs even when the level is refused.
    ui.EinstellungenItem->setEnabled(true);
    // The password management is offered to whom the rights already grant the administrator
    // (asked without a password); the command itself still asks for the level.
    connect(FSystemMenu, &QMenu::aboutToShow, this, [this] {
        FUi->PasswortverwaltungItem->setEnabled(
            FCommands[Index(TMainCommand::Passwortverwaltung)].Run && vxlib::HasRight({"Admin"}));
    });

    connect(ui.ToolButton13, &QToolButton::clicked, this, &TFoMain::Abmelden);
    connect(ui.ExitButton, &QToolButton::clicked, this, &TFoMain::Beenden);
}

void TFoMain::BindBuiltInCommands()
{
    SetCommand(TMainCommand::Passwortverwaltung, [this] {
        TFoPasswortaendern form(this);
        form.exec();
    });
    SetCommand(TMainCommand::SchussCacheLoeschen, [] { SchussCache().Clear(); });
    const std::pair<TMainCommand, const std::string*> reports[] = {
        {TMainCommand::RepPruefplan, &StdReportpruefplan},
        {TMainCommand::RepPruefplanliste, &StdReportPPListe},
        {TMainCommand::RepAuftrag, &StdReportPruefauftrag},
        {TMainCommand::RepAuftragsliste, &StdReportPaListe},
        {TMainCommand::RepAuswertungAuftrag, &StdReportAuswertungAuftrag},
        {TMainCommand::RepAuswertungFrei, &StdReportAuswertungFrei},
        {TMainCommand::RepAuswertungUSCAR, &StdReportAuswertungUSCAR},
    };
    for (const auto& [command, path] : reports)
        SetCommand(command, [this, path = path] { EditReport(*path); });
    SetCommand(TMainCommand::FreieAuswahl, [this] {
        QFileDialog dialog(this, QString(), QString::fromStdString(vxlib::ReportsPath),
            QStringLiteral("PRV450Reports (PRV_*.fr3);;Alle Reports (*.fr3)"));
        dialog.setObjectName(QStringLiteral("OpenReportDialog"));
        dialog.setDefaultSuffix(QStringLiteral("fr3"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            vxlib::ReportDesign(dialog.selectedFiles().front().toStdString(), true);
    });
}

void TFoMain::KnoepfeNachZeiger()
{
    // Under X11 the press that drops a menu down holds the pointer, and the window hears of no
    // leave: its button would stay drawn under the pointer until the pointer came back to it.
    const QWidget* unterZeiger = QApplication::widgetAt(QCursor::pos());
    for (QToolButton* button : FUi->JvToolBar1->findChildren<QToolButton*>()) {
        if (!button->underMouse() || unterZeiger == button || button->isAncestorOf(unterZeiger))
            continue;
        QEvent verlassen(QEvent::Leave);
        QApplication::sendEvent(button, &verlassen);
        button->update();
    }
}

void TFoMain::EditReport(const std::string& fileName)
{
    if (fileName.empty())
        return;
    // The template is found as printing finds it (placeholders expanded, extension ".fr3",
    // without regard to case), and a new one is saved under the name printing reads.
    if (const std::string vorlage = vxlib::ReportTemplateName(fileName); !vorlage.empty())
        vxlib::ReportDesign(vorlage, true);
    else if (const std::string neu = vxlib::ReportTemplatePath(fileName); !neu.empty())
        vxlib::ReportDesignNew(neu);
}

void TFoMain::SetCommand(TMainCommand command, std::function<void()> action, QWidget* screen)
{
    TCommand& c = FCommands[Index(command)];
    c.Run = std::move(action);
    c.Screen = screen;
    if (c.Action != nullptr)
        c.Action->setEnabled(static_cast<bool>(c.Run) || command == TMainCommand::Einstellungen);
}

bool TFoMain::CommandEnabled(TMainCommand command) const
{
    const TCommand& c = FCommands[Index(command)];
    return c.Action != nullptr && c.Action->isEnabled();
}

QAction* TFoMain::CommandAction(TMainCommand command) const
{
    return FCommands[Index(command)].Action;
}

void TFoMain::RunCommand(TMainCommand command)
{
    // A command, a screen change or the exit waits and lets events through: a screen entered
    // or left now would be hosted or left behind its back (a second screen in the panel, never
    // left), and a screen's command twice would enter it twice.
    if (HaeltAb())
        return;
    const TSperre sperre(*this);
    const TCommand& c = FCommands[Index(command)];
    try {
        const bool wartung = command == TMainCommand::Datensicherung || command == TMainCommand::DBCheckPack
            || command == TMainCommand::Archivierung;
        // A screen that must stay refuses what would leave it before a password is asked.
        const bool verlaesst = wartung || (c.Screen != nullptr && FHosted != nullptr);
        if (c.Run && !(c.Screen && c.Screen == FHosted) && !(verlaesst && MussBleiben())
            && BerechtigungPruefen(CommandLevel(command))) {
            if (wartung)
                Wartung(command, c.Run);
            // Another screen takes the place of the hosted one: an unaccepted shot of the
            // testing screen or a row not stored would go with it, so the operator decides
            // first.
            else if (c.Screen == nullptr || FHosted == nullptr || MayLeave())
                c.Run();
        }
        if (command == TMainCommand::Einstellungen && AfterEinstellungen)
            AfterEinstellungen();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
}

void TFoMain::Ausfuehren(const std::function<void()>& operation)
{
    if (!operation || HaeltAb())
        return;
    const TSperre sperre(*this);
    operation();
}

void TFoMain::Wartung(TMainCommand command, const std::function<void()>& run)
{
    // The screen leaves with its tables; an unaccepted shot of the testing screen or a row not
    // stored would go with it unasked.
    const QPointer<TPRVFrame> screen = qobject_cast<TPRVFrame*>(FHosted.data());
    if (screen != nullptr && !MayLeave())
        return;
    // The backup and the pack leave the screen themselves once they begin; the archive changes
    // and deletes orders behind it.
    if (command == TMainCommand::Archivierung)
        leaveframe();
    const auto wiederoeffnen = [&] {
        if (screen != nullptr && FHosted == nullptr)
            screen->Wiederanzeigen();
    };
    try {
        const TWartungLaeuft laeuft(FWartung);
        run();
    } catch (...) {
        wiederoeffnen();
        throw;
    }
    wiederoeffnen();
}

bool TFoMain::HaeltAb()
{
    if (!Beschaeftigt())
        return false;
    // A maintenance runs for long, with its progress in sight and the screen left: the operator
    // learns why nothing happens.
    if (FWartung > 0)
        vxlib::MsgError(WartungLaeuftText);
    return true;
}

void TFoMain::clearstatusanzeige()
{
    FUi->Systembar->clearMessage();
    FUi->Systembar->repaint();
}

void TFoMain::Statusanzeigen(const std::string& text)
{
    FUi->Systembar->showMessage(QString::fromStdString(text));
    FUi->Systembar->repaint();
}

std::string TFoMain::StatusText() const
{
    return FUi->Systembar->currentMessage().toStdString();
}

std::string TFoMain::PanelCaption() const
{
    return FUi->MainpanelCaption->text().toStdString();
}

void TFoMain::leaveframe()
{
    if (QWidget* frame = FHosted) {
        if (auto* screen = qobject_cast<TPRVFrame*>(frame))
            screen->Verlassen();
        FUi->MainpanelClientLayout->removeWidget(frame);
        frame->setParent(nullptr);
        frame->hide();
        FHosted = nullptr;
    }
    FUi->MainpanelCaption->clear();
}

void TFoMain::Showframe(QWidget* frame, const std::string& captionPath)
{
    const TSperre sperre(*this);
    const QString caption = QString::fromStdString(FormatCaptionPath(captionPath));
    const QSize before = size();
    leaveframe();
    vxlib::DelayMs(100);
    // A screen entered during the pause by a way that passes no command (a screen's own
    // button) is left first: one screen at a time, and each one left.
    if (FHosted != nullptr)
        leaveframe();
    if (frame == nullptr)
        return;
    FHosted = frame;
    frame->setParent(FUi->MainpanelClient);
    FUi->MainpanelClientLayout->addWidget(frame);
    FUi->MainpanelCaption->setText(caption);
    frame->show();
    if (size() != before) {
        if (const QScreen* s = screen()) {
            QRect r = frameGeometry();
            r.moveCenter(s->availableGeometry().center());
            move(r.topLeft());
        }
    }
}

QRect FensterRechteck(const QRect& arbeitsflaeche, int breiteMax, int hoeheMax, const QSize& minimum)
{
    const int breite = std::min(std::max(breiteMax, minimum.width()), arbeitsflaeche.width());
    const int hoehe = std::min(std::max(hoeheMax, minimum.height()), arbeitsflaeche.height());
    QRect r(0, 0, breite, hoehe);
    r.moveCenter(arbeitsflaeche.center());
    return r;
}

void TFoMain::Zeigen()
{
    const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QRect flaeche = s != nullptr ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize minimum(std::min(1024, flaeche.width()), std::min(768, flaeche.height()));
    setMinimumSize(minimum);
    // Maximised, the window covers the work area also where no window manager maximises it.
    if (vxlib::FullScreen) {
        setGeometry(flaeche);
        showMaximized();
    } else {
        setGeometry(FensterRechteck(flaeche, vxlib::ScreenWidthMax, vxlib::ScreenHeightMax, minimum));
        showNormal();
    }
    // The title bar and the border come on top of the window's size: once the window manager
    // has framed the window, its smallest size leaves room for them, so that the status line
    // stays on the screen.
    QTimer::singleShot(300, this, [this] { InDenBildschirm(); });
}

void TFoMain::InDenBildschirm()
{
    const QScreen* s = screen();
    if (s == nullptr)
        return;
    const QRect flaeche = s->availableGeometry();
    const QSize rahmen = frameGeometry().size() - geometry().size();
    const QSize platz = flaeche.size() - rahmen;
    if (minimumWidth() <= platz.width() && minimumHeight() <= platz.height())
        return;
    setMinimumSize(minimumSize().boundedTo(platz));
    if (isMaximized()) {
        // The window manager fits it anew under the smaller minimum.
        showNormal();
        showMaximized();
    } else if (!isFullScreen()) {
        const QPoint rand = geometry().topLeft() - frameGeometry().topLeft();
        setGeometry(QRect(flaeche.topLeft() + rand, size().boundedTo(platz)));
    }
}

void TFoMain::Abmelden()
{
    // Logged off once the running operation is over: the screen it enters would stay behind.
    if (Beschaeftigt()) {
        FAbmeldenWartet = true;
        return;
    }
    const TSperre sperre(*this);
    if (FHosted != nullptr && !MayLeave())
        return;
    vxlib::RightsList().Clear();
    leaveframe();
}

bool TFoMain::MussBleiben()
{
    auto* screen = qobject_cast<TPRVFrame*>(FHosted.data());
    return screen != nullptr && screen->MussBleiben();
}

bool TFoMain::MayLeave()
{
    if (MussBleiben())
        return false;
    if (ConfirmDiscardSchuss && !ConfirmDiscardSchuss())
        return false;
    auto* screen = qobject_cast<TPRVFrame*>(FHosted.data());
    return screen == nullptr || screen->VerlassenVorbereiten();
}

void TFoMain::Beenden()
{
    // The flag ends every running device wait; it is set only once the operator has agreed
    // to discard an unaccepted shot and the hosted screen's rows are settled, so declining
    // leaves the device waits working. A second " Ende", a command or a close during the wait
    // is refused: the exit runs once, and no screen is entered after it has left the last.
    if (HaeltAb())
        return;
    const TSperre sperre(*this);
    if (!MayLeave())
        return;
    platform::SetProgramEnding(true);
    leaveframe();
    vxlib::DelayMs(1000);
    if (FreiAuswertungloeschen && OnBeenden) {
        try {
            OnBeenden();
        } catch (const std::exception& e) {
            platform::ReportException(e);
        }
    }
    // The window closes: no one is left to log off.
    FAbmeldenWartet = false;
    FBeendenSchliesst = true;
    close();
    FBeendenSchliesst = false;
}

void TFoMain::closeEvent(QCloseEvent* event)
{
    // While an operation runs, the window stays; the exit closes it itself.
    if (!std::exchange(FBeendenSchliesst, false) && HaeltAb()) {
        event->ignore();
        return;
    }
    const TSperre sperre(*this);
    if (!MayLeave()) {
        event->ignore();
        return;
    }
    if (OnClose) {
        try {
            // The backup at the program's end is a maintenance like the command.
            const TWartungLaeuft laeuft(FWartung);
            OnClose();
        } catch (const std::exception& e) {
            platform::ReportException(e);
        }
    }
    event->accept();
    emit Geschlossen();
}

bool TFoMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // A key is delivered to the focused control first (to the window when none has the
        // focus) and may then travel up to its parents: count it once, at its first stop.
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* first = QApplication::focusWidget();
        // A letter typed into a text belongs to the text: the switch never fires there.
        if (widget != nullptr && widget->window() == this && (first != nullptr ? widget == first : widget == this)
            && static_cast<QKeyEvent*>(event)->text() == QStringLiteral("d") && !NimmtText(first))
            vxlib::DebugMode = !vxlib::DebugMode;
    } else if (watched == FUi->JvToolBar1 && event->type() == QEvent::MouseButtonPress) {
        // A click on the bar itself, outside its buttons. A press that a control on the bar
        // passed on (a disabled button ignores it, and Qt hands it to the bar) is not one.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && FUi->JvToolBar1->childAt(mouse->position().toPoint()) == nullptr) {
            vxlib::ShowAbout();
            return true;
        }
    }
    return TPRVMainForm::eventFilter(watched, event);
}

void TFoMain::UpdateSystembar()
{
    const TSperrtasten tasten = SperrtastenLesen();
    FKeyPanel->setVisible(tasten.Gemeldet);
    if (tasten.Gemeldet) {
        QString text;
        for (const auto& [name, an] : {std::pair {"NUM", tasten.Num}, {"CAPS", tasten.Caps}, {"SCRL", tasten.Scroll}})
            text += QStringLiteral("<span style=\"color:%1\">%2</span> ")
                        .arg(an ? QStringLiteral("black") : QStringLiteral("#a0a0a0"), QString::fromLatin1(name));
        FKeyPanel->setText(text.trimmed());
    }
    const platform::TDateTime now = platform::Now();
    FDatePanel->setText(QString::fromStdString(platform::FormatDateTime("ddd dd-mmm-yyyy", now)));
    FTimePanel->setText(QString::fromStdString(platform::FormatDateTime("hh:nn:ss", now)));
    const std::uint64_t freeMb = platform::GetMemoryStatus().AvailPhys / (1024 * 1024);
    FMemoryPanel->setText(QString::fromStdString(platform::IntToStr(static_cast<std::int64_t>(freeMb)) + " MB frei"));
}

} // namespace prv
