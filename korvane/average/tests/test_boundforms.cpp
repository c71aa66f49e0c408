// An open window's form shows a change of its state made elsewhere, with no
// code of the window's own for it: settings read while it is open (a
// project, a script's settings), and the limits of a sensor chosen from the
// sensor list, which hold what a control shows while the choice stays.
#include "average/contavdlg.h"
#include "average/otasingledlg.h"
#include "average/timeslotdlg.h"
#include "foundation/qtnumericedit.h"
#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace {

// What a widget shows, as one text: a box's entry, a button's check, a
// field's value.
QString shownBy(const QWidget* w)
{
    if (const auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentText();
    if (const auto* field = qobject_cast<const QtNumericEdit*>(w))
        return QString::number(field->doubleValue());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isChecked() ? QStringLiteral("checked") : QStringLiteral("unchecked");
    return QStringLiteral("?");
}

struct Shown {
    const char* object;
    const char* text;
};

struct BoundWindow {
    const char* name;
    std::function<BaseDlg*()> make;
    const char* group;
    // The window's sensor, and one whose limits are narrower.
    const char* type;
    const char* serial;
    const char* narrowType;
    const char* narrowSerial;
    // Settings read while the form is open, and what the form then shows.
    QByteArray lines;
    std::vector<Shown> shown;
    // A stored choice beyond the narrower sensor's limit, the widget that
    // shows it, and what it shows with each sensor.
    const char* limitedKey;
    const char* limitedValue;
    const char* limitedObject;
    const char* wideText;
    const char* narrowText;
};

const BoundWindow kWindows[] = {
    {"ContAvDlg",
     [] { return new ContAvDlg(nullptr, Qt::WindowFlags()); },
     "ContAv",
     "WMX-Z00",
     "000000",
     "WMX-Z11",
     "110001",
     "cav.index.filter=1\ncav.val.filter=3\ncav.state.duty=1\ncav.val.duty=42.5\ncav.state.smooth=1\n"
     "cav.state.analog=1\ncav.val.unit=5\ncav.aver.vis=0\n",
     {{"cb_filter", "Manual"},
      {"cb_avcnt", "8"},
      {"cb_dutycycle", "checked"},
      {"le_dutycycle", "42.5"},
      {"cb_smoothing", "checked"},
      {"pb_analog", "checked"},
      {"cb_unit", "V"},
      {"tb_averaging", "unchecked"}},
     // 2^18 averages: beyond the narrower sensor's 2^14.
     "cav.val.filter",
     "18",
     "cb_avcnt",
     "262144",
     "16384"},
    {"OTASingleDlg",
     [] { return new OTASingleDlg(nullptr, Qt::WindowFlags()); },
     "OTASingle",
     "WMX-Z58",
     "580001",
     "WMX-Z11",
     "110001",
     "otas.index.filter=0\notas.val.filter=4\notas.state.win=1\notas.val.win=0.5\notas.state.ant2=0\n"
     "otas.val.unit=0\notas.chan.vis=0\n",
     {{"cb_filter", "Auto"},
      {"cb_avcnt", "16"},
      {"cb_winmanual", "checked"},
      {"le_win", "0.5"},
      {"cb_ant2", "unchecked"},
      {"cb_unit", "W"},
      {"tb_channels", "unchecked"}},
     "otas.val.filter",
     "18",
     "cb_avcnt",
     "262144",
     "16384"},
    {"TimeslotDlg",
     [] { return new TimeslotDlg(nullptr, Qt::WindowFlags()); },
     "Timeslot",
     "WMX-Z00",
     "000000",
     "WMX-Z81",
     "810001",
     "tsl.index.trgsrc=1\ntsl.index.avg=2\ntsl.val.count=5\ntsl.val.ydiv=5\ntsl.val.width=100\n"
     "tsl.timing.vis=0\n",
     {{"cb_tslot_trgsrc", "External"},
      {"cb_tslot_averaging", "4"},
      {"le_tslot_ydiv", "5"},
      {"le_tslot_width", "0.0001"},
      {"tb_timing", "unchecked"}},
     // A trigger level below the narrower sensor's -30 dBm.
     "tsl.val.triglev",
     "-33",
     "le_tslot_triglev",
     "-33",
     "-30"},
};

class BoundFormTest : public ::testing::TestWithParam<BoundWindow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        sensortest::setArguments({});
        const BoundWindow& w = GetParam();
        window.reset(w.make());
        window->resize(700, 700);
        // Opened: the form is made as it is shown.
        window->show();
        window->getSettingsWidget()->show();
        ASSERT_TRUE(window->hasForm());
        ASSERT_TRUE(window->setSensor(QLatin1String(w.type), QLatin1String(w.serial), QString()));
    }

    QWidget* widget(const char* name) const
    {
        auto* w = window->findChild<QWidget*>(QLatin1String(name));
        return w ? w : window->getSettingsWidget()->findChild<QWidget*>(QLatin1String(name));
    }
    std::unique_ptr<QSettings> file(const QByteArray& lines)
    {
        const QString path = dir.filePath(QStringLiteral("in.ini"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[" + QByteArray(GetParam().group) + "]\n" + lines);
        f.close();
        return std::make_unique<QSettings>(path, QSettings::IniFormat);
    }
    QString stored()
    {
        QSettings out(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
        window->writeSettings(&out);
        return out.value(QLatin1String(GetParam().group) + QLatin1Char('/') + QLatin1String(GetParam().limitedKey))
            .toString();
    }

    QTemporaryDir dir;
    std::unique_ptr<BaseDlg> window;
};

TEST_P(BoundFormTest, SettingsReadWhileTheFormIsOpenShowInIt)
{
    window->readSettings(file(GetParam().lines).get());
    for (const Shown& s : GetParam().shown) {
        const QWidget* w = widget(s.object);
        ASSERT_NE(w, nullptr) << s.object;
        EXPECT_EQ(shownBy(w), QLatin1String(s.text)) << s.object;
    }
}

TEST_P(BoundFormTest, ASensorsLimitsHoldWhatTheFormShowsAndTheChoiceComesBack)
{
    const BoundWindow& w = GetParam();
    window->readSettings(file(QByteArray(w.limitedKey) + "=" + w.limitedValue + "\n").get());
    const QWidget* limited = widget(w.limitedObject);
    ASSERT_NE(limited, nullptr);
    EXPECT_EQ(shownBy(limited), QLatin1String(w.wideText));

    ASSERT_TRUE(window->setSensor(QLatin1String(w.narrowType), QLatin1String(w.narrowSerial), QString()));
    EXPECT_EQ(shownBy(limited), QLatin1String(w.narrowText));
    EXPECT_EQ(stored(), QLatin1String(w.limitedValue)) << "the sensor's limit is no choice";

    ASSERT_TRUE(window->setSensor(QLatin1String(w.type), QLatin1String(w.serial), QString()));
    EXPECT_EQ(shownBy(limited), QLatin1String(w.wideText));
    EXPECT_EQ(stored(), QLatin1String(w.limitedValue));
}

INSTANTIATE_TEST_SUITE_P(Windows, BoundFormTest, ::testing::ValuesIn(kWindows),
                         [](const ::testing::TestParamInfo<BoundWindow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
