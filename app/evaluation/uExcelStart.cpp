#include "app/evaluation/uExcelStart.h"

#include "platform/sys/Paths.h"

#include <QProcess>
#include <QStringList>

namespace prv {

// Starts the configured spreadsheet program detached with "/e" and each file as its own argument,
// and reports a failure in `fehler`.
bool StarteTabellenprogramm(const std::string& programm, const std::string& ordner,
                            const std::vector<std::string>& dateien, std::string& fehler)
{
    // Cleared first, so `fehler` is empty after a successful start.
    fehler.clear();
    if (programm.empty()) {
        fehler = "Kein Programm eingestellt";
        return false;
    }
    QStringList argumente {QStringLiteral("/e")};
    for (const std::string& datei : dateien)
        argumente << QString::fromStdString(datei);
    QProcess prozess;
    prozess.setProgram(QString::fromStdString(programm));
    prozess.setArguments(argumente);
    prozess.setWorkingDirectory(QString::fromStdString(ordner));
    // Detached, so the program keeps running after the local QProcess goes out of scope.
    if (!prozess.startDetached()) {
        fehler = platform::ExtractFileName(programm) + " kann nicht gestartet werden";
        return false;
    }
    return true;
}

} // namespace prv
