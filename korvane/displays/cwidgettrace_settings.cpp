// The trace view's settings groups and its text export.
#include "displays/cwidgettrace.h"
#include "displays/traceviewsettings.h"

#include "displays/cdlgotamarkers.h"
#include "foundation/savefile.h"

#include <QAction>
#include <QSettings>
#include <QTextStream>

#include <cmath>

namespace {

// A stored number that is not finite counts as missing.
double readDouble(QSettings* s, const QString& key, double fallback)
{
    bool ok = false;
    const double v = s->value(key, fallback).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

int readInt(QSettings* s, const QString& key, int fallback)
{
    bool ok = false;
    const int v = s->value(key, fallback).toInt(&ok);
    return ok ? v : fallback;
}

bool readFlag(QSettings* s, const QString& key, bool fallback) { return readInt(s, key, fallback ? 1 : 0) != 0; }

// Bottom below top, else the defaults take over: first the bottom, then
// the top.
void repairRange(double* top, double* bottom, double defaultTop, double defaultBottom)
{
    if (!(*bottom < *top))
        *bottom = defaultBottom;
    if (!(*bottom < *top))
        *top = defaultTop;
}

QString deltaKey(const char* pattern, int n) { return QString::fromLatin1(pattern).arg(n); }

} // namespace

void CWidgetTrace::readSettings(QSettings* settings) { readSettings(settings, QString()); }
void CWidgetTrace::writeSettings(QSettings* settings) { writeSettings(settings, QString()); }

void TraceViewSettings::read(QSettings* settings, const QString& prefix)
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("%1TraceReadings").arg(prefix));
    statusHidden = settings->value(QStringLiteral("read.stat.info"), false).toBool();
    readingsRight = settings->value(QStringLiteral("read.stat.right"), false).toBool();
    settings->endGroup();

    settings->beginGroup(QStringLiteral("%1TraceView").arg(prefix));
    linear = readFlag(settings, QStringLiteral("trcv.val.linmode"), false);
    linTop = readDouble(settings, QStringLiteral("trcv.val.ylinmax"), 0.1);
    linBottom = readDouble(settings, QStringLiteral("trcv.val.ylinmin"), 0);
    repairRange(&linTop, &linBottom, 0.1, 0);
    logTop = readDouble(settings, QStringLiteral("trcv.val.ylogmax"), 20);
    logBottom = readDouble(settings, QStringLiteral("trcv.val.ylogmin"), -80);
    repairRange(&logTop, &logBottom, 20, -80);
    levelLine1 = readDouble(settings, QStringLiteral("trcv.val.csrh1"), 0);
    levelLine2 = readDouble(settings, QStringLiteral("trcv.val.csrh2"), 0);
    timeLine1 = readDouble(settings, QStringLiteral("trcv.val.csrv1"), 0);
    timeLine2 = readDouble(settings, QStringLiteral("trcv.val.csrv2"), 0);
    for (int k = 0; k < 3; ++k)
        traceEnables[k] = readFlag(settings, QStringLiteral("trcv.val.tren%1").arg(k + 1), k == 0);
    levelLinesOn = readFlag(settings, QStringLiteral("trcv.val.csrhen"), false);
    timeLinesOn = readFlag(settings, QStringLiteral("trcv.val.csrven"), false);
    settings->endGroup();

    settings->beginGroup(QStringLiteral("%1TraceMarkers").arg(prefix));
    CDlgMarkers::CMarkerSettings& m = markers;
    m.refEnabled = readFlag(settings, QStringLiteral("tm.en.ref"), false);
    m.refAutoPeak = readFlag(settings, QStringLiteral("tm.en.apk"), false);
    m.refTime = readDouble(settings, QStringLiteral("tm.val.rtim"), 0);
    m.refTrace = readInt(settings, QStringLiteral("tm.val.rtrc"), 0);
    for (int n = 0; n < 4; ++n) {
        m.deltaEnabled[n] = readFlag(settings, deltaKey("tm.en.dmkr%1", n), false);
        m.deltaMode[n] = readInt(settings, deltaKey("tm.val.dmod%1", n), 0);
        m.deltaRelation[n] = readInt(settings, deltaKey("tm.val.dref%1", n), 0);
        m.deltaTime[n] = readDouble(settings, deltaKey("tm.val.dtim%1", n), 0);
        m.deltaLevel[n] = readDouble(settings, deltaKey("tm.val.dlev%1", n), 0);
        m.deltaTrace[n] = readInt(settings, deltaKey("tm.val.dtrc%1", n), 0);
        m.deltaExcludeTime[n] = readDouble(settings, deltaKey("tm.val.dexcl%1", n), 0);
    }
    settings->endGroup();
}

void TraceViewSettings::write(QSettings* settings, const QString& prefix) const
{
    if (!settings)
        return;
    auto flag = [](bool b) { return b ? 1 : 0; };
    settings->beginGroup(QStringLiteral("%1TraceReadings").arg(prefix));
    settings->setValue(QStringLiteral("read.stat.info"), flag(statusHidden));
    settings->setValue(QStringLiteral("read.stat.right"), flag(readingsRight));
    settings->endGroup();

    settings->beginGroup(QStringLiteral("%1TraceView").arg(prefix));
    settings->setValue(QStringLiteral("trcv.val.linmode"), flag(linear));
    settings->setValue(QStringLiteral("trcv.val.ylogmax"), logTop);
    settings->setValue(QStringLiteral("trcv.val.ylogmin"), logBottom);
    settings->setValue(QStringLiteral("trcv.val.ylinmax"), linTop);
    settings->setValue(QStringLiteral("trcv.val.ylinmin"), linBottom);
    settings->setValue(QStringLiteral("trcv.val.csrh1"), levelLine1);
    settings->setValue(QStringLiteral("trcv.val.csrh2"), levelLine2);
    settings->setValue(QStringLiteral("trcv.val.csrv1"), timeLine1);
    settings->setValue(QStringLiteral("trcv.val.csrv2"), timeLine2);
    for (int k = 0; k < 3; ++k)
        settings->setValue(QStringLiteral("trcv.val.tren%1").arg(k + 1), flag(traceEnables[k]));
    settings->setValue(QStringLiteral("trcv.val.csrhen"), flag(levelLinesOn));
    settings->setValue(QStringLiteral("trcv.val.csrven"), flag(timeLinesOn));
    settings->endGroup();

    const CDlgMarkers::CMarkerSettings& m = markers;
    settings->beginGroup(QStringLiteral("%1TraceMarkers").arg(prefix));
    settings->setValue(QStringLiteral("tm.en.ref"), flag(m.refEnabled));
    settings->setValue(QStringLiteral("tm.en.apk"), flag(m.refAutoPeak));
    settings->setValue(QStringLiteral("tm.val.rtim"), m.refTime);
    settings->setValue(QStringLiteral("tm.val.rtrc"), m.refTrace);
    for (int n = 0; n < 4; ++n) {
        settings->setValue(deltaKey("tm.en.dmkr%1", n), flag(m.deltaEnabled[n]));
        settings->setValue(deltaKey("tm.val.dmod%1", n), m.deltaMode[n]);
        settings->setValue(deltaKey("tm.val.dref%1", n), m.deltaRelation[n]);
        settings->setValue(deltaKey("tm.val.dtim%1", n), m.deltaTime[n]);
        settings->setValue(deltaKey("tm.val.dlev%1", n), m.deltaLevel[n]);
        settings->setValue(deltaKey("tm.val.dtrc%1", n), m.deltaTrace[n]);
        settings->setValue(deltaKey("tm.val.dexcl%1", n), m.deltaExcludeTime[n]);
    }
    settings->endGroup();
}

void CWidgetTrace::readSettings(QSettings* settings, QString sPrefix)
{
    if (!settings)
        return;
    TraceViewSettings v;
    v.read(settings, sPrefix);
    showViewSettings(v);
}

void CWidgetTrace::writeSettings(QSettings* settings, QString sPrefix) { viewSettings().write(settings, sPrefix); }

TraceViewSettings CWidgetTrace::viewSettings() const
{
    TraceViewSettings v;
    v.statusHidden = bStatusHidden;
    v.readingsRight = m_readingsRight;
    v.linear = bLinearMode;
    v.linTop = m_linTop;
    v.linBottom = m_linBottom;
    v.logTop = m_logTop;
    v.logBottom = m_logBottom;
    v.levelLine1 = m_levelLine1;
    v.levelLine2 = m_levelLine2;
    v.timeLine1 = m_timeLine1;
    v.timeLine2 = m_timeLine2;
    for (int k = 0; k < 3; ++k)
        v.traceEnables[k] = m_traceEnables[k];
    v.levelLinesOn = m_levelLinesOn;
    v.timeLinesOn = m_timeLinesOn;
    v.markers = m_markers;
    return v;
}

void CWidgetTrace::showViewSettings(const TraceViewSettings& v)
{
    bStatusHidden = v.statusHidden;
    m_readingsRight = v.readingsRight;
    m_actRightSide->setChecked(m_readingsRight);
    m_actShowStatus->setChecked(!bStatusHidden);

    bLinearMode = v.linear;
    m_linTop = v.linTop;
    m_linBottom = v.linBottom;
    m_logTop = v.logTop;
    m_logBottom = v.logBottom;
    m_top = bLinearMode ? m_linTop : m_logTop;
    m_bottom = bLinearMode ? m_linBottom : m_logBottom;
    m_levelLine1 = v.levelLine1;
    m_levelLine2 = v.levelLine2;
    m_timeLine1 = v.timeLine1;
    m_timeLine2 = v.timeLine2;
    for (int k = 0; k < 3; ++k) {
        m_traceEnables[k] = v.traceEnables[k];
        m_traceActions[k]->setChecked(m_traceEnables[k]);
    }
    m_levelLinesOn = v.levelLinesOn;
    m_timeLinesOn = v.timeLinesOn;
    m_actLevel->setChecked(m_levelLinesOn);
    m_actTimeGate->setChecked(m_timeLinesOn);
    m_actModDepth->setEnabled(m_levelLinesOn);
    m_modDepthOn = m_modDepthOn && m_levelLinesOn;
    (bLinearMode ? m_actLin : m_actLog)->setChecked(true);
    // Saved zoom ranges belong to the scale that was shown before.
    m_zoomDepth = 0;
    markChanged();

    // The found positions stay the plot's own.
    CDlgMarkers::CMarkerSettings& m = m_markers;
    const CDlgMarkers::CMarkerSettings& r = v.markers;
    m.refEnabled = r.refEnabled;
    m.refAutoPeak = r.refAutoPeak;
    m.refTime = r.refTime;
    m.refTrace = r.refTrace;
    for (int n = 0; n < 4; ++n) {
        m.deltaEnabled[n] = r.deltaEnabled[n];
        m.deltaMode[n] = r.deltaMode[n];
        m.deltaRelation[n] = r.deltaRelation[n];
        m.deltaTime[n] = r.deltaTime[n];
        m.deltaLevel[n] = r.deltaLevel[n];
        m.deltaTrace[n] = r.deltaTrace[n];
        m.deltaExcludeTime[n] = r.deltaExcludeTime[n];
    }

    emit scaling_mode_changed(bLinearMode, m_top, m_top - m_bottom);
    showMarkersInDialogs();
}

bool CWidgetTrace::saveData(const QString& fileName, const QString& separator)
{
    // A copy: the history may change while the file is written.
    const CTraceData trace = m_history.getTrace(0);
    const int n = trace.size();
    if (n == 0)
        return false;
    QByteArray text;
    QTextStream out(&text, QIODevice::WriteOnly);
    out.setLocale(QLocale::c());
    const QString& s = separator;
    out << "StartTime /s" << s << " TriggerTime /s" << s << " TimeDiv /s" << s << " Points\n";
    out << m_timeStart << s << ' ' << m_triggerTime << s << ' ' << m_timePerDiv << s << ' ' << n << "\n\n";
    out << "Sample" << s << ' ' << "Time /s";
    for (const QString& name : m_traceNames)
        out << s << ' ' << name << " /W";
    out << '\n';
    for (int i = 0; i < n; ++i) {
        const CTracePoint& p = trace.at(i);
        // A single point sits at the start of the window.
        const double t = n > 1 ? i * m_timePerDiv * 10 / (n - 1) : 0.0;
        out << (i + 1) << s << ' ' << t << s << ' ' << p.value(0) << s << ' ' << p.value(1) << s << ' '
            << p.value(2) << '\n';
    }
    out.flush();
    return saveFileContent(fileName, text);
}
