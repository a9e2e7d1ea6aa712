#pragma once
// TQTGauge: the engine's progress gauge, a bar filled with a vertical gradient from Color1 (top)
// to Color2 (bottom), the rest in Backcolor, with a caption centred over it. Setting Progress
// sets the caption to "<progress>/<max>".
#include <QColor>
#include <QImage>
#include <QWidget>

namespace quill {

class TQTGauge : public QWidget {
    Q_OBJECT
public:
    explicit TQTGauge(QWidget* parent = nullptr);

    QColor Backcolor() const { return FBackcolor; }
    void SetBackcolor(const QColor& value);
    QColor Color1() const { return FColor1; }
    void SetColor1(const QColor& value);
    QColor Color2() const { return FColor2; }
    void SetColor2(const QColor& value);
    int Min() const { return FMin; }
    // Ignored when equal to Min or not below Max; raises Progress to it.
    void SetMin(int value);
    int Max() const { return FMax; }
    // Ignored when equal to Max or not above Min; lowers Progress to it.
    void SetMax(int value);
    int Progress() const { return FProgress; }
    // Ignored when equal to Progress or outside Min..Max (unless a caption update is forced).
    void SetProgress(int value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    bool Autocaption() const { return FAutocaption; }
    void SetAutocaption(bool value);

    // The percent shown and the width of the filled part in pixels.
    int Percent() const;
    int FilledWidth() const;
    const QImage& Gradient() const { return FGradient; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintGradient();

    QColor FBackcolor = Qt::white;
    QColor FColor1 = Qt::white;
    QColor FColor2 = QColor(255, 255, 0);
    int FMin = 1;
    int FMax = 100;
    int FProgress = 1;
    QString FCaption = QStringLiteral("QTGauge");
    bool FAutocaption = false;
    QImage FGradient;
};

// Rounds a * b / c to the nearest integer (halves away from zero).
int MulDiv(int a, int b, int c);

} // namespace quill
