#include "cappoptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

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

    QFile file(optionsFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.atEnd()) {
        QByteArray raw = file.readLine();
        // Line ends removed (LF or CR LF), nothing else trimmed.
        if (raw.endsWith('\n'))
            raw.chop(1);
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
