// The sensor layer's rooms include downwards only: the records at the
// bottom, the VISA transport and the legacy adapter beside each other above
// them with no room of their own below, the device classes on top. What
// needs two rooms (a sensor's name from the property table for a VISA
// resource) is made in the device room.
#include "testdatadir.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

TEST(SensorRooms, RecordsVisaAndLegacyIncludeNoOtherSensorRoom)
{
    const QDir sensor(QDir::cleanPath(QString::fromUtf8(kvntest::testDataDir()) + QStringLiteral("/../../..")));
    ASSERT_TRUE(sensor.exists(QStringLiteral("records")));
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"sensor/(\\w+)/"),
                                            QRegularExpression::MultilineOption);
    int files = 0;
    for (const char* room : {"records", "visa", "legacy"}) {
        // The room's own sources; its tests, fuzzers and benches may reach
        // further, as the layer's tests do.
        QDirIterator it(sensor.filePath(QLatin1String(room)), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            ++files;
            auto m = include.globalMatch(QString::fromUtf8(f.readAll()));
            while (m.hasNext()) {
                const QString included = m.next().captured(1);
                EXPECT_EQ(included, QLatin1String(room)) << f.fileName().toStdString() << " includes the "
                                                         << included.toStdString() << " room";
            }
        }
    }
    EXPECT_GT(files, 10);
}
