#ifndef KVN_DATASINK_MONITORLOGFILE_H
#define KVN_DATASINK_MONITORLOGFILE_H

#include <QFile>
#include <QString>

// The limit monitor's incident file: opened for appending at a run start,
// one Latin-1 line at a time, each written through to the disk at once.
// The first failed write is logged, naming the file and why, and ends the
// file output of the run; the lines written before it stay, and a line cut
// short by it goes.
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
    void writeBytes(const QByteArray& bytes);

    QFile m_file;
    QString m_fileName;
    // The end of the last whole line.
    qint64 m_goodSize = 0;
    bool m_failed = false;
};

#endif
