// The census's rows for the firmware file, the options file and a table
// export.
//
// Not here, for want of a sensor in the census's home: the S-parameter
// window's Load Backup File is offered only once a sensor is usable, its
// s2p import and export only for a profile of a set read from a sensor, and
// it writes a backup only of a set read from one. Their file handling is
// covered by the management tests on the simulated sensor. A saved picture
// is named by the time of its save in the desktop folder: no cell can lay
// the hostile file where it will go, so the picture's writes are the
// window export's own tests'.
#include "fileroads.h"

#include "foundation/filedoor.h"

#include <QDir>

namespace fileroads {
namespace {

QString inHome(const World& w, const QString& path) { return QDir(w.home).relativeFilePath(path); }

// The firmware window (only with --WITH-FWUPDATE) refuses a file that is no
// regular file, empty, oversized or missing before a run starts, and says
// why in its status and the log. What a file holds is judged by the sensor
// it is sent to: a good, cut or foreign file starts a run, which needs a
// sensor, so those columns are the device tests'.
Road firmwareFile()
{
    Road r;
    r.id = QStringLiteral("FirmwareFile");
    r.columns = {Case::Empty, Case::Folder, Case::Fifo, Case::DanglingLink, Case::Unreadable, Case::TooLarge};
    // Without a sensor the window serves the older generation's files.
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/update.wmx"); };
    r.good = [](const World&) { return QByteArray("firmware image\n"); };
    r.maxBytes = filedoor::kFirmwareMax;
    r.drive = Drive{{QStringLiteral("--WITH-FWUPDATE")}, {QStringLiteral("firmware %1")}};
    r.stepsAgain = true;
    // The update's own words, the file named beside them.
    r.refusal = QStringLiteral("The file");
    r.reason = [](Case c) {
        return c == Case::TooLarge     ? QStringLiteral("Firmware file appears to be too large. Limit is 512 MB.")
             : c == Case::Empty        ? QStringLiteral("Firmware file seems to be empty.")
             : c == Case::DanglingLink ? QStringLiteral("Firmware file does not exist.")
                                       : reasonFor(c);
    };
    // The window keeps its list of recent files in the settings.
    r.mayChange = [](const World& w) { return QStringList{inHome(w, w.settingsFile())}; };
    return r;
}

// ~/.kvnoptions.txt, read before the main window exists: a refused file is
// one line in the Message Log; a missing one is silent (the file is
// optional). Any text is an options file: an empty, cut or foreign one adds
// what lines it has.
Road optionsFile()
{
    Road r;
    r.id = QStringLiteral("OptionsFileAtStart");
    r.columns = {Case::Empty,      Case::Cut,      Case::OtherKind, Case::Folder, Case::Fifo, Case::DanglingLink,
                 Case::Unreadable, Case::TooLarge, Case::FaultRead, Case::Good};
    r.target = [](const World& w) { return w.home + QStringLiteral("/.kvnoptions.txt"); };
    r.good = [](const World&) { return QByteArray("# options of this PC\n--NO-SPLASH\n"); };
    r.otherKind = [](const World&) { return QByteArray("[General]\nkey=value\n"); };
    r.maxBytes = filedoor::kSmallTextMax;
    r.refusal = QStringLiteral("The options could not be read from");
    r.takes = [](Case c) { return c == Case::Empty || c == Case::Cut || c == Case::OtherKind; };
    return r;
}

// File > Save Data with the data logger chosen: its table as CSV.
Road dataLoggerSaveData()
{
    Road r;
    r.id = QStringLiteral("DataLoggerSaveData");
    r.columns = {Case::Good,        Case::FullDisk,   Case::ReadOnlyFolder, Case::WriteFifo,  Case::WriteFolder,
                 Case::FaultCreate, Case::FaultWrite, Case::FaultSync,      Case::FaultRename};
    r.target = [](const World& w) { return w.documents() + QStringLiteral("/table.csv"); };
    r.good = [](const World&) { return QByteArray("an old table\n"); };
    r.drive = Drive{{}, {QStringLiteral("save-data %1")}};
    r.stepsAgain = true;
    r.writeRefusal = QStringLiteral("Cannot write the data file");
    r.newOnGood = [r](const World& w) { return QStringList{inHome(w, r.target(w))}; };
    // The window chosen is kept in the settings.
    r.mayChange = [](const World& w) { return QStringList{inHome(w, w.settingsFile())}; };
    return r;
}

const RoadRow moreRows[] = {RoadRow(firmwareFile()), RoadRow(optionsFile()), RoadRow(dataLoggerSaveData())};

} // namespace
} // namespace fileroads
