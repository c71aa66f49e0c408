#include "datasink/monitorlogfile.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"

#include <QCoreApplication>

#include <cerrno>

#include <unistd.h>

namespace {

QString monitorTr(const char* text)
{
    return QCoreApplication::translate("MonitorDlg", text);
}

} // namespace

bool MonitorLogFile::open(const QString& fileName)
{
    close();
    m_failed = false;
    m_goodSize = 0;
    // Unbuffered: every line reaches the system as it is written, and a
    // failing write is seen at that line. Through the door: a FIFO never
    // blocks the run's start. Read as well, for its last byte only; a log
    // the user may only write is still appended to.
    const QIODevice::OpenMode mode = QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered;
    filedoor::Failure failure;
    if (!filedoor::openStream(&m_file, fileName, QIODevice::ReadWrite | mode, &failure)
        && !filedoor::openStream(&m_file, fileName, QIODevice::WriteOnly | mode, &failure))
        return Tracer::traceError(monitorTr("Cannot open monitor log file.") + QLatin1Char(' ')
                                  + failure.message(monitorTr("The monitor log"), monitorTr("could not be opened")));
    m_fileName = fileName;
    m_goodSize = m_file.size();
    // A line cut by a crash, or by an older version on a full disk, is
    // ended first, so that this run's first line stands on its own.
    char last = '\n';
    if (m_goodSize > 0 && ::pread(m_file.handle(), &last, 1, m_goodSize - 1) == 1 && last != '\n')
        writeBytes(QByteArrayLiteral("\n"));
    return true;
}

void MonitorLogFile::writeLine(const QString& line)
{
    writeBytes(line.toLatin1() + '\n');
}

void MonitorLogFile::writeBytes(const QByteArray& bytes)
{
    if (!m_file.isOpen() || m_failed)
        return;
    errno = 0;
    if (m_file.write(bytes) == bytes.size() && m_file.flush()) {
        m_goodSize = m_file.size();
        return;
    }
    const int error = errno;
    m_failed = true;
    filedoor::Failure failure;
    failure.path = m_fileName;
    failure.reason = error != 0 ? filedoor::reasonForError(error) : m_file.errorString().toLower();
    // A line cut short by a full disk goes; the lines before it stay, and
    // the next run appends after a whole line.
    m_file.resize(m_goodSize);
    m_file.close();
    Tracer::traceError(monitorTr("Cannot write monitor log file.") + QLatin1Char(' ')
                       + failure.message(monitorTr("The monitor log"), monitorTr("could not be written")));
}

void MonitorLogFile::close()
{
    if (m_file.isOpen())
        m_file.close();
}
