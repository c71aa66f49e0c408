// The trace view's settings groups and its text export.
#include "displays/cwidgettrace.h"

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

void CWidgetTrace::readSettings(QSettings* settings, QString sPrefix)
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("%1TraceReadings").arg(sPrefix));
    bStatusHidden = settings->value(QStringLiteral("read.stat.info"), false).toBool();
    m_readingsRight = settings->value(QStringLiteral("read.stat.right"), false).toBool();
    settings->endGroup();
    m_actRightSide->setChecked(m_readingsRight);
    m_actShowStatus->setChecked(!bStatusHidden);

    settings->beginGroup(QStringLiteral("%1TraceView").arg(sPrefix));
    bLinearMode = readFlag(settings, QStringLiteral("trcv.val.linmode"), false);
    m_linTop = readDouble(settings, QStringLiteral("trcv.val.ylinmax"), 0.1);
    m_linBottom = readDouble(settings, QStringLiteral("trcv.val.ylinmin"), 0);
    repairRange(&m_linTop, &m_linBottom, 0.1, 0);
    m_logTop = readDouble(settings, QStringLiteral("trcv.val.ylogmax"), 20);
    m_logBottom = readDouble(settings, QStringLiteral("trcv.val.ylogmin"), -80);
    repairRange(&m_logTop, &m_logBottom, 20, -80);
    m_top = bLinearMode ? m_linTop : m_logTop;
    m_bottom = bLinearMode ? m_linBottom : m_logBottom;
    m_levelLine1 = readDouble(settings, QStringLiteral("trcv.val.csrh1"), 0);
    m_levelLine2 = readDouble(settings, QStringLiteral("trcv.val.csrh2"), 0);
    m_timeLine1 = readDouble(settings, QStringLiteral("trcv.val.csrv1"), 0);
    m_timeLine2 = readDouble(settings, QStringLiteral("trcv.val.csrv2"), 0);
    for (int k = 0; k < 3; ++k) {
        m_traceEnables[k] = readFlag(settings, QStringLiteral("trcv.val.tren%1").arg(k + 1), k == 0);
        m_traceActions[k]->setChecked(m_traceEnables[k]);
    }
    m_levelLinesOn = readFlag(settings, QStringLiteral("trcv.val.csrhen"), false);
    m_timeLinesOn = readFlag(settings, QStringLiteral("trcv.val.csrven"), false);
    settings->endGroup();
    m_actLevel->setChecked(m_levelLinesOn);
    m_actTimeGate->setChecked(m_timeLinesOn);
    m_actModDepth->setEnabled(m_levelLinesOn);
    m_modDepthOn = m_modDepthOn && m_levelLinesOn;
    (bLinearMode ? m_actLin : m_actLog)->setChecked(true);
    // Saved zoom ranges belong to the scale that was shown before.
    m_zoomDepth = 0;
    markChanged();

    settings->beginGroup(QStringLiteral("%1TraceMarkers").arg(sPrefix));
    CDlgMarkers::CMarkerSettings& m = m_markers;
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

    emit scaling_mode_changed(bLinearMode, m_top, m_top - m_bottom);
    showMarkersInDialogs();
}

void CWidgetTrace::writeSettings(QSettings* settings, QString sPrefix)
{
    if (!settings)
        return;
    auto flag = [](bool b) { return b ? 1 : 0; };
    settings->beginGroup(QStringLiteral("%1TraceReadings").arg(sPrefix));
    settings->setValue(QStringLiteral("read.stat.info"), flag(bStatusHidden));
    settings->setValue(QStringLiteral("read.stat.right"), flag(m_readingsRight));
    settings->endGroup();

    settings->beginGroup(QStringLiteral("%1TraceView").arg(sPrefix));
    settings->setValue(QStringLiteral("trcv.val.linmode"), flag(bLinearMode));
    settings->setValue(QStringLiteral("trcv.val.ylogmax"), m_logTop);
    settings->setValue(QStringLiteral("trcv.val.ylogmin"), m_logBottom);
    settings->setValue(QStringLiteral("trcv.val.ylinmax"), m_linTop);
    settings->setValue(QStringLiteral("trcv.val.ylinmin"), m_linBottom);
    settings->setValue(QStringLiteral("trcv.val.csrh1"), m_levelLine1);
    settings->setValue(QStringLiteral("trcv.val.csrh2"), m_levelLine2);
    settings->setValue(QStringLiteral("trcv.val.csrv1"), m_timeLine1);
    settings->setValue(QStringLiteral("trcv.val.csrv2"), m_timeLine2);
    for (int k = 0; k < 3; ++k)
        settings->setValue(QStringLiteral("trcv.val.tren%1").arg(k + 1), flag(m_traceEnables[k]));
    settings->setValue(QStringLiteral("trcv.val.csrhen"), flag(m_levelLinesOn));
    settings->setValue(QStringLiteral("trcv.val.csrven"), flag(m_timeLinesOn));
    settings->endGroup();

    const CDlgMarkers::CMarkerSettings& m = m_markers;
    settings->beginGroup(QStringLiteral("%1TraceMarkers").arg(sPrefix));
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
