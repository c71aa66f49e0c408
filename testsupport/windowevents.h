#ifndef KVN_TESTSUPPORT_WINDOWEVENTS_H
#define KVN_TESTSUPPORT_WINDOWEVENTS_H

// What a measurement window tells the main window and the data sinks,
// recorded in the test's thread. Any window class will do: a BaseDlg with
// the signals send_message, datasink_init, datasink_configure and
// datasink_send_data.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kvntest {

struct SinkValue {
    QString name;
    double value = 0;
    double time = 0;
};

class WindowEvents : public QObject
{
public:
    template <class Dlg>
    explicit WindowEvents(Dlg* dlg)
    {
        connect(dlg, &Dlg::send_message, this, [this](const QString& m) { messages << m; });
        connect(dlg, &Dlg::started, this, [this] { ++started; });
        connect(dlg, &Dlg::stopped, this, [this] { ++stopped; });
        connect(dlg, &Dlg::showLog, this, [this] { ++showLog; });
        connect(dlg, &Dlg::datasink_init, this, [this] { ++sinkInit; });
        connect(dlg, &Dlg::datasink_configure, this, [this](const QString& n) { configured << n; });
        connect(dlg, &Dlg::datasink_send_data, this,
                [this](const QString& n, double v, double t) { data << SinkValue{n, v, t}; });
    }

    // The channel names in the order their values went out.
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

} // namespace kvntest

#endif
