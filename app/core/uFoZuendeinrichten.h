#pragma once
// "Zündbereich einstellen": the resistance window inside which an igniter may be fired
// (RwertMin to RwertMax, ohms). The dialog is created once at start-up and only shown. Both
// values take three decimals from 0.001 to 999 Ohm, and the minimum may not lie above the
// maximum; OK stores them in memory and in section Programm of the settings file, and says so
// when the file could not be written.
#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <string_view>

namespace Ui {
class TFoZuendeinrichten;
}

namespace prv {

inline constexpr double RwertUntergrenze = 0.001;
inline constexpr double RwertObergrenze = 999;

// A resistance limit as typed: digits with "," or "." and at most three decimals, within
// 0.001 to 999; nothing otherwise.
std::optional<double> LeseRwert(std::string_view text);

class TFoZuendeinrichten : public QDialog {
    Q_OBJECT
public:
    explicit TFoZuendeinrichten(QWidget* parent = nullptr);
    ~TFoZuendeinrichten() override;

    Ui::TFoZuendeinrichten& Form() const { return *FUi; }

public slots:
    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::unique_ptr<Ui::TFoZuendeinrichten> FUi;
};

// The instance created at start-up, nullptr before and after.
extern QPointer<TFoZuendeinrichten> FoZuendeinrichten;

} // namespace prv
