// Builds "sensordb.bin" from the property text at build time, through the
// same code the program uses when it rebuilds the file at run time.
//   kvn_sensordb_build <property text> <data file>

#include "foundation/tracer.h"
#include "sensor/records/csensorpropdb.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

void printEntries(const QList<TraceEntry>& entries)
{
    for (const TraceEntry& e : entries)
        std::fprintf(stderr, "%s\n", e.text.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kvn_sensordb_build <property text> <data file>\n");
        return 2;
    }
    Tracer tracer;
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    // A text with errors would leave the program with a partial table:
    // refuse it here rather than at the program's first start.
    QFile text(source);
    if (text.open(QIODevice::ReadOnly)) {
        const CSensorPropTable table = CSensorPropDb::parseText(QString::fromLocal8Bit(text.readAll()));
        const QList<TraceEntry> entries = tracer.takeTraceEntries();
        if (!entries.isEmpty() || table.isEmpty()) {
            std::fprintf(stderr, "%s: the property text has errors\n", argv[1]);
            printEntries(entries);
            return 1;
        }
    }

    if (!CSensorPropDb::buildDataFile(source, target, true)) {
        printEntries(tracer.takeTraceEntries());
        return 1;
    }
    return 0;
}
