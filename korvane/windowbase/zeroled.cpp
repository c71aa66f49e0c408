/*
 * Keeps one picture per sensor key and mirrors the current one, with a lit flag, onto a label that
 * may be absent. Pictures chosen for a state go through show(), which ends any blinking, records
 * the picture under the selected sensor and repaints. selectSensor() replays that record, or
 * returns to the label's first picture, dimmed. Blinking changes the lit flag alone.
 */
#include "windowbase/zeroled.h"

#include <QLabel>
#include <QPixmap>

const char* const ZeroLed::kGray = ":/14points/grayled.png";
const char* const ZeroLed::kGreen = ":/14points/greenled.png";
const char* const ZeroLed::kBlue = ":/14points/blueled.png";
const char* const ZeroLed::kRed = ":/14points/redled.png";

ZeroLed::ZeroLed(QObject* parent)
    : QObject(parent)
{
    m_blink.setInterval(kBlinkHalfPeriodMs);
    connect(&m_blink, &QTimer::timeout, this, &ZeroLed::blinkStep);
}

void ZeroLed::attach(QLabel* label)
{
    m_label = label;
    m_initialPicture = label->pixmap(Qt::ReturnByValue);
    showPicture();
    showLit();
}

void ZeroLed::show(const char* resource)
{
    m_blink.stop();
    m_shown.insert(m_sensor, resource);
    m_picture = resource;
    m_lit = true;
    showPicture();
    showLit();
}

void ZeroLed::dim()
{
    m_lit = false;
    showLit();
}

void ZeroLed::endZeroing()
{
    // A sensor without a record yields null, which qstrcmp treats as different from any string, so
    // nothing turns green there.
    if (qstrcmp(m_shown.value(m_sensor), kBlue) == 0)
        show(kGreen);
}

void ZeroLed::selectSensor(const QString& sensor)
{
    if (sensor == m_sensor)
        return;
    m_sensor = sensor;
    const auto it = m_shown.constFind(sensor);
    if (it != m_shown.constEnd()) {
        show(it.value());
        return;
    }
    m_blink.stop();
    m_picture = nullptr;
    m_lit = false;
    showPicture();
    showLit();
}

void ZeroLed::showError()
{
    // show() must come first because it stops the timer. The first tick leaves 17 steps, dark; the
    // eighteenth leaves 0, lit.
    show(kRed);
    m_stepsLeft = kBlinkHalfPeriods;
    m_blink.start();
}

void ZeroLed::blinkStep()
{
    --m_stepsLeft;
    // Odd steps left: the dark half of a period.
    m_lit = m_stepsLeft % 2 == 0;
    if (m_stepsLeft <= 0) {
        m_blink.stop();
        m_lit = true;
    }
    showLit();
}

void ZeroLed::showPicture()
{
    if (m_label)
        m_label->setPixmap(m_picture ? QPixmap(QLatin1String(m_picture)) : m_initialPicture);
}

void ZeroLed::showLit()
{
    if (m_label)
        m_label->setEnabled(m_lit);
}
