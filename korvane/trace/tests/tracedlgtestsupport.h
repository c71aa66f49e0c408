#ifndef KVN_TRACE_TESTS_TRACEDLGTESTSUPPORT_H
#define KVN_TRACE_TESTS_TRACEDLGTESTSUPPORT_H

// What the trace window tells the main window and the data sinks, recorded
// in the test's thread, and the window's channel names.

#include "trace/tracedlg.h"
#include "windowevents.h"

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

using kvntest::SinkValue;
using TraceWindowEvents = kvntest::WindowEvents;

} // namespace tracetest

#endif
