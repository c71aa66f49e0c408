// The two multi-channel windows make their form when they are first shown.
// Before that, what the main window tells them at start (the sensor list,
// settings, debug options) goes into their channels and sensor list, is
// validated and logged as at once; opened later, a window is as if made
// with its form; started while never opened, it measures.
#include "average/multidlg.h"
#include "average/otamultidlg.h"
#include "multitestsupport.h"
#include "windowbase/tests/formof.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

using averagetest::TraceLines;
using averagetest::waitUntil;

namespace {

// What differs between the windows here: their kind of sensor and names.
template <class Window>
struct Kind;
template <>
struct Kind<MultiDlg> {
    static constexpr const char* model = "WMX-Z51";
    static constexpr const char* pid = "0x0051";
    static constexpr const char* prefix = "Multi/multi.";
    static constexpr const char* countKey = "Multi/multi.val.filter1";
    static constexpr const char* frequencyKey = "Multi/multi.val.fofs1";
    static constexpr const char* firstSink = "Multi:Ch 1:W";
};
template <>
struct Kind<OTAMultiDlg> {
    static constexpr const char* model = "WMX-Z58";
    static constexpr const char* pid = "0x0058";
    static constexpr const char* prefix = "OTAMulti/otamulti.";
    static constexpr const char* countKey = "OTAMulti/otamulti.val.filter";
    static constexpr const char* frequencyKey = "OTAMulti/otamulti.val.fcorr";
    static constexpr const char* firstSink = "OTA Multi:Ch 1 Ant 1:W";
};

const QString kSerial = QStringLiteral("101234");

QString widgetLine(QWidget* w)
{
    QStringList parts{QString::fromLatin1(w->metaObject()->className()), w->objectName(),
                      w->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                      w->isHidden() ? QStringLiteral("hidden") : QStringLiteral("shown")};
    if (auto* box = qobject_cast<QComboBox*>(w)) {
        parts << QString::number(box->currentIndex());
        for (int i = 0; i < box->count(); ++i) {
            parts << box->itemText(i);
            for (int role = MultiSensorList::StateRole; role <= MultiSensorList::SerialRole; ++role)
                parts << box->itemData(i, role).toString();
        }
    } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        parts << edit->text() << edit->toolTip();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        parts << button->text() << QString::number(button->isChecked());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        parts << label->text();
    }
    return parts.join(QLatin1Char('|'));
}

template <class Window>
class MultiFormOnFirstShowTest : public multitest::MultiSensorFixture
{
protected:
    using K = Kind<Window>;

    std::unique_ptr<Window> make()
    {
        auto w = std::make_unique<Window>(nullptr, Qt::WindowFlags());
        // As the main window drops them: what stays hidden needs no style.
        QCoreApplication::removePostedEvents(nullptr, QEvent::PolishRequest);
        return w;
    }

    // As the main window at start: the data sinks, the options (an extra
    // command for channel 1), the
    // settings (channel 1 the simulated sensor, with a count its box does
    // not offer; channel 2 the simulation), then the scan's list and an
    // alias. Returns the trace lines logged meanwhile.
    QStringList startUp(Window& w)
    {
        TraceLines trace;
        w.req_datasink_channels();
        QStringList options{QStringLiteral("multi.cmd1=SENS:AVER:TCON REP"),
                            QStringLiteral("otamulti.cmd1=SENS:AVER:TCON REP")};
        w.setDebugOptions(options);
        w.setDisableLCD(true);
        {
            QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
            in.setValue(key("sens.type1"), QLatin1String(K::model));
            in.setValue(key("sens.serial1"), kSerial);
            in.setValue(key("sens.type2"), multitest::kZ00);
            in.setValue(key("sens.serial2"), QStringLiteral("000000"));
            in.setValue(QLatin1String(K::countKey), 1 << 30);
            in.setValue(QLatin1String(K::frequencyKey), 2.4e9);
            w.readSettings(&in);
        }
        w.slot_clearSensorList();
        w.slot_addSensor(QLatin1String(K::model), kSerial, QString(), QString(), true);
        w.slot_addSensor(multitest::kZ00, QStringLiteral("000000"), QString(), QString(), true);
        w.slot_scan_finished();
        w.slot_updateAlias(QLatin1String(K::model), kSerial, QString(), QStringLiteral("bench"));
        // The listed sensor tells its S-parameter state off the GUI thread.
        EXPECT_TRUE(averagetest::waitUntil([&] { return !w.isReadingSensors(); }, 30000));
        QCoreApplication::processEvents();
        return trace.take();
    }

    QString key(const char* name) const { return QLatin1String(K::prefix) + QLatin1String(name); }

    QString written(Window& w, const QString& name)
    {
        const QString path = dir.filePath(name);
        {
            QSettings out(path, QSettings::IniFormat);
            w.writeSettings(&out);
        }
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    // What a person and the main window can see of the window and its
    // panel, and what it holds.
    static QStringList stateOf(Window& w)
    {
        QStringList lines;
        for (QWidget* root : {static_cast<QWidget*>(&w), w.getSettingsWidget()}) {
            for (QWidget* c : root->template findChildren<QWidget*>()) {
                if (!c->objectName().isEmpty())
                    lines << widgetLine(c);
            }
        }
        lines.sort();
        for (const auto& r : w.rows())
            lines << QStringList{r.sTitle, r.sType, r.sSerial, r.sAlias, r.sUnit, QString::number(r.bEnabled),
                                 QString::number(r.bReady), QString::number(r.iAverage),
                                 QString::number(r.dAperture)}
                         .join(QLatin1Char('|'));
        for (const auto& c : w.channelConfigs())
            lines << QStringList{c.type, c.serial, QString::number(c.listed), QString::number(c.active),
                                 QString::number(c.averageCount), QString::number(c.sParaDevice),
                                 c.sParaDevices.join(QLatin1Char(';')), c.extraCommands}
                         .join(QLatin1Char('|'));
        lines << QString::number(formOf(w).readout()->enabledCount()) << formOf(w).readout()->styleSheet();
        return lines;
    }

    void SetUp() override
    {
        MultiSensorFixture::SetUp();
        sensor = addScpiSensor("101234", 2, K::model, K::pid);
        startServer();
    }

    std::shared_ptr<multitest::SimulatedScpiSensor> sensor;
    QTemporaryDir dir;
};

using Windows = ::testing::Types<MultiDlg, OTAMultiDlg>;
TYPED_TEST_SUITE(MultiFormOnFirstShowTest, Windows);

TYPED_TEST(MultiFormOnFirstShowTest, OpenedAfterTheStartItIsAsIfMadeWithItsForm)
{
    auto eager = this->make();
    eager->ensureForm();
    const QStringList eagerLog = this->startUp(*eager);
    const QString eagerSettings = this->written(*eager, QStringLiteral("eager.ini"));

    auto deferred = this->make();
    EXPECT_FALSE(deferred->hasForm());
    const size_t heard = this->sensor->receivedCommands().size();
    // What the channels' sensors hold is said once, by either window, when
    // it is known (the open window at the validation, the other with the
    // record it hands over): apart from it, the same lines in the same order.
    const auto held = [](const QString& line) { return line.endsWith(QStringLiteral("the setting is kept.")); };
    const auto parted = [&held](const QStringList& log) {
        QStringList holds;
        QStringList rest;
        for (const QString& line : log)
            (held(line) ? holds : rest) << line;
        return std::make_pair(holds, rest);
    };
    const auto eagerParts = parted(eagerLog);
    EXPECT_LE(eagerParts.first.size(), 1);
    const auto deferredParts = parted(this->startUp(*deferred));
    EXPECT_EQ(deferredParts.first, eagerParts.first);
    EXPECT_EQ(deferredParts.second, eagerParts.second) << "validated and logged as at once";
    EXPECT_GT(this->sensor->receivedCommands().size(), heard) << "validation opened the listed sensor";
    EXPECT_EQ(this->written(*deferred, QStringLiteral("deferred.ini")), eagerSettings);
    EXPECT_FALSE(deferred->hasForm()) << "never opened";
    EXPECT_EQ(deferred->channelConfigs().at(0).averageCount, eager->channelConfigs().at(0).averageCount);
    EXPECT_LE(deferred->channelConfigs().at(0).averageCount, 1 << 30) << "the window's largest count bounds the choice";

    {
        TraceLines opening;
        deferred->ensureForm();
        EXPECT_TRUE(opening.take().filter(QStringLiteral("the setting is kept.")).isEmpty()) << "said already";
    }
    EXPECT_EQ(this->stateOf(*deferred), this->stateOf(*eager));
    EXPECT_EQ(this->written(*deferred, QStringLiteral("opened.ini")), eagerSettings);
    for (auto* w : {eager.get(), deferred.get()}) {
        w->resize(640, 480);
        w->getSettingsWidget()->resize(300, 760);
    }
    EXPECT_EQ(deferred->grab().toImage(), eager->grab().toImage());
    EXPECT_EQ(deferred->getSettingsWidget()->grab().toImage(), eager->getSettingsWidget()->grab().toImage());
}

TYPED_TEST(MultiFormOnFirstShowTest, StartedWhileNeverOpenedItMeasuresTheSimulatedSensor)
{
    auto w = this->make();
    kvntest::WindowEvents events(w.get());
    this->startUp(*w);
    ASSERT_FALSE(w->hasForm());
    w->start();
    TraceLines trace;
    ASSERT_TRUE(waitUntil([&] { return events.channel(QLatin1String(Kind<TypeParam>::firstSink)).size() >= 2; }))
        << events.messages.join('\n').toStdString() << trace.take().join('\n').toStdString();
    EXPECT_TRUE(this->received(*this->sensor, "SENS:AVER:TCON REP")) << "the options given before the form";
    w->stop();
    ASSERT_TRUE(waitUntil([&] { return events.stopped == 1; }));
    EXPECT_TRUE(w->hasForm()) << "made for the start";
    EXPECT_EQ(events.started, 1);
    // Before the start only the note of a count the sensor holds lower.
    QStringList messages = events.messages;
    messages.erase(std::remove_if(messages.begin(), messages.end(),
                                  [](const QString& m) { return m.endsWith(QStringLiteral("the setting is kept.")); }),
                   messages.end());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.first().endsWith(QStringLiteral("Measurement started.")))
        << events.messages.join('\n').toStdString();
    EXPECT_TRUE(w->channelConfigs().at(0).listed);
}

// A box shows the list as it is, whether it showed an earlier list or
// held other entries; as full as the box may be.
TEST(MultiSensorListTest, ABoxShowsTheListAsItIsWhateverItShowedBefore)
{
    MultiSensorList list;
    QComboBox earlyBox;
    QComboBox lateBox;
    lateBox.addItem(QStringLiteral("left over"));
    earlyBox.setMaxCount(MultiSensorList::kCapacity);
    lateBox.setMaxCount(MultiSensorList::kCapacity);
    EXPECT_TRUE(list.showIn(&earlyBox)) << "an empty box had no entry";
    list.append(multitest::kZ51, QStringLiteral("101001"), QString(), QString(), true);
    list.append(multitest::kZ51, QStringLiteral("101009"), QString(), QString(), true);
    list.setCurrent(2);
    EXPECT_TRUE(list.showIn(&earlyBox));
    list.reset();
    list.append(multitest::kZ51, QStringLiteral("101001"), QString(), QStringLiteral("bench"), false);
    list.append(multitest::kZ00, QStringLiteral("000000"), QString(), QString(), false);
    list.append(multitest::kZ51, QStringLiteral("101002"), QStringLiteral("10.0.0.7"), QString(), true);
    EXPECT_FALSE(list.append(multitest::kZ51, QStringLiteral("101001"), QString(), QString(), true)) << "listed";
    list.markLabel(multitest::kZ51, QStringLiteral("101001"), QString(), 3);
    list.updateAlias(QString(), QString(), QStringLiteral("10.0.0.7"), QStringLiteral("roof"));
    list.setCurrent(2);
    for (int i = 0; i < MultiSensorList::kCapacity; ++i)
        list.append(multitest::kZ51, QString::number(200000 + i), QString(), QString(), true);
    list.showIn(&earlyBox);
    list.showIn(&lateBox);
    ASSERT_EQ(list.size(), MultiSensorList::kCapacity);
    EXPECT_EQ(list.at(1).label, QStringLiteral("[3]  bench (WMX-Z51, 101001)"));
    EXPECT_TRUE(list.at(2).good) << "the simulation is always good";
    EXPECT_EQ(list.at(3).label, QStringLiteral("[  ]  roof (10.0.0.7)"));
    QComboBox freshBox;
    list.showIn(&freshBox);
    for (QComboBox* box : {&earlyBox, &lateBox}) {
        EXPECT_EQ(widgetLine(box), widgetLine(&freshBox));
        ASSERT_EQ(box->count(), list.size());
        EXPECT_EQ(box->currentIndex(), 2);
        EXPECT_EQ(box->itemText(1), list.at(1).label);
    }
    EXPECT_FALSE(list.showIn(&earlyBox)) << "nothing changed";
    list.reset();
    list.showIn(&earlyBox);
    EXPECT_EQ(widgetLine(&earlyBox), QStringLiteral("QComboBox||enabled|hidden|0|[  ]  Off|false|||||"));
}

} // namespace
