#pragma once
// "Programmeinstellungen": the settings an administrator changes at run time — which formats an
// order export writes, the units with their decimals, the samples averaged for each
// oscilloscope's zero adjust, the debug mode and the department names of the reports. OK checks
// every value first, also whether the settings file can hold it; only when all are valid are
// they taken into memory and written to the settings file, and a file that could not be
// written is reported. Cancel changes nothing.
#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TFoSetupKLD;
}

namespace platform {
class TStringGrid;
}

namespace prv {

class TFoSetupKLD : public QDialog {
    Q_OBJECT
public:
    explicit TFoSetupKLD(QWidget* parent = nullptr);
    ~TFoSetupKLD() override;

    Ui::TFoSetupKLD& Form() const { return *FUi; }

    // Appends an empty unit row; inserts one above the current row (of the unit grid, of the
    // zero-adjust grid).
    void ZeileAnfuegen();
    void ZeileEinfuegen();
    void NullZeileEinfuegen();
    // Deletes the units of the selected rows (of the current row when none is selected): their
    // rows are emptied, and a row without a unit name is left out when OK stores the list.
    void EinheitLoeschen();

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ZeileEinfuegen(platform::TStringGrid& grid);

    std::unique_ptr<Ui::TFoSetupKLD> FUi;
};

// The zero-adjust sample counts the device layer uses (from the device form when it exists,
// else from the settings file, default 10), and taking new ones into it (false when the
// settings file could not be written).
int AnzWertefuerNull(int oszilloskop);
bool SetAnzWertefuerNull(int oszilloskop, int anzahl);

} // namespace prv
