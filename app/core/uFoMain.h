#pragma once
// Main window of the station: hosts one screen at a time in its panel.
#include <QMainWindow>
#include <memory>

namespace Ui {
class TFoMain;
}

namespace prv {

class TFoMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFoMain(QWidget* parent = nullptr);
    ~TFoMain() override;

private:
    std::unique_ptr<Ui::TFoMain> FUi;
};

} // namespace prv
