#pragma once
// TLed: a round lamp with a caption beside it, lit in its colour or dark.
#include <QColor>
#include <QWidget>

namespace platform {

class TLed : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor color READ Color WRITE SetColor)
    Q_PROPERTY(bool active READ Active WRITE SetActive)
    Q_PROPERTY(QString caption READ Caption WRITE SetCaption)
public:
    explicit TLed(QWidget* parent = nullptr);

    // The colour of the lit lamp; the dark lamp is a dim shade of it.
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    bool Active() const { return FActive; }
    void SetActive(bool value);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& value);
    // The colour the lamp shows now.
    QColor ShownColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int LampSize() const;

    QColor FColor = Qt::green;
    bool FActive = false;
    QString FCaption;
};

} // namespace platform
