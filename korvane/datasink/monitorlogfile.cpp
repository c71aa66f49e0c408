#include "datasink/monitorlogfile.h"

#include "foundation/tracer.h"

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
    m_file.setFileName(fileName);
    // Unbuffered: every line reaches the system as it is written, and a
    // failing write is seen at that line.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
        return Tracer::traceError(monitorTr("Cannot open monitor log file."));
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
