#ifndef KVN_DATASINK_MONITORLOGFILE_H
#define KVN_DATASINK_MONITORLOGFILE_H

#include <QFile>
#include <QString>

// The limit monitor's incident file: opened for appending at a run start,
// one Latin-1 line at a time, each written through to the disk at once.
// The first failed write is logged and ends the file output of the run;
// the lines written before it stay.
class MonitorLogFile
{
public:
    // Traces "Cannot open monitor log file." when it cannot be opened.
    bool open(const QString& fileName);
    // Nothing when the file is not open or has failed before.
    void writeLine(const QString& line);
    void close();

    bool isOpen() const { return m_file.isOpen(); }
    bool hasFailed() const { return m_failed; }

private:
    QFile m_file;
    bool m_failed = false;
};

#endif
