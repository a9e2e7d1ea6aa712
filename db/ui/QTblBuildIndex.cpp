/*
 * Sets up the fixed-size index-build window from its generated form and adds in code a gauge whose
 * gradient runs from white at the top to blue at the bottom.
 */
#include "db/ui/QTblBuildIndex.h"

#include "ui_QTblBuildIndex.h"

namespace quill {

TFormBuildIndex::TFormBuildIndex(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TFormBuildIndex>())
{
    FUi->setupUi(this);
    setFixedSize(242, 76);
    FGauge = new TQTGauge(this);
    FGauge->setObjectName(QStringLiteral("Gauge"));
    FGauge->SetColor1(Qt::white);
    FGauge->SetColor2(Qt::blue);
    FGauge->setGeometry(46, 49, 162, 27);
}

TFormBuildIndex::~TFormBuildIndex() = default;

} // namespace quill
