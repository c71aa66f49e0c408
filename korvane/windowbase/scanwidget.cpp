/*
 * Shows a small window with a spinner that a 100 ms timer drives. showOverlay() only sets the text
 * and position and starts the timer; the first tick shows the window, and each tick turns the
 * angle and asks for a repaint. hideOverlay() stops the timer and drops a pending show, so no late
 * tick can bring the window back.
 */
#include "windowbase/scanwidget.h"

#include "foundation/ccolorrepository.h"
#include "resources/kvnresources.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPen>
#include <QScreen>

namespace {
constexpr int kAppTextSlot = 30;
}

ScanWidget::ScanWidget(QWidget* parent)
    : QWidget(parent)
{
    kvnInitResources();
    setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/32points/AppIcon/icon_multi.ico")));
    angle = -90.0;
    connect(&timer, &QTimer::timeout, this, &ScanWidget::TimerColFade);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    showPending = false;
}

ScanWidget::~ScanWidget()
{
    timer.stop();
    showPending = false;
    hide();
}

void ScanWidget::showOverlay(const QString& text)
{
    if (!text.isEmpty())
        l_text->setText(text);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move((g.width() - width()) / 2, (g.height() - height()) / 2);
    }
    angle = -90.0;
    showPending = true;
    // Starting a running timer restarts its 100 ms, so a repeated call also puts off the pending
    // show.
    timer.start(100);
}

void ScanWidget::hideOverlay()
{
    timer.stop();
    showPending = false;
    hide();
}

void ScanWidget::TimerColFade()
{
    if (showPending) {
        show();
        raise();
        showPending = false;
    }
    // 20 degrees a tick make a full turn in 18 ticks, or 1.8 seconds.
    angle += 20.0;
    update();
}

void ScanWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int h = height();
    const int r = h / 2;
    if (r < 16)
        return;
    // The spinner's centre lies one widget height in from the right edge, halfway down.
    painter.translate(width() - h, r);
    QColor colour = CColorRepository().getColor(kAppTextSlot, true);
    painter.save();
    painter.rotate(angle);
    int fade = 0;
    // 18 spokes of 20 degrees close the circle. Alpha falls from 255 by 20 a spoke to 55 at the
    // eleventh and stays there; drawn against the direction of turning, the pale spokes trail the
    // bright one.
    for (int spoke = 0; spoke < 18; ++spoke) {
        colour.setAlpha(255 - fade);
        QPen pen(colour, 3.0, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin);
        painter.setPen(pen);
        painter.drawLine(r / 4, 0, r / 2, 0);
        painter.rotate(-20.0);
        if (fade < 200)
            fade += 20;
    }
    painter.restore();
}
