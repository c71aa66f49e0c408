// The window base: defaults of a window that overrides only what it must,
// and the program-wide setters.
#include "windowbase/basedlg.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

// Gives the protected fields of BaseDlg out through getters, so that a test can compare what a
// setter stored with what it was given.
class MinimalDlg : public BaseDlg
{
public:
    MinimalDlg()
        : BaseDlg(nullptr, Qt::WindowFlags())
    {
    }
    bool isRunning() override { return false; }
    bool canStart() override { return true; }
    QString getName() override { return QStringLiteral("Minimal"); }
    void wait_for_stop_and_terminate(int) override {}
    // Counts the calls and does nothing else: the tests read from the count whether a setter
    // called this hook, and how often.
    void gui_settings_changed() override { ++settingsChanged; }

    double offset() const { return dOffset; }
    double freq() const { return dFreq; }
    bool sParaEnable() const { return bSParaEnable; }
    int sParaDevice() const { return iSParaDevice; }
    bool gammaState() const { return bGammaState; }
    double gammaMag() const { return dGammaMag; }
    double gammaPhase() const { return dGammaPhase; }
    CSQMSettings* sqm() const { return pSQMSettings; }

    int settingsChanged = 0;
};

} // namespace

TEST(BaseDlg, DefaultsOfAWindowThatOverridesOnlyThePureOperations)
{
    MinimalDlg w;
    EXPECT_TRUE(w.hasMenuEntry());
    EXPECT_TRUE(w.getIcon().isNull());
    EXPECT_EQ(w.getSettingsWidget(), nullptr);
    EXPECT_FALSE(w.hasSettingsPanel());
    EXPECT_TRUE(w.hasToolbarEntry());
    EXPECT_FALSE(w.canSaveData());
    EXPECT_FALSE(w.canPrint());
    EXPECT_FALSE(w.canCopyToClipboard());
    EXPECT_FALSE(w.canSaveImage());
    EXPECT_TRUE(w.isMeasurement());
    EXPECT_FALSE(w.isDataSink());
    EXPECT_FALSE(w.dimGeneralSettings());
    EXPECT_TRUE(w.setSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString()));

    EXPECT_DOUBLE_EQ(w.offset(), 0.0);
    // In Hz, as the setter test below shows: the default is 1 Hz, not 1 GHz.
    EXPECT_DOUBLE_EQ(w.freq(), 1.0);
    EXPECT_FALSE(w.sParaEnable());
    EXPECT_EQ(w.sParaDevice(), 1);
    EXPECT_FALSE(w.gammaState());
    EXPECT_EQ(w.sqm(), nullptr);
    // Neither the constructor nor setSensor() may call the hook; a call from either would show
    // here as a count above 0.
    EXPECT_EQ(w.settingsChanged, 0);
}

TEST(BaseDlg, StartAndStopOnlyAnnounceThemselves)
{
    MinimalDlg w;
    QSignalSpy started(&w, &BaseDlg::started);
    QSignalSpy stopped(&w, &BaseDlg::stopped);
    // The counts are read right after the call, with no event loop run between, so start() and
    // stop() must emit their signals before they return.
    w.start();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(stopped.count(), 0);
    w.stop();
    EXPECT_EQ(stopped.count(), 1);
}

TEST(BaseDlg, EverySetterStoresAndCallsSettingsChangedOnce)
{
    MinimalDlg w;
    // Stored as given: a setter that scaled from GHz would leave 2.0e18 here.
    w.setFreqGHz(2.0e9);
    EXPECT_DOUBLE_EQ(w.freq(), 2.0e9) << "the value is in Hz despite the name";
    EXPECT_EQ(w.settingsChanged, 1);
    // The same value again must still take the count from 1 to 2, so a shortcut for equal values
    // in the setter would fail here.
    w.setFreqGHz(2.0e9);
    EXPECT_EQ(w.settingsChanged, 2) << "also when unchanged";
    w.setOffset(-3.5);
    EXPECT_DOUBLE_EQ(w.offset(), -3.5);
    EXPECT_EQ(w.settingsChanged, 3);
    w.slotSParaChanged(3, true);
    EXPECT_EQ(w.sParaDevice(), 3);
    EXPECT_TRUE(w.sParaEnable());
    EXPECT_EQ(w.settingsChanged, 4);
    w.slotGammaChanged(true, 0.25, 45.0);
    EXPECT_TRUE(w.gammaState());
    EXPECT_DOUBLE_EQ(w.gammaMag(), 0.25);
    EXPECT_DOUBLE_EQ(w.gammaPhase(), 45.0);
    EXPECT_EQ(w.settingsChanged, 5);
    // Takes no value, so the count going from 5 to 6 is what can be checked.
    w.updateSQMSettings();
    EXPECT_EQ(w.settingsChanged, 6);
}
