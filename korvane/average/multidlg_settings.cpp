// The multi-channel window's settings group "Multi".
#include "average/multidlg.h"

#include "foundation/settingsvalues.h"

#include <QSettings>
#include <QStringList>

namespace {

const QString kGroup = QStringLiteral("Multi");

QString key(const char* name, int n)
{
    return QLatin1String(name) + QString::number(n);
}

} // namespace

void MultiDlg::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    for (int i = 0; i < kChannels; ++i) {
        const CChannelConfig& c = channels.at(i);
        const int n = i + 1;
        settings->setValue(key("multi.sens.type", n), c.type);
        settings->setValue(key("multi.sens.serial", n), c.serial);
        settings->setValue(key("multi.sens.host", n), c.host);
        settings->setValue(key("multi.index.filter", n), c.filterMode);
        settings->setValue(key("multi.val.filter", n), c.averageCount);
        settings->setValue(key("multi.val.duty", n), c.dutyCycle);
        settings->setValue(key("multi.state.duty", n), int(c.dutyCycleEnabled));
        settings->setValue(key("multi.state.win", n), int(c.windowManual));
        settings->setValue(key("multi.val.win", n), c.window);
        settings->setValue(key("multi.val.ofs", n), c.offset);
        settings->setValue(key("multi.val.fofs", n), c.frequency);
        settings->setValue(key("multi.state.spara", n), int(c.sParaEnabled));
        settings->setValue(key("multi.index.spara", n), c.sParaDevice);
        settings->setValue(key("multi.val.spara", n), c.sParaDevices.join(QLatin1Char(';')));
    }
    for (int m = 0; m < kMathChannels; ++m) {
        const int n = m + 1;
        settings->setValue(key("multi.index.matha", n), mathSourceA[m]);
        settings->setValue(key("multi.index.mathb", n), mathSourceB[m]);
        settings->setValue(key("multi.index.equ", n), mathOperation[m]);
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
        c.type = settingsText(settings, key("multi.sens.type", n));
        c.serial = settingsText(settings, key("multi.sens.serial", n));
        c.host = settingsText(settings, key("multi.sens.host", n));
        c.filterMode = settingsInt(settings, key("multi.index.filter", n), 0);
        c.averageCount = settingsInt(settings, key("multi.val.filter", n), 8);
        c.dutyCycle = settingsDouble(settings, key("multi.val.duty", n), 25.0);
        c.dutyCycleEnabled = settingsFlag(settings, key("multi.state.duty", n), false);
        c.windowManual = settingsFlag(settings, key("multi.state.win", n), false);
        c.window = settingsDouble(settings, key("multi.val.win", n), 0.02);
        c.offset = settingsDouble(settings, key("multi.val.ofs", n), 0.0);
        c.frequency = settingsDouble(settings, key("multi.val.fofs", n), 1e9);
        c.sParaEnabled = settingsFlag(settings, key("multi.state.spara", n), false);
        c.sParaDevice = settingsInt(settings, key("multi.index.spara", n), 0);
        c.sParaDevices = settingsText(settings, key("multi.val.spara", n)).split(QLatin1Char(';'), Qt::KeepEmptyParts);
    }
    for (int m = 0; m < kMathChannels; ++m) {
        const int n = m + 1;
        mathSourceA[m] = settingsInt(settings, key("multi.index.matha", n), 0);
        mathSourceB[m] = settingsInt(settings, key("multi.index.mathb", n), 0);
        mathOperation[m] = settingsInt(settings, key("multi.index.equ", n), 0);
    }
    settings->endGroup();
    currentChannel = 0;
    currentMath = 0;
    gui_validate_sensors();
}
