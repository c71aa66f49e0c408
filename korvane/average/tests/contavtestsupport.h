#ifndef KVN_AVERAGE_TESTS_CONTAVTESTSUPPORT_H
#define KVN_AVERAGE_TESTS_CONTAVTESTSUPPORT_H

// What a measurement window tells the main window and the data sinks,
// recorded in the test's thread, and the continuous-average window's channels.

#include "average/contavdlg.h"
#include "windowevents.h"

#include <QList>
#include <QObject>
#include <QStringList>

namespace averagetest {

// The window's data-sink channels.
const QString kPav = QStringLiteral("Continuous:Pav:W");
const QString kPpk = QStringLiteral("Continuous:Ppk:W");
const QString kRel = QStringLiteral("Continuous:Pav,rel:1");
const QString kRelPercent = QStringLiteral("Continuous:Pav,rel:%");
const QString kCount = QStringLiteral("Continuous:Average:1");

using kvntest::SinkValue;
using kvntest::WindowEvents;

} // namespace averagetest

#endif
