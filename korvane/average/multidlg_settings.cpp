// The multi-channel window's settings group "Multi".
#include "average/multidlg.h"

#include "foundation/settingsvalues.h"

#include <QSettings>
#include <QStringList>

namespace {

const QString kGroup = QStringLiteral("Multi");

} // namespace

void MultiDlg::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    for (int i = 0; i < kChannels; ++i) {
        const CChannelConfig& c = channels.at(i);
        const int n = i + 1;
        writeSensorKeys(settings, n, c);
        settings->setValue(numberedKey("multi.index.filter", n), c.filterMode);
        settings->setValue(numberedKey("multi.val.filter", n), c.averageCount);
        settings->setValue(numberedKey("multi.val.duty", n), c.dutyCycle);
        settings->setValue(numberedKey("multi.state.duty", n), int(c.dutyCycleEnabled));
        settings->setValue(numberedKey("multi.state.win", n), int(c.windowManual));
        settings->setValue(numberedKey("multi.val.win", n), c.window);
        settings->setValue(numberedKey("multi.val.ofs", n), c.offset);
        settings->setValue(numberedKey("multi.val.fofs", n), c.frequency);
        settings->setValue(numberedKey("multi.state.spara", n), int(c.sParaEnabled));
        settings->setValue(numberedKey("multi.index.spara", n), c.sParaDevice);
        settings->setValue(numberedKey("multi.val.spara", n), c.sParaDevices.join(QLatin1Char(';')));
    }
    for (int m = 0; m < kMathChannels; ++m) {
        const int n = m + 1;
        settings->setValue(numberedKey("multi.index.matha", n), mathSourceA[m]);
        settings->setValue(numberedKey("multi.index.mathb", n), mathSourceB[m]);
        settings->setValue(numberedKey("multi.index.equ", n), mathOperation[m]);
    }
    settings->endGroup();
}

void MultiDlg::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    for (int i = 0; i < kChannels; ++i) {
        CChannelConfig& c = channels[i];
        const int n = i + 1;
        readSensorKeys(settings, n, c);
        c.filterMode = settingsInt(settings, numberedKey("multi.index.filter", n), 0);
        c.averageCount = settingsInt(settings, numberedKey("multi.val.filter", n), 8);
        c.dutyCycle = settingsDouble(settings, numberedKey("multi.val.duty", n), 25.0);
        c.dutyCycleEnabled = settingsFlag(settings, numberedKey("multi.state.duty", n), false);
        c.windowManual = settingsFlag(settings, numberedKey("multi.state.win", n), false);
        c.window = settingsDouble(settings, numberedKey("multi.val.win", n), 0.02);
        c.offset = settingsDouble(settings, numberedKey("multi.val.ofs", n), 0.0);
        c.frequency = settingsDouble(settings, numberedKey("multi.val.fofs", n), 1e9);
        c.sParaEnabled = settingsFlag(settings, numberedKey("multi.state.spara", n), false);
        c.sParaDevice = settingsInt(settings, numberedKey("multi.index.spara", n), 0);
        c.sParaDevices = settingsText(settings, numberedKey("multi.val.spara", n)).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    }
    for (int m = 0; m < kMathChannels; ++m) {
        const int n = m + 1;
        mathSourceA[m] = settingsInt(settings, numberedKey("multi.index.matha", n), 0);
        mathSourceB[m] = settingsInt(settings, numberedKey("multi.index.mathb", n), 0);
        mathOperation[m] = settingsInt(settings, numberedKey("multi.index.equ", n), 0);
    }
    settingsRead(settings);
}
