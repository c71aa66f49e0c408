// The trace view's settings groups and its text export.
#include "displays/cwidgettrace.h"
#include "displays/traceviewsettings.h"

#include "displays/cdlgotamarkers.h"
#include "displays/markereditor.h"
#include "foundation/filedoor.h"
#include "foundation/settingstable.h"
#include "foundation/tracer.h"

#include <QAction>
#include <QCoreApplication>
#include <QSettings>
#include <QTextStream>

#include <cmath>
#include <functional>
#include <type_traits>
#include <utility>

namespace {

// A stored number that is not finite counts as missing.
double readDouble(const QSettings* s, const QString& key, double fallback)
{
    bool ok = false;
    const double v = s->value(key, fallback).toDouble(&ok);
    // Texts such as "inf" convert with ok set, so the finite test is needed as well.
    return ok && std::isfinite(v) ? v : fallback;
}

int readInt(const QSettings* s, const QString& key, int fallback)
{
    bool ok = false;
    const int v = s->value(key, fallback).toInt(&ok);
    return ok ? v : fallback;
}

// Any non-zero whole number is true. The text "true" is no integer, so it gives the fallback here;
// readingsTable() reads its flags differently.
bool readFlag(const QSettings* s, const QString& key, bool fallback) { return readInt(s, key, fallback ? 1 : 0) != 0; }

// Bottom below top, else the defaults take over: first the bottom, then
// the top.
void repairRange(double* top, double* bottom, double defaultTop, double defaultBottom)
{
    // The negated test also catches equal ends and NaN. A usable top is kept: top 5 with bottom 30
    // and the defaults 20 and -80 becomes 5 and -80.
    if (!(*bottom < *top))
        *bottom = defaultBottom;
    // The kept top may lie below the default bottom too: top -90 with bottom -50 first gets bottom
    // -80, which is still not below -90, so the top becomes 20.
    if (!(*bottom < *top))
        *top = defaultTop;
}

QString deltaKey(const char* pattern, int n) { return QString::fromLatin1(pattern).arg(n); }


using ViewTable = SettingsTable<TraceViewSettings>;
using Markers = CDlgMarkers::CMarkerSettings;

// Rows with the view's own reading rules: a number that is no finite
// number gives the default; flags are stored as 0 and 1. Each reaches its
// member through `at`, which may pick a record inside and an index.
template <class T>
ViewTable& row(ViewTable& t, const QString& key, std::function<T&(TraceViewSettings&)> at, T def)
{
    // The three functions read, write and reset one member. They capture key, at and def by value
    // because the table keeps them after this call has returned.
    return t.custom(
        key,
        [key, at, def](const QSettings& s, TraceViewSettings& v) {
            T& m = at(v);
            if constexpr (std::is_same_v<T, bool>)
                m = readFlag(&s, key, def);
            else if constexpr (std::is_same_v<T, double>)
                m = readDouble(&s, key, def);
            else
                m = readInt(&s, key, def);
        },
        [key, at](QSettings& s, const TraceViewSettings& v) {
            // The accessor only reads here.
            const T& m = at(const_cast<TraceViewSettings&>(v));
            // A bool would land in an INI file as the text true, which readFlag() cannot convert,
            // so flags go out as the numbers it expects.
            if constexpr (std::is_same_v<T, bool>)
                s.setValue(key, m ? 1 : 0);
            else
                s.setValue(key, m);
        },
        [at, def](TraceViewSettings& v) { at(v) = def; });
}

// Shorthand for a plain member. T is deduced from both member and def, so the default must have
// the member's exact type: 20.0 for a double, as 20 would not compile.
template <class T>
ViewTable& row(ViewTable& t, const QString& key, T TraceViewSettings::*member, T def)
{
    // The spelled-out T& matters: a deduced return type would mean a copy, not the member that has
    // to be changed.
    return row<T>(t, key, [member](TraceViewSettings& v) -> T& { return v.*member; }, def);
}

// "<prefix>TraceReadings": read as true/false, written as 0/1.
const ViewTable& readingsTable()
{
    // Built by the lambda on the first call and shared by later ones; C++ runs this initialisation
    // once even when threads race for it.
    static const ViewTable table = [] {
        ViewTable t;
        // The first flag is stored in the negative sense: 1 under read.stat.info means hidden, and
        // showViewSettings() ticks its action with the opposite value.
        for (const auto& r : {std::make_pair("read.stat.info", &TraceViewSettings::statusHidden),
                              std::make_pair("read.stat.right", &TraceViewSettings::readingsRight)}) {
            const QString key = QLatin1String(r.first);
            // A plain copy for the lambdas to capture by value; r is gone by the time the table is
            // used.
            bool TraceViewSettings::*member = r.second;
            // toBool() takes a text other than "0", "false" or an empty one as true, so an odd
            // text reads as true where readFlag() would give its default.
            t.custom(
                key, [key, member](const QSettings& s, TraceViewSettings& v) { v.*member = s.value(key, false).toBool(); },
                [key, member](QSettings& s, const TraceViewSettings& v) { s.setValue(key, v.*member ? 1 : 0); },
                [member](TraceViewSettings& v) { v.*member = false; });
        }
        return t;
    }();
    return table;
}

// "<prefix>TraceView"; the ranges are repaired after reading.
const ViewTable& viewTable()
{
    static const ViewTable table = [] {
        using V = TraceViewSettings;
        ViewTable t;
        row(t, QStringLiteral("trcv.val.linmode"), &V::linear, false);
        // These limits appear again in TraceViewSettings::read(), which needs them to repair a
        // range; a change here has to be made there too.
        row(t, QStringLiteral("trcv.val.ylogmax"), &V::logTop, 20.0);
        row(t, QStringLiteral("trcv.val.ylogmin"), &V::logBottom, -80.0);
        row(t, QStringLiteral("trcv.val.ylinmax"), &V::linTop, 0.1);
        row(t, QStringLiteral("trcv.val.ylinmin"), &V::linBottom, 0.0);
        row(t, QStringLiteral("trcv.val.csrh1"), &V::levelLine1, 0.0);
        row(t, QStringLiteral("trcv.val.csrh2"), &V::levelLine2, 0.0);
        row(t, QStringLiteral("trcv.val.csrv1"), &V::timeLine1, 0.0);
        row(t, QStringLiteral("trcv.val.csrv2"), &V::timeLine2, 0.0);
        // The keys count from 1 and the array from 0: tren1 is traceEnables[0], the one trace that
        // is on by default.
        for (int k = 0; k < 3; ++k)
            row<bool>(t, QStringLiteral("trcv.val.tren%1").arg(k + 1),
                      [k](V& v) -> bool& { return v.traceEnables[k]; }, k == 0);
        row(t, QStringLiteral("trcv.val.csrhen"), &V::levelLinesOn, false);
        row(t, QStringLiteral("trcv.val.csrven"), &V::timeLinesOn, false);
        return t;
    }();
    return table;
}

// "<prefix>TraceMarkers": the reference marker, then each delta marker.
const ViewTable& markersTable()
{
    static const ViewTable table = [] {
        using V = TraceViewSettings;
        ViewTable t;
        row<bool>(t, QStringLiteral("tm.en.ref"), [](V& v) -> bool& { return v.markers.refEnabled; }, false);
        row<bool>(t, QStringLiteral("tm.en.apk"), [](V& v) -> bool& { return v.markers.refAutoPeak; }, false);
        row<qint32>(t, QStringLiteral("tm.val.rtrc"), [](V& v) -> qint32& { return v.markers.refTrace; }, 0);
        // Unlike the trace keys above, these count from 0: dmkr0 to dmkr3 match the array index.
        for (int n = 0; n < 4; ++n) {
            row<bool>(t, deltaKey("tm.en.dmkr%1", n), [n](V& v) -> bool& { return v.markers.deltaEnabled[n]; }, false);
            row<qint32>(t, deltaKey("tm.val.dmod%1", n), [n](V& v) -> qint32& { return v.markers.deltaMode[n]; }, 0);
            row<qint32>(t, deltaKey("tm.val.dref%1", n), [n](V& v) -> qint32& { return v.markers.deltaRelation[n]; },
                        0);
            row<qint32>(t, deltaKey("tm.val.dtrc%1", n), [n](V& v) -> qint32& { return v.markers.deltaTrace[n]; }, 0);
        }
        // The numbers: the reference's time, each delta's time, level and excluded time.
        const auto markers = [](V& v) -> CDlgMarkers::CMarkerSettings& { return v.markers; };
        MarkerEditor::referenceFields().addTo(t, markers);
        // The field list takes marker numbers 1 to 4, so number 1 belongs to index 0 of the arrays
        // above.
        for (int n = 1; n <= 4; ++n)
            MarkerEditor::deltaFields().addTo(t, markers, n);
        return t;
    }();
    return table;
}

// Both read() and write() walk this list, so a group added here is loaded and stored alike. It
// holds functions, not tables, so each table is built on first use and not during static
// initialisation.
const struct {
    const char* group;
    const ViewTable& (*table)();
} kViewGroups[] = {{"%1TraceReadings", readingsTable}, {"%1TraceView", viewTable}, {"%1TraceMarkers", markersTable}};

} // namespace

// Without a prefix the groups are named just TraceReadings, TraceView and TraceMarkers.
void CWidgetTrace::readSettings(QSettings* settings) { readSettings(settings, QString()); }
void CWidgetTrace::writeSettings(QSettings* settings) { writeSettings(settings, QString()); }

void TraceViewSettings::read(QSettings* settings, const QString& prefix)
{
    if (!settings)
        return;
    for (const auto& g : kViewGroups) {
        // Each beginGroup() needs its endGroup() before the next turn, or the next group would be
        // nested inside this one.
        settings->beginGroup(QString::fromLatin1(g.group).arg(prefix));
        g.table().read(*settings, *this);
        settings->endGroup();
    }
    // Top and bottom are separate rows, so a pair can be judged only after the whole group is
    // read. Both scales are repaired, whichever is shown, because the user can switch between
    // them.
    repairRange(&linTop, &linBottom, 0.1, 0);
    repairRange(&logTop, &logBottom, 20, -80);
}

// Ranges go out as they are; the repair happens when they are read back.
void TraceViewSettings::write(QSettings* settings, const QString& prefix) const
{
    if (!settings)
        return;
    for (const auto& g : kViewGroups) {
        settings->beginGroup(QString::fromLatin1(g.group).arg(prefix));
        g.table().write(*settings, *this);
        settings->endGroup();
    }
}

void CWidgetTrace::readSettings(QSettings* settings, QString sPrefix)
{
    if (!settings)
        return;
    // Starts from a fresh object, so a missing key brings the row's default and not the value the
    // widget shows now.
    TraceViewSettings v;
    v.read(settings, sPrefix);
    showViewSettings(v);
}

void CWidgetTrace::writeSettings(QSettings* settings, QString sPrefix) { viewSettings().write(settings, sPrefix); }

// The counterpart of showViewSettings(): a new member of TraceViewSettings needs a line in both,
// and a row in a table above to be stored.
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
    // The whole marker record is copied here, found positions included, whereas showViewSettings()
    // takes over selected fields.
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
    // m_top and m_bottom repeat the ends of the scale in use, so they are set after all four
    // stored ends.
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
    // Depends on the level lines: it is dropped when they are off, but turning them on does not
    // switch it on.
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
    m.refTrace = r.refTrace;
    for (const auto& e : MarkerEditor::referenceFields())
        e.value.copy(m, r);
    // The arrays use index n from 0, the field list marker number n + 1 from 1, as in
    // markersTable().
    for (int n = 0; n < 4; ++n) {
        m.deltaEnabled[n] = r.deltaEnabled[n];
        m.deltaMode[n] = r.deltaMode[n];
        m.deltaRelation[n] = r.deltaRelation[n];
        m.deltaTrace[n] = r.deltaTrace[n];
        for (const auto& e : MarkerEditor::deltaFields())
            e.value.copy(m, r, n + 1);
    }

    // Sends the top and the span, not the bottom: 20 and -80 go out as 20 and 100.
    emit scaling_mode_changed(bLinearMode, m_top, m_top - m_bottom);
    showMarkersInDialogs();
}

// Builds the whole text in memory and writes it in one call. An empty trace returns false before
// the file is touched.
bool CWidgetTrace::saveData(const QString& fileName, const QString& separator)
{
    // A copy: the history may change while the file is written.
    const CTraceData trace = m_history.getTrace(0);
    const int n = trace.size();
    if (n == 0)
        return false;
    QByteArray text;
    QTextStream out(&text, QIODevice::WriteOnly);
    // Keeps the decimal point in every system language, so a comma can serve as the separator.
    out.setLocale(QLocale::c());
    const QString& s = separator;
    out << "StartTime /s" << s << " TriggerTime /s" << s << " TimeDiv /s" << s << " Points\n";
    out << m_timeStart << s << ' ' << m_triggerTime << s << ' ' << m_timePerDiv << s << ' ' << n << "\n\n";
    out << "Sample" << s << ' ' << "Time /s";
    // A name padded for the plot's legend ("Pk ") heads its column unpadded.
    for (const QString& name : m_traceNames)
        out << s << ' ' << name.trimmed() << " /W";
    out << '\n';
    // Samples are numbered from 1 and time runs from 0, not from m_timeStart. The points span ten
    // divisions, both ends included: with n = 501 and 1 ms per division, i = 250 lies at 250 *
    // 0.001 * 10 / 500 = 0.005 s.
    for (int i = 0; i < n; ++i) {
        const CTracePoint& p = trace.at(i);
        // A single point sits at the start of the window.
        const double t = n > 1 ? i * m_timePerDiv * 10 / (n - 1) : 0.0;
        out << (i + 1) << s << ' ' << t;
        // A point the plot leaves out (no finite power) is left empty.
        for (int k = 0; k < 3; ++k) {
            out << s << ' ';
            if (std::isfinite(p.value(k)))
                out << p.value(k);
        }
        out << '\n';
    }
    // The stream buffers its output; without this, text could lack its end when it is written
    // below.
    out.flush();
    // The caller says that it failed; the log names the file and why.
    filedoor::Failure failure;
    if (filedoor::writeFile(fileName, text, &failure))
        return true;
    return Tracer::traceError(failure.message(QCoreApplication::translate("DataExport", "Cannot write the data file")));
}
