#ifndef KVN_WINDOWBASE_ZEROLED_H
#define KVN_WINDOWBASE_ZEROLED_H

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QString>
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
    // The lamp follows the selected sensor: each sensor shows what its own
    // last zeroing left, one never zeroed the lamp as it was at the start.
    void selectSensor(const QString& sensor);
    // A zeroing that an error cut short ends green; without a zeroing
    // running the lamp stays as it is.
    void endZeroing();

    QTimer& blinkTimer() { return m_blink; }

private:
    void blinkStep();

    QLabel* const m_label;
    const QPixmap m_initialPicture;
    const bool m_initiallyEnabled;
    QString m_sensor;
    QHash<QString, const char*> m_shown;
    QTimer m_blink;
    int m_stepsLeft = 0;
};

#endif
