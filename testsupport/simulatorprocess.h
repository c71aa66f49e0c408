#ifndef KVN_TESTSUPPORT_SIMULATORPROCESS_H
#define KVN_TESTSUPPORT_SIMULATORPROCESS_H

// The simulator program as a process of its own, as a user meets a sensor:
// silence() stops it (SIGSTOP), so its sockets stay open and nothing
// answers; resume() lets it go on. The process is killed when the object goes.

#include "testsupport.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

namespace kvntest {

class SimulatorProcess
{
public:
    // Starts kvn-sensor-sim with the arguments and waits for its "ready".
    explicit SimulatorProcess(const QStringList& arguments)
    {
        m_process.start(binaryDir() + QStringLiteral("/kvn-sensor-sim"), arguments);
        if (!m_process.waitForStarted(10000))
            return;
        while (!m_output.contains("ready\n") && m_process.waitForReadyRead(20000))
            m_output += m_process.readAllStandardOutput();
        m_ready = m_output.contains("ready\n");
    }
    ~SimulatorProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        resume();
        m_process.kill();
        waitForExit(m_process, 10000);
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool isReady() const { return m_ready; }
    QByteArray output() const { return m_output + m_process.readAllStandardError(); }
    // The portmapper port it printed for its VXI-11 service (0: none).
    quint16 portmapperPort() const
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("portmapper port (\\d+)")).match(QString::fromLatin1(m_output));
        return m.hasMatch() ? quint16(m.captured(1).toUInt()) : quint16(0);
    }
    // Returns once the process is really stopped: the signal is taken
    // asynchronously, and a loaded machine can let it answer one more time.
    bool silence()
    {
        if (m_stopped || ::kill(pid_t(m_process.processId()), SIGSTOP) != 0)
            return false;
        m_stopped = true;
        return waitForState('T');
    }
    void resume()
    {
        if (m_stopped)
            ::kill(pid_t(m_process.processId()), SIGCONT);
        m_stopped = false;
    }
    void kill()
    {
        resume();
        m_process.kill();
        waitForExit(m_process, 10000);
    }

private:
    // The state letter in /proc/<pid>/stat, after the command's closing parenthesis.
    bool waitForState(char state) const
    {
        const QString path = QStringLiteral("/proc/%1/stat").arg(m_process.processId());
        for (int i = 0; i < 1000; ++i) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QByteArray stat = f.readAll();
            const int close = stat.lastIndexOf(')');
            if (close >= 0 && close + 2 < stat.size() && stat.at(close + 2) == state)
                return true;
            QThread::msleep(5);
        }
        return false;
    }

    mutable QProcess m_process;
    QByteArray m_output;
    bool m_ready = false;
    bool m_stopped = false;
};

} // namespace kvntest

#endif
