/*
 * Turns a recording's values into text lines, one per fixed time step, with minimum, maximum and
 * mean of the active channels. A successful open sets up the steps; add gathers values and writes
 * the finished steps once a value lies past them; writeStepsUpTo writes the last one before close.
 * Elapsed times must not run backwards, as a written step is not reopened. After a failed write no
 * more values are taken until another open succeeds.
 */
#include "datasink/datalogfile.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

constexpr double kMinTimeStep = 0.1;
constexpr double kMaxTimeStep = 600.0;

QString tr(const char* text)
{
    return QCoreApplication::translate("DataLogDlg", text);
}

// Made at first use and shared by all DataLogFile objects; while empty, open uses a QFile.
DataLogFile::DeviceFactory& deviceFactory()
{
    static DataLogFile::DeviceFactory factory;
    return factory;
}

} // namespace

DataLogFile::DataLogFile() = default;

DataLogFile::~DataLogFile()
{
    close();
}

void DataLogFile::setDeviceFactoryForTesting(DeviceFactory factory)
{
    deviceFactory() = std::move(factory);
}

QString DataLogFile::expandName(const QString& pattern, const QString& measurement, const QDate& date,
                                const QTime& time)
{
    QString name = pattern;
    name.replace(QLatin1String("%d"), date.toString(Qt::ISODate).remove(QLatin1Char('-')), Qt::CaseSensitive);
    // A time of 14:05:07 becomes 140507, since Windows allows no colon in a file name.
    name.replace(QLatin1String("%t"), time.toString(Qt::ISODate).remove(QLatin1Char(':')), Qt::CaseSensitive);
    QString compact = measurement;
    compact.remove(QLatin1Char(' '));
    name.replace(QLatin1String("%m"), compact, Qt::CaseSensitive);
    name.replace(QLatin1String("$h"), QDir::toNativeSeparators(QDir::homePath()), Qt::CaseSensitive);
    name.replace(QLatin1String("$t"), QDir::toNativeSeparators(QDir::tempPath()), Qt::CaseSensitive);
    return name;
}

bool DataLogFile::hasControlCharacters(const QString& name)
{
    for (const QChar c : name) {
        const QChar::Category k = c.category();
        if (k == QChar::Other_Control || k == QChar::Separator_Line || k == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// Keeps the message in m_openFailure besides logging it. The refusals of a bad time step, an empty
// name or control characters only log and leave it empty.
bool DataLogFile::failOpen(const QString& name, const QString& reason)
{
    filedoor::Failure failure;
    failure.path = name;
    failure.reason = reason;
    m_openFailure = failure.message(tr("The data log"), tr("could not be opened"));
    return Tracer::traceError(m_openFailure);
}

bool DataLogFile::open(const QString& pattern, const QString& measurement, double timeStep,
                       const QDateTime& startTime, const QVector<bool>& activeChannels)
{
    close();
    m_openFailure.clear();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(timeStep >= kMinTimeStep && timeStep <= kMaxTimeStep))
        return Tracer::traceError(tr("Invalid value for time step specified."));
    if (pattern.isEmpty())
        return Tracer::traceError(tr("Log file name cannot be empty."));
    const QDate date = QDate::currentDate();
    const QTime time = QTime::currentTime();
    const QString name = expandName(pattern, measurement, date, time);
    // Checked after expansion, since the measurement's text can bring in such characters as well.
    if (hasControlCharacters(name))
        return Tracer::traceError(tr("Log file name must not contain line breaks or control characters."));
    Tracer::traceInfo(tr("Writing to file '") + name + QLatin1Char('\''));
    // A FIFO or a folder is refused below, not overwritten.
    if (QFileInfo(name).isFile())
        Tracer::traceWarning(tr("OVERWRITING EXISTING FILE"));

    // Unbuffered: a line that cannot be written is not kept back to be
    // written later, so the file can be cut back to its last whole line.
    const QIODevice::OpenMode mode
        = QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text | QIODevice::Unbuffered;
    std::unique_ptr<QIODevice> device;
    if (deviceFactory()) {
        device = deviceFactory()(name);
        if (!device || !device->open(mode))
            return failOpen(name, tr("it could not be opened"));
    } else {
        // Through the door: a FIFO or a folder named by the pattern is
        // refused at once instead of blocking the window.
        auto file = std::make_unique<QFile>();
        filedoor::Failure failure;
        if (!filedoor::openStream(file.get(), name, mode, &failure))
            return failOpen(name, failure.reason);
        device = std::move(file);
    }

    m_device = std::move(device);
    m_fileName = name;
    m_stream.setDevice(m_device.get());
    // QTextStream keeps its first error until reset, and writeLine judges a line by this status.
    m_stream.resetStatus();
    m_locale = QLocale::system();
    m_stream.setLocale(m_locale);
    m_startTime = startTime;
    m_timeStep = timeStep;
    m_intervalEnd = timeStep;
    m_active = activeChannels;
    // One entry per channel, active or not: add takes its channel limit from this size, and
    // writeLine uses the same index for m_active.
    m_interval.assign(size_t(activeChannels.size()), CLogIntervalStat());
    m_last.assign(size_t(activeChannels.size()), CLogIntervalStat());
    m_goodSize = 0;
    m_writeFailed = false;
    m_writeFailure.clear();
    return true;
}

bool DataLogFile::add(double value, qint64 elapsedMs, int channel)
{
    if (channel < 0 || channel >= int(m_interval.size()) || !m_device || m_writeFailed)
        return false;
    const double t = double(elapsedMs) / 1000.0;
    // A value exactly at a step's end still belongs to that step. With 1 s steps and the first
    // line due, a value at 2500 ms writes the lines for 1 and 2, moves the end to 3 and is counted
    // there.
    while (t > m_intervalEnd) {
        if (!writeLine(m_intervalEnd))
            return false;
        m_intervalEnd += m_timeStep;
    }
    m_interval[channel].add(value);
    // This copy outlives the clear in writeLine, so a step without values can repeat the channel's
    // latest figures.
    m_last[channel] = m_interval[channel];
    return true;
}

bool DataLogFile::writeStepsUpTo(double endSeconds)
{
    if (!m_device || m_writeFailed)
        return false;
    const bool pending = std::any_of(m_interval.begin(), m_interval.end(),
                                     [](const CLogIntervalStat& s) { return s.count > 0; });
    // The last step is written only if it holds a value and ends within the span: with 7 s steps
    // and a 60 s span, the one ending at 63 is left out. The tolerance absorbs rounding that
    // repeated addition of a step such as 0.1 builds up.
    if (!pending || m_intervalEnd > endSeconds + 1e-9 * std::max(1.0, endSeconds))
        return true;
    if (!writeLine(m_intervalEnd))
        return false;
    m_intervalEnd += m_timeStep;
    return true;
}

bool DataLogFile::writeLine(double stepEnd)
{
    const QString sep = QLatin1Char(' ') + m_separator + QLatin1Char(' ');
    // stepEnd grows by at most 600 s per line from a finite start.
    m_stream << m_locale.toString(m_startTime.addSecs(qint64(stepEnd)), QLocale::ShortFormat) << sep << stepEnd
             << sep;
    QString oldData;
    for (size_t c = 0; c < m_interval.size(); ++c) {
        if (!m_active.at(int(c)))
            continue;
        CLogIntervalStat record = m_last[c];
        if (m_interval[c].count > 0) {
            record = m_interval[c];
            m_interval[c].clear();
        } else {
            if (oldData.isEmpty())
                oldData = QStringLiteral("Old Data ");
            // Channels count from 1 here: if only the second one got no value in this step, the
            // field reads "Old Data 2".
            oldData += QStringLiteral("%1 ").arg(c + 1);
        }
        // A channel that gave no value yet has none to write: its screen
        // shows none either.
        if (record.count > 0)
            m_stream << record.minimum << sep << record.maximum << sep << record.average << sep;
        else
            m_stream << sep << sep << sep;
    }
    m_stream << oldData << sep << '\n';
    // Cleared so that an error left by an earlier call is not taken for the reason of this write's
    // failure.
    errno = 0;
    m_stream.flush();
    if (m_stream.status() == QTextStream::Ok) {
        m_goodSize = m_device->pos();
        return true;
    }
    const int error = errno;
    m_writeFailed = true;
    filedoor::Failure failure;
    failure.path = m_fileName;
    failure.reason = error != 0 ? filedoor::reasonForError(error) : m_device->errorString().toLower();
    m_writeFailure = failure.message(tr("The data log"), tr("could not be written"));
    // A line cut short by a full disk goes; the lines before it stay.
    if (auto* file = qobject_cast<QFileDevice*>(m_device.get()))
        file->resize(m_goodSize);
    return false;
}

bool DataLogFile::close()
{
    if (!m_device)
        return true;
    m_stream.flush();
    // The stream holds a bare pointer, so it lets go of the device before that is destroyed.
    m_stream.setDevice(nullptr);
    m_device->close();
    bool ok = true;
    if (auto* file = qobject_cast<QFileDevice*>(m_device.get()))
        ok = file->error() == QFileDevice::NoError;
    // A failed write was already returned to the caller by add or writeStepsUpTo, so close does
    // not report it again.
    ok = ok || m_writeFailed;
    m_device.reset();
    return ok;
}
