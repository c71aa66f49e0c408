#ifndef KVN_WINDOWBASE_ZEROLED_H
#define KVN_WINDOWBASE_ZEROLED_H

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>

class QLabel;

// The zeroing lamp of a measurement window: what it shows for each sensor,
// kept from the window's start whether or not its form was made, and the
// label of the form that shows it once attached. A zeroing error shows the
// red lamp and blinks it on a timer, nine times 150 ms off and 150 ms on,
// ending lit: the window stays responsive meanwhile, and a new state (or
// the window's end) just ends the blinking.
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

    explicit ZeroLed(QObject* parent = nullptr);

    // The label shows the lamp from now on; the picture the form gave it
    // stands for a sensor never zeroed.
    void attach(QLabel* label);

    // Shows the picture, lit; ends a blinking.
    void show(const char* resource);
    // Red, then blinking.
    void showError();
    // Dimmed, the picture kept.
    void dim();
    // The lamp follows the selected sensor: each sensor shows what its own
    // last zeroing left, one never zeroed the lamp as it was at the start.
    void selectSensor(const QString& sensor);
    // A zeroing that an error cut short ends green; without a zeroing
    // running the lamp stays as it is.
    void endZeroing();

    // The picture shown, null for the one of the start.
    const char* picture() const { return m_picture; }
    bool isLit() const { return m_lit; }
    QTimer& blinkTimer() { return m_blink; }

private:
    void blinkStep();
    void showPicture();
    void showLit();

    QPointer<QLabel> m_label;
    QPixmap m_initialPicture;
    QString m_sensor;
    QHash<QString, const char*> m_shown;
    const char* m_picture = nullptr;
    // Dimmed at the start, as the form's lamp is until a zeroing.
    bool m_lit = false;
    QTimer m_blink;
    int m_stepsLeft = 0;
};

#endif
