// Sixteen fast channels measured side by side, their readings recorded by
// the Data Log as the main window connects it. Channels that finish
// together must still hand their readings on in the order of their times:
// the Data Log ends a recording on a reading older than the one before, so
// the recording runs until the user ends it.
#include "average/multidlg.h"
#include "datasink/datalogdlg.h"
#include "multitestsupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QToolButton>

#include <vector>

using averagetest::waitUntil;

namespace {

using MultiDataLogTest = multitest::MultiWindowFixture<MultiDlg>;

TEST_F(MultiDataLogTest, SixteenFastChannelsReachTheSinksInTheOrderOfTheirTimes)
{
    constexpr int kChannels = 16;
    const QString z51 = QStringLiteral("WMX-Z51");
    const auto serial = [](int i) { return QStringLiteral("1020%1").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 0; i < kChannels; ++i)
        addScpiSensor(serial(i).toLatin1().constData());
    startServer();
    for (int i = 0; i < kChannels; ++i)
        dlg->slot_addSensor(z51, serial(i), QString(), QString(), true);
    for (int i = 0; i < kChannels; ++i)
        ASSERT_NO_FATAL_FAILURE(assign(i, z51, serial(i)));
    waitForSensorReadings();

    // Wired as the main window wires every sink to every measuring window.
    DataLogDlg logger(nullptr, Qt::WindowFlags());
    logger.ensureForm();
    QObject::connect(dlg.get(), &BaseDlg::datasink_init, &logger, &BaseDlg::slot_datasink_init);
    QObject::connect(dlg.get(), &BaseDlg::datasink_send_data, &logger, &BaseDlg::slot_datasink_receive_data);
    QObject::connect(dlg.get(), &BaseDlg::datasink_configure, &logger, &BaseDlg::slot_datasink_configure);
    dlg->req_datasink_channels();
    logger.slot_datasink_setHeadline(dlg->getName());
    logger.selectMeasurement(QStringLiteral("Multi"));
    ASSERT_EQ(logger.cb_measurement->currentText(), QStringLiteral("Multi"));
    // Channels of both ends of the table, each in a box of its own.
    const QList<QComboBox*> boxes{logger.cb_ch_1, logger.cb_ch_2, logger.cb_ch_3, logger.cb_ch_4,
                                  logger.cb_ch_5, logger.cb_ch_6, logger.cb_ch_7, logger.cb_ch_8};
    for (int k = 0; k < boxes.size(); ++k) {
        const int ch = k < 4 ? k + 1 : kChannels - 7 + k;
        const int item = boxes.at(k)->findText(QStringLiteral("Ch %1 [W]").arg(ch));
        ASSERT_GE(item, 0) << ch;
        boxes.at(k)->setCurrentIndex(item);
    }
    logger.pb_start->click();
    ASSERT_TRUE(logger.isCapturing());

    // Every time as the sinks receive it, in the order they receive it.
    std::vector<double> times;
    QObject::connect(dlg.get(), &BaseDlg::datasink_send_data, &logger,
                     [&times](const QString&, double, double t) { times.push_back(t); });
    dlg->start();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int i = 1; i <= kChannels; ++i) {
                if (published(QStringLiteral("Multi:Ch %1:W").arg(i)).size() < 40)
                    return false;
            }
            return true;
        },
        60000))
        << traces().join('\n').toStdString();
    EXPECT_TRUE(logger.isCapturing()) << traces().join('\n').toStdString();
    int backwards = 0;
    for (size_t i = 1; i < times.size(); ++i)
        backwards += times[i] < times[i - 1] ? 1 : 0;
    EXPECT_EQ(backwards, 0) << "of " << times.size() << " readings";

    // The user ends the recording, then the measurement.
    logger.pb_stop->click();
    EXPECT_FALSE(logger.isCapturing());
    dlg->stop();
    ASSERT_TRUE(stops(1, 30000));
    EXPECT_TRUE(traces().filter(QStringLiteral("wrong order")).isEmpty()) << traces().join('\n').toStdString();
}

} // namespace
