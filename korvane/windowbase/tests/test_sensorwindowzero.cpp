// The zeroing part of a window that measures with one sensor lives with the
// window: what a run zeroed before the form was made, and whether a zeroing
// may be asked for, shows on the form's lamp and button once it is made.
#include "windowbase/sensorwindow.h"

#include "measworker/tests/workertestsupport.h"
#include "windowbase/tests/stubworker.h"
#include "windowbase/tests/formof.h"
#include "windowbase/zeroled.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include <atomic>

namespace {

using workertest::waitUntil;

// Zeroes once when asked, well or not, then waits for the stop.
class ZeroingWorker : public StubWorker
{
public:
    using StubWorker::StubWorker;
    std::atomic<bool> zeroFails{false};

protected:
    void run() override
    {
        emit zero_begin();
        if (zeroFails)
            emit zero_error();
        else
            emit zero_end();
        while (!isStopRequested())
            msleep(2);
    }
};

class ZeroingWindow : public SensorWindow
{
public:
    explicit ZeroingWindow(const MeasWindowProfile& profile)
        : SensorWindow(nullptr, Qt::WindowFlags(), profile)
        , zeroing(new ZeroingWorker(this))
    {
        setWorker(zeroing);
        makeFormOnFirstShow();
        // As the main window leaves a window nobody opened: never styled.
        QCoreApplication::removePostedEvents(this, QEvent::PolishRequest);
    }
    ~ZeroingWindow() override { endWorker(); }
    bool canStart() override { return true; }
    void drain() override {}
    // A run as a start that leaves the form unmade gives it.
    void run() { startWorker(); }
    void stopRun()
    {
        stop();
        ASSERT_TRUE(waitUntil([this] { return !isRunning(); }));
    }

    ZeroingWorker* zeroing;
    QLabel* lamp = nullptr;
    QPushButton* button = nullptr;

private:
    void buildForm() override
    {
        lamp = new QLabel(this);
        lamp->setPixmap(QPixmap(QLatin1String(ZeroLed::kGray)));
        button = new QPushButton(this);
        useZeroControls(lamp, button);
    }
};

MeasWindowProfile zeroingProfile(bool perSensor)
{
    MeasWindowProfile s;
    s.context = "ZeroingWindow";
    s.icon = ":/32points/action_contav.png";
    s.name = "Zeroing";
    s.zeroLampPerSensor = perSensor;
    return s;
}

QImage picture(const char* resource)
{
    return QPixmap(QLatin1String(resource)).toImage();
}

QImage shown(const QLabel* lamp)
{
    return lamp->pixmap(Qt::ReturnByValue).toImage();
}

} // namespace

TEST(SensorWindowZero, AZeroingBeforeTheFormShowsOnItsLampWhenItIsMade)
{
    const struct {
        const char* what;
        bool perSensor;
        bool fails;
        const char* picture;
    } cases[] = {
        {"one lamp, zeroed", false, false, ZeroLed::kGreen},
        {"a lamp per sensor, zeroed", true, false, ZeroLed::kGreen},
        {"one lamp, failed", false, true, ZeroLed::kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZeroingWindow w(zeroingProfile(c.perSensor));
        w.zeroing->zeroFails = c.fails;
        ASSERT_TRUE(w.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
        EXPECT_FALSE(w.zeroState().isOffered());
        w.run();
        EXPECT_TRUE(w.zeroState().isOffered());
        ASSERT_TRUE(waitUntil([&] { return w.zeroState().lamp().picture() == c.picture; }));
        EXPECT_EQ(w.zeroBlinkTimer().isActive(), c.fails);
        ASSERT_FALSE(w.hasForm());

        // Made while the run goes: the lamp as the zeroing left it, the
        // button offered.
        formOf(w);
        EXPECT_EQ(shown(w.lamp), picture(c.picture));
        EXPECT_TRUE(w.button->isEnabled());
        w.stopRun();
        EXPECT_FALSE(w.button->isEnabled());
        EXPECT_FALSE(w.zeroState().isOffered());
    }
}

// Each sensor shows its own last zeroing; one never zeroed the form's own
// lamp, dimmed.
TEST(SensorWindowZero, ALampPerSensorFollowsTheSensorChosenBeforeAndAfterTheForm)
{
    ZeroingWindow w(zeroingProfile(true));
    ASSERT_TRUE(w.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    w.run();
    ASSERT_TRUE(waitUntil([&] { return w.zeroState().lamp().picture() == ZeroLed::kGreen; }));
    w.stopRun();
    ASSERT_TRUE(w.setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    EXPECT_EQ(w.zeroState().lamp().picture(), nullptr);

    formOf(w);
    EXPECT_EQ(shown(w.lamp), picture(ZeroLed::kGray));
    EXPECT_FALSE(w.lamp->isEnabled());
    ASSERT_TRUE(w.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));
    EXPECT_EQ(shown(w.lamp), picture(ZeroLed::kGreen));
    EXPECT_TRUE(w.lamp->isEnabled());
}
