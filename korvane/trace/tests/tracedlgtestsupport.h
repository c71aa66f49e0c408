#ifndef KVN_TRACE_TESTS_TRACEDLGTESTSUPPORT_H
#define KVN_TRACE_TESTS_TRACEDLGTESTSUPPORT_H

// What the trace window tells the main window and the data sinks, recorded
// in the test's thread, and the window's channel names.

#include "trace/tracedlg.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace tracetest {

const QStringList kTraceChannels = {
    QStringLiteral("Trace:Gate Pav:W"),     QStringLiteral("Trace:Gate Ppk:W"),    QStringLiteral("Trace:Mkr Ref P:W"),
    QStringLiteral("Trace:Mkr D1 dP:1"),    QStringLiteral("Trace:Mkr D1 dT:s"),   QStringLiteral("Trace:Mkr D2 dP:1"),
    QStringLiteral("Trace:Mkr D2 dT:s"),    QStringLiteral("Trace:Mkr D3 dP:1"),   QStringLiteral("Trace:Mkr D3 dT:s"),
    QStringLiteral("Trace:Mkr D4 dP:1"),    QStringLiteral("Trace:Mkr D4 dT:s"),   QStringLiteral("Trace:Rise Time:s"),
    QStringLiteral("Trace:Rising Edge:s"),  QStringLiteral("Trace:Fall Time:s"),   QStringLiteral("Trace:Falling Edge:s"),
    QStringLiteral("Trace:Pulse Width:s"),  QStringLiteral("Trace:Period Time:s"), QStringLiteral("Trace:Pulse Ptop:dBm"),
    QStringLiteral("Trace:Pulse Ppk:dBm"),
};

struct SinkValue {
    QString name;
    double value = 0;
    double time = 0;
};

class TraceWindowEvents : public QObject
{
    Q_OBJECT
public:
    explicit TraceWindowEvents(TraceDlg* dlg)
    {
        connect(dlg, &TraceDlg::send_message, this, [this](const QString& m) { messages << m; });
        connect(dlg, &BaseDlg::started, this, [this] { ++started; });
        connect(dlg, &BaseDlg::stopped, this, [this] { ++stopped; });
        connect(dlg, &BaseDlg::showLog, this, [this] { ++showLog; });
        connect(dlg, &TraceDlg::datasink_init, this, [this] { ++sinkInit; });
        connect(dlg, &TraceDlg::datasink_configure, this, [this](const QString& n) { configured << n; });
        connect(dlg, &TraceDlg::datasink_send_data, this,
                [this](const QString& n, double v, double t) { data << SinkValue{n, v, t}; });
    }

    QStringList names() const
    {
        QStringList out;
        for (const SinkValue& v : data)
            out << v.name;
        return out;
    }
    QList<SinkValue> channel(const QString& name) const
    {
        QList<SinkValue> out;
        for (const SinkValue& v : data)
            if (v.name == name)
                out << v;
        return out;
    }

    QStringList messages;
    QStringList configured;
    QList<SinkValue> data;
    int started = 0;
    int stopped = 0;
    int showLog = 0;
    int sinkInit = 0;
};

} // namespace tracetest

#endif
