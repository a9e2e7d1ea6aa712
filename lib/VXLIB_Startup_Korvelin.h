#pragma once
// The start-up splash: product, build and customer, and a line naming what start-up is doing.
// It is shown only when the setting Programm/Showbootlogo is on (off by default); otherwise the
// operations only switch the hourglass on and off.
#include <QFrame>
#include <memory>
#include <string>
#include <string_view>

namespace Ui {
class TFoStartupKorvelin;
}

namespace vxlib {

class TFoStartupKorvelin : public QFrame {
    Q_OBJECT
public:
    explicit TFoStartupKorvelin(QWidget* parent = nullptr);
    ~TFoStartupKorvelin() override;

    Ui::TFoStartupKorvelin& Form() const { return *FUi; }

private:
    std::unique_ptr<Ui::TFoStartupKorvelin> FUi;
};

// Hourglass; opens the splash.
void ShowStartup();
// Hourglass; shows the text as the activity line (opening the splash, with an empty line, when
// it is not open yet).
void StartupActivity(std::string_view text);
// Default cursor; closes the splash.
void CloseStartup();

// The open splash, nullptr when none.
TFoStartupKorvelin* StartupForm();
// Reads Showbootlogo (done by the first call when not done before); the end forgets it again.
void InitStartupModule();
void DoneStartupModule();

} // namespace vxlib
