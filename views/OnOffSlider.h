#pragma once
// An ON/OFF slider switch. `changing` is emitted when the user asks to flip it, before the state
// changes, so a handler sees the old state and sets its target to the opposite.
#include <QAbstractButton>

namespace wmx {

class OnOffSlider : public QAbstractButton {
    Q_OBJECT
public:
    explicit OnOffSlider(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {50, 20}; }

signals:
    void changing();

protected:
    void nextCheckState() override;
    void paintEvent(QPaintEvent*) override;
};

}  // namespace wmx
