// Every writer of a file that users keep, cut short part way: it answers
// false and the old file stays byte for byte. The script area links all of
// the writers' areas, so the table lives here.
#include "displays/cwidgetlog.h"
#include "displays/cwidgettrace.h"
#include "foundation/ccolorrepository.h"
#include "plots/cwidgetccdf.h"
#include "scripting/cscriptextension.h"
#include "scripting/terminaldlg.h"
#include "sensor/records/csensorpropdb.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>

#include <sys/resource.h>

namespace {

QByteArray readWrittenFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// While it lives no file may grow past limit bytes, and a write past it
// comes back short or fails (SIGXFSZ ignored), as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &m_handler);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit small = m_saved;
        small.rlim_cur = limit;
        m_set = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        sigaction(SIGXFSZ, &m_handler, nullptr);
    }
    bool isSet() const { return m_set; }

private:
    struct sigaction m_handler = {};
    rlimit m_saved = {};
    bool m_set = false;
};

} // namespace

TEST(FileWritersTest, AWriteCutShortAnswersFalseAndKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString sensorText = dir.filePath(QStringLiteral("sensordb.txt"));
    // A whole property table: the build refuses any other text.
    ASSERT_TRUE(writeFile(sensorText, QByteArray(".LIST\nNAME A\nSTR INT\n") + QByteArray("WMX-T, 1\n").repeated(20)));

    // Small contents: they fit one buffered write, whose failure shows only
    // when the file is flushed.
    CWidgetCcdf ccdf;
    ccdf.setData(QVector<double>(100, 50.0).toList(), QVector<double>(100, -10.0).toList(), 1e-3);
    CWidgetTrace trace;
    const QVector<double> samples(100, 1e-3);
    trace.addTrace(samples.size(), samples.data(), samples.data(), samples.data());
    CWidgetLog log;
    for (int ms = 0; ms < 2000; ms += 20)
        log.addValue(1e-3, ms, 0);
    CColorRepository colours;
    colours.copyPresetToUserColors();
    QHash<int, CDeviceVisa*> sensors;
    QHash<int, VisaDevice*> visas;
    CScriptExtension api(nullptr, &sensors, &visas);
    TerminalDlg scriptWindow(nullptr, Qt::WindowFlags());
    scriptWindow.ensureForm();
    scriptWindow.te_commands->setPlainText(QString(1000, QLatin1Char('y')));

    struct Writer {
        const char* name;
        std::function<bool(const QString&)> write;
    };
    const Writer writers[] = {
        {"statistics export", [&](const QString& p) { return ccdf.exportText(p, QStringLiteral(";")); }},
        {"trace export", [&](const QString& p) { return trace.saveData(p, QStringLiteral(";")); }},
        {"log export", [&](const QString& p) { return log.saveData(p, QStringLiteral(";")); }},
        {"colour set", [&](const QString& p) { return colours.saveColorSet(p); }},
        {"sensor database", [&](const QString& p) { return CSensorPropDb::buildDataFile(sensorText, p, true); }},
        {"script file", [&](const QString& p) { return api.writeToFile(p, QString(1000, QLatin1Char('x'))); }},
        {"script project", [&](const QString& p) { return scriptWindow.saveProjectTo(p); }},
    };
    const QByteArray old("old content\n");
    const rlim_t limit = 64;
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        ASSERT_TRUE(w.write(fresh));
        ASSERT_GT(QFileInfo(fresh).size(), qint64(limit)) << "the content must pass the limit";
        ASSERT_TRUE(QFile::remove(fresh));

        const QString path = dir.filePath(QStringLiteral("kept"));
        ASSERT_TRUE(writeFile(path, old));
        bool written = true;
        {
            FileSizeLimit full(limit);
            ASSERT_TRUE(full.isSet());
            written = w.write(path);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(readWrittenFile(path), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"kept", "sensordb.txt"}))
            << "nothing half-written is left";
        QFile::remove(path);
    }
}
