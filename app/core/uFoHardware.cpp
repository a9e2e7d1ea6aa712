#include "app/core/uFoHardware.h"

#include "ui_uFoHardware.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <utility>

#include "app/core/uHardwareUhr.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_INI_Internal.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/sys/Application.h"

namespace prv {

TFoHardware* FoHardware = nullptr;

namespace {

int Zeilen(const QPlainTextEdit& memo)
{
    return memo.document()->isEmpty() ? 0 : memo.document()->blockCount();
}

void ErsteZeileLoeschen(QPlainTextEdit& memo)
{
    QTextCursor cursor(memo.document());
    if (memo.document()->blockCount() > 1) {
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    } else {
        cursor.select(QTextCursor::Document);
    }
    cursor.removeSelectedText();
}

const QScreen* Bildschirm(const QWidget& form)
{
    return form.screen() != nullptr ? form.screen() : QGuiApplication::primaryScreen();
}

const char* FehlerName(int device)
{
    return device == 1 ? "Err LV1" : device == 2 ? "Err LV2" : "Err ZG";
}

} // namespace

TFoHardware::TFoHardware(QWidget* parent)
    // A window of its own that does not stay above the screens: the operator brings the main
    // window forward with a click.
    : QWidget(parent, Qt::Window)
    , FUi(std::make_unique<Ui::TFoHardware>())
{
    FUi->setupUi(this);
    if (FoHardware == nullptr)
        FoHardware = this;

    TZGProtokoll::OnLog = [this](const std::string& text) { LogLine(3, text); };
    OnFehlermeldung = [this](const std::string& text) {
        if (!InPortEreignis()) {
            GeraetefehlerZeigen(text);
            return;
        }
        FFehlermeldungen.push_back(text);
        QMetaObject::invokeMethod(this, [this] { FehlermeldungenZeigen(); }, Qt::QueuedConnection);
    };
    OnAntwort = [this] {
        zgtimeouttimer.Enabled = false;
        FZGTimeoutPoll.stop();
    };
    LV1.OnLog = [this](const std::string& text) { LogLine(1, text); };
    LV2.OnLog = [this](const std::string& text) { LogLine(2, text); };

    FZGTimeoutPoll.setInterval(20);
    connect(&FZGTimeoutPoll, &QTimer::timeout, this, [this] { ZGTimeoutPruefen(); });
    connect(FUi->opencom1, &QPushButton::clicked, this, [this] { opencom1Click(); });
    connect(FUi->opencom2, &QPushButton::clicked, this, [this] { opencom2Click(); });
    connect(FUi->opencom3, &QPushButton::clicked, this, [this] { opencom3Click(); });
    connect(FUi->closecom1, &QPushButton::clicked, this, [this] { closecom1Click(); });
    connect(FUi->closecom2, &QPushButton::clicked, this, [this] { closecom2Click(); });
    connect(FUi->closecom3, &QPushButton::clicked, this, [this] { closecom3Click(); });
    connect(FUi->chDebugmodus, &QCheckBox::clicked, this, [this] { chDebugmodusClick(); });

    RichtePortEin(LV1Com, "COM3", 1);
    RichtePortEin(LV2Com, "COM2", 2);
    RichtePortEin(ZGCom, "COM1", 3);
    LiesEinstellungen();

    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFoHardware::~TFoHardware()
{
    // No pauses here: the ports just close.
    for (vxlib::TComPort* port : {&LV1Com, &LV2Com, &ZGCom}) {
        try {
            port->Close();
        } catch (...) {
        }
    }
    if (FoHardware == this)
        FoHardware = nullptr;
}

void TFoHardware::RichtePortEin(vxlib::TComPort& port, const char* name, int device)
{
    port.SetPort(name);
    port.SetBaudRate(vxlib::br57600);
    port.SetDataBits(vxlib::dbEight);
    port.Parity().SetBits(vxlib::prNone);
    port.SetStopBits(vxlib::sbOneStopBit);
    port.FlowControl().SetFlowControl(vxlib::fcNone);
    port.FlowControl().SetControlDTR(vxlib::dtrDisable);
    port.FlowControl().SetControlRTS(vxlib::rtsDisable);
    port.SetEvents(vxlib::TComEvents {vxlib::evRxChar, vxlib::evError});
    port.OnRxChar = [this, device](vxlib::TCustomComPort&, int count) {
        if (device == 1)
            LV1ComRxChar(count);
        else if (device == 2)
            LV2ComRxChar(count);
        else
            ZGComRxChar(count);
    };
    // A failure of the port itself (the line hung up, a transfer failed) is a port error as
    // well: logged, and the port closed until the next check reopens it. It may come from the
    // port's event thread and in the middle of a transfer, so the form takes it up afterwards.
    port.OnException = [this, device](vxlib::TCustomComPort&, vxlib::TComExceptions, const std::string& meldung,
                           std::int64_t, const std::string&) {
        if (FOeffnet == device) {
            // Opening failed: CheckPort reports it.
            FOeffnenFehler = meldung;
            return;
        }
        QMetaObject::invokeMethod(
            this,
            [this, device, meldung] {
                LogLine(device, meldung);
                PortFehler(device);
            },
            Qt::QueuedConnection);
    };
    port.OnError = [this, device](vxlib::TCustomComPort&, vxlib::TComErrors) {
        const TPortEreignis ereignis(*this);
        if (device == 1)
            LV1ComError();
        else if (device == 2)
            LV2ComError();
        else
            ZGComError();
    };
}

void TFoHardware::LiesEinstellungen()
{
    // Defaults missing from the file go into its image and reach the disk with the one flush at
    // the end, not with a write of the whole file per key.
    struct TAufgeschoben {
        TAufgeschoben() { vxlib::DeferSettingsWrites(true); }
        ~TAufgeschoben() { vxlib::DeferSettingsWrites(false); }
    } aufgeschoben;
    Fehlertexte = TZGFehlertexte::AusEinstellungen();

    MaxImpulsdauer = vxlib::IniReadFloat("Zuendgeraet", "MaxImpulsdauer", 0, MaxImpulsdauer);
    MaxSekundenbisZuendung = vxlib::IniReadInteger("Zuendgeraet", "MaxSekundenbisZündung", MaxSekundenbisZuendung);
    Sampletimesenden = vxlib::IniReadBool("Zuendgeraet", "Sampletimesenden", Sampletimesenden);
    MaxSteigung_Zuenden = vxlib::IniReadFloat("Zuendgeraet", "MaxSteigung_Zünden", 0, MaxSteigung_Zuenden);
    MaxSteigung_FTest = vxlib::IniReadFloat("Zuendgeraet", "MaxSteigung_FTest", 0, MaxSteigung_FTest);

    DatensichernbeiProgrammende = vxlib::IniReadBool("Programm", "DatensichernbeiProgrammende", DatensichernbeiProgrammende);

    LiesRecorderEinstellungen();

    auto portEinstellungen = [](vxlib::TComPort& port, TPortUeberwachung& ueberwachung) {
        port.LoadSettings();
        ueberwachung.NoConTimeout = vxlib::IniReadInteger(port.Name(), "NoConTimeout", ueberwachung.NoConTimeout);
        ueberwachung.aktivieren = vxlib::IniReadBool(port.Name(), "aktivieren", ueberwachung.aktivieren);
    };
    portEinstellungen(LV1Com, LV1Port);
    portEinstellungen(LV2Com, LV2Port);
    const char* const lv = "Ladungsverstaerker";
    ZVZ = vxlib::IniReadInteger(lv, "ZVZ", ZVZ);
    NK_ts = vxlib::IniReadInteger(lv, "NK_ts", NK_ts);
    NK_sc = vxlib::IniReadInteger(lv, "NK_sc", NK_sc);
    EinstellungsFehler.clear();
    for (const auto& [name, pause] : {std::pair {"Resetdelay", &Resetdelay}, std::pair {"Startdelay", &Startdelay},
             std::pair {"Paramdelay", &Paramdelay}}) {
        *pause = vxlib::IniReadInteger(lv, name, *pause);
        // A pause of the device layer is unsigned: a negative one would wait some 49 days.
        if (*pause < 0)
            EinstellungsFehler.push_back(std::string(lv) + ": " + name + " " + std::to_string(*pause) + " ist negativ");
    }
    portEinstellungen(ZGCom, ZGPort);
    ZeitOffsetTiefpass = vxlib::IniReadFloat(lv, "ZeitOffsetTiefpass", 0, ZeitOffsetTiefpass);

    Kalibrierung.Lies();
}

vxlib::TComPort& TFoHardware::ComPort(int device)
{
    vxlib::TComPort* const ports[] = {&LV1Com, &LV2Com, &ZGCom};
    return *ports[PortIndex(device)];
}

TPortUeberwachung& TFoHardware::Port(int device)
{
    TPortUeberwachung* const ueberwachung[] = {&LV1Port, &LV2Port, &ZGPort};
    return *ueberwachung[PortIndex(device)];
}

std::size_t TFoHardware::PortIndex(int device)
{
    if (device < 1 || device > 3)
        throw platform::Exception("Gerät " + std::to_string(device) + " hat keinen Port");
    return static_cast<std::size_t>(device - 1);
}

TLVProtokoll& TFoHardware::LV(int device)
{
    if (device == 1)
        return LV1;
    if (device == 2)
        return LV2;
    throw platform::Exception("Ladungsverstärker " + std::to_string(device) + " gibt es nicht");
}

QPlainTextEdit* TFoHardware::Pane(int device) const
{
    QPlainTextEdit* const panes[] = {FUi->memoLV1, FUi->memoLV2, FUi->memozg, FUi->memo4};
    return device >= 1 && device <= 4 ? panes[device - 1] : nullptr;
}

QCheckBox* TFoHardware::PaneSchalter(int device) const
{
    QCheckBox* const schalter[] = {FUi->m1, FUi->m2, FUi->m3, FUi->m4};
    return device >= 1 && device <= 4 ? schalter[device - 1] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Log panes and port supervision

void TFoHardware::LogLine(int device, const std::string& text)
{
    if (!vxlib::DebugMode) {
        hide();
        return;
    }
    QPlainTextEdit* const pane = Pane(device);
    if (pane == nullptr)
        return;
    show();
    const int grenze = device == 4 ? 40 : 25;
    while (Zeilen(*pane) > grenze)
        ErsteZeileLoeschen(*pane);
    if (PaneSchalter(device)->isChecked())
        pane->appendPlainText(QString::fromStdString(text));
    if (!InPortEreignis())
        platform::ProcessMessages();
}

void TFoHardware::CheckPort(int device)
{
    if (platform::ProgramEnding())
        return;
    TPortUeberwachung& ueberwachung = Port(device);
    if (!ueberwachung.aktivieren)
        return;
    vxlib::TComPort& port = ComPort(device);
    const bool lv = device != 3;
    THardwareUhr& uhr = HardwareUhr();
    if (!port.Connected()) {
        LogLine(device, port.Port());
        FOeffnet = device;
        FOeffnenFehler.clear();
        try {
            port.Open();
        } catch (const platform::Exception& e) {
            FOeffnenFehler = e.what();
        }
        FOeffnet = 0;
        const bool offen = port.Connected();
        if (!offen) // the port stays closed; the next check tries again
            LogLine(device, FOeffnenFehler);
        if (offen) {
            HardwareDelayMs(lv ? 100 : 200);
            ueberwachung.LetzteAktivitaet = uhr.Jetzt();
            if (lv)
                LV(device).LVAbfrageOffen = false;
            else
                ZGAntwortOffen = false;
        }
    } else if (Verstummt(device)) {
        if (lv)
            LV(device).LVAbfrageOffen = false;
        else
            ZGAntwortOffen = false;
        ueberwachung.PortLebt = false;
        try {
            port.Close();
        } catch (...) {
            // A port that fails to close is closed all the same.
        }
        if (lv)
            platform::ProcessMessages();
    }
    if (lv) {
        if (!ueberwachung.PortLebt)
            LV(device).LVBetrieb = false;
    } else {
        ueberwachung.PortLebt = port.Connected();
    }
}

void TFoHardware::ClosePort(int device)
{
    vxlib::TComPort& port = ComPort(device);
    if (port.Connected()) {
        try {
            port.Close();
        } catch (...) {
        }
        HardwareDelayMs(200);
    }
    Port(device).PortLebt = port.Connected();
    // What came before the port closed belongs to no reply that can still come.
    if (device == 3) {
        ZGPufferLeeren();
    } else {
        LV(device).LVBetrieb = false;
        LV(device).LVPufferLeeren();
    }
}

bool TFoHardware::Verstummt(int device)
{
    const TPortUeberwachung& ueberwachung = Port(device);
    if (!ComPort(device).Connected() || !(device != 3 ? LV(device).LVAbfrageOffen : ZGAntwortOffen))
        return false;
    const std::uint64_t jetzt = HardwareUhr().Jetzt();
    const std::uint64_t still = jetzt >= ueberwachung.LetzteAktivitaet ? jetzt - ueberwachung.LetzteAktivitaet : 0;
    return still > static_cast<std::uint64_t>(std::max(0, ueberwachung.NoConTimeout));
}

void TFoHardware::KeepPortsAlive()
{
    for (int device = 1; device <= 3; ++device) {
        // A device that answers is left alone; one that answered and then left its query
        // unanswered for longer than its NoConTimeout (switched off, its line gone) is found
        // silent, so that its port is closed and opened again for it to come back.
        if (Port(device).PortLebt && !Verstummt(device))
            continue;
        try {
            CheckPort(device);
        } catch (const std::exception& e) {
            // One device's trouble never keeps the others from being checked.
            LogLine(device, e.what());
        }
    }
}

void TFoHardware::ClosePorts()
{
    for (int device = 1; device <= 3; ++device)
        ClosePort(device);
}

void TFoHardware::PortFehler(int device)
{
    if (InPortEreignis()) {
        // Closing pauses, which would let the messages run inside the event.
        QMetaObject::invokeMethod(this, [this, device] { PortFehler(device); }, Qt::QueuedConnection);
        return;
    }
    LogLine(device, FehlerName(device));
    ClosePort(device);
}

void TFoHardware::FehlermeldungenZeigen()
{
    if (InPortEreignis())
        return;
    std::vector<std::string> meldungen;
    meldungen.swap(FFehlermeldungen);
    // A burst in one message: one after the other, each would replace the one before it at
    // once and only the last could be read. A text that came again is there once.
    std::string text;
    for (std::size_t i = 0; i < meldungen.size(); ++i)
        if (std::find(meldungen.begin(), meldungen.begin() + static_cast<std::ptrdiff_t>(i), meldungen[i])
            == meldungen.begin() + static_cast<std::ptrdiff_t>(i))
            text += (text.empty() ? "" : "<BR>") + meldungen[i];
    if (!text.empty())
        GeraetefehlerZeigen(text);
}

void TFoHardware::GeraetefehlerZeigen(const std::string& text)
{
    ++FehlermeldungenGezeigt;
    vxlib::MsgError(text);
}

void TFoHardware::SendCommand(int device, const std::string& text, bool abfrage)
{
    ZGFehler = false;
    if (platform::ProgramEnding())
        return;
    CheckPort(device);
    vxlib::TComPort& port = ComPort(device);
    if (device != 3) {
        TLVProtokoll& lv = LV(device);
        if (!port.Connected()) {
            LogLine(device, "no Con");
            lv.LVFehlerText = "no con";
            lv.LVAbfrageOffen = lv.LVAbfrageOffen || abfrage;
            return;
        }
        // A query is open from before its first character: an answer that comes while the
        // frame is still going out (the pauses let replies in) then closes it.
        if (abfrage)
            lv.LVAbfrageOffen = true;
        // The errors of earlier exchanges are cleared before the frame goes out, so that error
        // bits reported while it is still being sent are kept.
        lv.LVFehlerText.clear();
        lv.LVFehlerCode = 0;
        const std::string frame = text + "\r";
        try {
            if (ZVZ != 0) {
                // The pauses let other commands in: a frame still going out to this
                // amplifier is finished before this one starts.
                SchreibeZeichenweise(device, port);
                FSendeRest[PortIndex(device)] = frame;
                SchreibeZeichenweise(device, port);
            } else {
                port.WriteStr(frame);
            }
        } catch (const platform::Exception& e) {
            FSendeRest[PortIndex(device)].clear();
            LogLine(device, e.what());
            PortFehler(device);
            return;
        }
        LogLine(device, "-> " + text);
        Port(device).LetzteAktivitaet = HardwareUhr().Jetzt();
        return;
    }
    if (!port.Connected()) {
        GeraetefehlerZeigen(port.Port() + " nicht bereit");
        LogLine(3, "no Con");
        return;
    }
    const std::string frame = text + ";";
    if (!frame.empty() && (frame.front() == 'R' || frame.front() == 'Z'))
        ZGAntwort.clear();
    LogLine(3, "-> " + vxlib::ShowControlChars(frame));
    try {
        port.WriteStr(frame);
    } catch (const platform::Exception& e) {
        LogLine(3, e.what());
        PortFehler(3);
        ZGFehler = true;
        return;
    }
    ZGBefehlGesendet(frame);
    ZGTimeoutStarten();
}

void TFoHardware::SchreibeZeichenweise(int device, vxlib::TComPort& port)
{
    std::string& rest = FSendeRest[PortIndex(device)];
    while (!rest.empty()) {
        const std::string zeichen(1, rest.front());
        rest.erase(0, 1);
        port.WriteStr(zeichen);
        HardwareDelayMs(static_cast<std::uint32_t>(std::max(0, ZVZ)));
    }
}

void TFoHardware::ZGTimeoutStarten()
{
    zgtimeouttimer.Enabled = true;
    zgtimeouttimer.Start = HardwareUhr().Jetzt();
    FZGTimeoutPoll.start();
}

void TFoHardware::ZGTimeoutPruefen()
{
    if (zgtimeouttimer.Enabled && HardwareUhr().Jetzt() - zgtimeouttimer.Start >= zgtimeouttimer.Interval)
        zgtimeouttimerTimer();
}

void TFoHardware::zgtimeouttimerTimer()
{
    zgtimeouttimer.Enabled = false;
    FZGTimeoutPoll.stop();
    ZGAntwortOffen = false;
    ZGFehler = true;
}

// ---------------------------------------------------------------------------------------------
// Receive and error events

void TFoHardware::ZGComRxChar(int count)
{
    const TPortEreignis ereignis(*this);
    ZGPort.PortLebt = true;
    ZGPort.LetzteAktivitaet = HardwareUhr().Jetzt();
    if (platform::ProgramEnding())
        return;
    std::string text;
    try {
        ZGCom.ReadStr(text, count);
    } catch (const platform::Exception&) {
        PortFehler(3);
        return;
    }
    ZGEmpfang(text);
}

void TFoHardware::LVRxChar(int device, int count)
{
    const TPortEreignis ereignis(*this);
    TLVProtokoll& lv = LV(device);
    lv.LVAbfrageOffen = false;
    Port(device).PortLebt = true;
    Port(device).LetzteAktivitaet = HardwareUhr().Jetzt();
    std::string text;
    try {
        ComPort(device).ReadStr(text, count);
    } catch (const platform::Exception&) {
        PortFehler(device);
        return;
    }
    lv.LVEmpfang(text);
}

void TFoHardware::LV1ComRxChar(int count)
{
    LVRxChar(1, count);
}

void TFoHardware::LV2ComRxChar(int count)
{
    LVRxChar(2, count);
}

void TFoHardware::LV1ComError()
{
    PortFehler(1);
}

void TFoHardware::LV2ComError()
{
    PortFehler(2);
}

void TFoHardware::ZGComError()
{
    PortFehler(3);
}

// ---------------------------------------------------------------------------------------------
// Buttons and form events

bool TFoHardware::Belegt() const
{
    return GeraeteBelegt && GeraeteBelegt();
}

void TFoHardware::opencom1Click()
{
    if (Belegt())
        return;
    ClosePort(1);
    HardwareDelayMs(500);
    CheckPort(1);
}

void TFoHardware::opencom2Click()
{
    if (Belegt())
        return;
    ClosePort(2);
    HardwareDelayMs(500);
    CheckPort(2);
}

void TFoHardware::opencom3Click()
{
    CheckPort(3);
}

void TFoHardware::closecom1Click()
{
    if (!Belegt())
        ClosePort(1);
}

void TFoHardware::closecom2Click()
{
    if (!Belegt())
        ClosePort(2);
}

void TFoHardware::closecom3Click()
{
    if (!Belegt())
        ClosePort(3);
}

void TFoHardware::chDebugmodusClick()
{
    vxlib::DebugMode = FUi->chDebugmodus->isChecked();
}

void TFoHardware::showEvent(QShowEvent* event)
{
    FUi->chDebugmodus->setChecked(vxlib::DebugMode);
    QWidget::showEvent(event);
    // Shown the first time, the form goes to the bottom right corner of the screen, as large as
    // fits there; later it stays where the operator has put it (also after Messgeräte-Reset).
    if (!FPlatziert) {
        FPlatziert = true;
        QTimer::singleShot(0, this, [this] {
            if (const QScreen* bildschirm = Bildschirm(*this)) {
                QRect unten = bildschirm->availableGeometry();
                unten.setTop(unten.top() + unten.height() / 2);
                Platzieren(unten);
            }
        });
    }
}

void TFoHardware::Platzieren(const QRect& platz)
{
    const QSize rahmen = frameGeometry().size() - geometry().size();
    const QSize innen = platz.size() - rahmen;
    resize(size().boundedTo(innen).expandedTo(minimumSizeHint().boundedTo(innen)));
    // On a screen narrower than the form, its right part with the recorder's pane stays in view.
    const QSize aussen = size() + rahmen;
    move(platz.right() - aussen.width() + 1, std::max(platz.top(), platz.bottom() - aussen.height() + 1));
}

void TFoHardware::closeEvent(QCloseEvent* event)
{
    if (Belegt()) {
        event->ignore();
        return;
    }
    ClosePorts();
    QWidget::closeEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Hardware start and the recorder's links to the form

void TFoHardware::StartHardware()
{
    if (vxlib::DebugMode)
        show();
    else
        hide();

    const std::uint64_t jetzt = HardwareUhr().Jetzt();
    for (TPortUeberwachung* ueberwachung : {&LV1Port, &LV2Port, &ZGPort}) {
        ueberwachung->LetzteAktivitaet = jetzt;
        ueberwachung->PortLebt = false;
    }
    LV1.LVAbfrageOffen = LV2.LVAbfrageOffen = false;
    RecorderBereit = false;
    ZGAntwortOffen = false;

    if (ZGPort.aktivieren) {
        try {
            HardwareDelayMs(100);
            CheckPort(3);
            ZGVersion();
        } catch (const std::exception& e) {
            LogLine(3, e.what());
        }
    }
    for (int device = 1; device <= 2; ++device) {
        if (!Port(device).aktivieren)
            continue;
        try {
            HardwareDelayMs(100);
            CheckPort(device);
            SendCommand(device, "CT1:CH1");
            SendCommand(device, "TS:RO:LP:TC:SC:CE:CV", true);
        } catch (const std::exception& e) {
            LogLine(device, e.what());
        }
    }
    HardwareDelayMs(100);
    InitScopes();
    HardwareDelayMs(100);
}

void TFoHardware::MessgeraeteReset()
{
    // The reset under a running shot would take the ports and the recorder from it, and the
    // version reply could pass for the fire reply it awaits.
    if (Belegt())
        return;
    ClosePorts();
    StartHardware();
}

void TFoHardware::RecorderLog(const std::string& text)
{
    LogLine(4, text);
}

double TFoHardware::Zeitversatz(int kanal)
{
    return LV(kanal).LVLP >= 1 ? ZeitOffsetTiefpass : 0;
}

void TFoHardware::FormZeigen(const std::vector<std::string>& gruende)
{
    // The reason's lines stand last in the recorder's pane, also when nothing was logged (debug
    // mode off) ...
    QPlainTextEdit* const pane = Pane(4);
    bool stehen = pane->document()->blockCount() >= static_cast<int>(gruende.size());
    QTextBlock block = pane->document()->lastBlock();
    for (auto it = gruende.rbegin(); stehen && it != gruende.rend(); ++it, block = block.previous())
        stehen = block.isValid() && block.text().toStdString() == *it;
    if (!stehen)
        for (const std::string& grund : gruende)
            pane->appendPlainText(QString::fromStdString(grund));
    FPlatziert = true;
    show();
    // ... and the form stands beside the message that the program ends, in the larger part of
    // the screen that the message leaves free, never under it.
    if (const QScreen* bildschirm = Bildschirm(*this)) {
        const QRect bereich = bildschirm->availableGeometry();
        const QRect meldung = vxlib::MessageArea();
        QRect oben = bereich;
        oben.setBottom(std::min(bereich.bottom(), meldung.top() - 1));
        QRect unten = bereich;
        unten.setTop(std::max(bereich.top(), meldung.bottom() + 1));
        Platzieren(oben.height() > unten.height() ? oben : unten);
    }
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    platform::ProcessMessages();
}

void TFoHardware::PortsSchliessen()
{
    ClosePorts();
}

void TFoHardware::AnwendungBeenden()
{
    if (OnAnwendungBeenden)
        OnAnwendungBeenden();
}

void TFoHardware::FormSchliessen()
{
    close();
}

// ---------------------------------------------------------------------------------------------
// Operations of the device layer

void WaitZGReply()
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr)
        return;
    do {
        HardwareDelayMs(10);
        f->ZGTimeoutPruefen();
    } while (!platform::ProgramEnding() && f->ZGAntwortOffen && !f->ZGFehler);
    // An error reply's text is shown before the operation goes on.
    f->FehlermeldungenZeigen();
}

namespace {

// Sends "M" or "Z" and takes the resistance of its reply (NaN when the reply held none). A
// contact fault, a time-out (the resistance of an earlier reply is never taken) or the
// program's end: false, ZGAbbruch set.
bool Widerstandsantwort(TFoHardware& f, const char* befehl, double& R, std::string& Msg)
{
    const std::uint64_t vorher = f.ZGBefehlNr;
    f.SendCommand(3, befehl);
    const std::uint64_t nr = f.ZGBefehlNr;
    WaitZGReply();
    // Without its own reply (a time-out, also when the status poll asked the device meanwhile)
    // the values of another one say nothing about this command.
    const bool da = nr != vorher && f.ZGMessantwortNr == nr;
    Msg = da ? f.ZGAntwort : std::string();
    if (f.ZGKontaktfehler || platform::ProgramEnding() || !da) {
        ZGAbbruch = true;
        return false;
    }
    R = f.ZGWiderstand;
    return true;
}

} // namespace

bool ZGMessenR(double& R, std::string& Msg)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || !f->ZGCom.Connected())
        return false;
    f->zgtimeouttimer.Interval = 1000;
    WaitZGReply();
    R = KeinWiderstand;
    Msg.clear();
    return Widerstandsantwort(*f, "M", R, Msg);
}

bool ZGZuenden(std::int32_t Strom_mA, std::int32_t RecordMs, double& R, double RampeZuenden, double RampeFTest,
    double Dauer_ms, std::string& Msg, std::int32_t MinTimeout)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || !f->ZGCom.Connected())
        return false;
    R = KeinWiderstand;
    Msg.clear();
    // The note goes when the firing is over, unless a device error took its place meanwhile:
    // that stays for its time.
    struct TMeldungAus {
        const TFoHardware& Form;
        const int Vorher;
        ~TMeldungAus()
        {
            if (Form.FehlermeldungenGezeigt == Vorher)
                vxlib::MsgHide();
        }
    } meldungAus {*f, f->FehlermeldungenGezeigt};
    vxlib::MsgInfo("Zündung", true);

    f->zgtimeouttimer.Interval = 1000;
    WaitZGReply();
    f->SendCommand(3, ZGPulsBefehl(Strom_mA, RecordMs, RampeZuenden, RampeFTest, Dauer_ms, f->Sampletimesenden));
    WaitZGReply();
    if (f->ZGFehler || platform::ProgramEnding() || !f->ZGAntwortDa) {
        if (f->ZGAntwortDa)
            Msg = f->ZGAntwort; // the device refused the pulse
        ZGAbbruch = true;
        return false;
    }
    const std::int64_t zeit = std::max<std::int64_t>(RecordMs, MinTimeout) + 1000;
    f->zgtimeouttimer.Interval = static_cast<std::uint32_t>(std::clamp<std::int64_t>(zeit, 0, 0x7FFFFFFF));
    return Widerstandsantwort(*f, "Z", R, Msg);
}

bool ZGVersion()
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || !f->ZGCom.Connected())
        return false;
    f->SendCommand(3, "V");
    WaitZGReply();
    return !f->ZGFehler && !platform::ProgramEnding() && f->ZGAntwortDa;
}

bool ZGGetSchalter(std::int32_t& D0, std::int32_t& Kanal1, std::int32_t& Kanal2, std::int32_t& Kanal3,
    std::int32_t& Kanal4, std::int32_t& Triggerquelle)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || !f->ZGCom.Connected())
        return false;
    f->zgtimeouttimer.Interval = 1000;
    WaitZGReply();
    f->SendCommand(3, "S");
    WaitZGReply();
    if (f->ZGFehler || platform::ProgramEnding() || !f->ZGAntwortDa)
        return false;
    const std::string& s = f->ZGSchalter;
    if (s.size() < 6 || !std::all_of(s.begin(), s.begin() + 6, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    std::int32_t* const werte[] = {&D0, &Kanal1, &Kanal2, &Kanal3, &Kanal4, &Triggerquelle};
    for (std::size_t i = 0; i < 6; ++i)
        *werte[i] = s[i] - '0';
    return true;
}

void ZGSetSchalter(std::int32_t D0, std::int32_t Kanal1, std::int32_t Kanal2, std::int32_t Kanal3,
    std::int32_t Kanal4, std::int32_t Triggerquelle, double Triggerlevel, double Pretrigger)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr)
        return;
    const std::string quellen = std::to_string(D0) + std::to_string(Kanal1) + std::to_string(Kanal2)
        + std::to_string(Kanal3) + std::to_string(Kanal4);
    f->PretriggerProz = RundeGerade(Pretrigger);
    struct TTrigger {
        std::int32_t Kanal;
        std::int32_t Flanke;
        bool MitLevel;
    };
    static const TTrigger trigger[] = {
        {2, 0, false}, {2, 1, false}, {2, 2, false}, {0, 1, true}, {0, 2, true}, {1, 1, true}, {1, 2, true}};
    if (Triggerquelle >= 0 && Triggerquelle <= 6) {
        const TTrigger& t = trigger[Triggerquelle];
        f->TriggerKanal = t.Kanal;
        f->TriggerFlanke = Triggerquelle == 0 ? f->Recorder.Triggerintern_Wert : t.Flanke;
        f->TriggerLevelBar = t.MitLevel ? Triggerlevel : 0;
    }
    WaitZGReply();
    f->SendCommand(3, "S" + quellen + (Triggerquelle == 0 ? "1" : "0"));
    WaitZGReply();
    HardwareDelayMs(50);
    f->SendCommand(3, "S" + quellen + std::to_string(Triggerquelle));
    WaitZGReply();
}

void LVSetParameter(std::int32_t Device, std::int32_t TC, std::int32_t LP, double TS, double SC)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || (Device != 1 && Device != 2))
        return;
    f->SendCommand(Device, LVParameterBefehl(TC, LP, TS, SC, f->NK_ts, f->NK_sc));
    TLVProtokoll& lv = f->LV(Device);
    lv.LVAbfrageOffen = false;
    lv.LVTC = TC;
    lv.LVLP = LP;
    lv.LVTS = TS;
    lv.LVSC = SC;
}

void LVOperate(std::int32_t Device, bool Operate)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || (Device != 1 && Device != 2))
        return;
    f->SendCommand(Device, Operate ? "RO1" : "RO0");
    f->LV(Device).LVAbfrageOffen = false;
}

void LVStatusAbfrage(std::int32_t Device)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || (Device != 1 && Device != 2) || f->LV(Device).LVAbfrageOffen)
        return;
    f->SendCommand(Device, "RO:CE:TC:LP:TS:SC", true);
}

bool LVParameterLesen(std::int32_t Device, std::uint32_t ms)
{
    TFoHardware* const f = FoHardware;
    if (f == nullptr || (Device != 1 && Device != 2))
        return false;
    TLVProtokoll& lv = f->LV(Device);
    lv.LVTSGemeldet.clear();
    lv.LVSCGemeldet.clear();
    lv.LVAbfrageOffen = false;
    f->SendCommand(Device, "RO:CE:TC:LP:TS:SC", true);
    const std::uint64_t ende = HardwareUhr().Jetzt() + ms;
    while ((lv.LVTSGemeldet.empty() || lv.LVSCGemeldet.empty()) && f->ComPort(Device).Connected()
        && !platform::ProgramEnding() && HardwareUhr().Jetzt() < ende)
        HardwareDelayMs(10);
    return !lv.LVTSGemeldet.empty() && !lv.LVSCGemeldet.empty();
}

bool ScopesDataReady(bool Use34)
{
    return FoHardware != nullptr && FoHardware->ScopesDataReady(Use34);
}

} // namespace prv
