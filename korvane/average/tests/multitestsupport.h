#ifndef KVN_AVERAGE_TESTS_MULTITESTSUPPORT_H
#define KVN_AVERAGE_TESTS_MULTITESTSUPPORT_H

// Helpers of the multi-channel tests: several simulated SCPI sensors served
// at once (one per channel, each at its own speed), the stand-in legacy
// driver, the devices of a channel vector and the zeroing worker's signals.

#include "average/cmeaszeromulti.h"
#include "average/multisensorlist.h"
#include "averagetestsupport.h"
#include "sensortestsupport.h"
#include "windowbase/basedlg.h"
#include "windowevents.h"

#include "sensor/device/cdevicevisa.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLayout>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace multitest {

// Sensor types the multi-channel tests list.
inline const QString kZ00 = QStringLiteral("WMX-Z00");
inline const QString kZ51 = QStringLiteral("WMX-Z51");

using scpisim::SimulatedScpiSensor;

// The simulated SCPI sensors of a test, WMX-Z51 unless told otherwise, with
// the stand-in legacy driver started beside them.
class MultiSensorFixture : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensortest::startLegacyDriver(m_dir);
        WmxSimSetPower(-20);
    }
    void TearDown() override
    {
        ownedDevices.clear();
        sensortest::stopLegacyDriver();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // A sensor whose readings take measureMs on its own clock; serve before
    // startServer().
    std::shared_ptr<SimulatedScpiSensor> addScpiSensor(const char* serial, int measureMs = 0,
                                                       const char* model = "WMX-Z51", const char* pid = "0x0051")
    {
        return serveScpiSensor(std::make_shared<SimulatedScpiSensor>(sensortest::identity(model, pid, serial)),
                               measureMs);
    }
    // One whose own time runs a thousand times faster: zeroing takes 4 ms.
    std::shared_ptr<SimulatedScpiSensor> addFastScpiSensor(const char* serial)
    {
        return serveScpiSensor(std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", serial),
                                                                     std::make_shared<sensortest::FastSimClock>()),
                               0);
    }
    std::shared_ptr<SimulatedScpiSensor> serveScpiSensor(std::shared_ptr<SimulatedScpiSensor> sensor, int measureMs)
    {
        sensor->setMeasurementMs(measureMs);
        serveUsb(sensor);
        return sensor;
    }

    // A device set to a sensor type and serial, owned by the fixture.
    CDeviceVisa* device(const QString& type, const QString& serial)
    {
        ownedDevices.push_back(std::make_unique<CDeviceVisa>());
        CDeviceVisa* d = ownedDevices.back().get();
        d->SetSensorType(type);
        d->SetSerialNumber(serial);
        return d;
    }

    static bool received(const SimulatedScpiSensor& sensor, const std::string& command)
    {
        const std::vector<std::string> all = sensor.receivedCommands();
        return std::find(all.begin(), all.end(), command) != all.end();
    }

    // Index of the first command at or after from; -1 when none.
    static int indexOf(const SimulatedScpiSensor& sensor, const std::string& command, int from = 0)
    {
        const std::vector<std::string> all = sensor.receivedCommands();
        for (int i = std::max(from, 0); i < int(all.size()); ++i) {
            if (all[size_t(i)] == command)
                return i;
        }
        return -1;
    }

    std::vector<std::unique_ptr<CDeviceVisa>> ownedDevices;
};

// Enabled channel records with a frequency of 1 GHz.
inline QVector<CContAvSettings> channelConfigs(const QVector<bool>& enabled)
{
    QVector<CContAvSettings> configs(enabled.size());
    for (int i = 0; i < enabled.size(); ++i) {
        configs[i].channelEnabled = enabled[i];
        configs[i].autoAveraging = false;
        configs[i].averageCount = 4;
        configs[i].aperture = 0.02;
    }
    return configs;
}

// The zeroing worker's signals queued into the test's thread.
class ZeroEvents : public QObject
{
    Q_OBJECT
public:
    explicit ZeroEvents(CMeasZeroMulti* thread)
    {
        connect(thread, &QThread::finished, this, [this] { events << QStringLiteral("finished"); });
        connect(thread, &CMeasThread::meas_error, this, [this, thread] {
            events << QStringLiteral("meas_error");
            QString text;
            thread->takeMeasurementError(&text);
            errors << text;
        });
        connect(thread, &CMeasZeroMulti::meas_ok, this, [this] { events << QStringLiteral("meas_ok"); });
        connect(thread, &CMeasZeroMulti::meas_update_state, this, [this](const QString& s) { states << s; });
    }

    int count(const char* name) const { return events.count(QLatin1String(name)); }
    bool finished() const { return events.contains(QStringLiteral("finished")); }

    QStringList events;
    QStringList errors;
    QStringList states;
};

// A multi-channel window of type Window made for each test, with what it
// tells the main window and the data sinks.
template <class Window>
class MultiWindowFixture : public MultiSensorFixture
{
protected:
    void SetUp() override
    {
        MultiSensorFixture::SetUp();
        dlg = std::make_unique<Window>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<kvntest::WindowEvents>(dlg.get());
    }
    void TearDown() override
    {
        events.reset();
        dlg.reset();
        MultiSensorFixture::TearDown();
    }

    // The main window's answer to a zeroing request while nothing runs.
    void answerZeroingRequests()
    {
        QObject::connect(dlg.get(), &BaseDlg::meas_req_start, dlg.get(), [this](long n) {
            if (!mainRunning) {
                mainRunning = true;
                dlg->meas_ack_start(n);
            }
        });
        QObject::connect(dlg.get(), &BaseDlg::stopped, dlg.get(), [this] { mainRunning = false; });
    }
    // Until the channels' sensors have told their S-parameter state.
    void waitForSensorReadings()
    {
        EXPECT_TRUE(averagetest::waitUntil([&] { return !dlg->isReadingSensors(); }, 30000));
        QCoreApplication::processEvents();
    }
    // The width the settings panel needs, as shown, once it has taken in
    // what the window put into its boxes.
    int panelWidthNeeded()
    {
        QWidget* panel = dlg->getSettingsWidget();
        panel->show();
        QCoreApplication::processEvents();
        for (QLayout* layout : panel->findChildren<QLayout*>())
            layout->activate();
        panel->layout()->activate();
        return panel->minimumSizeHint().width();
    }
    void showChannel(int channel)
    {
        while (dlg->currentChannelIndex() != channel)
            dlg->gui_next_sensor();
    }
    // Picks the sensor for a channel in the sensor list, as a user does.
    void assign(int channel, const QString& type, const QString& serial, const QString& host = QString())
    {
        showChannel(channel);
        const int i = dlg->sensorList().find(type, serial, host);
        ASSERT_GE(i, 0) << type.toStdString() << " " << serial.toStdString();
        dlg->cb_sensor->setCurrentIndex(i);
    }
    void defineMath(int math, int first, int second, int operation)
    {
        while (dlg->currentMathIndex() != math)
            dlg->gui_next_math();
        dlg->cb_chan_a->setCurrentIndex(first);
        dlg->cb_chan_b->setCurrentIndex(second);
        dlg->cb_math->setCurrentIndex(operation);
    }
    QList<kvntest::SinkValue> published(const QString& name) const { return events->channel(name); }
    const auto& row(int i) const { return dlg->rows().at(i); }
    // Closes the window with its workers; the milliseconds that took.
    qint64 closeWindow()
    {
        QElapsedTimer clock;
        clock.start();
        events.reset();
        dlg.reset();
        return clock.elapsed();
    }
    // Whether the window has said it stopped count times within ms.
    bool stops(int count, int ms = 10000)
    {
        return averagetest::waitUntil([&] { return events->stopped == count; }, ms);
    }

    std::unique_ptr<Window> dlg;
    std::unique_ptr<kvntest::WindowEvents> events;
    bool mainRunning = false;
};

// The same window, whose zeroing requests are answered as the main window
// answers them while nothing runs.
template <class Window>
class ZeroingWindowFixture : public MultiWindowFixture<Window>
{
protected:
    void SetUp() override
    {
        MultiWindowFixture<Window>::SetUp();
        this->answerZeroingRequests();
    }
};

} // namespace multitest

#endif
