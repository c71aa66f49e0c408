// The two multi-channel windows differ only in data: here side by side, the
// multi-channel window's value first, the OTA multi-channel window's second.
#include "average/multiwindowprofiles.h"

#include "average/multidlg.h"
#include "average/otamultidlg.h"

namespace {

MultiChannelDlg::Profile twinProfile(bool ota)
{
    const auto pick = [ota](auto plain, auto otaValue) { return ota ? otaValue : plain; };
    MultiChannelDlg::Profile s;
    s.context = pick("MultiDlg", "OTAMultiDlg");
    s.channels = pick(MultiDlg::kChannels, OTAMultiDlg::kChannels);
    s.mathChannels = pick(MultiDlg::kMathChannels, OTAMultiDlg::kMathChannels);
    s.icon = pick(MultiDlg::kIcon, OTAMultiDlg::kIcon);
    s.name = pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi Channel"), QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi Sensor"));
    s.startedText = pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi Channel Measurement started."),
                         QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi Channel Measurement started."));
    s.stoppedText = pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi Channel Measurement stopped."),
                         QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi Channel Measurement stopped."));
    s.forcedEndText = pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi Channel measurement did not end in time."),
                           QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA multi channel measurement did not end in time."));
    s.errorText = pick(QT_TRANSLATE_NOOP("MultiDlg", "Measurement error. See log for details."),
                       QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi measurement error. See log for details."));
    s.readoutName = pick("multinumeric", "otamultinumeric");
    s.notWhileZeroing = pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi Channel: measurement not started while zeroing."),
                             QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi Channel: measurement not started while zeroing."));
    s.strayReading = pick(QT_TRANSLATE_NOOP("MultiDlg", "MultiDlg::meas_hasdata() - Invalid channel index."),
                          QT_TRANSLATE_NOOP("OTAMultiDlg", "OTAMultiDlg::meas_hasdata() - Invalid channel index."));
    // Short enough for the status bar of the smallest main window.
    s.noChannel = pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi Channel: no channel has a sensor, so nothing is measured."),
                       QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi Channel: no channel has a sensor, so nothing is measured."));
    s.printTitle = pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi-Channel Printout"),
                        QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi-Channel Printout"));
    // One file a day, where a second picture replaces the first; or named to
    // the second, so that every picture is kept.
    s.pictureDateFormat = pick("yyMMdd", "yyMMdd-HHmmss");
    s.unsupportedSensor = pick("Multi Channel Measurement: Sensor '", "OTA Multi Channel measurement: Sensor '");
    s.mathOff = pick("OFF", "Off");
    s.mathSource = pick("Ch %1", "Ch %1 Ant %2");
    s.mathSourcesPerChannel = pick(1, 3);
    // OTA sensors belong to the OTA multi-channel window, all others to the
    // multi-channel window.
    s.otaSensors = ota;
    // Beyond 2^30 the counts leave the int range; the OTA sensors take 2^10
    // at the most, whatever the sensor says.
    s.largestCountExponent = pick(30, 10);
    s.countsFromSensor = !ota;
    s.debugCommandKey = pick("multi.cmd", "otamulti.cmd");
    // The OTA multi-channel window's keys hold the multi-channel window's;
    // they are its own.
    s.foreignDebugKey = pick("otamulti.cmd", static_cast<const char*>(nullptr));
    s.zeroingRefused =
        pick(QT_TRANSLATE_NOOP("MultiDlg", "Multi Channel: zeroing refused while the sensors are in use."),
             QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA Multi Channel: zeroing refused while the sensors are in use."));
    s.zeroingAll = pick(QT_TRANSLATE_NOOP("MultiDlg", "Zeroing all sensors..."),
                        QT_TRANSLATE_NOOP("OTAMultiDlg", "Zeroing all OTA sensors..."));
    s.zeroingOne =
        pick(QT_TRANSLATE_NOOP("MultiDlg", "Zeroing sensor..."), QT_TRANSLATE_NOOP("OTAMultiDlg", "Zeroing OTA sensor..."));
    s.zeroingMessage = pick(QT_TRANSLATE_NOOP("MultiDlg", "Zeroing..."), QT_TRANSLATE_NOOP("OTAMultiDlg", "Zeroing OTA..."));
    s.zeroingComplete = pick(QT_TRANSLATE_NOOP("MultiDlg", "Zeroing complete."),
                             QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA zeroing complete."));
    s.zeroingFailed =
        pick(QT_TRANSLATE_NOOP("MultiDlg", "Zeroing failed."), QT_TRANSLATE_NOOP("OTAMultiDlg", "OTA zeroing failed."));
    s.validation.adding = pick(QStringLiteral("Multi Channel: Adding sensor '%1' to list."),
                               QStringLiteral("OTA multi channel: Adding sensor '%1' to list."));
    s.validation.reused = pick(QStringLiteral("Sensor '%1' is reused. Turning channel %2 off."),
                               QStringLiteral("OTA sensor '%1' is reused. Turning channel %2 off."));
    return s;
}

} // namespace

MultiChannelDlg::Profile multiWindowProfile()
{
    return twinProfile(false);
}

MultiChannelDlg::Profile otaMultiWindowProfile()
{
    return twinProfile(true);
}
