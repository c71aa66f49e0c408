#include "datasink/monitorlogfile.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"

#include <QDir>

#include <QCoreApplication>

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
    // Unbuffered: every line reaches the system as it is written, and a
    // failing write is seen at that line. Through the door: a FIFO never
    // blocks the run's start.
    filedoor::Failure failure;
    if (!filedoor::openStream(&m_file, fileName,
                              QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered,
                              &failure))
        return Tracer::traceError(monitorTr("Cannot open monitor log file.") + QLatin1Char(' ')
                                  + monitorTr("The monitor log '%1' could not be opened: %2.")
                                                                     .arg(QDir::toNativeSeparators(fileName), failure.reason));
    return true;
}

void MonitorLogFile::writeLine(const QString& line)
{
    if (!m_file.isOpen() || m_failed)
        return;
    const QByteArray bytes = line.toLatin1() + '\n';
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        m_failed = true;
        m_file.close();
        Tracer::traceError(monitorTr("Cannot write monitor log file."));
    }
}

void MonitorLogFile::close()
{
    if (m_file.isOpen())
        m_file.close();
}
