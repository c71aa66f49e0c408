#ifndef KVN_DATASINK_DATALOGFILE_H
#define KVN_DATASINK_DATALOGFILE_H

#include "datasink/clogintervalstat.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTextStream>
#include <QTime>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

// The data logger's text file: one line per time step with the time, the
// elapsed seconds and minimum, maximum and average of every active channel,
// in the system locale (the program's default locale is C).
//
// Lines go straight into the named file, one write and flush per line, so
// the log is on disk while it grows. When a write fails, the file is cut
// back to its last whole line and every later add answers false; nothing
// written before is touched.
class DataLogFile
{
public:
    // The device a file name is written through; tests put a failing one in.
    using DeviceFactory = std::function<std::unique_ptr<QIODevice>(const QString& fileName)>;

    DataLogFile();
    ~DataLogFile();
    DataLogFile(const DataLogFile&) = delete;
    DataLogFile& operator=(const DataLogFile&) = delete;

    // "%d" date (yyyyMMdd), "%t" time (hhmmss), "%m" measurement without
    // blanks, "$h" home and "$t" temporary folder (native separators), in
    // this order and case-sensitive.
    static QString expandName(const QString& pattern, const QString& measurement, const QDate& date,
                              const QTime& time);
    // Line breaks and other control characters, which no file name a user
    // means can hold.
    static bool hasControlCharacters(const QString& name);

    // Checks the step and the name, expands the name with the current date
    // and time, opens (replacing) the file and clears the statistics; every
    // outcome is traced. activeChannels: one flag per channel, in channel
    // order; inactive channels get no columns.
    bool open(const QString& pattern, const QString& measurement, double timeStep, const QDateTime& startTime,
              const QVector<bool>& activeChannels);
    // One value of a channel at elapsedMs after the start: closes and writes
    // every step that ends before it. False for a channel outside the list,
    // a closed file or a failed write.
    bool add(double value, qint64 elapsedMs, int channel);
    // At the end of the capture time: writes the running step when it holds
    // values and ends within endSeconds after the start (its end is a sum
    // of steps, so a hair's breadth past counts as within). False when the
    // line could not be written.
    bool writeStepsUpTo(double endSeconds);
    // The running step is not written. False when the file could not be
    // closed cleanly although every write had succeeded.
    bool close();

    bool isOpen() const { return m_device != nullptr; }
    bool hasWriteFailed() const { return m_writeFailed; }
    // Why the last open failed to open its file, naming it; empty when the
    // file was opened or was never reached.
    QString openFailure() const { return m_openFailure; }
    // Why the write that failed failed, naming the file; empty while every
    // write of the file since its open succeeded.
    QString writeFailure() const { return m_writeFailure; }
    QString fileName() const { return m_fileName; }
    double timeStep() const { return m_timeStep; }
    double intervalEnd() const { return m_intervalEnd; }
    // Takes effect from the next line.
    void setSeparator(const QString& separator) { m_separator = separator; }
    QString separator() const { return m_separator; }

    // Null restores real files.
    static void setDeviceFactoryForTesting(DeviceFactory factory);

private:
    bool writeLine(double stepEnd);

    std::unique_ptr<QIODevice> m_device;
    QTextStream m_stream;
    QLocale m_locale;
    bool failOpen(const QString& name, const QString& reason);

    QString m_fileName;
    QString m_openFailure;
    QString m_writeFailure;
    QString m_separator = QStringLiteral(";");
    QDateTime m_startTime;
    double m_timeStep = 1.0;
    double m_intervalEnd = 0;
    QVector<bool> m_active;
    std::vector<CLogIntervalStat> m_interval;
    std::vector<CLogIntervalStat> m_last;
    qint64 m_goodSize = 0;
    bool m_writeFailed = false;
};

#endif
