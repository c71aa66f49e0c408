#ifndef KVN_PLOTS_TESTS_IQPLOTTESTSUPPORT_H
#define KVN_PLOTS_TESTS_IQPLOTTESTSUPPORT_H

// Small helpers of the I/Q plot tests.

#include "plots/complexsample.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QVector>

#include <cmath>
#include <functional>

namespace iqtest {

constexpr double kPi = 3.14159265358979323846;

// n samples of a tone whose phase advances by 2 pi / period per sample.
inline QVector<complex> tone(int n, double amplitude, double period)
{
    QVector<complex> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = std::polar(amplitude, 2 * kPi * i / period);
    return out;
}

inline QVector<complex> samples(int n, const std::function<complex(int)>& value)
{
    QVector<complex> out(n);
    for (int i = 0; i < n; ++i)
        out[i] = value(i);
    return out;
}

// Renders through the widget's paintTo into an image of the given size.
template <class Widget>
QImage renderTo(Widget& widget, const QSize& size, const QColor& background = Qt::black)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(background);
    QPainter painter(&image);
    widget.paintTo(&painter, QRect(QPoint(0, 0), size));
    return image;
}

// Rows of the image that hold a pixel that is not fully transparent.
inline QVector<int> inkedRows(const QImage& source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0) {
                rows << y;
                break;
            }
        }
    }
    return rows;
}

} // namespace iqtest

#endif
