#ifndef KVN_TESTSUPPORT_H
#define KVN_TESTSUPPORT_H

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kvntest {

// Directory of the running test binary (where the program's data files are
// built, e.g. "sensordb.bin").
QString binaryDir();

#ifdef KVN_TEST_DATA_DIR
// Reads a file under the module's tests/data folder.
inline QByteArray readTestData(const QString& relativePath)
{
    QFile f(QStringLiteral(KVN_TEST_DATA_DIR) + QLatin1Char('/') + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}
#endif

} // namespace kvntest

#endif
