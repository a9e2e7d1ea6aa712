#pragma once
// The functions of the oscilloscope instrument library that the station's device layer calls,
// as a table of C functions. The library is loaded at run time by its file name; the station
// resolves each function by name into a TInstrumentApi. The simulated library (instrsim)
// exports exactly these functions.
//
// Conventions:
//   - Every function sets the library's last status (LibGetLastStatus): 0 on success, a
//     positive value when a parameter was adjusted (InstrStatusValueClipped,
//     InstrStatusValueModified), a negative value on failure (the InstrStatus... constants).
//     Before LibInit every other function fails with InstrStatusNotInitialized.
//   - Setters return the value now in effect (adjusted values included) and leave the setting
//     unchanged on failure; Boolean results are 1 or 0.
//   - Handles are nonzero; LstOpenOscilloscope returns 0 when the instrument is not there.
//   - Channels are numbered 0 and 1. Samples are volts at the input, quantised to the
//     resolution over +-range.
//   - Instruments are found by serial number: id kind InstrIdKindSerialNumber.
//   - A measurement (block mode) is started with ScpStart, triggers on the enabled trigger
//     sources or after the trigger time-out, and is ready once the samples after the trigger
//     are taken. The sample at index round(pre-sample ratio * record length) is the trigger
//     point. A setting changed while a measurement runs applies to the next one; ScpStart while
//     one runs fails with InstrStatusMeasurementRunning.
#include <cstdint>

using TInstrHandle = std::uint32_t;
using TInstrBool = std::uint8_t;

// Id kinds of the device list.
inline constexpr std::uint32_t InstrIdKindSerialNumber = 4;
// Measure modes.
inline constexpr std::uint32_t InstrMeasureModeStream = 1;
inline constexpr std::uint32_t InstrMeasureModeBlock = 2;
// Couplings.
inline constexpr std::uint64_t InstrCouplingDC = 1;
inline constexpr std::uint64_t InstrCouplingAC = 2;
// Trigger kinds: 0 any edge, 1 rising edge, 2 falling edge.
inline constexpr std::uint64_t InstrTriggerAnyEdge = 0;
inline constexpr std::uint64_t InstrTriggerRisingEdge = 1;
inline constexpr std::uint64_t InstrTriggerFallingEdge = 2;
// Trigger level modes: relative (0..1 of the range, 0.5 is 0 V) and absolute (volts).
inline constexpr std::uint32_t InstrTriggerLevelRelative = 1;
inline constexpr std::uint32_t InstrTriggerLevelAbsolute = 2;
// Trigger input identifier of the external trigger input.
inline constexpr std::uint32_t InstrTriggerInputExt1 = 0x300100;
inline constexpr std::uint16_t InstrInvalidIndex = 0xFFFF;
// Trigger time-out that waits for ever.
inline constexpr double InstrTimeOutInfinite = -1;

// Status codes.
inline constexpr std::int32_t InstrStatusSuccess = 0;
inline constexpr std::int32_t InstrStatusValueClipped = 1;
inline constexpr std::int32_t InstrStatusValueModified = 2;
inline constexpr std::int32_t InstrStatusUnsuccessful = -1;
inline constexpr std::int32_t InstrStatusNotSupported = -2;
inline constexpr std::int32_t InstrStatusInvalidHandle = -3;
inline constexpr std::int32_t InstrStatusInvalidValue = -4;
inline constexpr std::int32_t InstrStatusInvalidChannel = -5;
inline constexpr std::int32_t InstrStatusInvalidDeviceType = -7;
inline constexpr std::int32_t InstrStatusInvalidSerialNumber = -10;
inline constexpr std::int32_t InstrStatusObjectGone = -11;
inline constexpr std::int32_t InstrStatusInvalidTriggerInput = -17;
inline constexpr std::int32_t InstrStatusNotAvailableNow = -20;
inline constexpr std::int32_t InstrStatusInvalidIndex = -22;
inline constexpr std::int32_t InstrStatusNotInitialized = -25;
inline constexpr std::int32_t InstrStatusMeasurementRunning = -31;

// X(name, result type, parameter list): every function of the table.
#define PRV_INSTRUMENT_FUNCTIONS(X)                                                                       \
    X(LibInit, void, (void))                                                                              \
    X(LibGetVersion, std::uint64_t, (void))                                                               \
    X(LibGetLastStatus, std::int32_t, (void))                                                             \
    X(LstUpdate, void, (void))                                                                            \
    /* Name: copies the name with its terminating zero into buffer (at most length bytes);           */   \
    /* returns the name's length without the zero. A null buffer only returns the length.            */   \
    X(LstDevGetName, std::uint32_t, (std::uint32_t idKind, std::uint32_t id, char* buffer, std::uint32_t length)) \
    X(LstDevGetSerialNumber, std::uint32_t, (std::uint32_t idKind, std::uint32_t id))                    \
    X(LstDevGetVendorId, std::uint32_t, (std::uint32_t idKind, std::uint32_t id))                        \
    X(LstDevGetProductId, std::uint32_t, (std::uint32_t idKind, std::uint32_t id))                       \
    /* Versions: four 16-bit parts, the most significant first.                                      */   \
    X(LstDevGetDriverVersion, std::uint64_t, (std::uint32_t idKind, std::uint32_t id))                   \
    X(LstDevGetFirmwareVersion, std::uint64_t, (std::uint32_t idKind, std::uint32_t id))                 \
    /* Date: year in the upper 16 bits, month in the next byte, day in the low byte.                  */   \
    X(LstDevGetCalibrationDate, std::uint32_t, (std::uint32_t idKind, std::uint32_t id))                 \
    X(LstOpenOscilloscope, TInstrHandle, (std::uint32_t idKind, std::uint32_t id))                       \
    X(ScpSetMeasureMode, std::uint32_t, (TInstrHandle handle, std::uint32_t mode))                       \
    X(ScpSetResolution, std::uint8_t, (TInstrHandle handle, std::uint8_t bits))                          \
    X(ScpGetRecordLengthMax, std::uint64_t, (TInstrHandle handle))                                       \
    X(ScpGetSampleFrequencyMax, double, (TInstrHandle handle))                                           \
    X(ScpVerifySampleFrequency, double, (TInstrHandle handle, double frequency))                         \
    X(DevTrGetInputIndexById, std::uint16_t, (TInstrHandle handle, std::uint32_t id))                    \
    X(ScpChSetEnabled, TInstrBool, (TInstrHandle handle, std::uint16_t channel, TInstrBool enable))      \
    X(ScpChSetAutoRanging, TInstrBool, (TInstrHandle handle, std::uint16_t channel, TInstrBool enable))  \
    X(ScpChSetRange, double, (TInstrHandle handle, std::uint16_t channel, double range))                 \
    X(ScpChSetCoupling, std::uint64_t, (TInstrHandle handle, std::uint16_t channel, std::uint64_t coupling)) \
    X(ScpChTrSetEnabled, TInstrBool, (TInstrHandle handle, std::uint16_t channel, TInstrBool enable))    \
    X(ScpChTrSetKind, std::uint64_t, (TInstrHandle handle, std::uint16_t channel, std::uint64_t kind))   \
    X(ScpChTrSetLevelMode, std::uint32_t, (TInstrHandle handle, std::uint16_t channel, std::uint32_t mode)) \
    X(ScpChTrSetLevel, double, (TInstrHandle handle, std::uint16_t channel, std::uint32_t index, double level)) \
    X(DevTrInSetEnabled, TInstrBool, (TInstrHandle handle, std::uint16_t input, TInstrBool enable))      \
    X(DevTrInSetKind, std::uint64_t, (TInstrHandle handle, std::uint16_t input, std::uint64_t kind))     \
    X(ScpSetTriggerTimeOut, double, (TInstrHandle handle, double seconds))                               \
    X(ScpSetSampleFrequency, double, (TInstrHandle handle, double frequency))                            \
    X(ScpGetSampleFrequency, double, (TInstrHandle handle))                                              \
    X(ScpSetRecordLength, std::uint64_t, (TInstrHandle handle, std::uint64_t samples))                   \
    X(ScpSetPreSampleRatio, double, (TInstrHandle handle, double ratio))                                 \
    X(ScpStart, TInstrBool, (TInstrHandle handle))                                                       \
    X(ScpForceTrigger, TInstrBool, (TInstrHandle handle))                                                \
    X(ScpIsDataReady, TInstrBool, (TInstrHandle handle))                                                 \
    /* Reads count samples from index start of both channels (a null buffer skips its channel);   */   \
    /* returns the number of samples read per channel.                                              */   \
    X(ScpGetData2Ch, std::uint64_t, (TInstrHandle handle, float* channel0, float* channel1, std::uint64_t start, std::uint64_t count))

#ifdef PRV_INSTRUMENT_LIBRARY
// The functions as the library itself declares them (callers go through the table).
#define PRV_INSTRUMENT_DECLARE(name, result, params) __attribute__((visibility("default"))) result name params;
extern "C" {
PRV_INSTRUMENT_FUNCTIONS(PRV_INSTRUMENT_DECLARE)
}
#undef PRV_INSTRUMENT_DECLARE
#endif

// The table of entry points of a loaded library.
struct TInstrumentApi {
#define PRV_INSTRUMENT_POINTER(name, result, params) result(*name) params = nullptr;
    PRV_INSTRUMENT_FUNCTIONS(PRV_INSTRUMENT_POINTER)
#undef PRV_INSTRUMENT_POINTER
};

// Fills the table through `resolve`, a callable that returns the address of a function by
// name (for example platform::TDynamicLibrary::Symbol, which raises on a missing function).
template<class TResolve> void ResolveInstrumentApi(TInstrumentApi& api, TResolve&& resolve)
{
#define PRV_INSTRUMENT_RESOLVE(name, result, params) \
    api.name = reinterpret_cast<result(*) params>(resolve(#name));
    PRV_INSTRUMENT_FUNCTIONS(PRV_INSTRUMENT_RESOLVE)
#undef PRV_INSTRUMENT_RESOLVE
}
