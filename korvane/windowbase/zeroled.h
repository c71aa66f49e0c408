#ifndef KVN_WINDOWBASE_ZEROLED_H
#define KVN_WINDOWBASE_ZEROLED_H

#include <QObject>
#include <QTimer>

class QLabel;

// The zeroing lamp of a measurement window's settings panel. A zeroing
// error shows the red lamp and blinks it on a timer, nine times 150 ms off
// and 150 ms on, ending lit: the window stays responsive meanwhile, and a
// new state (or the window's end) just ends the blinking.
class ZeroLed : public QObject
{
    Q_OBJECT
public:
    static const char* const kGray;
    static const char* const kGreen;
    static const char* const kBlue;
    static const char* const kRed;
    static constexpr int kBlinkHalfPeriodMs = 150;
    static constexpr int kBlinkHalfPeriods = 18;

    ZeroLed(QLabel* label, QObject* parent);

    // Shows the picture, lit; ends a blinking.
    void show(const char* resource);
    // Red, then blinking.
    void showError();

    QTimer& blinkTimer() { return m_blink; }

private:
    void blinkStep();

    QLabel* const m_label;
    QTimer m_blink;
    int m_stepsLeft = 0;
};

#endif
