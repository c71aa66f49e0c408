// The census's rows for the program's own INI files and logs: settings.ini,
// --PROJECT, Open Project, Save Project As, measurements.ini, colors.ini,
// colour sets and the data log.
#include "fileroads.h"

#include "foundation/filedoor.h"
#include "foundation/settingsfile.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace fileroads {
namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString relative(const World& w, const QString& path) { return QDir(w.home).relativeFilePath(path); }

const std::vector<Case> kReads{Case::Empty, Case::Cut,        Case::Noise,    Case::OtherKind, Case::Folder,
                               Case::Fifo,  Case::Unreadable, Case::TooLarge, Case::Good};
const std::vector<Case> kWrites{Case::Good, Case::FullDisk, Case::ReadOnlyFolder, Case::WriteFifo, Case::WriteFolder};

std::vector<Case> without(std::vector<Case> all, Case c)
{
    all.erase(std::remove(all.begin(), all.end(), c), all.end());
    return all;
}

std::vector<Case> join(std::vector<Case> a, const std::vector<Case>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An INI file cut in the middle is read as far as it goes, or refused where
// the cut breaks its form: nothing marks its end.
bool cutEitherWay(Case c) { return c == Case::Cut; }

QByteArray usersSettings(const World& w) { return bytesOf(w.settingsFile()); }
QByteArray usersColors(const World& w) { return bytesOf(w.colorsFile()); }

// Noise is a text of another kind too: it holds none of the road's keys.
QString projectReason(Case c)
{
    return c == Case::OtherKind || c == Case::Noise ? QStringLiteral("it holds none of the settings this program writes")
                                                    : reasonFor(c);
}

QString colorReason(Case c)
{
    return c == Case::OtherKind || c == Case::Noise ? QStringLiteral("it holds no colours") : reasonFor(c);
}

// A file the program reads itself, as a link to a file not there yet: a
// first start, the link kept; the exit makes its target.
bool danglingLinkIsAFirstStart(Case c) { return c == Case::Unreadable; }
QString linkTarget(const World& w) { return relative(w, w.home + QStringLiteral("/nothing-there")); }

bool wholeProject(const QByteArray& bytes)
{
    SettingsFile file;
    QString why;
    return file.parse(bytes, SettingsFile::holdsAnyGroup({QStringLiteral("MainWindow")}), &why);
}

Road settingsIni()
{
    Road r;
    r.id = QStringLiteral("SettingsIniAtStartAndExit");
    // Any INI text of the program's groups is a settings file; a project of
    // another kind is the same file as settings.ini.
    r.columns = join(without(kReads, Case::OtherKind), {Case::FullDisk, Case::ReadOnlyFolder});
    r.target = [](const World& w) { return w.settingsFile(); };
    r.good = usersSettings;
    r.maxBytes = filedoor::kSettingsMax;
    r.refusal = QStringLiteral("could not be loaded");
    r.writeRefusal = QStringLiteral("The settings could not be saved to");
    r.reason = projectReason;
    r.takes = danglingLinkIsAFirstStart;
    r.eitherWay = cutEitherWay;
    r.keptAside = true;
    // The exit writes what the start read: after a cut file, what it held.
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.settingsFile()), linkTarget(w)}; };
    // The colours live in the same folder: a full disk refuses them too.
    r.mayChange = [](const World&) { return QStringList(); };
    return r;
}

Road projectOption()
{
    Road r;
    r.id = QStringLiteral("ProjectOption");
    r.columns = kReads;
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/project.ini"); };
    r.good = usersSettings;
    r.otherKind = usersColors;
    r.maxBytes = filedoor::kSettingsMax;
    r.drive.options = QStringList{QStringLiteral("--PROJECT"), QStringLiteral("%1")};
    r.refusal = QStringLiteral("could not be loaded");
    r.reason = projectReason;
    r.eitherWay = cutEitherWay;
    // A project taken becomes the user's settings at exit.
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.settingsFile())}; };
    return r;
}

Road openProject()
{
    Road r = projectOption();
    r.id = QStringLiteral("OpenProject");
    r.drive = Drive{{}, {QStringLiteral("open-project %1")}};
    r.refusal = QStringLiteral("was not loaded");
    return r;
}

Road saveProjectAs()
{
    Road r;
    r.id = QStringLiteral("SaveProjectAs");
    r.columns = join(kWrites, {Case::KillMidWrite});
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/saved.ini"); };
    r.good = [](const World&) { return QByteArray("[Old]\nkept=only if the save fails\n"); };
    r.drive = Drive{{}, {QStringLiteral("save-project %1")}};
    r.writeRefusal = QStringLiteral("was not saved");
    // The script's working copy goes beside the project.
    r.newOnGood = [r](const World& w) {
        return QStringList{relative(w, r.target(w)), relative(w, w.documents() + QStringLiteral("/Korvane.scp"))};
    };
    r.killSteps = QStringList{QStringLiteral("save-loop %1")};
    r.whole = wholeProject;
    return r;
}

Road measurementsIni()
{
    Road r;
    r.id = QStringLiteral("MeasurementsIniAtStart");
    r.columns = without(without(kReads, Case::OtherKind), Case::Cut);
    r.target = [](const World& w) { return w.modulesFile(); };
    r.good = [](const World&) { return QByteArray("[Modules]\nOTA=true\nTSL=true\nSTAT=true\nMULT=true\nSCR=true\n"); };
    r.maxBytes = filedoor::kSettingsMax;
    r.refusal = QStringLiteral("The module switches could not be read from");
    r.reason = projectReason;
    // No switches at all: every module on, as on a first start.
    r.takes = [](Case c) { return c == Case::Empty || danglingLinkIsAFirstStart(c); };
    return r;
}

Road colorsIni()
{
    Road r;
    r.id = QStringLiteral("ColorsIniAtStartAndExit");
    r.columns = join(kReads, {Case::FullDisk, Case::ReadOnlyFolder});
    r.target = [](const World& w) { return w.colorsFile(); };
    r.good = usersColors;
    r.otherKind = usersSettings;
    r.maxBytes = filedoor::kSettingsMax;
    r.refusal = QStringLiteral("could not be loaded");
    r.writeRefusal = QStringLiteral("The colors could not be saved to");
    r.reason = colorReason;
    r.takes = danglingLinkIsAFirstStart;
    r.eitherWay = cutEitherWay;
    r.keptAside = true;
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.colorsFile()), linkTarget(w)}; };
    return r;
}

Road loadColorSet()
{
    Road r;
    r.id = QStringLiteral("ColorSetLoad");
    r.columns = kReads;
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/set.col"); };
    r.good = usersColors;
    r.otherKind = usersSettings;
    r.maxBytes = filedoor::kSettingsMax;
    r.drive = Drive{{}, {QStringLiteral("load-colors %1")}};
    r.refusal = QStringLiteral("was not loaded");
    r.reason = colorReason;
    r.eitherWay = cutEitherWay;
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.colorsFile())}; };
    return r;
}

Road saveColorSet()
{
    Road r;
    r.id = QStringLiteral("ColorSetSaveAs");
    r.columns = kWrites;
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/saved.col"); };
    r.good = [](const World&) { return QByteArray("[General]\n_colorset_=5\nText=#102030\n"); };
    r.drive = Drive{{}, {QStringLiteral("save-colors %1")}};
    r.writeRefusal = QStringLiteral("could not be written to");
    r.newOnGood = [r](const World& w) { return QStringList{relative(w, r.target(w))}; };
    return r;
}

Road dataLog()
{
    Road r;
    r.id = QStringLiteral("DataLogStart");
    // A full disk shows only once values are written: the data log's own
    // tests hand it a full device.
    r.columns = {Case::Good, Case::ReadOnlyFolder, Case::WriteFifo, Case::WriteFolder};
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/log.csv"); };
    r.good = [](const World&) { return QByteArray("an old log\n"); };
    r.drive = Drive{{}, {QStringLiteral("datalog %1")}};
    r.writeRefusal = QStringLiteral("could not be opened");
    r.newOnGood = [r](const World& w) { return QStringList{relative(w, r.target(w))}; };
    // The logger keeps its file name in the settings.
    r.mayChange = [](const World& w) { return QStringList{relative(w, w.settingsFile())}; };
    return r;
}

Road monitorLog()
{
    Road r;
    r.id = QStringLiteral("MonitorLogAtRunStart");
    // A full disk shows only once an incident is written: the monitor's own
    // tests hand it a full device.
    r.columns = {Case::Good, Case::ReadOnlyFolder, Case::WriteFifo, Case::WriteFolder};
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/monitor.txt"); };
    r.good = [](const World&) { return QByteArray("an old incident\n"); };
    r.drive = Drive{{}, {QStringLiteral("monitorlog %1")}};
    r.writeRefusal = QStringLiteral("could not be opened");
    // Appended to: the old lines stay, the run's may follow.
    r.newOnGood = [r](const World& w) { return QStringList{relative(w, r.target(w))}; };
    // The monitor keeps its switch and file name in the settings.
    r.mayChange = [](const World& w) { return QStringList{relative(w, w.settingsFile())}; };
    return r;
}

const RoadRow rows[] = {RoadRow(settingsIni()),    RoadRow(projectOption()), RoadRow(openProject()),
                        RoadRow(saveProjectAs()),  RoadRow(measurementsIni()), RoadRow(colorsIni()),
                        RoadRow(loadColorSet()),   RoadRow(saveColorSet()),  RoadRow(dataLog()),
                        RoadRow(monitorLog())};

} // namespace
} // namespace fileroads
