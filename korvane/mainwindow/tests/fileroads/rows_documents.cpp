// The census's rows for the documents the program reads beside its INI
// files: the sensor database text named by --db-file= with --update-db.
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
    r.columns = {Case::Empty, Case::Noise, Case::OtherKind, Case::Folder, Case::Fifo, Case::Unreadable, Case::TooLarge};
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

const RoadRow documentRows[] = {RoadRow(sensorDatabaseText())};

} // namespace
} // namespace fileroads
