#ifndef KVN_DATASINK_TESTS_DATASINKTESTSUPPORT_H
#define KVN_DATASINK_TESTS_DATASINKTESTSUPPORT_H

// What the data-sink tests share: a publisher with the three signals of
// every publishing window, wired to a sink the way the main window wires
// them; a hand-turned stopwatch; a log file that stops taking lines; the
// data logger's signals as the main window receives them.

#include "datasink/datalogdlg.h"
#include "foundation/cprecisiontimer.h"
#include "tracelines.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <ostream>

namespace datasinktest {

class FakePublisher : public QObject
{
    Q_OBJECT
public:
    // By signature text, as the main window connects its windows to the sinks.
    void wireTo(QObject* sink)
    {
        connect(this, SIGNAL(datasink_init()), sink, SLOT(slot_datasink_init()));
        connect(this, SIGNAL(datasink_send_data(QString, double, double)), sink,
                SLOT(slot_datasink_receive_data(QString, double, double)));
        connect(this, SIGNAL(datasink_configure(QString)), sink, SLOT(slot_datasink_configure(QString)));
    }
    void announce(const QStringList& names)
    {
        for (const QString& n : names)
            emit datasink_configure(n);
    }
    void send(const QString& name, double value, double time) { emit datasink_send_data(name, value, time); }

signals:
    void datasink_init();
    void datasink_configure(const QString& sName);
    void datasink_send_data(const QString& sName, double dData, double dMeasTime);
};

// The data logger's signals, counted.
class LoggerEvents : public QObject
{
    Q_OBJECT
public:
    explicit LoggerEvents(DataLogDlg* dlg)
    {
        connect(dlg, &DataLogDlg::log_started, this, [this] { ++started; });
        connect(dlg, &DataLogDlg::log_stopped, this, [this] { ++stopped; });
        connect(dlg, &DataLogDlg::send_message, this, [this](const QString& m) { messages << m; });
    }
    int started = 0;
    int stopped = 0;
    QStringList messages;
};

// A stopwatch that moves only when the test says so, in milliseconds.
class ManualClock
{
public:
    ManualClock()
    {
        now() = 0;
        CPrecisionTimer::setCounterSource(&source());
    }
    ~ManualClock() { CPrecisionTimer::setCounterSource(nullptr); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void setMs(qint64 ms) { now() = ms; }

private:
    static qint64& now()
    {
        static qint64 ms = 0;
        return ms;
    }
    static const CounterSource& source()
    {
        static const CounterSource s = {[]() -> qint64 { return 1000; }, []() -> qint64 { return now(); }};
        return s;
    }
};

// A log file whose writes start to fail after a number of good ones, as a
// disk that fills up; with cutShort, the failing write still puts the
// first half of its bytes into the file.
class FillingFile : public QFile
{
public:
    FillingFile(const QString& name, int goodWrites, bool cutShort)
        : QFile(name), m_goodWrites(goodWrites), m_cutShort(cutShort)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 len) override
    {
        if (m_goodWrites > 0) {
            --m_goodWrites;
            return QFile::writeData(data, len);
        }
        if (m_cutShort && len > 1)
            QFile::writeData(data, len / 2);
        errno = ENOSPC;
        return -1;
    }

private:
    int m_goodWrites;
    bool m_cutShort;
};

// Installs FillingFile as the log file's device for its lifetime.
class FillingDisk
{
public:
    FillingDisk(int goodWrites, bool cutShort = false)
    {
        DataLogFile::setDeviceFactoryForTesting([goodWrites, cutShort](const QString& name) {
            return std::unique_ptr<QIODevice>(new FillingFile(name, goodWrites, cutShort));
        });
    }
    ~FillingDisk() { DataLogFile::setDeviceFactoryForTesting(nullptr); }
    FillingDisk(const FillingDisk&) = delete;
    FillingDisk& operator=(const FillingDisk&) = delete;
};

using TraceLines = kvntest::TraceLines;

inline QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A file's bytes; empty when it cannot be read.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace datasinktest

#endif
