#pragma once
// Serial port component.
//
// TComPort is the non-visual component through which the station talks to its serial devices:
// line parameters as properties in four groups (buffer, parity, time-outs, flow control),
// persistence in the settings file in a section named after the component, Open and Close,
// synchronous transfers (WriteStr, ReadStr, ReadBuffer) and, while open, an event thread that
// waits for the line's events and hands each of them to the user-interface thread, where the
// component fires OnRxChar, OnError and the other events.
//
// All operations run on the user-interface thread. The hand-over goes through the dispatcher
// of CPortDispatch.h, which the program sets to its window system's event loop. Close never
// waits for that loop: a delivery already handed over runs inside Close, while the port is
// still open, and a handler may close or free its own port, also on the event thread (smNone)
// and during the delivery that Close runs: an Open or Close whose handler freed the port
// returns without touching it again.
// Close ends the reads and writes in progress at once (they return what they moved), and
// those that handlers start while the port closes do not wait. An exception that escapes an
// event handler is written to the debug log and shown in the message window; the port's other
// events and the ones that follow are delivered as usual.
//
// Texts are UTF-8 in memory and Windows-1252 on the line: WriteStr converts before it sends
// (a character without a Windows-1252 form raises platform::EEncodingError), ReadStr converts
// what it received; counts are bytes on the line.
#include "platform/rtl/EnumSet.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/sys/Event.h"
#include "platform/sys/SerialLine.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vxlib {

class TCustomComPort;
class TComHandOver;

enum TBaudRate {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };
enum TComEvent { evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full };
using TComEvents = platform::TEnumSet<TComEvent>;
enum TComError { ceFrame, ceRxParity, ceOverrun, ceBreak, ceIO, ceMode, ceRxOver, ceTxFull };
using TComErrors = platform::TEnumSet<TComError>;
enum TComSignal { csCTS, csDSR, csRing, csRLSD };
using TComSignals = platform::TEnumSet<TComSignal>;
enum TSyncMethod { smThreadSync, smWindowSync, smNone };
enum TStoredProp { spBasic, spFlowControl, spBuffer, spTimeouts, spParity, spOthers };
using TStoredProps = platform::TEnumSet<TStoredProp>;

// Kinds of port errors, in the order of their codes 1 to 24.
enum TComExceptions {
    CE_OpenFailed,
    CE_WriteFailed,
    CE_ReadFailed,
    CE_InvalidAsync,
    CE_PurgeFailed,
    CE_AsyncCheck,
    CE_SetStateFailed,
    CE_TimeoutsFailed,
    CE_SetupComFailed,
    CE_ClearComFailed,
    CE_ModemStatFailed,
    CE_EscapeComFailed,
    CE_TransmitFailed,
    CE_ConnChangeProp,
    CE_EnumPortsFailed,
    CE_StoreFailed,
    CE_LoadFailed,
    CE_RegFailed,
    CE_LedStateFailed,
    CE_ThreadCreated,
    CE_WaitFailed,
    CE_HasLink,
    CE_RegError,
    CEPortNotOpen
};

// Every event of the line.
inline constexpr TComEvents AllComEvents {
    evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, evError, evRLSD, evRx80Full};

// A failure of a port: Code is the port error code (1 to 24), WinCode the system's error
// number (-1 when there is none).
class EComPort : public platform::Exception {
public:
    EComPort(std::string message, std::int32_t code, std::int32_t winCode);
    std::int32_t Code() const noexcept { return FCode; }
    std::int32_t WinCode() const noexcept { return FWinCode; }

private:
    std::int32_t FCode;
    std::int32_t FWinCode;
};

// Text of a port error code; empty for a number outside 1 to 24.
std::string ComErrorText(int code);

using TComNotifyEvent = std::function<void(TCustomComPort& Sender)>;
using TRxCharEvent = std::function<void(TCustomComPort& Sender, int Count)>;
using TRxBufEvent = std::function<void(TCustomComPort& Sender, const void* Buffer, int Count)>;
using TComErrorEvent = std::function<void(TCustomComPort& Sender, TComErrors Errors)>;
using TComSignalEvent = std::function<void(TCustomComPort& Sender, bool OnOff)>;
using TComExceptionEvent = std::function<void(TCustomComPort& Sender, TComExceptions TComException,
    const std::string& ComportMessage, std::int64_t WinError, const std::string& WinMessage)>;

// Base of the four property groups: each belongs to a port (or to none) and asks it to apply
// the matching settings when one of its properties changes.
class TComPortGroup {
public:
    virtual ~TComPortGroup();
    TCustomComPort* ComPort() const noexcept { return FComPort; }
    virtual const char* ClassName() const = 0;
    // Copies every stored property from a group of the same class; raises
    // platform::EConvertError for any other class. Applies nothing.
    void Assign(const TComPortGroup& source);

protected:
    explicit TComPortGroup(TCustomComPort* port)
        : FComPort(port)
    {
    }
    TComPortGroup(const TComPortGroup&) = default;
    TComPortGroup& operator=(const TComPortGroup&) = default;
    virtual void CopyFrom(const TComPortGroup& source) = 0;
    // CopyFrom of a group class: every value of `source`, which is a G as well; the group keeps
    // its own port.
    template<class G> void CopyValues(const TComPortGroup& source)
    {
        TCustomComPort* const port = FComPort;
        static_cast<G&>(*this) = static_cast<const G&>(source);
        FComPort = port;
    }
    // Has the port apply the group's settings (nothing without a port).
    virtual void Apply() = 0;
    // Stores a value and applies the group when it changed.
    template<class T> void Change(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        Apply();
    }

    TCustomComPort* FComPort;
};

// Time-outs in milliseconds; -1 stands for the largest value.
class TComTimeouts : public TComPortGroup {
public:
    explicit TComTimeouts(TCustomComPort* port = nullptr)
        : TComPortGroup(port)
    {
    }
    const char* ClassName() const override { return "TComTimeouts"; }

    std::int32_t ReadInterval() const noexcept { return FReadInterval; }
    std::int32_t ReadTotalMultiplier() const noexcept { return FReadTotalMultiplier; }
    std::int32_t ReadTotalConstant() const noexcept { return FReadTotalConstant; }
    std::int32_t WriteTotalMultiplier() const noexcept { return FWriteTotalMultiplier; }
    std::int32_t WriteTotalConstant() const noexcept { return FWriteTotalConstant; }
    void SetReadInterval(std::int32_t value) { Change(FReadInterval, value); }
    void SetReadTotalMultiplier(std::int32_t value) { Change(FReadTotalMultiplier, value); }
    void SetReadTotalConstant(std::int32_t value) { Change(FReadTotalConstant, value); }
    void SetWriteTotalMultiplier(std::int32_t value) { Change(FWriteTotalMultiplier, value); }
    void SetWriteTotalConstant(std::int32_t value) { Change(FWriteTotalConstant, value); }

protected:
    void CopyFrom(const TComPortGroup& source) override;
    void Apply() override;

private:
    std::int32_t FReadInterval = -1;
    std::int32_t FReadTotalMultiplier = 0;
    std::int32_t FReadTotalConstant = 0;
    std::int32_t FWriteTotalMultiplier = 100;
    std::int32_t FWriteTotalConstant = 1000;
};

// Sizes of the input and output queues; an odd size is stored one smaller.
class TComBuffer : public TComPortGroup {
public:
    explicit TComBuffer(TCustomComPort* port = nullptr)
        : TComPortGroup(port)
    {
    }
    const char* ClassName() const override { return "TComBuffer"; }

    std::int32_t InputSize() const noexcept { return FInputSize; }
    std::int32_t OutputSize() const noexcept { return FOutputSize; }
    void SetInputSize(std::int32_t value) { Change(FInputSize, Even(value)); }
    void SetOutputSize(std::int32_t value) { Change(FOutputSize, Even(value)); }

protected:
    void CopyFrom(const TComPortGroup& source) override;
    void Apply() override;

private:
    static std::int32_t Even(std::int32_t value) { return value % 2 != 0 ? value - 1 : value; }

    std::int32_t FInputSize = 1024;
    std::int32_t FOutputSize = 1024;
};

class TComParity : public TComPortGroup {
public:
    explicit TComParity(TCustomComPort* port = nullptr)
        : TComPortGroup(port)
    {
    }
    const char* ClassName() const override { return "TComParity"; }

    TParityBits Bits() const noexcept { return FBits; }
    bool Check() const noexcept { return FCheck; }
    bool Replace() const noexcept { return FReplace; }
    char ReplaceChar() const noexcept { return FReplaceChar; }
    void SetBits(TParityBits value) { Change(FBits, value); }
    void SetCheck(bool value) { Change(FCheck, value); }
    void SetReplace(bool value) { Change(FReplace, value); }
    void SetReplaceChar(char value) { Change(FReplaceChar, value); }

protected:
    void CopyFrom(const TComPortGroup& source) override;
    void Apply() override;

private:
    TParityBits FBits = prNone;
    bool FCheck = false;
    bool FReplace = false;
    char FReplaceChar = 0;
};

class TComFlowControl : public TComPortGroup {
public:
    explicit TComFlowControl(TCustomComPort* port = nullptr)
        : TComPortGroup(port)
    {
    }
    const char* ClassName() const override { return "TComFlowControl"; }

    bool OutCTSFlow() const noexcept { return FOutCTSFlow; }
    bool OutDSRFlow() const noexcept { return FOutDSRFlow; }
    TDTRFlowControl ControlDTR() const noexcept { return FControlDTR; }
    TRTSFlowControl ControlRTS() const noexcept { return FControlRTS; }
    bool XonXoffOut() const noexcept { return FXonXoffOut; }
    bool XonXoffIn() const noexcept { return FXonXoffIn; }
    bool DSRSensitivity() const noexcept { return FDSRSensitivity; }
    bool TxContinueOnXoff() const noexcept { return FTxContinueOnXoff; }
    char XonChar() const noexcept { return FXonChar; }
    char XoffChar() const noexcept { return FXoffChar; }
    void SetOutCTSFlow(bool value) { Change(FOutCTSFlow, value); }
    void SetOutDSRFlow(bool value) { Change(FOutDSRFlow, value); }
    void SetControlDTR(TDTRFlowControl value) { Change(FControlDTR, value); }
    void SetControlRTS(TRTSFlowControl value) { Change(FControlRTS, value); }
    void SetXonXoffOut(bool value) { Change(FXonXoffOut, value); }
    void SetXonXoffIn(bool value) { Change(FXonXoffIn, value); }
    void SetDSRSensitivity(bool value) { Change(FDSRSensitivity, value); }
    void SetTxContinueOnXoff(bool value) { Change(FTxContinueOnXoff, value); }
    void SetXonChar(char value) { Change(FXonChar, value); }
    void SetXoffChar(char value) { Change(FXoffChar, value); }

    // The flow control the flags amount to (fcCustom for any other combination).
    TFlowControl FlowControl() const;
    // Sets the flags of a kind of flow control (fcCustom changes none) and applies the line
    // settings in every case. OutDSRFlow and ControlDTR stay as they are.
    void SetFlowControl(TFlowControl value);

protected:
    void CopyFrom(const TComPortGroup& source) override;
    void Apply() override;

private:
    bool FOutCTSFlow = false;
    bool FOutDSRFlow = false;
    TDTRFlowControl FControlDTR = dtrDisable;
    TRTSFlowControl FControlRTS = rtsDisable;
    bool FXonXoffOut = false;
    bool FXonXoffIn = false;
    bool FDSRSensitivity = false;
    bool FTxContinueOnXoff = false;
    char FXonChar = 17;
    char FXoffChar = 19;
};

// One synchronous transfer: Kind 0 write, 1 read; Data holds a copy of the bytes written.
struct TPortTransfer {
    std::uint8_t Kind = 0;
    std::vector<char> Data;
    std::int32_t Size = 0;
    // Bytes the transfer moved; it is complete when its start operation returns.
    std::int32_t Transferred = 0;
};

// The event thread of an open port: waits for the line's events (or its stop event) and
// delivers them as the port's SyncMethod says.
class TComThread {
public:
    // Sets the line's event mask from the port's Events and starts waiting.
    explicit TComThread(TCustomComPort& port);
    // Stops the thread when it still runs.
    ~TComThread();
    TComThread(const TComThread&) = delete;
    TComThread& operator=(const TComThread&) = delete;

    // Signals the stop event and waits until the thread has ended; a delivery that was
    // already handed to the user-interface thread runs here first. On the event thread itself
    // (a handler that closes or frees its port), and inside the delivery that the thread waits
    // for (a handler that frees its port while a Stop runs that delivery), it does not wait:
    // the thread ends when the delivery returns and touches neither the port nor this object
    // from then on.
    void Stop();
    TCustomComPort& Port() const noexcept { return FPort; }
    const platform::TEvent& StopEvent() const noexcept;
    TComEvents PendingEvents() const;

private:
    // The thread's work; it keeps what it shares with the port alive by itself.
    static void Execute(TCustomComPort& port, const std::shared_ptr<TComHandOver>& shared);
    static bool Deliver(TCustomComPort& port, TComHandOver& shared, TComEvents events);

    TCustomComPort& FPort;
    std::shared_ptr<TComHandOver> FHandOver;
    std::thread FThread;
    bool FStopped = false;
};

class TCustomComPort {
public:
    // A closed port with the default properties; `name` is the component name, which names the
    // settings section.
    explicit TCustomComPort(std::string name = {});
    // Closes the port.
    virtual ~TCustomComPort();
    TCustomComPort(const TCustomComPort&) = delete;
    TCustomComPort& operator=(const TCustomComPort&) = delete;

    const std::string& Name() const noexcept { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

    // Loading from a form definition: between BeginLoading and Loaded, Connected is only
    // recorded and no settings are applied; Loaded then opens the port when Connected was set
    // (a failure is reported as an unhandled exception would be, and the load goes on).
    void BeginLoading() { FLoading = true; }
    virtual void Loaded();
    bool Loading() const noexcept { return FLoading; }

    // Opens the port. An open whose settings fail leaves the port closed, also when an
    // OnException handler took the failure.
    void Open();
    // Closes the port. Called again while a Close is under way (by a handler it runs, or on
    // the event thread while another thread closes the port) it leaves the closing to that
    // one; on any other thread it waits until that one is done.
    void Close();
    bool Connected() const noexcept { return FConnected; }
    void SetConnected(bool value);

    TBaudRate BaudRate() const noexcept { return FBaudRate; }
    void SetBaudRate(TBaudRate value) { ChangeLine(FBaudRate, value); }
    std::int32_t CustomBaudRate() const noexcept { return FCustomBaudRate; }
    void SetCustomBaudRate(std::int32_t value) { ChangeLine(FCustomBaudRate, value); }
    const std::string& Port() const noexcept { return FPort; }
    // A new name reopens an open port on it; another name of the open device (another
    // spelling, its path, a link to it) is only taken over, and the line stays open.
    void SetPort(const std::string& value);
    TStopBits StopBits() const noexcept { return FStopBits; }
    void SetStopBits(TStopBits value) { ChangeLine(FStopBits, value); }
    TDataBits DataBits() const noexcept { return FDataBits; }
    void SetDataBits(TDataBits value) { ChangeLine(FDataBits, value); }
    bool DiscardNull() const noexcept { return FDiscardNull; }
    void SetDiscardNull(bool value) { ChangeLine(FDiscardNull, value); }
    char EventChar() const noexcept { return FEventChar; }
    void SetEventChar(char value) { ChangeLine(FEventChar, value); }
    TComEvents Events() const noexcept { return FEvents; }
    void SetEvents(TComEvents value) { FEvents = value; }

    TComBuffer& Buffer() noexcept { return FBuffer; }
    const TComBuffer& Buffer() const noexcept { return FBuffer; }
    void SetBuffer(const TComBuffer& value);
    TComParity& Parity() noexcept { return FParity; }
    const TComParity& Parity() const noexcept { return FParity; }
    void SetParity(const TComParity& value);
    TComTimeouts& Timeouts() noexcept { return FTimeouts; }
    const TComTimeouts& Timeouts() const noexcept { return FTimeouts; }
    void SetTimeouts(const TComTimeouts& value);
    TComFlowControl& FlowControl() noexcept { return FFlowControl; }
    const TComFlowControl& FlowControl() const noexcept { return FFlowControl; }
    void SetFlowControl(const TComFlowControl& value);

    TSyncMethod SyncMethod() const noexcept { return FSyncMethod; }
    // Raises error 14 while the port is open.
    void SetSyncMethod(TSyncMethod value);
    TStoredProps StoredProps() const noexcept { return FStoredProps; }
    void SetStoredProps(TStoredProps value) { FStoredProps = value; }
    bool TriggersOnRxChar() const noexcept { return FTriggersOnRxChar; }
    void SetTriggersOnRxChar(bool value) { FTriggersOnRxChar = value; }
    // When set, the settings operations use this file instead of the program's settings.
    platform::TMemIniFile* SettingsFile() const noexcept { return FSettingsFile; }
    void SetSettingsFile(platform::TMemIniFile* file) { FSettingsFile = file; }

    int Handle() const noexcept { return FLine.Fd(); }
    bool ThreadCreated() const noexcept { return FEventThread != nullptr; }
    TComThread* EventThread() const noexcept { return FEventThread.get(); }
    int UpdateCount() const noexcept { return FUpdateCount; }
    // The line under the port, as far as the settings have reached it.
    const platform::TSerialLine& Line() const noexcept { return FLine; }

    void BeginUpdate();
    // The call that ends the outermost update applies all settings.
    void EndUpdate();

    // Loads the installed settings from the section named after the component (error 17 when
    // anything fails) and applies them at once when the port is open.
    void LoadSettings();
    virtual void LoadFromSettings();
    virtual void StoreToSettings();

    // --- Transfers; every failure goes through the port's error routine.
    TPortTransfer* NewTransfer();
    void FreeTransfer(TPortTransfer* transfer);
    std::int32_t StartWrite(const void* buffer, std::int32_t count, TPortTransfer* transfer);
    std::int32_t StartWriteStr(const std::string& str, TPortTransfer* transfer);
    std::int32_t StartRead(void* buffer, std::int32_t count, TPortTransfer* transfer);
    std::int32_t StartReadStr(std::string& str, std::int32_t count, TPortTransfer* transfer);
    std::int32_t WaitForTransfer(TPortTransfer* transfer);
    // Writes the whole text and waits until it is sent (up to the write time-out); returns
    // the number of bytes written.
    std::int32_t WriteStr(const std::string& str);
    std::int32_t ReadBuffer(void* buffer, std::int32_t count);
    // Reads up to `count` waiting bytes into `str`; returns the number read. When the device
    // goes away during the read, the bytes that came before are the result and the next read
    // fails.
    std::int32_t ReadStr(std::string& str, std::int32_t count);
    // Ends the reads and writes in progress on other threads; each returns what it moved.
    void AbortTransfers();
    // Bytes in the input queue; clears the pending line errors.
    std::int32_t BytesWaiting();
    TComSignals LineSignals();
    TComErrors LineErrors();

    TComNotifyEvent OnAfterOpen;
    TComNotifyEvent OnAfterClose;
    TComNotifyEvent OnBeforeOpen;
    TComNotifyEvent OnBeforeClose;
    TRxCharEvent OnRxChar;
    TRxBufEvent OnRxBuf;
    TComNotifyEvent OnTxEmpty;
    TComNotifyEvent OnBreak;
    TComNotifyEvent OnRing;
    TComSignalEvent OnCTSChange;
    TComSignalEvent OnDSRChange;
    TComSignalEvent OnRLSDChange;
    TComErrorEvent OnError;
    TComNotifyEvent OnRxFlag;
    TComNotifyEvent OnRx80Full;
    TComExceptionEvent OnException;

protected:
    virtual void CreatePortHandle();
    virtual void DestroyPortHandle();
    // The apply operations return false when an OnException handler took a failure; the
    // port's settings then did not all reach the line. ApplyPortSettings stops at the first
    // failure.
    virtual bool ApplyPortSettings();
    virtual void DoAfterClose();
    virtual void DoAfterOpen();
    virtual void DoBeforeClose();
    virtual void DoBeforeOpen();
    virtual void DoRxChar(int count);
    virtual void DoRxBuf(const void* buffer, int count);
    virtual void DoTxEmpty();
    virtual void DoBreak();
    virtual void DoRing();
    virtual void DoRxFlag();
    virtual void DoCTSChange(bool onOff);
    virtual void DoDSRChange(bool onOff);
    virtual void DoError(TComErrors errors);
    virtual void DoRLSDChange(bool onOff);
    virtual void DoRx80Full();
    virtual bool ApplyLineSettings();
    virtual bool ApplyTimeoutSettings();
    virtual bool ApplyBufferSizes();

    // Raises EComPort for the code, or, with an OnException handler, hands the failure to it
    // and returns false (the caller then ends its operation).
    bool RaisePortError(int code, std::int64_t winCode);

private:
    friend class TComPortGroup;
    friend class TComTimeouts;
    friend class TComBuffer;
    friend class TComParity;
    friend class TComFlowControl;
    friend class TComThread;

    static const std::pair<void (TCustomComPort::*)(bool), TComSignal> LineSignalFirings[3];

    bool CanApply() const;
    // Whether the calling thread is this port's event thread.
    bool OnEventThread() const;
    void EndClosing();
    // Stores a line setting and applies the line settings when it changed.
    template<class T> void ChangeLine(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        ApplyLineSettings();
    }
    // Runs the events of one wake-up on the current thread, in their fixed order, while the
    // port stays open and `handOver` is still its current one.
    void DispatchComEvents(TComEvents events, const TComHandOver& handOver, bool onEventThread);
    void DispatchComEvent(TComEvent event);

    std::string FName;
    // Cleared when the port is freed: Open and Close keep a share and look at it after each
    // handler they fire, so that a handler freeing the port ends them.
    std::shared_ptr<std::atomic<bool>> FAlive = std::make_shared<std::atomic<bool>>(true);
    bool FLoading = false;
    std::atomic<bool> FConnected {false};
    // Set while Close runs, on FClosingThread; guarded by FCloseLock.
    std::mutex FCloseLock;
    std::condition_variable FCloseDone;
    bool FClosing = false;
    std::thread::id FClosingThread;
    int FUpdateCount = 0;
    bool FTriggersOnRxChar = true;
    TBaudRate FBaudRate = br9600;
    std::int32_t FCustomBaudRate = 9600;
    std::string FPort = "COM1";
    TStopBits FStopBits = sbOneStopBit;
    TDataBits FDataBits = dbEight;
    bool FDiscardNull = false;
    char FEventChar = 0;
    TComEvents FEvents = AllComEvents;
    TComBuffer FBuffer {this};
    TComParity FParity {this};
    TComTimeouts FTimeouts {this};
    TComFlowControl FFlowControl {this};
    TSyncMethod FSyncMethod = smThreadSync;
    TStoredProps FStoredProps {spBasic};
    platform::TMemIniFile* FSettingsFile = nullptr;
    platform::TSerialLine FLine;
    std::unique_ptr<TComThread> FEventThread;
};

class TComPort : public TCustomComPort {
public:
    using TCustomComPort::TCustomComPort;
};

// Bits per second of a rate (0 for brCustom).
std::int32_t BaudRateToInt(TBaudRate rate);

// --- Texts of the settings values (read ignoring case; a text that matches none gives the
// fallback named with each).
std::string BaudRateToStr(TBaudRate value);
TBaudRate StrToBaudRate(const std::string& text); // br9600
std::string StopBitsToStr(TStopBits value);
TStopBits StrToStopBits(const std::string& text); // sbOneStopBit
std::string DataBitsToStr(TDataBits value);
TDataBits StrToDataBits(const std::string& text); // dbEight
std::string ParityToStr(TParityBits value);
TParityBits StrToParity(const std::string& text); // prNone
std::string FlowControlToStr(TFlowControl value);
TFlowControl StrToFlowControl(const std::string& text); // fcCustom
std::string DTRToStr(TDTRFlowControl value);
TDTRFlowControl StrToDTR(const std::string& text); // dtrDisable
std::string RTSToStr(TRTSFlowControl value);
TRTSFlowControl StrToRTS(const std::string& text); // rtsDisable
// "Yes" or "No"; read as true exactly when the text is "YES" in any case.
std::string BoolToComStr(bool value);
bool ComStrToBool(const std::string& text);
// Codes 33 to 127 as the character, every other code as "#" and its decimal number.
std::string CharToComStr(char value);
// Empty: code 0; not beginning with "#": its first character; "#" alone: "#"; otherwise the
// decimal number after "#", code 0 when it does not convert.
char ComStrToChar(const std::string& text);

} // namespace vxlib
