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

const std::vector<Case> kReads{Case::Empty,        Case::Cut,        Case::CutAtLineEnd, Case::Noise,
                               Case::OtherKind,    Case::Folder,     Case::Fifo,         Case::DanglingLink,
                               Case::Unreadable,   Case::TooLarge,   Case::FaultRead,    Case::Good};
const std::vector<Case> kWrites{Case::Good, Case::FullDisk, Case::ReadOnlyFolder, Case::WriteFifo, Case::WriteFolder};
// Good INI files as other programs and the previous release save them.
const std::vector<Case> kGoodIni{Case::Bom,   Case::Comments,    Case::Crlf,
                                 Case::Latin1, Case::UnknownKeys, Case::PreviousRelease};
// A good file reached through a link, a second name, a group, no write
// permission; shared with an ACL and marked with an attribute; in a folder
// the user may not write, owned by root, of a group its owner left.
const std::vector<Case> kFileKinds{Case::LinkElsewhere,   Case::HardLink,     Case::GroupShared,
                                   Case::ReadOnlyFile,    Case::AclAndAttribute, Case::ClosedFolder,
                                   Case::OwnedByRoot,     Case::GroupLeft};
const std::vector<Case> kTempFolder{Case::TempFolderMissing, Case::TempFolderFull};
const std::vector<Case> kWriteFaults{Case::FaultCreate, Case::FaultWrite, Case::FaultSync, Case::FaultRename};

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

// An INI file holds no mark of its end: settings cut short are read as far
// as they go (the program's defaults fill the rest).
bool takesCut(Case c) { return c == Case::Cut || c == Case::CutAtLineEnd; }

// The previous release's file of a kind, as it wrote it.
QByteArray previousRelease(const char* name)
{
    return bytesOf(QStringLiteral(KVN_SOURCE_ROOT "/mainwindow/tests/fileroads/data/previous/") + QLatin1String(name));
}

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

// Every colour comes back as the whole file had it, those the cut file
// lacks and the one on its cut line too: none turned white. (The set,
// brightness and contrast, "_name_", a cut file lacks are a first start's.)
QString colorsWrittenBack(const QByteArray& whole, const QByteArray& cut, const QByteArray& written)
{
    const QList<QByteArray> lines = written.split('\n');
    for (const QByteArray& line : whole.split('\n'))
        if (line.indexOf('=') > 0 && !line.startsWith('_') && !lines.contains(line))
            return QStringLiteral("'%1' did not come back after a cut to %2 bytes").arg(QString::fromLatin1(line)).arg(cut.size());
    return QString();
}

// A file the program reads itself, as a link to a file not there yet: a
// first start, the link kept; the exit makes its target (where the census
// keeps what links lead to: the road may change it when it takes the file).
bool danglingLinkIsAFirstStart(Case c) { return c == Case::DanglingLink; }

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
    r.columns = join(join(join(join(join(without(kReads, Case::OtherKind), kGoodIni), kFileKinds), kTempFolder),
                          kWriteFaults),
                     {Case::FullDisk, Case::ReadOnlyFolder});
    r.target = [](const World& w) { return w.settingsFile(); };
    r.good = usersSettings;
    r.maxBytes = filedoor::kSettingsMax;
    r.refusal = QStringLiteral("could not be loaded");
    r.writeRefusal = QStringLiteral("The settings could not be saved to");
    r.reason = projectReason;
    r.takes = [](Case c) { return takesCut(c) || danglingLinkIsAFirstStart(c); };
    r.previous = [](const World&) { return previousRelease("settings.ini"); };
    r.keepsEveryKey = true;
    r.keptAside = true;
    // The exit writes what the start read: after a cut file, what it held.
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.settingsFile())}; };
    // The colours live in the same folder: a full disk refuses them too.
    r.mayChange = [](const World&) { return QStringList(); };
    return r;
}

Road projectOption()
{
    Road r;
    r.id = QStringLiteral("ProjectOption");
    r.columns = join(join(kReads, kGoodIni), join({Case::LinkElsewhere}, kTempFolder));
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/project.ini"); };
    r.good = usersSettings;
    r.otherKind = usersColors;
    r.maxBytes = filedoor::kSettingsMax;
    r.drive.options = QStringList{QStringLiteral("--PROJECT"), QStringLiteral("%1")};
    r.refusal = QStringLiteral("could not be loaded");
    r.reason = projectReason;
    r.takes = takesCut;
    r.previous = [](const World&) { return previousRelease("settings.ini"); };
    // A project taken becomes the user's settings at exit.
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.settingsFile())}; };
    return r;
}

Road openProject()
{
    Road r = projectOption();
    r.id = QStringLiteral("OpenProject");
    r.drive = Drive{{}, {QStringLiteral("open-project %1")}};
    r.stepsAgain = true;
    r.refusal = QStringLiteral("was not loaded");
    return r;
}

Road saveProjectAs()
{
    Road r;
    r.id = QStringLiteral("SaveProjectAs");
    r.columns = join(join(join(join(kWrites, {Case::KillMidWrite, Case::KillOnSmallDisk, Case::DanglingLink,
                                              Case::PreviousRelease}),
                               kFileKinds),
                          kTempFolder),
                     kWriteFaults);
    // Saved over a project of the previous release.
    r.previous = [](const World&) { return previousRelease("settings.ini"); };
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/saved.ini"); };
    // A link to a file not there yet: the save makes its target.
    r.takes = [](Case c) { return c == Case::DanglingLink; };
    r.good = [](const World&) { return QByteArray("[Old]\nkept=only if the save fails\n"); };
    r.drive = Drive{{}, {QStringLiteral("save-project %1")}};
    r.stepsAgain = true;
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
    // The program never writes the file: no release's own file of the kind.
    r.columns = join(without(without(without(kReads, Case::OtherKind), Case::Cut), Case::CutAtLineEnd),
                     without(kGoodIni, Case::PreviousRelease));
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
    r.columns = join(join(join(join(join(kReads, kGoodIni), kFileKinds), kTempFolder), kWriteFaults),
                     {Case::FullDisk, Case::ReadOnlyFolder});
    r.target = [](const World& w) { return w.colorsFile(); };
    r.good = usersColors;
    r.otherKind = usersSettings;
    r.maxBytes = filedoor::kSettingsMax;
    r.refusal = QStringLiteral("could not be loaded");
    r.writeRefusal = QStringLiteral("The colors could not be saved to");
    r.reason = colorReason;
    // The previous release wrote only the slots with a User colour: a file
    // without some is the user's, and a cut line is one bad value.
    r.takes = [](Case c) { return takesCut(c) || danglingLinkIsAFirstStart(c); };
    r.cutWrittenBack = colorsWrittenBack;
    r.previous = [](const World&) { return previousRelease("colors.ini"); };
    r.keepsEveryKey = true;
    r.keptAside = true;
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.colorsFile())}; };
    return r;
}

Road loadColorSet()
{
    Road r;
    r.id = QStringLiteral("ColorSetLoad");
    r.columns = join(join(kReads, kGoodIni), join({Case::LinkElsewhere}, kTempFolder));
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/set.col"); };
    r.good = usersColors;
    r.otherKind = usersSettings;
    r.maxBytes = filedoor::kSettingsMax;
    r.drive = Drive{{}, {QStringLiteral("load-colors %1")}};
    r.stepsAgain = true;
    r.refusal = QStringLiteral("was not loaded");
    r.reason = colorReason;
    r.needsEveryKey = true;
    r.previous = [](const World&) { return previousRelease("colors.ini"); };
    r.newOnGood = [](const World& w) { return QStringList{relative(w, w.colorsFile())}; };
    return r;
}

Road saveColorSet()
{
    Road r;
    r.id = QStringLiteral("ColorSetSaveAs");
    r.columns = join(join(join(join(kWrites, {Case::DanglingLink, Case::PreviousRelease}), kFileKinds), kTempFolder),
                     kWriteFaults);
    r.previous = [](const World&) { return previousRelease("colors.ini"); };
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/saved.col"); };
    r.takes = [](Case c) { return c == Case::DanglingLink; };
    r.good = [](const World&) { return QByteArray("[General]\n_colorset_=5\nText=#102030\n"); };
    r.drive = Drive{{}, {QStringLiteral("save-colors %1")}};
    r.stepsAgain = true;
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
