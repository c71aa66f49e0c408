#ifndef KVN_MANAGEMENT_QTWMXCALDATA_H
#define KVN_MANAGEMENT_QTWMXCALDATA_H

// The calibration data set of one sensor for the S-parameter editor: read
// from and written to the sensor through the editor's device, restored from
// and saved to ".cal" backups, S-parameter devices (profiles) queried and
// edited, S2P files imported through the calculation library and exported.
// Every operation reports failures in the trace log and returns its outcome;
// nothing is thrown to the caller.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <complex>
#include <memory>

class CDeviceVisa;
class CTavendra;

// One frequency point in the column order of a Touchstone file.
struct SParaPointRecord {
    double frequency = 0;   // Hz
    double s11Re = 0, s11Im = 0;
    double s21Re = 0, s21Im = 0;
    double s12Re = 0, s12Im = 0;
    double s22Re = 0, s22Im = 0;
};

class QtWmxCalData : public QObject
{
    Q_OBJECT
public:
    using ComplexList = QVector<std::complex<double>>;

    // Largest backup file accepted (the sensor's block limit).
    static constexpr qint64 kMaxBackupSize = 16777216;

    QtWmxCalData(CDeviceVisa* device, QObject* parent);
    ~QtWmxCalData() override;

    // Run on a thread-pool thread while the editor waits.
    bool readFromSensor();
    bool writeToSensor();

    // A backup file read and interpreted apart from the set, which a
    // refused file leaves as it was; takeBackup makes it the set.
    struct Backup {
        std::shared_ptr<const CTavendra> set;
        bool v3 = false;
        QString sensorName;
        QString serialNumber;
    };
    bool readBackup(const QString& path, Backup* backup);
    bool checkBackupData(const QByteArray& bytes, const QString& source, Backup* backup);
    bool takeBackup(const Backup& backup);
    bool loadBackup(const QString& path);
    // The contents of a backup file, as loadBackup reads it.
    bool loadBackupData(const QByteArray& bytes, const QString& source = QString());
    bool backupToFile(const QString& path, bool useRawBlock);
    bool importS2P(int device, const QString& path);
    bool exportS2P(int device, const QString& path);
    // The file exportS2P writes, in memory.
    bool s2pText(int device, QByteArray* text);
    // Why the last readBackup, backupToFile, importS2P or exportS2P could not
    // use its file ("<what> '<file>': <why>."); empty when the file was not
    // the cause.
    QString lastFileFailure() const { return m_lastFileFailure; }

    int getDeviceCount();
    bool appendDevice();
    bool removeDevice(int device);
    QString getMnemonic(int device);
    // Refused, with the cause in why, when the set cannot hold the text as
    // it is: the sensor would store it otherwise than it is shown.
    bool setMnemonic(int device, const QString& text, QString* why = nullptr);
    // Why a mnemonic cannot be stored as it is; empty when it can.
    static QString mnemonicRefusal(const QString& text);
    bool getFreqRange(int device, int* count, double* first, double* last);
    bool getPowerRange(int device, double* min, double* max);
    bool setPowerRange(int device, double min, double max);
    bool getS21Range(int device, double* min, double* max);
    bool getPoints(int device, QVector<double>* freqs, ComplexList* s11, ComplexList* s12, ComplexList* s21,
                   ComplexList* s22);
    bool setPoints(int device, const QList<SParaPointRecord>& points);

    bool isDefaultOn();
    bool setDefaultOn(bool on);
    int getDefaultDevice();
    bool setDefaultDevice(int device);
    bool isLocked();
    bool setLocked(bool locked);
    bool isUser();
    bool setUser(bool user);

    QString getSensorName();
    QString getSerialNumber();
    QString getCalDate();
    QString getCalLab();
    QString getCalEngineer();

    bool isDataValid() const { return dataValid; }
    bool isV3() const { return isV3Format; }
    // The block as the last successful sensor read delivered it.
    const QByteArray& rawData() const { return rawBlock; }

private:
    // Logs the file's refusal and keeps it for the window's box.
    bool fileFailed(const QString& message);

    QString m_lastFileFailure;

    bool needsData();
    bool checkIndex(int device);
    // The set formatted in its own version; false after logging message
    // (with the library's code when withCode).
    bool formatSet(QByteArray* bytes, const char* message, bool withCode);
    bool changeCorrDef(int32_t clear, int32_t set, const char* message);
    bool corrDefBits(int32_t mask, bool* any, const char* message);
    bool loadFromBuffer(const QByteArray& bytes, bool v3First, const QString& source);
    // The block in a new set; false after logging why.
    bool interpret(const QByteArray& bytes, bool v3First, const QString& source, std::unique_ptr<CTavendra>* set,
                   bool* v3);

    CDeviceVisa* sensorDevice;
    CTavendra* calSet;
    QByteArray rawBlock;
    bool isV3Format = false;
    bool dataValid = false;
};

#endif
