// Builds "sensordb.bin" from the property text at build time, through the
// same code the program uses when it rebuilds the file at run time.
//   kvn_sensordb_build <property text> <data file>

#include "foundation/tracer.h"
#include "sensor/records/csensorpropdb.h"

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

    // The build checks the text as a whole table and refuses it with its
    // first error: a text with errors never becomes the shipped file.
    if (!CSensorPropDb::buildDataFile(source, target, true)) {
        std::fprintf(stderr, "%s: the property text is refused\n", argv[1]);
        printEntries(tracer.takeTraceEntries());
        return 1;
    }
    return 0;
}
