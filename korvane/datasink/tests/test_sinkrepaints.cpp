// All five sink windows fed at once by one publisher at 1 kHz, on the real
// clock, as Multi Channel feeds them: none of their displays is drawn more
// often than the 200 ms pace allows. A slow machine only draws less, so the
// bound holds whatever the machine.
#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/datalogdlg.h"
#include "datasink/gaugedlg.h"
#include "datasink/monitordlg.h"
#include "sinkdisplaytestsupport.h"

#include "displays/cwidgetlog.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrend.h"
#include "foundation/uiprompter.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

using sinkdisplaytest::PaintCounter;

namespace {

const QString kMultiCh1 = QStringLiteral("Multi:Ch 1:W");

void pickFeed(QComboBox* box, const QString& text)
{
    const int i = box->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    box->setCurrentIndex(i);
}

} // namespace

TEST(SinkRepaints, FiveSinksFedAtOneKilohertzDrawAtMostFiveTimesASecond)
{
    QTemporaryDir dir;
    ScriptedUiPrompter prompter;
    datasinktest::FakePublisher publisher;
    DataLogDlg log(nullptr, Qt::WindowFlags());
    AnalysisDlg analysis(nullptr, Qt::WindowFlags());
    GaugeDlg gauge(nullptr, Qt::WindowFlags());
    BarChartDlg bar(nullptr, Qt::WindowFlags());
    MonitorDlg monitor(nullptr, Qt::WindowFlags());
    const QList<BaseDlg*> sinks{&log, &analysis, &gauge, &bar, &monitor};
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    for (BaseDlg* s : sinks) {
        publisher.wireTo(s);
        s->resize(640, 480);
    }
    publisher.announce({kMultiCh1, QStringLiteral("Multi:Ch 2:W")});
    for (BaseDlg* s : sinks)
        s->readSettings(&empty);
    // The forms as the user first sees them.
    for (SinkDisplayDlg* s : std::initializer_list<SinkDisplayDlg*>{&analysis, &gauge, &bar})
        s->ensureForm();
    log.ensureForm();
    monitor.ensureForm();

    pickFeed(log.cb_ch_1, QStringLiteral("Ch 1 [W]"));
    pickFeed(analysis.cb_ch_1, QStringLiteral("Ch 1 [W]"));
    pickFeed(gauge.cb_ch_1, QStringLiteral("Ch 1 [W]"));
    pickFeed(bar.cb_ch_1, QStringLiteral("Ch 1 [W]"));
    pickFeed(monitor.cb_measurand, QStringLiteral("Ch 1 [W]"));
    monitor.cb_enable->setChecked(true);
    for (BaseDlg* s : sinks) {
        s->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(s));
    }
    log.gui_start();
    analysis.gui_start();
    gauge.gui_start();
    bar.gui_start();
    ASSERT_TRUE(log.isCapturing());
    ASSERT_TRUE(monitor.isMonitoring());
    QCoreApplication::processEvents();

    struct Display {
        const char* name;
        QWidget* widget;
    };
    const Display displays[] = {{"data log", formOf(log).logView()},        {"analysis", formOf(analysis).panel(0)},
                                {"gauge", formOf(gauge).gauge(0)},          {"bar chart", bar.w_barchart},
                                {"monitor", monitor.tw_status->viewport()}};
    std::vector<std::unique_ptr<PaintCounter>> counters;
    for (const Display& d : displays)
        counters.push_back(std::make_unique<PaintCounter>(d.widget));

    // A value each millisecond, the event loop turned every 20 values as
    // the measurement windows' 20 ms poll does.
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 1000; ++i) {
        while (clock.elapsed() < i)
            QThread::usleep(200);
        publisher.send(kMultiCh1, 1e-3 * (1 + (i % 7) / 10.0), i / 1000.0);
        if (i % 20 == 19)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    const qint64 elapsed = clock.elapsed();
    for (size_t k = 0; k < counters.size(); ++k) {
        SCOPED_TRACE(displays[k].name);
        EXPECT_LE(counters[k]->paints, elapsed / 200 + 2);
    }
    EXPECT_GE(counters[0]->paints, 1);

    // With no value after it, the last one is still drawn.
    QTest::qWait(300);
    std::vector<int> before;
    for (const auto& c : counters)
        before.push_back(c->paints);
    publisher.send(kMultiCh1, 2e-3, 1.0);
    // Drawn at the throttle's next turn; a loaded machine may take longer
    // than the 200 ms, so wait for the paints rather than a fixed time.
    const auto allDrawn = [&] {
        for (size_t k = 0; k + 1 < counters.size(); ++k)
            if (counters[k]->paints <= before[k])
                return false;
        return true;
    };
    QElapsedTimer waited;
    waited.start();
    while (!allDrawn() && waited.elapsed() < 10000)
        QTest::qWait(20);
    for (size_t k = 0; k + 1 < counters.size(); ++k)
        EXPECT_GT(counters[k]->paints, before[k]) << displays[k].name;
    log.gui_stop();
}
