// Measurement windows whose forms are made on first show: what reaches such
// a window before (frequency, sensor, offset, debug options, settings, the
// sensor list) is given to its form once it is made, so that it ends up as
// a window made with its form from the start and logs what it logged; the
// start itself leaves the form unmade, and the outputs of a window never
// opened draw what it would show.
#include "mainwindow/windowregistry.h"

#include "foundation/qtnumericedit.h"
#include "foundation/uiprompter.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "tracelines.h"
#include "windowbase/measwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <vector>

namespace {

// The number of colours in a picture, counted up to ten.
int colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height() && seen.size() < 10; ++y)
        for (int x = 0; x < image.width() && seen.size() < 10; ++x)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

struct DeferredWindow {
    QString className;
    // The sensor the window measures with.
    const char* type = "WMX-Z51";
    const char* serial = "101234";
    // What it holds is data apart from the form: it logs what it is told
    // when it is told, and writing its settings leaves the form unmade.
    bool dataApartFromForm = false;
    // Its readouts trace the sensor's power range as they are set for it,
    // which happens only with the form.
    bool formTracesRange = false;
    // It writes no settings: what it shows once opened is compared instead.
    bool storesNothing = false;
};

void PrintTo(const DeferredWindow& w, std::ostream* os)
{
    *os << w.className.toStdString();
}

// Every window of the registry; those that are no measurement windows skip
// (the tool windows' own test takes them). What differs from the usual
// window (a sensor with an I/Q option, data apart from the form) is named
// here by class.
std::vector<DeferredWindow> measurementWindowCases()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    std::vector<DeferredWindow> windows;
    for (const QString& name : registry.classNames()) {
        DeferredWindow w;
        w.className = name;
        if (name.startsWith(QLatin1String("CDlgSQM"))) {
            w.type = "WMX-Z90";
            w.serial = "900001";
        }
        static const QStringList apart = {QStringLiteral("CDlgSQMSpectrum"), QStringLiteral("CDlgSQMAclr"),
                                          QStringLiteral("CDlgSQMAnalyzer"),  QStringLiteral("MultiDlg"),
                                          QStringLiteral("OTAMultiDlg"),      QStringLiteral("ContAvDlg"),
                                          QStringLiteral("OTASingleDlg"),     QStringLiteral("TimeslotDlg"),
                                          QStringLiteral("TraceDlg"),         QStringLiteral("CDlgOTATrace"),
                                          QStringLiteral("StatisticsDlg")};
        w.dataApartFromForm = apart.contains(name);
        w.formTracesRange = name == QLatin1String("ContAvDlg") || name == QLatin1String("OTASingleDlg");
        w.storesNothing = name == QLatin1String("CDlgSQMSpectrum");
        windows.push_back(w);
    }
    return windows;
}

class MeasFormOnFirstShowTest : public ::testing::TestWithParam<DeferredWindow>
{
protected:
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    std::unique_ptr<MeasWindow> make(bool formFirst)
    {
        WindowRegistry registry;
        registerBuiltInWindows(registry);
        BaseDlg* made = registry.create(GetParam().className, WindowContext{&parent, &db, &visa});
        auto* w = qobject_cast<MeasWindow*>(made);
        if (!w) {
            delete made;
            return nullptr;
        }
        if (formFirst)
            w->ensureForm();
        w->setSQMSettings(&sqm);
        messages.clear();
        QObject::connect(w, &BaseDlg::send_message, w, [this](const QString& m) { messages << m; });
        QObject::connect(w, &BaseDlg::datasink_configure, w, [this](const QString& c) { channels << c; });
        return std::unique_ptr<MeasWindow>(w);
    }

    // The calls the main window makes at start, in its order (the scan lists
    // the simulation and a sensor it did not reach); *log the trace lines
    // meanwhile.
    void start(MeasWindow* w, QStringList* log = nullptr)
    {
        const QString sim = QStringLiteral("WMX-Z00");
        const QString simSerial = QStringLiteral("000000");
        kvntest::TraceLines trace;
        channels.clear();
        w->req_datasink_channels();
        w->setFreqGHz(2e9);
        EXPECT_TRUE(w->setSensor(QLatin1String(GetParam().type), QLatin1String(GetParam().serial), QString()));
        w->sensor_info_receive(QStringLiteral("sqmiq"), QStringLiteral("1"));
        w->setOffset(3.5);
        QStringList options{QStringLiteral("trace.meastime=1"), QStringLiteral("tsl.peak=0"),
                            QStringLiteral("contav.fastmode=0"), QStringLiteral("sqmaclr.cmd=TRIG:DEL 0"),
                            QStringLiteral("sqmsiganalyzer.cmd=TRIG:HOLD 0"), QStringLiteral("multi.cmd2=SYST:BEEP")};
        w->setDebugOptions(options);
        w->setDisableTransparency(true);
        w->setDisableAntiAliasing(true);
        w->setDisableLCD(true);
        w->setTrcPoints(400);
        w->setURate(20);
        w->setMTimo(3000);
        w->slotGammaChanged(true, 0.1, 30);
        w->slotSParaChanged(2, false);
        w->updateSQMSettings();
        {
            QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
            w->readSettings(&in);
        }
        w->slot_clearSensorList();
        w->slot_addSensor(sim, simSerial, QString(), QString(), true);
        w->slot_addSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580003"), QString(), QString(), false);
        w->slot_scan_finished();
        w->slot_updateAlias(sim, simSerial, QString(), QStringLiteral("bench"));
        w->setOffset(-1.25);
        if (log)
            *log = trace.take();
    }

    // The settings the window writes back.
    QString written(MeasWindow* w, const QString& name)
    {
        const QString out = dir.filePath(name);
        {
            QSettings s(out, QSettings::IniFormat);
            w->writeSettings(&s);
        }
        QFile f(out);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) || GetParam().storesNothing);
        return QString::fromUtf8(f.readAll());
    }

    void writeInput()
    {
        QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
        // A few keys of each window; the rest keep their defaults.
        in.setValue(QStringLiteral("Trace/trc.val.xdiv"), 2e-5);
        in.setValue(QStringLiteral("Trace/trc.index.trgmode"), 1);
        in.setValue(QStringLiteral("OTATrace/trc.ant2.en"), 0);
        in.setValue(QStringLiteral("ContAv/cav.state.trend"), 1);
        in.setValue(QStringLiteral("ContAv/cav.val.unit"), 0);
        in.setValue(QStringLiteral("Timeslot/tsl.val.count"), 4);
        in.setValue(QStringLiteral("Stat/stat.index.mode"), 2);
        in.setValue(QStringLiteral("Stat/stat.val.points"), 20000);
        in.setValue(QStringLiteral("Stat/stat.ref.vis"), 0);
        in.setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.trgmode"), 1);
        in.setValue(QStringLiteral("SQMSigAnalyzer/analyzer.val.triglev"), -12.5);
        in.setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.sview"), 0);
        in.setValue(QStringLiteral("SQMACLR/aclr.val.bw"), 2e6);
        in.setValue(QStringLiteral("SQMACLR/aclr.idx.ydiv"), 1);
        // Channel 1 with values its controls cannot show (an S-parameter
        // device it does not list, a count the box does not offer), the
        // simulation on channel 2, a sensor the list lacks on channel 3.
        in.setValue(QStringLiteral("Multi/multi.index.spara1"), 1);
        in.setValue(QStringLiteral("Multi/multi.val.filter1"), 9);
        in.setValue(QStringLiteral("Multi/multi.val.fofs1"), 9e10);
        in.setValue(QStringLiteral("Multi/multi.sens.type2"), QStringLiteral("WMX-Z00"));
        in.setValue(QStringLiteral("Multi/multi.sens.serial2"), QStringLiteral("000000"));
        in.setValue(QStringLiteral("Multi/multi.sens.type3"), QStringLiteral("WMX-Z11"));
        in.setValue(QStringLiteral("Multi/multi.sens.serial3"), QStringLiteral("110007"));
        in.setValue(QStringLiteral("Multi/multi.index.matha2"), 2);
        // A count beyond the OTA sensors' largest, an OTA sensor the list lacks.
        in.setValue(QStringLiteral("OTAMulti/otamulti.val.filter"), 5000);
        in.setValue(QStringLiteral("OTAMulti/otamulti.sens.type2"), QStringLiteral("WMX-Z58"));
        in.setValue(QStringLiteral("OTAMulti/otamulti.sens.serial2"), QStringLiteral("580007"));
    }

    // The image the window saves, or a null image; the file goes.
    QImage savedImage(MeasWindow* w)
    {
        const QString prefix = QStringLiteral("Graphics saved to ");
        w->savetofile(false, false, 0, 0);
        if (messages.isEmpty() || !messages.last().startsWith(prefix))
            return QImage();
        const QString file = messages.last().mid(prefix.size()).chopped(1);
        const QImage image(file);
        QFile::remove(file);
        return image;
    }

    QByteArray printed(MeasWindow* w, const QString& name)
    {
        ScriptedUiPrompter prompter;
        prompter.printAnswers << dir.filePath(name);
        w->hardcopy(false, 0, 0);
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    CSQMSettings sqm;
    QTemporaryDir dir;
    QStringList messages;
    QStringList channels;
};

} // namespace

TEST_P(MeasFormOnFirstShowTest, WhatCameBeforeTheFormReachesItInOrder)
{
    writeInput();
    auto eager = make(true);
    if (!eager)
        GTEST_SKIP() << "not a measurement window";
    QStringList eagerLog;
    start(eager.get(), &eagerLog);
    const QStringList expectedChannels = channels;
    const QString expected = written(eager.get(), QStringLiteral("eager.ini"));
    ASSERT_NE(expected.isEmpty(), !GetParam().storesNothing);
    QImage expectedPicture;
    if (GetParam().storesNothing) {
        eager->show();
        expectedPicture = eager->grab().toImage();
    }
    eager.reset();
    CDeviceWmxZ::resetForTesting();

    auto deferred = make(false);
    ASSERT_TRUE(deferred);
    EXPECT_FALSE(deferred->hasForm()) << "made at start without its form";
    QStringList deferredLog;
    start(deferred.get(), &deferredLog);
    EXPECT_FALSE(deferred->hasForm()) << "the program's start leaves the form unmade";
    EXPECT_EQ(channels, expectedChannels) << "the data sinks learn the channels without the form";
    if (GetParam().dataApartFromForm) {
        if (GetParam().formTracesRange) {
            eagerLog.erase(std::remove_if(eagerLog.begin(), eagerLog.end(),
                                          [](const QString& l) { return l.contains(QLatin1String(" using new power range ")); }),
                           eagerLog.end());
        }
        EXPECT_EQ(deferredLog, eagerLog);
    }
    // Opened: the kept calls reach the form as it is made.
    deferred->show();
    EXPECT_TRUE(deferred->hasForm());
    EXPECT_EQ(written(deferred.get(), QStringLiteral("deferred.ini")), expected);
    if (GetParam().storesNothing) {
        EXPECT_EQ(deferred->grab().toImage(), expectedPicture);
    }

    // Never opened: the same settings; writing them makes the form unless
    // the window holds them apart from it.
    deferred.reset();
    CDeviceWmxZ::resetForTesting();
    auto neverOpened = make(false);
    start(neverOpened.get());
    EXPECT_EQ(written(neverOpened.get(), QStringLiteral("never.ini")), expected);
    EXPECT_EQ(neverOpened->hasForm(), !GetParam().dataApartFromForm);
}

// Print, copy and save image of a window never opened draw the view it
// would show; a window that offers none of them stays without its form.
TEST_P(MeasFormOnFirstShowTest, OutputsOfAWindowNeverOpenedDrawItsView)
{
    writeInput();
    auto eager = make(true);
    if (!eager)
        GTEST_SKIP() << "not a measurement window";
    start(eager.get());
    auto neverOpened = make(false);
    start(neverOpened.get());

    if (!eager->canSaveImage() && !eager->canCopyToClipboard() && !eager->canPrint()) {
        neverOpened->savetofile(false, false, 0, 0);
        neverOpened->copytoclipboard(false, true, 400, 300);
        neverOpened->hardcopy(false, 0, 0);
        EXPECT_FALSE(neverOpened->hasForm());
        return;
    }
    ASSERT_TRUE(eager->canSaveImage() && eager->canCopyToClipboard() && eager->canPrint());

    const QImage expected = savedImage(eager.get());
    ASSERT_FALSE(expected.isNull());
    EXPECT_GT(colours(expected), 2) << "more than a blank picture";
    EXPECT_EQ(savedImage(neverOpened.get()), expected);
    EXPECT_TRUE(neverOpened->hasForm());

    eager->copytoclipboard(false, true, 400, 300);
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(400, 300));
    QApplication::clipboard()->clear();
    auto another = make(false);
    start(another.get());
    another->copytoclipboard(false, true, 400, 300);
    EXPECT_EQ(QApplication::clipboard()->image(), copied);

    auto third = make(false);
    start(third.get());
    const QByteArray page = printed(third.get(), QStringLiteral("never.pdf"));
    EXPECT_TRUE(page.startsWith("%PDF"));
    EXPECT_TRUE(third->hasForm());
    // The page around the picture differs only in its date and time.
    const QByteArray eagerPage = printed(eager.get(), QStringLiteral("eager.pdf"));
    EXPECT_NEAR(double(page.size()), double(eagerPage.size()), 0.02 * eagerPage.size());
}

// A refused entry names the field by its accessible name: every numeric
// field of a window and of its settings panel has one.
TEST_P(MeasFormOnFirstShowTest, EveryNumericFieldHasTheNameItsRefusalsGive)
{
    writeInput();
    auto w = make(true);
    if (!w)
        GTEST_SKIP() << "not a measurement window";
    QList<QtNumericEdit*> fields = w->findChildren<QtNumericEdit*>();
    if (QWidget* panel = w->getSettingsWidget())
        fields += panel->findChildren<QtNumericEdit*>();
    for (const QtNumericEdit* field : fields)
        EXPECT_FALSE(field->accessibleName().isEmpty()) << field->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Windows, MeasFormOnFirstShowTest, ::testing::ValuesIn(measurementWindowCases()),
                         [](const ::testing::TestParamInfo<DeferredWindow>& info) {
                             return info.param.className.toStdString();
                         });
