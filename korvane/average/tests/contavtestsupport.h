#ifndef KVN_AVERAGE_TESTS_CONTAVTESTSUPPORT_H
#define KVN_AVERAGE_TESTS_CONTAVTESTSUPPORT_H

// What a measurement window tells the main window and the data sinks,
// recorded in the test's thread, and the continuous-average window's channels.

#include "average/contavdlg.h"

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

struct SinkValue {
    QString name;
    double value = 0;
    double time = 0;
};

// What a measurement window of this area tells the main window and the
// data sinks.
class WindowEvents : public QObject
{
    Q_OBJECT
public:
    // Any measurement window with the data-sink signals.
    template <class Window>
    explicit WindowEvents(Window* dlg)
    {
        connect(dlg, &Window::send_message, this, [this](const QString& m) { messages << m; });
        connect(dlg, &BaseDlg::started, this, [this] { ++started; });
        connect(dlg, &BaseDlg::stopped, this, [this] { ++stopped; });
        connect(dlg, &BaseDlg::showLog, this, [this] { ++showLog; });
        connect(dlg, &Window::datasink_init, this, [this] { ++sinkInit; });
        connect(dlg, &Window::datasink_configure, this, [this](const QString& n) { configured << n; });
        connect(dlg, &Window::datasink_send_data, this,
                [this](const QString& n, double v, double t) { data << SinkValue{n, v, t}; });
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

} // namespace averagetest

#endif
