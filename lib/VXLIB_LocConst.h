#pragma once
// German error texts of start-up and of the settings store.
#include <string_view>

namespace vxlib {

inline constexpr std::string_view rsFehlerSchliessen = "Fehler beim Schliessen von "; // + file name
inline constexpr std::string_view rsFehlerOeffnen = "Fehler beim Öffnen von "; // + file name
inline constexpr std::string_view rsFehlerIniFile = "Fehler in IniFile";
inline constexpr std::string_view rsFehlerPathInit = "Fehler PathInit";
inline constexpr std::string_view rsFehlerProgrammname = "Fehler in Programmname";
inline constexpr std::string_view rsStartpfadDesktop = "Startpfad (Desktop) nicht erlaubt";
inline constexpr std::string_view rsFehlerConfigpath = "Fehler Configpath";
inline constexpr std::string_view rsFehlerAppPath = "Fehler : AppPath="; // + the folder
inline constexpr std::string_view rsFehlerParamcount = "Fehler Paramcount";
inline constexpr std::string_view rsLaeuftBereits
    = " läuft bereits auf diesem Rechner"; // behind the program name
inline constexpr std::string_view rsFehlerApphandle = "Fehler Apphandle";
inline constexpr std::string_view rsFehlerVerzeichnis = "Fehler Verzeichnis kann nicht erstellt werden";
// An update file that finds no free archive number; + the update file's name.
inline constexpr std::string_view rsKeineUpdateNummer
    = "Update_001.INI bis Update_999.INI sind vergeben, keine Archivkopie von ";

} // namespace vxlib
