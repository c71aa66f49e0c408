#ifndef KVN_SENSOR_TESTS_DEVICECENSUS_H
#define KVN_SENSOR_TESTS_DEVICECENSUS_H

// The device census: each mode of the device classes driven on each backend
// (SCPI against the simulated sensor through the stand-in VISA library, the
// legacy driver stand-in through the vkwmxz adapter, the built-in
// simulation) with a few settings variants, written down as text: every
// call, its settings, the values it returned, the mode code, the commands
// that reached the sensor or driver and the log lines.

#include <QString>
#include <QStringList>

namespace devicecensus {

// Case names, "<mode>-<backend>-<variant>"; each is the name of its file.
QStringList caseNames();

// Runs one case and returns its record; an unknown name returns a null
// string. A case runs once per process: the simulation's noise sources and
// the driver stand-in are process-wide.
QString takeCase(const QString& name);

// The record with what varies from run to run masked: time stamps,
// durations, ports and temporary folders.
QString maskVarying(const QString& text);

// Polls repeat for as long as a sensor takes: a run of the same query (or
// of the same few queries in turn) is written once.
QStringList collapsePolls(const QStringList& commands);
// Calls into the adapter poll too: any run of the same call (or of the
// same few calls in turn) is written once.
QStringList collapseRepeats(const QStringList& calls);

} // namespace devicecensus

#endif
