#ifndef KVN_DATASINK_TESTS_SINKDISPLAYTESTSUPPORT_H
#define KVN_DATASINK_TESTS_SINKDISPLAYTESTSUPPORT_H

// What the tests of the analysis panels, the gauges and the bar chart
// share: the channels the continuous average and the trace window announce,
// a window wired to a publisher and read from empty settings as the main
// window does it, a hand-turned repaint clock and a paint counter.

#include "datasink/sinkdisplaydlg.h"
#include "datasinktestsupport.h"

#include <QComboBox>
#include <QEvent>
#include <QObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace sinkdisplaytest {

inline const QString kPav = QStringLiteral("Continuous:Pav:W");
inline const QString kPpk = QStringLiteral("Continuous:Ppk:W");
inline const QString kRel = QStringLiteral("Continuous:Pav,rel:1");
inline const QString kRelPercent = QStringLiteral("Continuous:Pav,rel:%");
inline const QString kCount = QStringLiteral("Continuous:Average:1");
inline const QString kGate = QStringLiteral("Trace:Gate Pav:W");
inline const QString kPulseTop = QStringLiteral("Trace:Pulse Ptop:dBm");
inline const QString kReading = QStringLiteral("Statistics:Reading@10%:dB");

inline QStringList announcedChannels()
{
    return {kPav, kPpk, kRel, kRelPercent, kCount, kGate, QStringLiteral("Trace:Mkr D1 dT:s"), kPulseTop,
            QStringLiteral("Statistics:Pav:W"), kReading};
}

// Milliseconds that move only when the test says so.
class ManualRepaintClock
{
public:
    SinkRepaintThrottle::Clock clock()
    {
        return [this] { return ms; };
    }
    qint64 ms = 1000;
};

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// A sink window of type W fed by a publisher, as the main window sets it up:
// the channels announced, then the settings read.
template <typename W>
class SinkFixture
{
public:
    SinkFixture()
        : dlg(std::make_unique<W>(nullptr, Qt::WindowFlags()))
    {
        publisher.wireTo(dlg.get());
        publisher.announce(announcedChannels());
        QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        dlg->readSettings(&empty);
        // Both reached the window before its form was made; it takes them
        // when it is first needed, as when the user opens it.
        dlg->ensureForm();
        dlg->setRepaintClockForTesting(repaintClock.clock());
    }

    QComboBox* box(int slot) const { return dlg->channels().channelBoxes().at(slot); }
    // Chooses a slot's feed by its selector text, e.g. "Pav [W]".
    void choose(int slot, const QString& text)
    {
        const int i = box(slot)->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        box(slot)->setCurrentIndex(i);
    }
    void source(const QString& measurement) { dlg->cb_measurement->setCurrentText(measurement); }
    void send(const QString& name, double value) { publisher.send(name, value, 0.0); }
    QString settingsFile(const QString& name) const { return dir.filePath(name); }
    // The window's settings written to a file of that name; its path.
    QString storeSettings(const QString& name)
    {
        const QString path = settingsFile(name);
        QSettings s(path, QSettings::IniFormat);
        dlg->writeSettings(&s);
        return path;
    }

    QTemporaryDir dir;
    ManualRepaintClock repaintClock;
    datasinktest::FakePublisher publisher;
    std::unique_ptr<W> dlg;
};

// A sink window of type W never opened: wired to a publisher of its own,
// told the channels, then given the stored settings, as the main window
// sets it up; its form is not made.
template <typename W>
class NeverOpenedSink
{
public:
    explicit NeverOpenedSink(const QString& settingsPath)
    {
        publisher.wireTo(&dlg);
        publisher.announce(announcedChannels());
        QSettings s(settingsPath, QSettings::IniFormat);
        dlg.readSettings(&s);
    }
    void send(const QString& name, double value) { publisher.send(name, value, 0.0); }

    datasinktest::FakePublisher publisher;
    W dlg{nullptr, Qt::WindowFlags()};
};

} // namespace sinkdisplaytest

#endif
