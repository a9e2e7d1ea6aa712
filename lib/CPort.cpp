/*
 * Wraps a platform serial line as a component. Text tables turn settings into the strings kept in
 * a settings file and back, and property groups copy their values and push them to the owning
 * port. The port opens, configures, transfers on and closes the line. Open and Close fire user
 * handlers at fixed points and check a shared alive flag after each one, because a handler may
 * close or free the port. Settings reach the line only through the Apply methods, which do nothing
 * while the port is closed, loading or inside BeginUpdate/EndUpdate. Failures go through
 * RaisePortError, which throws EComPort unless OnException is set, in which case callers get false
 * or zero and carry on.
 */
#include "lib/CPort.h"

#include "lib/CPortPrivate.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"
#include "platform/sys/OSError.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace vxlib {

namespace {

// Indexed by error code minus one, so code 1 is the open failure and code 24 the last entry;
// ComErrorText turns any code outside 1 to 24 into an empty string.
constexpr std::array<const char*, 24> ErrorTexts = {"Unable to open com port", "WriteFile function failed",
    "ReadFile function failed", "Invalid Async parameter", "PurgeComm function failed",
    "Unable to get async status", "SetCommState function failed", "SetCommTimeouts failed",
    "SetupComm function failed", "ClearCommError function failed", "GetCommModemStatus function failed",
    "EscapeCommFunction function failed", "TransmitCommChar function failed",
    "Cannot set property while connected", "EnumPorts function failed", "Failed to store settings",
    "Failed to load settings", "Link (un)registration failed",
    "Cannot change led state if ComPort is selected", "Cannot wait for event if event thread is created",
    "WaitForEvent method failed", "A component is linked to OnRxBuf event", "Registry error",
    "Port Not Open"};

// Parallel to BaudRateTexts and indexed the same way; entry 0 pairs with the "Custom" text, so a
// custom rate reaches the line through FCustomBaudRate and not through this table.
constexpr std::array<std::int32_t, 16> BaudRates
    = {0, 110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};

constexpr std::array<const char*, 16> BaudRateTexts = {"Custom", "110", "300", "600", "1200", "2400", "4800",
    "9600", "14400", "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
// In each table the position is the enum value it converts, both for writing and for FindText, so
// reordering entries changes what stored settings mean.
constexpr std::array<const char*, 3> StopBitsTexts = {"1", "1.5", "2"};
constexpr std::array<const char*, 4> DataBitsTexts = {"5", "6", "7", "8"};
constexpr std::array<const char*, 5> ParityTexts = {"None", "Odd", "Even", "Mark", "Space"};
constexpr std::array<const char*, 4> FlowControlTexts = {"Hardware", "Software", "None", "Custom"};
constexpr std::array<const char*, 3> DTRTexts = {"Disable", "Enable", "Handshake"};
constexpr std::array<const char*, 4> RTSTexts = {"Disable", "Enable", "Handshake", "Toggle"};

// Index of the text in the table, compared ignoring case; `fallback` when none matches.
template<class E, std::size_t N>
E FindText(const std::array<const char*, N>& texts, const std::string& text, E fallback)
{
    // Linear scan where the first match wins; for example "even" finds index 2 in ParityTexts,
    // while "7E1" matches nothing and gives the fallback.
    for (std::size_t i = 0; i < N; ++i) {
        if (platform::SameText(texts[i], text))
            return static_cast<E>(i);
    }
    return fallback;
}

} // namespace

// --- Errors

EComPort::EComPort(std::string message, std::int32_t code, std::int32_t winCode)
    : platform::Exception(std::move(message))
    , FCode(code)
    , FWinCode(winCode)
{
}

std::string ComErrorText(int code)
{
    if (code < 1 || code > static_cast<int>(ErrorTexts.size()))
        return {};
    return ErrorTexts[static_cast<std::size_t>(code - 1)];
}

// Without an OnException handler it never returns; with one it always returns false, so the Apply
// methods can pass that on as their result. The handler gets code minus one as its enum, the same
// offset as ErrorTexts. For example, code 7 with winCode 5 and no handler throws "SetCommState
// function failed (Error: 5)".
bool TCustomComPort::RaisePortError(int code, std::int64_t winCode)
{
    const std::string text = ComErrorText(code);
    if (!OnException) {
        // The system code is appended only when positive, so callers that pass -1 or -24 get the
        // bare text and -1 as the stored code.
        if (winCode > 0)
            throw EComPort(
                text + " (Error: " + std::to_string(winCode) + ")", code, static_cast<std::int32_t>(winCode));
        throw EComPort(text, code, -1);
    }
    // The system message is looked up only for the handler; the thrown exception carries just the
    // number.
    const std::string winMessage
        = winCode > 0 ? platform::SysErrorMessage(static_cast<int>(winCode)) : std::string();
    OnException(*this, static_cast<TComExceptions>(code - 1), text, winCode, winMessage);
    return false;
}

// --- Value texts

std::int32_t BaudRateToInt(TBaudRate rate)
{
    // Indexes directly by the enum value; brCustom yields 0, so a caller that needs the real rate
    // tests for brCustom first, as ApplyLineSettings does.
    return BaudRates[static_cast<std::size_t>(rate)];
}

std::string BaudRateToStr(TBaudRate value)
{
    return BaudRateTexts[static_cast<std::size_t>(value)];
}

TBaudRate StrToBaudRate(const std::string& text)
{
    // Unknown text falls back to 9600, so a damaged stored rate opens at that speed rather than
    // failing; "custom" in any case maps to brCustom.
    return FindText(BaudRateTexts, text, br9600);
}

std::string StopBitsToStr(TStopBits value)
{
    return StopBitsTexts[static_cast<std::size_t>(value)];
}

TStopBits StrToStopBits(const std::string& text)
{
    return FindText(StopBitsTexts, text, sbOneStopBit);
}

std::string DataBitsToStr(TDataBits value)
{
    return DataBitsTexts[static_cast<std::size_t>(value)];
}

TDataBits StrToDataBits(const std::string& text)
{
    return FindText(DataBitsTexts, text, dbEight);
}

std::string ParityToStr(TParityBits value)
{
    return ParityTexts[static_cast<std::size_t>(value)];
}

TParityBits StrToParity(const std::string& text)
{
    return FindText(ParityTexts, text, prNone);
}

std::string FlowControlToStr(TFlowControl value)
{
    return FlowControlTexts[static_cast<std::size_t>(value)];
}

TFlowControl StrToFlowControl(const std::string& text)
{
    // The fcCustom fallback makes SetFlowControl keep the current flags, so an unreadable stored
    // value changes nothing.
    return FindText(FlowControlTexts, text, fcCustom);
}

std::string DTRToStr(TDTRFlowControl value)
{
    return DTRTexts[static_cast<std::size_t>(value)];
}

TDTRFlowControl StrToDTR(const std::string& text)
{
    return FindText(DTRTexts, text, dtrDisable);
}

std::string RTSToStr(TRTSFlowControl value)
{
    return RTSTexts[static_cast<std::size_t>(value)];
}

TRTSFlowControl StrToRTS(const std::string& text)
{
    return FindText(RTSTexts, text, rtsDisable);
}

std::string BoolToComStr(bool value)
{
    return value ? "Yes" : "No";
}

bool ComStrToBool(const std::string& text)
{
    // Only "yes" in any letter case is true; empty or any other text reads as false.
    return platform::UpperCase(text) == "YES";
}

std::string CharToComStr(char value)
{
    // Bytes 33 to 127 are written as themselves, while space, control bytes and 128 to 255 become
    // "#" and a decimal code; for example 'A' gives "A" and a tab (9) gives "#9", both of which
    // ComStrToChar reads back.
    const auto code = static_cast<unsigned char>(value);
    if (code >= 33 && code <= 127)
        return std::string(1, value);
    return "#" + std::to_string(code);
}

char ComStrToChar(const std::string& text)
{
    if (text.empty())
        return 0;
    if (text[0] != '#') {
        // The first character, as its Windows-1252 byte.
        std::size_t pos = 0;
        const int byte = platform::UnicodeToCp1252(platform::DecodeUtf8Lenient(text, pos));
        return byte < 0 ? 0 : static_cast<char>(byte);
    }
    // A lone "#" is the '#' character, which CharToComStr writes as itself because its code 35
    // lies in the printable range.
    if (text.size() == 1)
        return '#';
    // The rest must be a complete integer: "#13" gives 13, while "#13x" or "#" followed by letters
    // gives 0 because from_chars stops early or fails.
    int code = 0;
    const char* first = text.data() + 1;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, code);
    if (error != std::errc() || end != last)
        return 0;
    return static_cast<char>(code);
}

// --- Property groups

TComPortGroup::~TComPortGroup() = default;

void TComPortGroup::Assign(const TComPortGroup& source)
{
    // The dynamic class names must match before the virtual CopyFrom runs, so a mismatched group
    // throws EConvertError and leaves this one unchanged.
    if (std::string_view(source.ClassName()) != ClassName())
        throw platform::EConvertError(
            std::string("Cannot assign a ") + source.ClassName() + " to a " + ClassName());
    CopyFrom(source);
}

void TComTimeouts::CopyFrom(const TComPortGroup& source)
{
    CopyValues<TComTimeouts>(source);
}

// Does nothing for a group that has no port; with a port, the call still has no effect while
// CanApply is false.
void TComTimeouts::Apply()
{
    if (FComPort)
        FComPort->ApplyTimeoutSettings();
}

void TComBuffer::CopyFrom(const TComPortGroup& source)
{
    CopyValues<TComBuffer>(source);
}

void TComBuffer::Apply()
{
    if (FComPort)
        FComPort->ApplyBufferSizes();
}

void TComParity::CopyFrom(const TComPortGroup& source)
{
    CopyValues<TComParity>(source);
}

void TComParity::Apply()
{
    if (FComPort)
        FComPort->ApplyLineSettings();
}

void TComFlowControl::CopyFrom(const TComPortGroup& source)
{
    CopyValues<TComFlowControl>(source);
}

void TComFlowControl::Apply()
{
    if (FComPort)
        FComPort->ApplyLineSettings();
}

// Classifies the four flags against three fixed patterns; any other mix, such as an RTS handshake
// together with XonXoffIn, reports fcCustom. The DTR and DSR settings play no part.
TFlowControl TComFlowControl::FlowControl() const
{
    if (FControlRTS == rtsHandshake && FOutCTSFlow && !FXonXoffIn && !FXonXoffOut)
        return fcHardware;
    if (FControlRTS == rtsDisable && !FOutCTSFlow && FXonXoffIn && FXonXoffOut)
        return fcSoftware;
    if (FControlRTS == rtsDisable && !FOutCTSFlow && !FXonXoffIn && !FXonXoffOut)
        return fcNone;
    return fcCustom;
}

// Clears all four flags before setting the pattern, so FlowControl() reads back the value just
// set; fcCustom keeps the current flags but still applies them.
void TComFlowControl::SetFlowControl(TFlowControl value)
{
    if (value != fcCustom) {
        FControlRTS = rtsDisable;
        FOutCTSFlow = false;
        FXonXoffIn = false;
        FXonXoffOut = false;
        if (value == fcHardware) {
            FControlRTS = rtsHandshake;
            FOutCTSFlow = true;
        } else if (value == fcSoftware) {
            FXonXoffIn = true;
            FXonXoffOut = true;
        }
    }
    Apply();
}

// --- Component

TCustomComPort::TCustomComPort(std::string name)
    : FName(std::move(name))
{
}

TCustomComPort::~TCustomComPort()
{
    try {
        // Freed by a handler that a Close of this thread runs, this returns at once: the
        // thread and the line are taken down below, and that Close ends when the handler
        // returns.
        Close();
    } catch (...) {
        // A port that cannot be closed in order is taken down without the events; a handler
        // that waits in a transfer does not hold the thread's end.
        FLine.Cancel();
    }
    *FAlive = false;
    // The alive flag is cleared before this point, so an Open or Close still on the stack stops
    // touching members; the event thread is stopped before the line it works on is closed.
    FEventThread.reset();
    FLine.Close();
}

void TCustomComPort::Loaded()
{
    // While loading, FConnected only records the wish to connect; it is reset here so Open does
    // not return at once, and an open failure is reported instead of escaping from Loaded.
    FLoading = false;
    if (!FConnected)
        return;
    FConnected = false;
    try {
        Open();
    } catch (const std::exception& e) {
        ReportComPortException(FName, e.what());
    }
}

void TCustomComPort::SetConnected(bool value)
{
    // During loading no line is touched; Loaded opens later if the stored value is true.
    if (FLoading) {
        FConnected = value;
        return;
    }
    if (value == FConnected)
        return;
    if (value)
        Open();
    else
        Close();
}

void TCustomComPort::CreatePortHandle()
{
    try {
        // A failed open goes to error 1; when a handler takes it, the line stays closed, which
        // Open detects through IsOpen.
        FLine.Open(FPort);
    } catch (const platform::EOSError& e) {
        RaisePortError(1, e.ErrorCode());
    }
}

void TCustomComPort::DestroyPortHandle()
{
    FLine.Close();
}

// The events that report the line signals, in the order Open and Close fire them.
const std::pair<void (TCustomComPort::*)(bool), TComSignal> TCustomComPort::LineSignalFirings[3]
    = {{&TCustomComPort::DoCTSChange, csCTS}, {&TCustomComPort::DoDSRChange, csDSR},
        {&TCustomComPort::DoRLSDChange, csRLSD}};

void TCustomComPort::Open()
{
    if (FConnected)
        return;
    // Whether the port is still there and open after a handler ran (one may close or free it).
    const std::shared_ptr<const std::atomic<bool>> alive = FAlive;
    // The copied shared pointer keeps the flag readable after the port is freed, and
    // short-circuiting reads FConnected only while the port is still alive.
    const auto stillOpen = [&] { return *alive && FConnected; };
    DoBeforeOpen();
    if (!*alive)
        return;
    CreatePortHandle();
    // An error handler took the failure: the port stays closed.
    if (!*alive || !FLine.IsOpen())
        return;
    // Set before the settings are applied, because CanApply requires it; otherwise every Apply
    // method would return true without touching the line.
    FConnected = true;
    bool applied = false;
    // A thrown settings error closes the handle and clears FConnected before it propagates, so the
    // port is never left half open.
    try {
        applied = ApplyPortSettings();
    } catch (...) {
        DestroyPortHandle();
        FConnected = false;
        throw;
    }
    if (!*alive)
        return;
    if (!applied) {
        // An error handler took the failure: the port closes as it does when the failure is
        // raised.
        DestroyPortHandle();
        FConnected = false;
        return;
    }
    // An event thread is created only when events are requested.
    if (!FEvents.Empty())
        FEventThread = std::make_unique<TComThread>(*this);
    DoAfterOpen();
    if (!stillOpen())
        return;
    // After OnAfterOpen the current signals are reported in CTS, DSR, RLSD order; a failed read
    // gives the empty set, so each signal is then reported as off.
    const TComSignals signals = LineSignals();
    for (const auto& [fire, signal] : LineSignalFirings) {
        if (!stillOpen())
            return;
        (this->*fire)(signals.Contains(signal));
    }
}

void TCustomComPort::Close()
{
    {
        std::unique_lock lock(FCloseLock);
        if (FClosing) {
            // A handler that the Close under way runs, or the event thread that it stops, would
            // wait for itself.
            if (FClosingThread == std::this_thread::get_id() || OnEventThread())
                return;
            // Another thread waits until the running Close ends, then finds FConnected false and
            // returns without closing twice.
            FCloseDone.wait(lock, [this] { return !FClosing; });
        }
        if (!FConnected)
            return;
        FClosing = true;
        FClosingThread = std::this_thread::get_id();
    }
    // A handler that frees the port ends the closing: the port's destructor has taken the
    // thread and the line down, and nothing of the port is touched again.
    const std::shared_ptr<const std::atomic<bool>> alive = FAlive;
    // Clears FClosing on every exit, including early returns and exceptions from handlers, but not
    // once the port is freed, since its lock and condition are gone.
    struct TClosingGuard {
        TCustomComPort& Port;
        const std::atomic<bool>& Alive;
        ~TClosingGuard()
        {
            if (Alive)
                Port.EndClosing();
        }
    } closing {*this, *alive};
    // Line signals are reported off before OnBeforeClose, the reverse of Open, which reports them
    // after OnAfterOpen.
    for (const auto& firing : LineSignalFirings) {
        (this->*firing.first)(false);
        if (!*alive)
            return;
    }
    DoBeforeClose();
    if (!*alive)
        return;
    // The reads and writes in progress end now, and those that handlers start while the port
    // closes do not wait.
    FLine.Cancel();
    if (FEventThread) {
        // Runs the delivery that waits, whose handler may free the port.
        FEventThread->Stop();
        if (!*alive)
            return;
        // The event thread is stopped and released before the handle is destroyed, so it never
        // waits on a closed line.
        FEventThread.reset();
    }
    DestroyPortHandle();
    // Cleared before OnAfterClose, so that handler sees a closed port and may open it again.
    FConnected = false;
    DoAfterClose();
}

void TCustomComPort::EndClosing()
{
    std::lock_guard lock(FCloseLock);
    FClosing = false;
    // Wakes every thread waiting in Close, which then sees the port closed.
    FCloseDone.notify_all();
}

bool TCustomComPort::CanApply() const
{
    // False inside BeginUpdate or while loading, so the setters only store values until EndUpdate
    // or Open applies them all.
    return FConnected && FLine.IsOpen() && FUpdateCount == 0 && !FLoading;
}

bool TCustomComPort::ApplyPortSettings()
{
    // Short-circuits in the order buffers, line, timeouts; a failure taken by a handler skips the
    // rest and returns false, after which Open closes the port.
    return ApplyBufferSizes() && ApplyLineSettings() && ApplyTimeoutSettings();
}

bool TCustomComPort::ApplyLineSettings()
{
    if (!CanApply())
        return true;
    platform::TSerialLineSettings s;
    s.BaudRate = FBaudRate == brCustom ? FCustomBaudRate : BaudRateToInt(FBaudRate);
    // The data bits enum counts from five, so dbEight, at index 3 in DataBitsTexts, becomes 8
    // bits.
    s.DataBits = 5 + static_cast<int>(FDataBits);
    s.Parity = static_cast<platform::TSerialParity>(FParity.Bits());
    s.StopBits = static_cast<platform::TSerialStopBits>(FStopBits);
    s.ParityCheck = FParity.Check();
    // Error replacement needs parity checking, and the error character is set only when
    // replacement is on.
    s.ReplaceErrors = FParity.Check() && FParity.Replace();
    if (s.ReplaceErrors)
        s.ErrorChar = FParity.ReplaceChar();
    s.DiscardNull = FDiscardNull;
    s.OutCtsFlow = FFlowControl.OutCTSFlow();
    s.OutDsrFlow = FFlowControl.OutDSRFlow();
    s.DtrControl = static_cast<platform::TSerialDtrControl>(FFlowControl.ControlDTR());
    s.RtsControl = static_cast<platform::TSerialRtsControl>(FFlowControl.ControlRTS());
    s.XonXoffOut = FFlowControl.XonXoffOut();
    s.XonXoffIn = FFlowControl.XonXoffIn();
    s.XonChar = FFlowControl.XonChar();
    s.XoffChar = FFlowControl.XoffChar();
    s.DsrSensitivity = FFlowControl.DSRSensitivity();
    s.TxContinueOnXoff = FFlowControl.TxContinueOnXoff();
    s.EventChar = FEventChar;
    try {
        FLine.ApplySettings(s);
    } catch (const platform::EOSError& e) {
        // Code 7 is the SetCommState text; a handled failure returns false to the caller.
        return RaisePortError(7, e.ErrorCode());
    }
    return true;
}

bool TCustomComPort::ApplyTimeoutSettings()
{
    if (!CanApply())
        return true;
    platform::TSerialTimeouts t;
    t.ReadInterval = static_cast<std::uint32_t>(FTimeouts.ReadInterval());
    t.ReadTotalMultiplier = static_cast<std::uint32_t>(FTimeouts.ReadTotalMultiplier());
    t.ReadTotalConstant = static_cast<std::uint32_t>(FTimeouts.ReadTotalConstant());
    t.WriteTotalMultiplier = static_cast<std::uint32_t>(FTimeouts.WriteTotalMultiplier());
    t.WriteTotalConstant = static_cast<std::uint32_t>(FTimeouts.WriteTotalConstant());
    try {
        FLine.SetTimeouts(t);
    } catch (const platform::EOSError& e) {
        return RaisePortError(8, e.ErrorCode());
    }
    return true;
}

bool TCustomComPort::ApplyBufferSizes()
{
    if (!CanApply())
        return true;
    try {
        FLine.SetBufferSizes(FBuffer.InputSize(), FBuffer.OutputSize());
    } catch (const platform::EOSError& e) {
        return RaisePortError(9, e.ErrorCode());
    }
    return true;
}

void TCustomComPort::BeginUpdate()
{
    ++FUpdateCount;
}

void TCustomComPort::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored; nested pairs apply only when the
    // outermost one ends, and the Apply result is dropped.
    if (FUpdateCount <= 0)
        return;
    if (--FUpdateCount == 0)
        ApplyPortSettings();
}

void TCustomComPort::SetPort(const std::string& value)
{
    if (value == FPort)
        return;
    // Reopens only when connected, not loading, and the line is not already that device; otherwise
    // the name is stored for the next Open.
    const bool reopen = FConnected && !FLoading && !FLine.IsDevice(value);
    if (!reopen) {
        FPort = value;
        return;
    }
    const std::shared_ptr<const std::atomic<bool>> alive = FAlive;
    // Close may run a handler that frees the port, so nothing is touched afterwards unless the
    // flag is still set.
    Close();
    if (!*alive)
        return;
    FPort = value;
    Open();
}

void TCustomComPort::SetBuffer(const TComBuffer& value)
{
    // Stores first, then applies, which is a no-op while the port cannot apply.
    FBuffer.Assign(value);
    ApplyBufferSizes();
}

void TCustomComPort::SetParity(const TComParity& value)
{
    FParity.Assign(value);
    ApplyLineSettings();
}

void TCustomComPort::SetTimeouts(const TComTimeouts& value)
{
    FTimeouts.Assign(value);
    ApplyTimeoutSettings();
}

void TCustomComPort::SetFlowControl(const TComFlowControl& value)
{
    FFlowControl.Assign(value);
    ApplyLineSettings();
}

void TCustomComPort::SetSyncMethod(TSyncMethod value)
{
    if (value == FSyncMethod)
        return;
    if (FConnected) {
        // Code 14 refuses the change while connected; with a handler the old method stays in
        // place.
        RaisePortError(14, -1);
        return;
    }
    FSyncMethod = value;
}

// --- Settings

void TCustomComPort::LoadSettings()
{
    // BeginUpdate makes every setter store without applying, and EndUpdate applies once at the
    // end; on failure EndUpdate runs before error 17, so the counter stays balanced and values
    // read so far are kept.
    BeginUpdate();
    try {
        LoadFromSettings();
    } catch (...) {
        EndUpdate();
        RaisePortError(17, -1);
        return;
    }
    EndUpdate();
}

void TCustomComPort::LoadFromSettings()
{
    // Each read falls back to the current value, so a missing key leaves that setting unchanged.
    const std::unique_ptr<TComSettingsIO> io = MakeComSettingsIO(FSettingsFile);
    const std::string& section = FName;
    if (FStoredProps.Contains(spBasic)) {
        SetPort(io->ReadString(section, "Port", FPort));
        const TBaudRate rate = StrToBaudRate(io->ReadString(section, "BaudRate", BaudRateToStr(FBaudRate)));
        // The custom rate is set before the rate itself, so when the line applies, brCustom
        // already has its value.
        if (rate == brCustom)
            SetCustomBaudRate(io->ReadInteger(section, "CustomBaudRate", 9600));
        SetBaudRate(rate);
        SetStopBits(StrToStopBits(io->ReadString(section, "StopBits", StopBitsToStr(FStopBits))));
        SetDataBits(StrToDataBits(io->ReadString(section, "DataBits", DataBitsToStr(FDataBits))));
        FParity.SetBits(StrToParity(io->ReadString(section, "Parity", ParityToStr(FParity.Bits()))));
        // This summary is read before the detailed spFlowControl flags, so when both groups are
        // stored, the detailed flags read later win.
        FFlowControl.SetFlowControl(StrToFlowControl(
            io->ReadString(section, "FlowControl", FlowControlToStr(FFlowControl.FlowControl()))));
    }
    if (FStoredProps.Contains(spOthers)) {
        SetEventChar(ComStrToChar(io->ReadString(section, "EventChar", CharToComStr(FEventChar))));
        SetDiscardNull(ComStrToBool(io->ReadString(section, "DiscardNull", BoolToComStr(FDiscardNull))));
    }
    if (FStoredProps.Contains(spParity)) {
        FParity.SetCheck(
            ComStrToBool(io->ReadString(section, "Parity.Check", BoolToComStr(FParity.Check()))));
        FParity.SetReplace(
            ComStrToBool(io->ReadString(section, "Parity.Replace", BoolToComStr(FParity.Replace()))));
        FParity.SetReplaceChar(
            ComStrToChar(io->ReadString(section, "Parity.ReplaceChar", CharToComStr(FParity.ReplaceChar()))));
    }
    if (FStoredProps.Contains(spBuffer)) {
        FBuffer.SetOutputSize(io->ReadInteger(section, "Buffer.OutputSize", FBuffer.OutputSize()));
        FBuffer.SetInputSize(io->ReadInteger(section, "Buffer.InputSize", FBuffer.InputSize()));
    }
    if (FStoredProps.Contains(spTimeouts)) {
        FTimeouts.SetReadInterval(
            io->ReadInteger(section, "Timeouts.ReadInterval", FTimeouts.ReadInterval()));
        FTimeouts.SetReadTotalConstant(
            io->ReadInteger(section, "Timeouts.ReadTotalConstant", FTimeouts.ReadTotalConstant()));
        FTimeouts.SetReadTotalMultiplier(
            io->ReadInteger(section, "Timeouts.ReadTotalMultiplier", FTimeouts.ReadTotalMultiplier()));
        FTimeouts.SetWriteTotalConstant(
            io->ReadInteger(section, "Timeouts.WriteTotalConstant", FTimeouts.WriteTotalConstant()));
        FTimeouts.SetWriteTotalMultiplier(
            io->ReadInteger(section, "Timeouts.WriteTotalMultiplier", FTimeouts.WriteTotalMultiplier()));
    }
    if (FStoredProps.Contains(spFlowControl)) {
        TComFlowControl& f = FFlowControl;
        f.SetControlRTS(
            StrToRTS(io->ReadString(section, "FlowControl.ControlRTS", RTSToStr(f.ControlRTS()))));
        f.SetControlDTR(
            StrToDTR(io->ReadString(section, "FlowControl.ControlDTR", DTRToStr(f.ControlDTR()))));
        f.SetDSRSensitivity(ComStrToBool(
            io->ReadString(section, "FlowControl.DSRSensitivity", BoolToComStr(f.DSRSensitivity()))));
        f.SetOutCTSFlow(
            ComStrToBool(io->ReadString(section, "FlowControl.OutCTSFlow", BoolToComStr(f.OutCTSFlow()))));
        f.SetOutDSRFlow(
            ComStrToBool(io->ReadString(section, "FlowControl.OutDSRFlow", BoolToComStr(f.OutDSRFlow()))));
        f.SetTxContinueOnXoff(ComStrToBool(
            io->ReadString(section, "FlowControl.TxContinueOnXoff", BoolToComStr(f.TxContinueOnXoff()))));
        f.SetXonXoffIn(
            ComStrToBool(io->ReadString(section, "FlowControl.XonXoffIn", BoolToComStr(f.XonXoffIn()))));
        f.SetXonXoffOut(
            ComStrToBool(io->ReadString(section, "FlowControl.XonXoffOut", BoolToComStr(f.XonXoffOut()))));
        f.SetXoffChar(
            ComStrToChar(io->ReadString(section, "FlowControl.XoffChar", CharToComStr(f.XoffChar()))));
        f.SetXonChar(ComStrToChar(io->ReadString(section, "FlowControl.XonChar", CharToComStr(f.XonChar()))));
    }
}

// Writes the same keys LoadFromSettings reads, group by group; CustomBaudRate is written only when
// the rate is brCustom.
void TCustomComPort::StoreToSettings()
{
    const std::unique_ptr<TComSettingsIO> io = MakeComSettingsIO(FSettingsFile);
    const std::string& section = FName;
    if (FStoredProps.Contains(spBasic)) {
        io->WriteString(section, "Port", FPort);
        io->WriteString(section, "BaudRate", BaudRateToStr(FBaudRate));
        if (FBaudRate == brCustom)
            io->WriteInteger(section, "CustomBaudRate", FCustomBaudRate);
        io->WriteString(section, "StopBits", StopBitsToStr(FStopBits));
        io->WriteString(section, "DataBits", DataBitsToStr(FDataBits));
        io->WriteString(section, "Parity", ParityToStr(FParity.Bits()));
        io->WriteString(section, "FlowControl", FlowControlToStr(FFlowControl.FlowControl()));
    }
    if (FStoredProps.Contains(spOthers)) {
        io->WriteString(section, "EventChar", CharToComStr(FEventChar));
        io->WriteString(section, "DiscardNull", BoolToComStr(FDiscardNull));
    }
    if (FStoredProps.Contains(spParity)) {
        io->WriteString(section, "Parity.Check", BoolToComStr(FParity.Check()));
        io->WriteString(section, "Parity.Replace", BoolToComStr(FParity.Replace()));
        io->WriteString(section, "Parity.ReplaceChar", CharToComStr(FParity.ReplaceChar()));
    }
    if (FStoredProps.Contains(spBuffer)) {
        io->WriteInteger(section, "Buffer.OutputSize", FBuffer.OutputSize());
        io->WriteInteger(section, "Buffer.InputSize", FBuffer.InputSize());
    }
    if (FStoredProps.Contains(spTimeouts)) {
        io->WriteInteger(section, "Timeouts.ReadInterval", FTimeouts.ReadInterval());
        io->WriteInteger(section, "Timeouts.ReadTotalConstant", FTimeouts.ReadTotalConstant());
        io->WriteInteger(section, "Timeouts.ReadTotalMultiplier", FTimeouts.ReadTotalMultiplier());
        io->WriteInteger(section, "Timeouts.WriteTotalConstant", FTimeouts.WriteTotalConstant());
        io->WriteInteger(section, "Timeouts.WriteTotalMultiplier", FTimeouts.WriteTotalMultiplier());
    }
    if (FStoredProps.Contains(spFlowControl)) {
        const TComFlowControl& f = FFlowControl;
        io->WriteString(section, "FlowControl.ControlRTS", RTSToStr(f.ControlRTS()));
        io->WriteString(section, "FlowControl.ControlDTR", DTRToStr(f.ControlDTR()));
        io->WriteString(section, "FlowControl.DSRSensitivity", BoolToComStr(f.DSRSensitivity()));
        io->WriteString(section, "FlowControl.OutCTSFlow", BoolToComStr(f.OutCTSFlow()));
        io->WriteString(section, "FlowControl.OutDSRFlow", BoolToComStr(f.OutDSRFlow()));
        io->WriteString(section, "FlowControl.TxContinueOnXoff", BoolToComStr(f.TxContinueOnXoff()));
        io->WriteString(section, "FlowControl.XonXoffIn", BoolToComStr(f.XonXoffIn()));
        io->WriteString(section, "FlowControl.XonXoffOut", BoolToComStr(f.XonXoffOut()));
        io->WriteString(section, "FlowControl.XoffChar", CharToComStr(f.XoffChar()));
        io->WriteString(section, "FlowControl.XonChar", CharToComStr(f.XonChar()));
    }
}

// --- Transfers

TPortTransfer* TCustomComPort::NewTransfer()
{
    // Paired with FreeTransfer; RunTransfer frees every record it gets from here through it.
    return new TPortTransfer();
}

void TCustomComPort::FreeTransfer(TPortTransfer* transfer)
{
    delete transfer;
}

std::int32_t TCustomComPort::StartWrite(const void* buffer, std::int32_t count, TPortTransfer* transfer)
{
    // Code 4 is the invalid-parameter text.
    if (!transfer) {
        RaisePortError(4, -1);
        return 0;
    }
    // Code 24 is "Port Not Open"; -24 is not positive, so no system code is added to the message.
    if (!FConnected || !FLine.IsOpen()) {
        RaisePortError(24, -24);
        return 0;
    }
    transfer->Kind = 0;
    const char* bytes = static_cast<const char*>(buffer);
    // A negative count copies nothing; the bytes are copied into the record, and the write
    // finishes before this returns.
    transfer->Data.assign(bytes, bytes + std::max<std::int32_t>(count, 0));
    transfer->Size = static_cast<std::int32_t>(transfer->Data.size());
    transfer->Transferred = 0;
    try {
        transfer->Transferred
            = static_cast<std::int32_t>(FLine.Write(transfer->Data.data(), transfer->Data.size()));
    } catch (const platform::EOSError& e) {
        RaisePortError(2, e.ErrorCode());
        return 0;
    }
    return transfer->Transferred;
}

std::int32_t TCustomComPort::StartWriteStr(const std::string& str, TPortTransfer* transfer)
{
    // The text is converted to one byte per character; an empty result returns 0 without checking
    // the transfer or the port.
    const std::string bytes = platform::Utf8ToCp1252(str);
    if (bytes.empty())
        return 0;
    return StartWrite(bytes.data(), static_cast<std::int32_t>(bytes.size()), transfer);
}

std::int32_t TCustomComPort::StartRead(void* buffer, std::int32_t count, TPortTransfer* transfer)
{
    if (!transfer) {
        RaisePortError(4, -1);
        return 0;
    }
    // Kind and Transferred are reset before the port is checked, so a refused read leaves 0 for
    // WaitForTransfer.
    transfer->Kind = 1;
    transfer->Transferred = 0;
    if (!FConnected || !FLine.IsOpen()) {
        RaisePortError(24, -24);
        return 0;
    }
    // A zero or negative count reads nothing and returns 0.
    if (count <= 0)
        return 0;
    try {
        transfer->Transferred
            = static_cast<std::int32_t>(FLine.Read(buffer, static_cast<std::size_t>(count)));
    } catch (const platform::EOSError& e) {
        RaisePortError(3, e.ErrorCode());
        return 0;
    }
    return transfer->Transferred;
}

std::int32_t TCustomComPort::StartReadStr(std::string& str, std::int32_t count, TPortTransfer* transfer)
{
    if (count <= 0) {
        str.clear();
        return 0;
    }
    // Reads into a buffer of count bytes, trims it to the bytes received and converts them, so a
    // failed read leaves str empty.
    std::string bytes(static_cast<std::size_t>(count), '\0');
    const std::int32_t got = StartRead(bytes.data(), count, transfer);
    bytes.resize(static_cast<std::size_t>(std::max<std::int32_t>(got, 0)));
    str = platform::Cp1252ToUtf8(bytes);
    return got;
}

std::int32_t TCustomComPort::WaitForTransfer(TPortTransfer* transfer)
{
    if (!transfer) {
        RaisePortError(4, -1);
        return 0;
    }
    // A transfer is complete when its start returns: nothing is left to wait for.
    return transfer->Transferred;
}

namespace {

// Runs one synchronous transfer on a record of its own that is freed in every case.
template<class F> std::int32_t RunTransfer(TCustomComPort& port, F start)
{
    // The deleter calls FreeTransfer, so the record is freed even when start throws from
    // RaisePortError.
    std::unique_ptr<TPortTransfer, std::function<void(TPortTransfer*)>> transfer(
        port.NewTransfer(), [&port](TPortTransfer* t) { port.FreeTransfer(t); });
    start(transfer.get());
    return port.WaitForTransfer(transfer.get());
}

} // namespace

std::int32_t TCustomComPort::WriteStr(const std::string& str)
{
    return RunTransfer(*this, [&](TPortTransfer* t) { StartWriteStr(str, t); });
}

std::int32_t TCustomComPort::ReadBuffer(void* buffer, std::int32_t count)
{
    return RunTransfer(*this, [&](TPortTransfer* t) { StartRead(buffer, count, t); });
}

std::int32_t TCustomComPort::ReadStr(std::string& str, std::int32_t count)
{
    // A negative count gives an empty buffer, and StartRead returns 0 for it without reading.
    std::string bytes(static_cast<std::size_t>(std::max<std::int32_t>(count, 0)), '\0');
    const std::int32_t got = RunTransfer(*this, [&](TPortTransfer* t) { StartRead(bytes.data(), count, t); });
    bytes.resize(static_cast<std::size_t>(std::max<std::int32_t>(got, 0)));
    str = platform::Cp1252ToUtf8(bytes);
    return got;
}

void TCustomComPort::AbortTransfers()
{
    try {
        // Aborts both directions at once; failure is code 5.
        FLine.Purge(platform::SerialPurgeTxAbort | platform::SerialPurgeRxAbort);
    } catch (const platform::EOSError& e) {
        RaisePortError(5, e.ErrorCode());
    }
}

std::int32_t TCustomComPort::BytesWaiting()
{
    try {
        // Clamped to the largest int32, so a huge queue count cannot turn negative.
        return static_cast<std::int32_t>(std::min<std::size_t>(FLine.ClearErrors().InQueue, 0x7FFFFFFF));
    } catch (const platform::EOSError& e) {
        RaisePortError(10, e.ErrorCode());
        return 0;
    }
}

TComSignals TCustomComPort::LineSignals()
{
    try {
        return TComSignals::FromBits(FLine.ModemStatus() >> 4);
    } catch (const platform::EOSError& e) {
        RaisePortError(11, e.ErrorCode());
        return {};
    }
}

TComErrors TCustomComPort::LineErrors()
{
    // Code 10 is shared with BytesWaiting, both coming from ClearErrors.
    std::uint32_t bits = 0;
    try {
        bits = FLine.ClearErrors().Errors;
    } catch (const platform::EOSError& e) {
        RaisePortError(10, e.ErrorCode());
        return {};
    }
    TComErrors errors;
    if (bits & platform::SerialErrFrame)
        errors.Include(ceFrame);
    // A parity error counts only while parity checking is on.
    if ((bits & platform::SerialErrRxParity) && FParity.Check())
        errors.Include(ceRxParity);
    if (bits & platform::SerialErrOverrun)
        errors.Include(ceOverrun);
    if (bits & platform::SerialErrBreak)
        errors.Include(ceBreak);
    if (bits & platform::SerialErrIO)
        errors.Include(ceIO);
    if (bits & platform::SerialErrMode)
        errors.Include(ceMode);
    if (bits & platform::SerialErrRxOver)
        errors.Include(ceRxOver);
    if (bits & platform::SerialErrTxFull)
        errors.Include(ceTxFull);
    return errors;
}

// --- Firings

void TCustomComPort::DoAfterClose()
{
    // Each Do method below calls its handler only when one is set; in Open and Close the caller
    // checks the alive flag afterwards, since a handler may free the port.
    if (OnAfterClose)
        OnAfterClose(*this);
}

void TCustomComPort::DoAfterOpen()
{
    if (OnAfterOpen)
        OnAfterOpen(*this);
}

void TCustomComPort::DoBeforeClose()
{
    if (OnBeforeClose)
        OnBeforeClose(*this);
}

void TCustomComPort::DoBeforeOpen()
{
    if (OnBeforeOpen)
        OnBeforeOpen(*this);
}

void TCustomComPort::DoRxChar(int count)
{
    if (OnRxChar)
        OnRxChar(*this, count);
}

void TCustomComPort::DoRxBuf(const void* buffer, int count)
{
    if (OnRxBuf)
        OnRxBuf(*this, buffer, count);
}

void TCustomComPort::DoTxEmpty()
{
    if (OnTxEmpty)
        OnTxEmpty(*this);
}

void TCustomComPort::DoBreak()
{
    if (OnBreak)
        OnBreak(*this);
}

void TCustomComPort::DoRing()
{
    if (OnRing)
        OnRing(*this);
}

void TCustomComPort::DoRxFlag()
{
    if (OnRxFlag)
        OnRxFlag(*this);
}

// DoCTSChange, DoDSRChange and DoRLSDChange are the entries of LineSignalFirings, so Open and
// Close call them through member pointers.
void TCustomComPort::DoCTSChange(bool onOff)
{
    if (OnCTSChange)
        OnCTSChange(*this, onOff);
}

void TCustomComPort::DoDSRChange(bool onOff)
{
    if (OnDSRChange)
        OnDSRChange(*this, onOff);
}

void TCustomComPort::DoError(TComErrors errors)
{
    if (OnError)
        OnError(*this, errors);
}

void TCustomComPort::DoRLSDChange(bool onOff)
{
    if (OnRLSDChange)
        OnRLSDChange(*this, onOff);
}

void TCustomComPort::DoRx80Full()
{
    if (OnRx80Full)
        OnRx80Full(*this);
}

} // namespace vxlib
