#ifndef KVN_MANAGEMENT_TESTS_CALDATATESTSUPPORT_H
#define KVN_MANAGEMENT_TESTS_CALDATATESTSUPPORT_H

// Calibration data sets and blocks for the S-parameter editor's tests, the
// main window's run lock as the tool windows see it, and an S2P file reader
// that is not ours (the calculation library's reader as a command).

#include "windowbase/basedlg.h"

#include <scpisim/calibrationset.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace caldatatest {

// One S-parameter point: frequency and (re, im) of S11, S12, S21, S22.
struct Point {
    double f;
    double s11[2];
    double s12[2];
    double s21[2];
    double s22[2];
};

inline void addDevice(CTavendra& s, const char* mnemonic, const std::vector<Point>& points, double pMin = 1e-9,
                      double pMax = 0.125)
{
    using namespace tavendra;
    const int32_t d = s.GetSParaDeviceNumber();
    s.SetSParaDeviceNumber(d + 1);
    s.SetSPDMnemonic(d, mnemonic);
    s.SetSParaMinPower(d, pMin);
    s.SetSParaMaxPower(d, pMax);
    s.SetSParaFreqNumber(d, int32_t(points.size()));
    for (size_t i = 0; i < points.size(); ++i) {
        const Point& p = points[i];
        const int32_t k = int32_t(i);
        s.SetSParaFreq(d, k, p.f);
        s.SetSParaValue(d, k, &kS11, CTavendra::ValueTriple(p.s11[0], p.s11[1], 0.0078125));
        s.SetSParaValue(d, k, &kS12, CTavendra::ValueTriple(p.s12[0], p.s12[1], 0.0078125));
        s.SetSParaValue(d, k, &kS21, CTavendra::ValueTriple(p.s21[0], p.s21[1], 0.0078125));
        s.SetSParaValue(d, k, &kS22, CTavendra::ValueTriple(p.s22[0], p.s22[1], 0.0078125));
    }
}

// A 10 dB attenuator: S21 0.3125 (-10.1 dB), matched to about -18 dB.
inline std::vector<Point> attenuatorPoints()
{
    return {{1e9, {0.125, -0.0625}, {0.3125, 0.0}, {0.3125, 0.0}, {0.0625, 0.03125}},
            {2e9, {0.125, 0.0}, {0.3125, -0.015625}, {0.3125, -0.015625}, {0.0625, 0.0}},
            {4e9, {0.1875, 0.0625}, {0.25, 0.0}, {0.25, 0.0}, {0.125, 0.0}}};
}

// A set every format can hold: the simulated sensors' own (one channel,
// absolute and reflection tables on one axis, and one S-parameter device,
// profile 0, "ATT10"). With twoProfiles a second profile without a mnemonic
// follows (V3 only).
inline CTavendra calibrationSet(const char* sensor = "WMX-Z51", const char* serial = "101234",
                                bool twoProfiles = false)
{
    CTavendra s = scpisim::simulatedCalibrationSet(sensor, serial);
    if (twoProfiles)
        addDevice(s, "", {{5e8, {0.0, 0.0}, {0.5, 0.0}, {0.5, 0.0}, {0.0, 0.0}},
                          {1e9, {0.0, 0.0}, {0.5, 0.0}, {0.5, 0.0}, {0.0, 0.0}}});
    return s;
}

// The set as the sensor stores it: '3' '0', '3' '1' or '2' 'x'.
inline std::string blockOf(const CTavendra& set, char major, char minor)
{
    std::string out;
    CTavendraUtil::StoreTVDToBuffer2(set, out, major, minor);
    return out;
}

inline CTavendraUtil::Version versionOf(const std::string& block, CTavendra* set = nullptr)
{
    CTavendra scratch;
    return CTavendraUtil::LoadTVDFromBuffer2(set ? *set : scratch, block);
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The main window's part of a run: one run at a time; a granted request
// disables every window's start controls and acknowledges the request; the
// end of a run re-enables them.
class RunLock : public QObject
{
public:
    void add(BaseDlg* w)
    {
        windows << w;
        QObject::connect(w, &BaseDlg::meas_req_start, this, [this, w](long type) {
            if (running) {
                ++refused;
                return;
            }
            running = true;
            ++granted;
            for (BaseDlg* x : windows)
                x->start_req();
            w->meas_ack_start(type);
        });
        QObject::connect(w, &BaseDlg::stopped, this, [this] { stop(); });
    }
    // A run of some other window from start to end.
    void otherRun()
    {
        running = true;
        for (BaseDlg* x : windows)
            x->start_req();
        stop();
    }
    void stop()
    {
        running = false;
        for (BaseDlg* x : windows)
            x->all_stopped();
    }

    QList<BaseDlg*> windows;
    bool running = false;
    int granted = 0;
    int refused = 0;
};

// The rows of an S2P file as the calculation library's reader gives them:
// frequency and (re, im) of S11, S21, S12, S22; empty after an error.
inline std::vector<std::vector<double>> readS2PWithLibraryReader(const QString& path)
{
    QProcess reader;
    reader.start(kvntest::binaryDir() + QStringLiteral("/ferrolyn_s2p_read"),
                 {QStringLiteral("dump"), path});
    std::vector<std::vector<double>> rows;
    if (!kvntest::waitForExit(reader, 30000) || reader.exitCode() != 0) {
        ADD_FAILURE() << reader.readAllStandardOutput().toStdString() << reader.readAllStandardError().toStdString();
        return rows;
    }
    const QStringList lines = QString::fromLatin1(reader.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.isEmpty() || line.startsWith(QLatin1String("rows")))
            continue;
        std::vector<double> row;
        for (const QString& v : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            row.push_back(v.toDouble());
        rows.push_back(row);
    }
    return rows;
}

} // namespace caldatatest

#endif
