#ifndef KVN_WINDOWBASE_SCANWIDGET_H
#define KVN_WINDOWBASE_SCANWIDGET_H

#include "ui_wscan.h"

#include <QTimer>
#include <QWidget>

// A small always-on-top window with a text and a turning spinner, shown while
// a sensor is initialised, self-tested or its calibration data transferred.
class ScanWidget : public QWidget, public Ui_WScan
{
    Q_OBJECT
public:
    explicit ScanWidget(QWidget* parent);
    ~ScanWidget() override;

    // An empty text keeps the previous one; the window appears at the first
    // timer tick, so a quick hide keeps it from flashing up.
    void showOverlay(const QString& text);
    void hideOverlay();

    double spinnerAngle() const { return angle; }
    bool isShowPending() const { return showPending; }
    bool isTurning() const { return timer.isActive(); }

public slots:
    void TimerColFade();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer timer;
    double angle = -90.0;
    bool showPending = false;
};

#endif
