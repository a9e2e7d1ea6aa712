#pragma once
// The small "Building indexes..." window a table shows while it rebuilds its indexes: the
// table's name and a gauge of the percent done.
#include "db/ui/QTblGauge.h"

#include <QDialog>
#include <memory>
#include <string>

namespace Ui {
class TFormBuildIndex;
}

namespace quill {

class TFormBuildIndex : public QDialog {
    Q_OBJECT
public:
    explicit TFormBuildIndex(QWidget* parent = nullptr);
    ~TFormBuildIndex() override;

    Ui::TFormBuildIndex& Form() const { return *FUi; }
    TQTGauge& Gauge() const { return *FGauge; }

private:
    std::unique_ptr<Ui::TFormBuildIndex> FUi;
    TQTGauge* FGauge;
};

// The open window (one for all tables), nullptr when none.
TFormBuildIndex* BuildIndexWindow();

} // namespace quill
