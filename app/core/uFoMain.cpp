#include "app/core/uFoMain.h"

#include "ui_uFoMain.h"

namespace prv {

TFoMain::TFoMain(QWidget* parent)
    : QMainWindow(parent)
    , FUi(std::make_unique<Ui::TFoMain>())
{
    FUi->setupUi(this);
}

TFoMain::~TFoMain() = default;

} // namespace prv
