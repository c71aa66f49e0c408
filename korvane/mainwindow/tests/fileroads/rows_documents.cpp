// The census's rows for the documents the program reads beside its INI
// files: the sensor database text named by --db-file= with --update-db,
// and the script window's project files.
#include "fileroads.h"

#include "sensor/records/csensorpropdb.h"

#include <QDir>
#include <QFile>

namespace fileroads {
namespace {

QByteArray shippedSensorText()
{
    QFile f(QStringLiteral(KVN_SOURCE_ROOT "/sensor/records/data/_sensordb.txt"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A refused text keeps the good sensordb.bin beside the program and loads
// it. A good text would be encoded over the one the build made, which
// every test shares, and so would a text cut at the end of a row, which
// nothing tells from a shorter table: the sensor database's own tests take
// those columns.
Road sensorDatabaseText()
{
    Road r;
    r.id = QStringLiteral("SensorDatabaseTextUpdate");
    r.columns = {Case::Empty,      Case::Noise,    Case::OtherKind, Case::Folder,   Case::Fifo,
                 Case::DanglingLink, Case::Unreadable, Case::TooLarge, Case::FaultRead};
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/_sensordb.txt"); };
    r.good = [](const World&) { return shippedSensorText(); };
    r.otherKind = [](const World& w) {
        QFile f(w.settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    r.maxBytes = CSensorPropDb::maxFileSize;
    r.drive.options = QStringList{QStringLiteral("--update-db"), QStringLiteral("--db-file=%1")};
    r.refusal = QStringLiteral("Cannot use the sensor database text");
    r.reason = [](Case c) {
        switch (c) {
        case Case::Noise:
        case Case::OtherKind:
            return QStringLiteral("invalid file content");
        default:
            return reasonFor(c);
        }
    };
    return r;
}

// The previous release's script project, as it wrote it.
QByteArray previousScript(const World&)
{
    QFile f(QStringLiteral(KVN_SOURCE_ROOT "/mainwindow/tests/fileroads/data/previous/script.scp"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const char kScriptProject[] = "<!DOCTYPE KVN-Scripting>\n<SCP>\n <Version Script=\"2\"/>\n"
                              " <Script protect=\"0\">\n  <Main>kvn.print(1);</Main>\n </Script>\n <Panel/>\n</SCP>\n";

// What the script window may write at Exit: its working copy beside the
// settings, and the settings naming the project it holds.
QStringList scriptWindowFiles(const World& w)
{
    return {QDir(w.home).relativeFilePath(w.settingsFolder() + QStringLiteral("/Korvane.scp"))};
}

Road scriptProjectOpen()
{
    Road r;
    r.id = QStringLiteral("ScriptProjectOpen");
    r.columns = {Case::Empty,        Case::Cut,        Case::Noise,    Case::OtherKind, Case::Folder,   Case::Fifo,
                 Case::DanglingLink, Case::Unreadable, Case::TooLarge, Case::FaultRead, Case::Good,
                 Case::PreviousRelease};
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/project.scp"); };
    r.good = [](const World&) { return QByteArray(kScriptProject); };
    // Well-formed XML of another kind.
    r.otherKind = [](const World&) { return QByteArray("<Other><Script protect=\"7\"><Main>y</Main></Script></Other>\n"); };
    r.maxBytes = 8 * 1024 * 1024;
    r.previous = previousScript;
    r.drive = Drive{{}, {QStringLiteral("load-script %1")}};
    r.stepsAgain = true;
    r.refusal = QStringLiteral("was not loaded");
    r.reason = [](Case c) {
        switch (c) {
        case Case::Cut:
        case Case::Noise:
        case Case::OtherKind:
            return QStringLiteral("it is not a script project");
        case Case::TooLarge:
            return QStringLiteral("is larger than");
        default:
            return reasonFor(c);
        }
    };
    r.mayChange = scriptWindowFiles;
    r.newOnGood = [](const World& w) { return QStringList{QDir(w.home).relativeFilePath(w.settingsFile())}; };
    return r;
}

Road scriptProjectSaveAs()
{
    Road r;
    r.id = QStringLiteral("ScriptProjectSaveAs");
    r.columns = {Case::Good,        Case::FullDisk,   Case::ReadOnlyFolder, Case::WriteFifo,  Case::WriteFolder,
                 Case::FaultCreate, Case::FaultWrite, Case::FaultSync,      Case::FaultRename, Case::PreviousRelease};
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/saved.scp"); };
    // Saved over a project of the previous release.
    r.previous = previousScript;
    r.good = [](const World&) { return QByteArray("<SCP><Script><Main>old</Main></Script></SCP>\n"); };
    r.drive = Drive{{}, {QStringLiteral("save-script %1")}};
    r.stepsAgain = true;
    r.writeRefusal = QStringLiteral("Cannot write script project file");
    r.mayChange = scriptWindowFiles;
    r.newOnGood = [r](const World& w) {
        return QStringList{QDir(w.home).relativeFilePath(r.target(w)), QDir(w.home).relativeFilePath(w.settingsFile())};
    };
    return r;
}

const RoadRow documentRows[] = {RoadRow(sensorDatabaseText()), RoadRow(scriptProjectOpen()),
                                RoadRow(scriptProjectSaveAs())};

} // namespace
} // namespace fileroads
