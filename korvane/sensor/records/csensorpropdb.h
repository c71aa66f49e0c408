#ifndef KVN_SENSOR_CSENSORPROPDB_H
#define KVN_SENSOR_CSENSORPROPDB_H

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QVariant>
#include <QVector>

#include <cstdint>

// One property column of the sensor property table.
struct CSensorPropColumn {
    enum Type { NoType = -1, Str = 0, Int = 1, Dbl = 2 };

    QString key;
    int type = NoType;
    int exponent = 0;
    QVector<QVariant> values;
};

using CSensorPropTable = QVector<CSensorPropColumn>;

// The process-wide table of sensor model properties, loaded on first use
// from "sensordb.bin" in the program's directory (rebuilt from its text
// source when missing or with "--update-db"). Objects hold no data; all of
// them read the one table.
class CSensorPropDb
{
    Q_DECLARE_TR_FUNCTIONS(CSensorPropDb)
public:
    static const char* const dataFileName;   // "sensordb.bin"
    static const char* const textFileName;   // "_sensordb.txt"
    // Largest data or text file read, in bytes.
    static const qint64 maxFileSize = 268435456;

    int findRow(const QString& key, const QString& text) const;
    bool getInt(const QString& key, int row, int* out) const;
    bool getDouble(const QString& key, int row, double* out) const;
    bool getBool(const QString& key, int row, bool* out) const;
    QString getString(const QString& key, int row) const;

    // The table's name (NAME) of a sensor that identified itself with model
    // and, over USB, with usbProductId (0 when not known): the row whose NAME
    // or IDN is the model, else the row of the USB product id. Empty when no
    // row fits; the simulated row 0 is never the answer.
    QString sensorTypeFor(const QString& model, uint16_t usbProductId = 0) const;

    // A shared copy of the table, loaded first when still needed.
    static CSensorPropTable table();

    // Parses a property text; errors go to the trace log.
    static CSensorPropTable parseText(const QString& text);

    // Parses a property text as a whole table: every list with its header,
    // known column types and complete rows of readable numbers, and a NAME
    // column. False with the first error in reason (and an empty table) for
    // anything less; errors go to the trace log as well.
    static bool checkText(const QString& text, CSensorPropTable* table, QString* reason);

    // Text source -> data file: read, check as a whole table, pad,
    // encipher, scramble and write atomically. A refused text leaves the
    // data file as it was. With builtInKeys the keys settings are not consulted (the
    // build uses it so its output never depends on the builder's settings).
    static bool buildDataFile(const QString& sourcePath, const QString& dataPath,
                              bool builtInKeys = false);

    // The byte transformations of the data file, for tests and tools.
    static QByteArray encodeText(const QByteArray& text, const QByteArray& fileKey);
    static QByteArray decodeData(const QByteArray& data, const QByteArray& fileKey);

    // Test seams. An empty text restores the default (the program's
    // directory, the current directory, the user's "settings" file).
    static void setProgramDir(const QString& dir);
    static void setCurrentDir(const QString& dir);
    static void setKeySettingsFile(const QString& iniPath);
    // Forgets the table and every seam: the next lookup loads again.
    static void resetForTesting();
};

#endif
