// The OTA multi-channel window's settings group "OTAMulti".
#include "average/otamultidlg.h"

#include "foundation/settingsvalues.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("OTAMulti");

QString aliasKey(int antenna, int n)
{
    return QStringLiteral("otamulti.val.alias%1_%2").arg(antenna).arg(n);
}

} // namespace

void OTAMultiDlg::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    if (!channels.isEmpty()) {
        const CChannelConfig& c = channels.first();
        settings->setValue(QStringLiteral("otamulti.index.filter"), c.filterMode);
        settings->setValue(QStringLiteral("otamulti.val.filter"), c.averageCount);
        settings->setValue(QStringLiteral("otamulti.val.duty"), c.dutyCycle);
        settings->setValue(QStringLiteral("otamulti.state.duty"), int(c.dutyCycleEnabled));
        settings->setValue(QStringLiteral("otamulti.state.win"), int(c.windowManual));
        settings->setValue(QStringLiteral("otamulti.val.win"), c.window);
        settings->setValue(QStringLiteral("otamulti.val.lcorr"), c.offset);
        settings->setValue(QStringLiteral("otamulti.val.fcorr"), c.frequency);
    }
    for (int i = 0; i < channels.size(); ++i) {
        const CChannelConfig& c = channels.at(i);
        const int n = i + 1;
        writeSensorKeys(settings, n, c);
        settings->setValue(numberedKey("otamulti.val.otamask", n), int(c.antennaMask));
        settings->setValue(aliasKey(1, n), c.antennaAlias1);
        settings->setValue(aliasKey(2, n), c.antennaAlias2);
        settings->setValue(aliasKey(3, n), c.antennaAlias3);
    }
    for (int m = 0; m < maths.size(); ++m) {
        const CMathChannel& mc = maths.at(m);
        const int n = m + 1;
        settings->setValue(numberedKey("otamulti.index.chana", n), mc.sourceA);
        settings->setValue(numberedKey("otamulti.index.anta", n), mc.antennaA);
        settings->setValue(numberedKey("otamulti.index.chanb", n), mc.sourceB);
        settings->setValue(numberedKey("otamulti.index.antb", n), mc.antennaB);
        settings->setValue(numberedKey("otamulti.index.equ", n), mc.operation);
    }
    settings->endGroup();
}

void OTAMultiDlg::readSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(kGroup);
    const int filterMode = settingsInt(settings, QStringLiteral("otamulti.index.filter"), 1);
    const int count = settingsInt(settings, QStringLiteral("otamulti.val.filter"), 8);
    const double duty = settingsDouble(settings, QStringLiteral("otamulti.val.duty"), 25.0);
    const bool dutyOn = settingsFlag(settings, QStringLiteral("otamulti.state.duty"), false);
    const bool windowOn = settingsFlag(settings, QStringLiteral("otamulti.state.win"), false);
    const double window = settingsDouble(settings, QStringLiteral("otamulti.val.win"), 0.02);
    const double offset = settingsDouble(settings, QStringLiteral("otamulti.val.lcorr"), 0.0);
    const double frequency = settingsDouble(settings, QStringLiteral("otamulti.val.fcorr"), 6e10);
    const QString defaultAliases[3] = {tr("Ant 1"), tr("Ant 2"), tr("Ant 3")};
    for (int i = 0; i < channels.size(); ++i) {
        CChannelConfig& c = channels[i];
        const int n = i + 1;
        c.filterMode = filterMode;
        c.averageCount = count;
        c.dutyCycle = duty;
        c.dutyCycleEnabled = dutyOn;
        c.windowManual = windowOn;
        c.window = window;
        c.offset = offset;
        c.frequency = frequency;
        readSensorKeys(settings, n, c);
        c.antennaMask = quint8(settingsInt(settings, numberedKey("otamulti.val.otamask", n), 255) & 0xFF);
        // Cut like typed names.
        c.antennaAlias1 = settingsText(settings, aliasKey(1, n), defaultAliases[0]).left(kAliasLength);
        c.antennaAlias2 = settingsText(settings, aliasKey(2, n), defaultAliases[1]).left(kAliasLength);
        c.antennaAlias3 = settingsText(settings, aliasKey(3, n), defaultAliases[2]).left(kAliasLength);
        c.sParaEnabled = false;
        c.sParaDevice = 0;
        c.sParaDevices.clear();
    }
    for (int m = 0; m < maths.size(); ++m) {
        CMathChannel& mc = maths[m];
        const int n = m + 1;
        mc.sourceA = settingsInt(settings, numberedKey("otamulti.index.chana", n), 0);
        mc.antennaA = settingsInt(settings, numberedKey("otamulti.index.anta", n), 0);
        mc.sourceB = settingsInt(settings, numberedKey("otamulti.index.chanb", n), 0);
        mc.antennaB = settingsInt(settings, numberedKey("otamulti.index.antb", n), 0);
        mc.operation = settingsInt(settings, numberedKey("otamulti.index.equ", n), 0);
    }
    settingsRead(settings);
}
