#include "cappoptions.h"

#include "filedoor.h"

#include <QCoreApplication>
#include <QDir>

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
    if (!filedoor::readFile(optionsFile, filedoor::kSmallTextMax, &bytes, nullptr, true))
        return;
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
