#include "cappoptions.h"

#include "filedoor.h"
#include "tracer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

struct OptionState {
    QStringList options;
    QStringList arguments;
};

OptionState& state()
{
    static OptionState s;
    return s;
}

} // namespace

CAppOptions::CAppOptions()
{
    if (!state().options.isEmpty())
        return;
    load(QCoreApplication::arguments(), defaultOptionsFile());
}

QString CAppOptions::defaultOptionsFile()
{
    return QDir::homePath() + QStringLiteral("/.kvnoptions.txt");
}

void CAppOptions::load(const QStringList& arguments, const QString& optionsFile)
{
    OptionState& s = state();
    if (!s.options.isEmpty())
        return;
    s.arguments = arguments;
    s.options = arguments;

    // A few lines of options: a FIFO would hold the start for ever, and a
    // huge file is no options file.
    QByteArray bytes;
    filedoor::Failure failure;
    if (!filedoor::readFile(optionsFile, filedoor::kSmallTextMax, &bytes, &failure, true)) {
        // The file is optional: only one that is there (a link to nothing
        // included) and refused is said. The tracer keeps the line until
        // the log window takes it.
        const QFileInfo info(optionsFile);
        if (!optionsFile.isEmpty() && (info.exists() || info.isSymLink()))
            Tracer::traceError(failure.message(QCoreApplication::translate("CAppOptions",
                                                                           "The options could not be read from")));
        return;
    }
    const QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray raw : lines) {
        // Line ends removed (LF or CR LF), nothing else trimmed.
        if (raw.endsWith('\r'))
            raw.chop(1);
        const QString line = QString::fromLocal8Bit(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('/')))
            continue;
        if (!s.options.contains(line, Qt::CaseSensitive))
            s.options.append(line);
    }
}

bool CAppOptions::contains(const QString& text)
{
    return state().options.contains(text, Qt::CaseInsensitive);
}

QStringList CAppOptions::all()
{
    return state().options;
}

QStringList CAppOptions::programArguments()
{
    const OptionState& s = state();
    return s.options.isEmpty() ? QCoreApplication::arguments() : s.arguments;
}

QString CAppOptions::argumentValue(const QString& prefix)
{
    for (const QString& arg : programArguments()) {
        if (arg.startsWith(prefix, Qt::CaseInsensitive))
            return arg.mid(prefix.size());
    }
    return QString();
}

bool CAppOptions::hasArgumentExact(const QString& text)
{
    return programArguments().contains(text, Qt::CaseSensitive);
}

void CAppOptions::resetForTesting()
{
    state().options.clear();
    state().arguments.clear();
}
