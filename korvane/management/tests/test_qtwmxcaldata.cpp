// The calibration data wrapper: sets read from and written to a simulated
// sensor through the stand-in VISA library, backups, profile queries and
// edits, S2P export and import.
#include "management/qtwmxcaldata.h"

#include "caldatatestsupport.h"
#include "managementtestsupport.h"
#include "sensor/device/cdevicevisa.h"
#include "sensortestsupport.h"
#include "hostilexml.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <memory>

using namespace caldatatest;
using scpisim::SimulatedScpiSensor;

namespace {

// Each test gets one simulated sensor, served over USB, and a device object set to the same model
// and serial number. The tests put a block into the simulator, move it through QtWmxCalData and
// then inspect both ends. Trace messages are part of what is checked, so the helpers drain the
// tracer between steps, and a check sees only what its own step reported.
class CalDataTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // The time scale is static state of CDeviceWmxZ and outlives the test, so TearDown has to
        // call resetForTesting.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"));
        serveUsb(sensor);
        startServer();
        // After the fixture's fresh start of the VISA library.
        dev = std::make_unique<CDeviceVisa>();
        // Model and serial number must match the identity given to the simulator above, since they
        // are how this device object names the sensor it wants.
        ASSERT_TRUE(dev->SetSensorType(QStringLiteral("WMX-Z51")));
        dev->SetSerialNumber(QStringLiteral("101234"));
        // Drops the lines logged during set-up, so the first errors() or warnings() of a test
        // starts from nothing.
        traces();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the device object goes while the base fixture's VISA library and
        // server still stand.
        dev.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // A transfer as the editor runs it: on a thread of its own, while the
    // test's thread waits by events.
    template <class Op>
    static bool onWorker(Op op)
    {
        // The worker writes this flag through a reference. It is read only after wait() has
        // returned, so the two threads do not race for it.
        bool ok = false;
        std::unique_ptr<QThread> thread(QThread::create([&] { ok = op(); }));
        QEventLoop loop;
        // The connection is made before the start and is queued. If the thread finishes before
        // exec() runs, the quit waits as an event and is handled once the loop turns; a direct
        // quit at that moment would be lost and the loop would hang.
        QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        thread->start();
        loop.exec();
        // The finished signal is emitted while the thread is still winding down. Destroying a
        // QThread that still runs aborts the program, so the join has to come before the
        // unique_ptr goes out of scope.
        thread->wait();
        return ok;
    }
    static bool read(QtWmxCalData& data)
    {
        return onWorker([&] { return data.readFromSensor(); });
    }
    static bool write(QtWmxCalData& data)
    {
        return onWorker([&] { return data.writeToSensor(); });
    }

    // The wrapper with the sensor's block read.
    void readBlock(QtWmxCalData& data, const std::string& block)
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The test is marked
        // as failed but runs on, so later failures may just follow from this one.
        sensor->setCalibrationData(block);
        ASSERT_TRUE(read(data)) << traces().join('\n').toStdString();
        traces();
    }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    // Takes the entries out of the tracer, so entries of other levels are lost with the same call:
    // after warnings(), errors() has nothing left from that step. The first 14 characters of each
    // entry are cut off, which leaves the bare message to compare.
    QStringList warnings()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (e.level == Tracer::Warning)
                lines << e.text.mid(14);
        return lines;
    }
    // Drains the tracer as warnings() does. Several tests call it without using the result, just
    // to clear what earlier steps logged.
    QStringList errors()
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (e.level == Tracer::Error)
                lines << e.text.mid(14);
        return lines;
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<CDeviceVisa> dev;
};

TEST_F(CalDataTest, SetsOfBothFormatsAreReadEditedAndGoBackInTheirFormat)
{
    // One set per format, and the two differ in the number of profiles too. The format must
    // survive the round trip: what was read as V2 has to be written as V2, not raised to V3.
    const struct {
        char major, minor;
        bool twoProfiles;
        bool v3;
    } cases[] = {{'3', '0', true, true}, {'2', 'x', false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.major);
        QtWmxCalData data(dev.get(), nullptr);
        EXPECT_FALSE(data.isDataValid());
        // The simulator gets the finished binary block, so the test also holds the exact bytes
        // that rawData() has to return.
        const std::string block = blockOf(calibrationSet("WMX-Z51", "101234", c.twoProfiles), c.major, c.minor);
        readBlock(data, block);
        EXPECT_TRUE(data.isDataValid());
        EXPECT_EQ(data.isV3(), c.v3);
        EXPECT_EQ(data.rawData(), QByteArray(block.data(), int(block.size())));
        EXPECT_FALSE(dev->isConnected()) << "the read ends the session";
        EXPECT_EQ(data.getDeviceCount(), c.twoProfiles ? 2 : 1);
        EXPECT_EQ(data.getSensorName(), QStringLiteral("WMX-Z51"));
        EXPECT_EQ(data.getSerialNumber(), QStringLiteral("101234"));
        EXPECT_EQ(data.getCalLab(), QStringLiteral("Lab 3"));
        EXPECT_EQ(data.getCalEngineer(), QStringLiteral("J. Doe"));
        EXPECT_EQ(data.getCalDate(), QStringLiteral("2026-03-01"));
        EXPECT_EQ(data.getMnemonic(0), QStringLiteral("ATT10"));

        // U+00E9 is one UTF-16 unit here and has to arrive as the single byte 0xE9; UTF-8 would
        // make two bytes of it.
        ASSERT_TRUE(data.setMnemonic(0, QStringLiteral("Pad \xe9")));
        ASSERT_TRUE(data.setPowerRange(0, 1e-8, 0.25));
        ASSERT_TRUE(data.setLocked(true));
        ASSERT_TRUE(write(data)) << traces().join('\n').toStdString();
        const std::vector<std::string> sent = sensor->receivedCommands();
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The \"#\" opens an SCPI block with a length header, which shows that the data went out
        // as binary and not as text.
        EXPECT_NE(std::find_if(sent.begin(), sent.end(),
                               [](const std::string& s) { return s.rfind("CAL:USER:DATA #", 0) == 0; }),
                  sent.end());
        EXPECT_FALSE(dev->isConnected());

        CTavendra back;
        // The block is parsed again from the simulator's memory, so the checks below look at what
        // arrived there and not at the wrapper's own state.
        const CTavendraUtil::Version v = versionOf(sensor->calibrationData(), &back);
        EXPECT_EQ(v.first, c.major);
        EXPECT_EQ(v.second, c.minor);
        EXPECT_EQ(back.GetSPDMnemonic(0), "Pad \xe9") << "8-bit texts are Latin-1";
        // The limits are compared in single precision with a small tolerance, because 1e-8 has no
        // exact binary form.
        EXPECT_FLOAT_EQ(float(back.GetSParaMinPower(0)), 1e-8f);
        EXPECT_FLOAT_EQ(float(back.GetSParaMaxPower(0)), 0.25f);
        // The set starts with 0x80000001. Locking sets bits 1 and 2, together 0x6, which gives
        // 0x80000007; bits 0 and 31 stay as they were.
        EXPECT_EQ(uint32_t(back.GetSParaCorrDef()), 0x80000007u);
        // The raw block stays the one the sensor delivered before the edit.
        EXPECT_EQ(data.rawData(), QByteArray(block.data(), int(block.size())));
    }
}

TEST_F(CalDataTest, BlocksThatCannotBeReadLeaveTheDataInvalid)
{
    const std::string v31 = blockOf(calibrationSet(), '3', '1');
    // The same set in V3.0 is the good block that is read first. It differs from the V3.1 block
    // only in the version passed to blockOf, so the version alone decides that refusal.
    const std::string good = blockOf(calibrationSet(), '3', '0');
    const struct {
        const char* name;
        std::string block;
        const char* message;
    } cases[] = {
        {"empty", std::string(), "S-parameter set is empty."},
        {"V3.1", v31, "Cannot interpret binary calibration data."},
        {"garbage", std::string(700, '\x5a'), "Cannot interpret binary calibration data."},
        {"cut", good.substr(0, good.size() / 2), "Cannot interpret binary calibration data."},
    };
    // One wrapper serves all cases, and it starts with a good read. That gives each failing read
    // something to invalidate and a raw block to keep.
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, good);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sensor->setCalibrationData(c.block);
        EXPECT_FALSE(read(data));
        // The whole list is compared, so a second message for the same failure would fail the test
        // as well.
        EXPECT_EQ(errors(), QStringList{QLatin1String(c.message)});
        // The parsed set and the raw block behave differently after a failed read: the set becomes
        // invalid at once, while the raw bytes stay until another read succeeds.
        EXPECT_FALSE(data.isDataValid());
        EXPECT_EQ(data.rawData().size(), int(good.size())) << "the raw block keeps the last good read";
        EXPECT_FALSE(dev->isConnected());
        EXPECT_FALSE(write(data));
        EXPECT_TRUE(errors().isEmpty()) << "a write without data says nothing";
    }
}

TEST_F(CalDataTest, SensorThatGoesAwayFailsTheTransfersWithTheDevicesMessages)
{
    QtWmxCalData data(dev.get(), nullptr);
    // The fault is tied to the length query, so the read breaks off part of the way through and
    // not at the connection.
    sensor->setCloseAfterReply("CAL:USER:DATA:LENG?");
    sensor->setCalibrationData(blockOf(calibrationSet(), '3', '0'));
    EXPECT_FALSE(read(data));
    EXPECT_FALSE(data.isDataValid());
    EXPECT_FALSE(errors().isEmpty());
    EXPECT_FALSE(dev->isConnected());

    // The override stays in force until it is cleared; without this call the following good read
    // would fail in the same way.
    sensor->clearOverrides();
    readBlock(data, blockOf(calibrationSet(), '3', '0'));
    const std::string before = sensor->calibrationData();
    // The server sees a presence change within 20 ms.
    sensor->setPresent(false);
    // 100 ms is five times the 20 ms the server needs, which leaves room for a slow machine. The
    // same wait follows when the sensor comes back.
    managementtest::spinFor(100);
    EXPECT_FALSE(write(data));
    // Gone: the line says what the user can do.
    EXPECT_EQ(errors().filter(QStringLiteral(" is not connected. Connect it, or choose another sensor.")).size(), 1);
    sensor->setPresent(true);
    managementtest::spinFor(100);
    // The failed write must not have changed the sensor's block, not even in part.
    EXPECT_EQ(sensor->calibrationData(), before);
}

// A session whose replies are waited for 200 ms instead of the usual 5 s.
class ImpatientDevice : public CDeviceVisa
{
public:
    // The VISA session is a member that only a derived class can reach, which is the reason for
    // having this class at all.
    void shortenTimeout() { m_visa.setTimeout(200); }
};

TEST_F(CalDataTest, ReadWithoutAnAnswerFails)
{
    // The length query goes unanswered: the session's time-out ends the read.
    ImpatientDevice impatient;
    ASSERT_TRUE(impatient.SetSensorType(QStringLiteral("WMX-Z51")));
    impatient.SetSerialNumber(QStringLiteral("101234"));
    // The test opens the session itself instead of leaving that to the read, so that the shorter
    // time-out can be set in between. The read then uses the session that is already open.
    ASSERT_TRUE(onWorker([&] {
        bool inUse = false;
        return impatient.device_connect(&inUse);
    }));
    impatient.shortenTimeout();
    QtWmxCalData data(&impatient, nullptr);
    sensor->setCalibrationData(blockOf(calibrationSet(), '3', '0'));
    sensor->setNoReply("CAL:USER:DATA:LENG?");
    traces();
    EXPECT_FALSE(read(data));
    // Only the presence of this line is checked, because the time-out may be reported on a line of
    // its own.
    EXPECT_TRUE(errors().contains(QStringLiteral("Cannot read length of calibration data block.")));
    EXPECT_FALSE(data.isDataValid());
    // The read closes the session even though it did not open it, so a caller cannot count on its
    // connection after a failed read.
    EXPECT_FALSE(impatient.isConnected());
}

TEST_F(CalDataTest, FlagBitsOfTheCorrectionDefaultWord)
{
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, blockOf(calibrationSet(), '3', '0'));
    // One edit with the state expected after it. The steps build on each other: each starts with
    // the word the previous one left, for example 0x80000007 after locking, then 0x80000006 when
    // bit 0 is cleared, then 0x00000006 when bit 31 goes. Moving or inserting a step changes the
    // expected words of those after it.
    struct Step {
        const char* what;
        std::function<bool()> edit;
        uint32_t word;
        bool defaultOn, locked, user;
    };
    // The set starts with 0x80000001: default-on, factory flags.
    const Step steps[] = {
        {"start", [] { return true; }, 0x80000001u, true, false, false},
        {"lock", [&] { return data.setLocked(true); }, 0x80000007u, true, true, false},
        {"default off keeps bits 1, 2 and 31", [&] { return data.setDefaultOn(false); }, 0x80000006u, false, true,
         false},
        {"user clears bit 31", [&] { return data.setUser(true); }, 0x00000006u, false, true, true},
        {"unlock clears both lock bits", [&] { return data.setLocked(false); }, 0x00000000u, false, false, true},
        {"factory sets bit 31", [&] { return data.setUser(false); }, 0x80000000u, false, false, false},
        {"default on", [&] { return data.setDefaultOn(true); }, 0x80000001u, true, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_TRUE(s.edit());
        EXPECT_EQ(data.isDefaultOn(), s.defaultOn);
        EXPECT_EQ(data.isLocked(), s.locked);
        // isUser() is the inverse of bit 31: the bit set means factory, the bit clear means user.
        EXPECT_EQ(data.isUser(), s.user);
        // The stored word is taken from a backup of the edited set, so the getters are checked
        // against the bits that would reach a sensor and not just against each other.
        ASSERT_TRUE(data.backupToFile(path("flags.cal"), false));
        CTavendra back;
        versionOf(readBytes(path("flags.cal")).toStdString(), &back);
        EXPECT_EQ(uint32_t(back.GetSParaCorrDef()), s.word);
    }
    // Either lock bit counts as locked.
    CTavendra one = calibrationSet();
    // Replaces the whole word, so just one of the two lock bits is set. setLocked() changes both
    // together and cannot produce this state, so the set has to come from a file.
    one.SetSParaCorrDef(CTavendra::sParaCorr_deviceLocked);
    ASSERT_TRUE(writeBytes(path("one.cal"), QByteArray::fromStdString(blockOf(one, '3', '0'))));
    ASSERT_TRUE(data.loadBackup(path("one.cal")));
    EXPECT_TRUE(data.isLocked());
}

TEST_F(CalDataTest, ProfileEditsAndTheirChecks)
{
    QtWmxCalData data(dev.get(), nullptr);
    // Before the first read the wrapper counts as an empty list. Even appending is refused then,
    // because there is no set to append to.
    EXPECT_EQ(data.getDeviceCount(), 0);
    EXPECT_FALSE(data.appendDevice());
    EXPECT_EQ(errors(), QStringList{QStringLiteral("No calibration data available.")});
    readBlock(data, blockOf(calibrationSet("WMX-Z51", "101234", true), '3', '0'));

    // Index checks: an index outside the list is refused with one message.
    for (int bad : {-1, 2, 1000}) {
        SCOPED_TRACE(bad);
        // The value 7 is a marker: a refused getFreqRange must leave the caller's variable alone,
        // which is checked below.
        int count = 7;
        double a = 0, b = 0;
        EXPECT_TRUE(data.getMnemonic(bad).isEmpty());
        EXPECT_FALSE(data.setMnemonic(bad, QStringLiteral("x")));
        EXPECT_FALSE(data.getFreqRange(bad, &count, &a, &b));
        EXPECT_FALSE(data.getPowerRange(bad, &a, &b));
        EXPECT_FALSE(data.setPowerRange(bad, 1, 2));
        EXPECT_FALSE(data.setDefaultDevice(bad));
        // Six calls stand above, and each must log this line exactly once. The set has two
        // profiles, so 2 is the first index past the end.
        EXPECT_EQ(errors(), QVector<QString>(6, QStringLiteral("Invalid device index selected.")).toList());
        EXPECT_EQ(count, 7);
        QVector<double> f;
        QtWmxCalData::ComplexList s11, s12, s21, s22;
        EXPECT_FALSE(data.getPoints(bad, &f, &s11, &s12, &s21, &s22));
        EXPECT_FALSE(data.getS21Range(bad, &a, &b));
        // One complete record is passed, so the refusal can come only from the index and not from
        // an empty list.
        EXPECT_FALSE(data.setPoints(bad, {SParaPointRecord()}));
        EXPECT_FALSE(data.removeDevice(bad));
        EXPECT_FALSE(data.exportS2P(bad, path("bad.s2p")));
        // These five calls report the operation that failed instead of the index. The list is in
        // call order: getPoints and getS21Range share one text, and setPoints reports the removal
        // of the old points, the step at which it stops.
        EXPECT_EQ(errors(), QStringList({QStringLiteral("Cannot read S-parameter data."),
                                         QStringLiteral("Cannot read S-parameter data."),
                                         QStringLiteral("Cannot remove frequency points."),
                                         QStringLiteral("Cannot remove S-parameter device."),
                                         QStringLiteral("Cannot get number of points in S-parameter device.")}));
        EXPECT_FALSE(QFile::exists(path("bad.s2p")));
    }

    int count = 0;
    double first = 0, last = 0;
    ASSERT_TRUE(data.getFreqRange(0, &count, &first, &last));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(first, 1e9);
    EXPECT_EQ(last, 4e9);
    double low = 0, high = 0;
    ASSERT_TRUE(data.getS21Range(0, &low, &high));
    EXPECT_DOUBLE_EQ(low, 0.25);
    // The range is one of magnitudes, not of real parts: the largest point is 0.3125 with an
    // imaginary part of 0.015625, about 0.31289 in all.
    EXPECT_DOUBLE_EQ(high, std::hypot(0.3125, 0.015625));

    // A new profile has one point at 0 Hz with a transparent S21.
    ASSERT_TRUE(data.appendDevice());
    EXPECT_EQ(data.getDeviceCount(), 3);
    ASSERT_TRUE(data.getFreqRange(2, &count, &first, &last));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 0.0);
    ASSERT_TRUE(data.getS21Range(2, &low, &high));
    EXPECT_EQ(high, 1.0);

    // setPoints replaces the points; every uncertainty becomes 0.
    QList<SParaPointRecord> records;
    // The parts that are checked are binary fractions or whole numbers of hertz, so they can be
    // compared exactly. Record 2, for example, has 3e8 Hz and S21 = 0.75 - 0.125i.
    for (int i = 0; i < 4; ++i) {
        SParaPointRecord r;
        r.frequency = 1e8 * (i + 1);
        r.s11Re = 0.5;
        r.s21Re = 0.25 * (i + 1);
        r.s21Im = -0.125;
        r.s12Re = 0.375;
        r.s22Im = 0.0625;
        records << r;
    }
    // Profile 2 has one point and profile 0 has three, so both must grow to four. A size of 5 or 7
    // would mean that the points were appended and not replaced.
    for (int d : {2, 0}) {
        ASSERT_TRUE(data.setPoints(d, records));
        QVector<double> f;
        QtWmxCalData::ComplexList s11, s12, s21, s22;
        ASSERT_TRUE(data.getPoints(d, &f, &s11, &s12, &s21, &s22));
        ASSERT_EQ(f.size(), 4);
        EXPECT_EQ(f[3], 4e8);
        EXPECT_EQ(s11[1], std::complex<double>(0.5, 0));
        EXPECT_EQ(s21[2], std::complex<double>(0.75, -0.125));
        EXPECT_EQ(s12[0], std::complex<double>(0.375, 0));
        EXPECT_EQ(s22[0], std::complex<double>(0, 0.0625));
    }
    ASSERT_TRUE(data.backupToFile(path("points.cal"), false));
    CTavendra back;
    versionOf(readBytes(path("points.cal")).toStdString(), &back);
    // A stored value is a triple whose third element is the uncertainty. Only the two profiles
    // that were rewritten are looked at.
    for (const SParaType<1>* t : {&tavendra::kS11, &tavendra::kS12, &tavendra::kS21, &tavendra::kS22})
        for (int d : {0, 2})
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(std::get<2>(back.GetSParaValue(d, i, t)), 0.0) << t->name << " " << d << " " << i;
    EXPECT_EQ(back.GetSParaFreqNumber(1), 2) << "the other profile is untouched";

    // Default device and removal.
    EXPECT_TRUE(data.setDefaultDevice(2));
    EXPECT_EQ(data.getDefaultDevice(), 2);
    // The default is profile 2 when profile 1 is removed. The profiles behind the gap move down by
    // one, so the default index has to become 1 to mean the same profile.
    EXPECT_TRUE(data.removeDevice(1));
    EXPECT_EQ(data.getDeviceCount(), 2);
    EXPECT_EQ(data.getDefaultDevice(), 1) << "the default follows its device";
    // What the set cannot hold as it is, it refuses and keeps what it had.
    EXPECT_TRUE(data.setMnemonic(1, QString(127, QLatin1Char('m'))));
    errors();
    QString why;
    EXPECT_FALSE(data.setMnemonic(1, QString(200, QLatin1Char('n')), &why));
    EXPECT_EQ(why, QStringLiteral("the sensor keeps at most 127 characters, not 200"));
    // Messages count profiles from 1, while the methods count from 0: index 1 is \"profile 2\" to
    // the user.
    EXPECT_EQ(errors(), QStringList{QStringLiteral("The mnemonic of profile 2 was not changed: " ) + why
                                    + QLatin1Char('.')});
    EXPECT_EQ(data.getMnemonic(1), QString(127, QLatin1Char('m')));
}

TEST_F(CalDataTest, AMnemonicIsStoredAsItIsOrRefusedWithTheCause)
{
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, blockOf(calibrationSet(), '3', '0'));
    // The accepted texts come first, the refused ones after them. 127 characters pass and 128 do
    // not. The message names each foreign character once, in order of appearance: the euro sign
    // occurs twice in its text but is listed once. A character outside the 16-bit range counts as
    // one, although QString stores it as two units.
    const struct {
        QString text;
        const char* why;   // null: stored as it is
    } cases[] = {
        {QStringLiteral("Att 10 dB \u00b5W \u00e9\u00ff"), nullptr},
        {QString(127, QLatin1Char('x')), nullptr},
        {QString(), nullptr},
        {QStringLiteral("  spaced  "), nullptr},
        {QStringLiteral("tab\there"), nullptr},
        {QStringLiteral("two\nlines"), nullptr},
        {QStringLiteral("A\rB"), nullptr},
        {QStringLiteral("Att \u03a910"), "the sensor stores ISO-8859-1 (Latin-1) characters only, and \"\u03a9\" is none"},
        {QStringLiteral("\u20ac \u03a9 \u20ac"),
         "the sensor stores ISO-8859-1 (Latin-1) characters only, and \"\u20ac\u03a9\" are none"},
        {QString::fromUcs4(U"Pad \U0001F600"),
         "the sensor stores ISO-8859-1 (Latin-1) characters only, and \"\U0001F600\" is none"},
        {QString(128, QLatin1Char('x')), "the sensor keeps at most 127 characters, not 128"},
        {QStringLiteral("A\u0001B"), "the calibration data cannot hold the control character U+0001"},
    };
    ASSERT_TRUE(data.setMnemonic(0, QStringLiteral("before")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // Clears what the previous case logged, including the lines of its write to the sensor.
        errors();
        // Taken anew for each case. Since the accepted texts come first, all the refused ones must
        // leave the last accepted text, \"A\\rB\", in place.
        const QString before = data.getMnemonic(0);
        QString why;
        // The static check must give the same verdict as the setter, without needing any data. An
        // empty result means that the text can be stored.
        EXPECT_EQ(QtWmxCalData::mnemonicRefusal(c.text), QString::fromUtf8(c.why ? c.why : ""));
        if (!c.why) {
            EXPECT_TRUE(data.setMnemonic(0, c.text, &why));
            EXPECT_TRUE(why.isEmpty());
            EXPECT_EQ(data.getMnemonic(0), c.text);
            // What was taken reaches the sensor as it is.
            ASSERT_TRUE(write(data));
            CTavendra written;
            versionOf(sensor->calibrationData(), &written);
            EXPECT_EQ(QString::fromLatin1(written.GetSPDMnemonic(0).c_str()), c.text);
            continue;
        }
        EXPECT_FALSE(data.setMnemonic(0, c.text, &why));
        EXPECT_EQ(why, QString::fromUtf8(c.why));
        EXPECT_EQ(errors(), QStringList{QStringLiteral("The mnemonic of profile 1 was not changed: %1.").arg(why)});
        EXPECT_EQ(data.getMnemonic(0), before);
    }
}

// The second argument of backupToFile chooses the source: true writes the raw block of the last
// good sensor read, false writes the set as it stands now, with edits and restored files included.
TEST_F(CalDataTest, BackupsRestoreWithoutTouchingTheRawBlock)
{
    QtWmxCalData data(dev.get(), nullptr);
    // Nothing read: a raw backup has no data at all.
    EXPECT_FALSE(data.backupToFile(path("raw.cal"), true));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("No calibration data available.")});

    // Restored from a file without a sensor read: the raw block is empty,
    // and an empty backup is refused before any file is written.
    const std::string other = blockOf(calibrationSet("WMX-Z51", "555555"), '2', 'x');
    ASSERT_TRUE(writeBytes(path("other.cal"), QByteArray::fromStdString(other)));
    ASSERT_TRUE(data.loadBackup(path("other.cal")));
    // The file differs from the sensor's block in format and serial number, so each later check
    // can tell which of the two it has in front of it.
    EXPECT_FALSE(data.isV3());
    EXPECT_EQ(data.getSerialNumber(), QStringLiteral("555555"));
    EXPECT_FALSE(data.backupToFile(path("raw.cal"), true));
    // The message differs from the one above: there is a valid set now, but no sensor block to go
    // with it.
    EXPECT_EQ(errors(), QStringList{QStringLiteral("The calibration data backup file is empty.")});
    EXPECT_FALSE(QFile::exists(path("raw.cal")));

    // After a sensor read and a restore the raw block is still the sensor's.
    const std::string sensorBlock = blockOf(calibrationSet(), '3', '0');
    readBlock(data, sensorBlock);
    // The restore comes after the read on purpose. From here on the raw block and the current set
    // differ, and the two kinds of backup must not be mixed up.
    ASSERT_TRUE(data.loadBackup(path("other.cal")));
    EXPECT_EQ(data.getSerialNumber(), QStringLiteral("555555"));
    ASSERT_TRUE(data.backupToFile(path("raw.cal"), true));
    EXPECT_EQ(readBytes(path("raw.cal")).toStdString(), sensorBlock);
    // The edited form goes out in the format of the last load (V2 here).
    ASSERT_TRUE(data.backupToFile(path("edited.cal"), false));
    EXPECT_EQ(versionOf(readBytes(path("edited.cal")).toStdString()), CTavendraUtil::Version('2', 'x'));

    // Separators of either kind are the platform's.
    const QString mixed = m_dir.path() + QStringLiteral("\\sub/dir\\x.cal");
    // Here a backslash is an ordinary character in file names. Without the conversion the backup
    // would get a name with backslashes in it and would not land in sub/dir.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("sub/dir")));
    ASSERT_TRUE(data.backupToFile(mixed, true));
    EXPECT_TRUE(QFile::exists(path("sub/dir/x.cal")));
    const QStringList info = traces();
    EXPECT_TRUE(info.contains(QStringLiteral("Backing up calibration data to file '%1'").arg(path("sub/dir/x.cal"))));
}

TEST_F(CalDataTest, BackupFilesThatCannotBeRestored)
{
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, blockOf(calibrationSet(), '3', '0'));
    const QByteArray garbage(1000, 'g');
    ASSERT_TRUE(writeBytes(path("empty.cal"), QByteArray()));
    ASSERT_TRUE(writeBytes(path("garbage.cal"), garbage));
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.cal")));
    {
        // The inner scope closes both files before they are loaded. resize() sets the length
        // without the test having to write 16 MiB; the two sizes lie on either side of the limit,
        // which is itself still allowed.
        QFile big(path("exact.cal"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(QtWmxCalData::kMaxBackupSize));
        QFile bigger(path("bigger.cal"));
        ASSERT_TRUE(bigger.open(QIODevice::WriteOnly));
        ASSERT_TRUE(bigger.resize(QtWmxCalData::kMaxBackupSize + 1));
    }
    // Opening a FIFO for reading blocks until somebody writes to it. Nobody does here, so a loader
    // that opened the file before checking its kind would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.cal")).constData(), 0600), 0);
    const QString door = QStringLiteral("Cannot read the calibration data backup '%1': %2.");
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {QString(), "Invalid file name."},
        {path("missing.cal"), door.arg(path("missing.cal"), "it does not exist")},
        {path("folder.cal"), door.arg(path("folder.cal"), "it is a folder")},
        {path("fifo.cal"), door.arg(path("fifo.cal"), "it is no regular file")},
        {path("empty.cal"), door.arg(path("empty.cal"), "it is empty")},
        {path("garbage.cal"), "Cannot interpret binary calibration data."},
        // Exactly 16 MiB passes the size check and is then read.
        {path("exact.cal"), "Cannot interpret binary calibration data."},
        {path("bigger.cal"), "Calibration data backup seems to be too large."},
    };
    // A refused file must not touch the set, unlike a failed sensor read, which invalidates it.
    // These values are compared after each case.
    const QString mnemonic = data.getMnemonic(0);
    const int profiles = data.getDeviceCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_FALSE(data.loadBackup(c.file));
        EXPECT_EQ(errors(), QStringList{c.message});
        // What the window's box says names the file.
        if (!c.file.isEmpty()) {
            EXPECT_TRUE(data.lastFileFailure().contains(QDir::toNativeSeparators(c.file)))
                << data.lastFileFailure().toStdString();
        }
        // A refused file leaves the set as it was, still to be written.
        EXPECT_TRUE(data.isDataValid());
        EXPECT_EQ(data.getSerialNumber(), QStringLiteral("101234"));
        EXPECT_EQ(data.getMnemonic(0), mnemonic);
        EXPECT_EQ(data.getDeviceCount(), profiles);
        EXPECT_TRUE(data.isV3());
    }
    // A wrapper that never held data must not become valid through a refused file, and its raw
    // backup fails for want of data.
    QtWmxCalData fresh(dev.get(), nullptr);
    EXPECT_FALSE(fresh.loadBackup(path("garbage.cal")));
    errors();
    EXPECT_FALSE(fresh.isDataValid());
    EXPECT_FALSE(fresh.backupToFile(path("after.cal"), true));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("No calibration data available.")});
    // This wrapper does hold a raw block, so the empty name is the only reason left for the
    // refusal.
    EXPECT_FALSE(data.backupToFile(QString(), true));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Invalid file name.")});
}

TEST_F(CalDataTest, S2PExportWritesTheTouchstoneLayout)
{
    QtWmxCalData data(dev.get(), nullptr);
    CTavendra set = calibrationSet();
    // A single point in which only the real part of S11 is not zero, so the expected file can be
    // written out by hand.
    addDevice(set, "one", {{1e9, {0.5, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}});
    readBlock(data, blockOf(set, '3', '0'));
    ASSERT_TRUE(data.exportS2P(1, path("one.s2p")));
    // The data row holds the frequency and eight numbers: 0.5 for the real part of S11 and seven
    // zeros, six of them from repeated(6). Each number has a leading column for the sign, blank
    // when positive. An empty line ends the file.
    const QByteArray expected = QByteArray("#  HZ   S   RI   R     50.0000\n"
                                           "! Velda & Kornish WMX-Z       \n"
                                           "!                             \n"
                                           "!                             \n"
                                           "!                             \n"
                                           "                              \n"
                                           "1.000000000000000E+09     5.000000000000000E-01")
                                + QByteArray("   ") + QByteArray(" 0.000000000000000E+00   ").repeated(6)
                                + QByteArray(" 0.000000000000000E+00\n\n");
    EXPECT_EQ(readBytes(path("one.s2p")), expected);

    // Negative values fill their field; the library's reader reads the same
    // numbers back, in its column order.
    ASSERT_TRUE(data.exportS2P(0, path("att.s2p")));
    const QList<QByteArray> lines = readBytes(path("att.s2p")).split('\n');
    // Six header lines, three points, and two empty pieces that split() yields for the two line
    // ends at the close of the file.
    ASSERT_EQ(lines.size(), 6 + 3 + 2);
    // The second number of the first data row. The frequency takes 21 characters, four blanks
    // follow, and the first number takes 22 plus three blanks, so this field starts at 50. The
    // minus sign uses the column that is blank for positive numbers.
    EXPECT_EQ(lines[6].mid(21 + 4 + 25, 22), QByteArray("-6.250000000000000E-02"));
    const auto rows = readS2PWithLibraryReader(path("att.s2p"));
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<Point> points = attenuatorPoints();
    for (size_t i = 0; i < 3; ++i) {
        const Point& p = points[i];
        // Touchstone puts S21 before S12 in two-port files, so the row does not follow the order
        // in which getPoints returns its lists.
        const std::vector<double> expectedRow = {p.f,      p.s11[0], p.s11[1], p.s21[0], p.s21[1],
                                                 p.s12[0], p.s12[1], p.s22[0], p.s22[1]};
        EXPECT_EQ(rows[i], expectedRow) << i;
    }
}

TEST_F(CalDataTest, FailedS2PWriteKeepsTheOldFile)
{
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, blockOf(calibrationSet(), '3', '0'));
    const QByteArray old("old contents\n");
    ASSERT_TRUE(writeBytes(path("keep.s2p"), old));
    ASSERT_TRUE(writeBytes(path("keep.cal"), old));
    // A full disk: no file may grow past 64 bytes while the limit holds.
    struct sigaction ignore = {}, previous = {};
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
    // with an error code instead, and that is the case to be tested.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Only the soft limit is lowered. An unprivileged process could not raise the hard limit again
    // afterwards.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The results are kept and checked only after the limit is lifted. It holds for the whole
    // process, so it would hit the test's own output too, and an assertion that returned early
    // would leave it in place.
    const bool exported = data.exportS2P(0, path("keep.s2p"));
    const bool backedUp = data.backupToFile(path("keep.cal"), true);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(exported);
    EXPECT_FALSE(backedUp);
    EXPECT_EQ(readBytes(path("keep.s2p")), old);
    EXPECT_EQ(readBytes(path("keep.cal")), old);
    // Nothing half-written is left beside them.
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("keep*")}, QDir::Files),
              QStringList({QStringLiteral("keep.cal"), QStringLiteral("keep.s2p")}));
    const QStringList e = errors();
    ASSERT_EQ(e.size(), 2);
    // Only the beginning is compared, because the cause that follows depends on the failing system
    // call.
    EXPECT_TRUE(e[0].startsWith(QStringLiteral("Cannot open s2p file for writing '%1': ").arg(path("keep.s2p"))))
        << e[0].toStdString();
    EXPECT_TRUE(e[1].startsWith(QStringLiteral("Cannot write the calibration data backup '%1': ").arg(path("keep.cal"))))
        << e[1].toStdString();

    // A FIFO or a folder as the target is refused before anything is written.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.s2p")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.cal")));
    // Opening a FIFO for writing would wait for a reader that never comes, so the kind of the
    // target has to be found out first.
    EXPECT_FALSE(data.exportS2P(0, path("fifo.s2p")));
    EXPECT_FALSE(data.backupToFile(path("folder.cal"), true));
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("Cannot open s2p file for writing '%1': it is no regular file.").arg(path("fifo.s2p")),
                                     QStringLiteral("Cannot write the calibration data backup '%1': it is a folder.").arg(path("folder.cal"))}));
    EXPECT_TRUE(QFileInfo(path("folder.cal")).isDir());

    // A link is followed: the file it names is replaced, the link stays.
    ASSERT_TRUE(QFile::link(path("keep.s2p"), path("link.s2p")));
    // Replacing a file by renaming a new one over it would destroy the link if it were done on the
    // link's own name. The target must therefore be resolved first.
    ASSERT_TRUE(data.exportS2P(0, path("link.s2p")));
    EXPECT_TRUE(QFileInfo(path("link.s2p")).isSymLink());
    EXPECT_TRUE(readBytes(path("keep.s2p")).startsWith("#  HZ"));
}

// ---- S2P import through the calculation library ----

QByteArray s2pFile(const std::vector<Point>& rows)
{
    // The columns are in Touchstone order, S21 before S12. Only the frequency is printed with 17
    // digits; the other numbers get the default of six significant digits, so a row with finer
    // values would not read back as equal.
    QByteArray out("! two rows\n# HZ S RI R 50\n");
    for (const Point& p : rows)
        out += QByteArray::number(p.f, 'g', 17) + ' ' + QByteArray::number(p.s11[0]) + ' '
               + QByteArray::number(p.s11[1]) + ' ' + QByteArray::number(p.s21[0]) + ' '
               + QByteArray::number(p.s21[1]) + ' ' + QByteArray::number(p.s12[0]) + ' '
               + QByteArray::number(p.s12[1]) + ' ' + QByteArray::number(p.s22[0]) + ' '
               + QByteArray::number(p.s22[1]) + '\n';
    return out;
}

// In the first row the four parameters all differ, so swapped columns show up in the comparison.
// The values are short binary fractions, which pass through text without loss.
const std::vector<Point> kFileRows = {{1e9, {0.0625, 0.0}, {0.5, 0.0}, {0.5, -0.25}, {0.125, 0.0}},
                                      {3e9, {0.125, 0.0}, {0.25, 0.0}, {0.25, 0.0}, {0.0, 0.125}}};

// The offset is the number of entries that stand before the imported rows. With an offset of 2 the
// profile must hold four entries, and the file's rows start at index 2.
void expectFileRows(QtWmxCalData& data, int device, int offset = 0)
{
    QVector<double> f;
    QtWmxCalData::ComplexList s11, s12, s21, s22;
    ASSERT_TRUE(data.getPoints(device, &f, &s11, &s12, &s21, &s22));
    ASSERT_EQ(f.size(), int(kFileRows.size()) + offset);
    for (size_t i = 0; i < kFileRows.size(); ++i) {
        const int k = int(i) + offset;
        const Point& p = kFileRows[i];
        EXPECT_EQ(f[k], p.f);
        EXPECT_EQ(s11[k], std::complex<double>(p.s11[0], p.s11[1]));
        EXPECT_EQ(s12[k], std::complex<double>(p.s12[0], p.s12[1]));
        EXPECT_EQ(s21[k], std::complex<double>(p.s21[0], p.s21[1]));
        EXPECT_EQ(s22[k], std::complex<double>(p.s22[0], p.s22[1]));
    }
}

TEST_F(CalDataTest, S2PImportIntoAFreshProfileTakesTheFileRowsOnly)
{
    // Profile 0 holds two leading negative-frequency entries, which the
    // library keeps on its device 0; they belong to profile 0 only.
    CTavendra set = calibrationSet("WMX-Z51", "101234", true);
    // Five entries: the two negative ones at indexes 0 and 1, then the three attenuator
    // frequencies from index 2 on.
    set.SetSParaFreqNumber(0, 5);
    set.SetSParaFreq(0, 0, -2);
    set.SetSParaFreq(0, 1, -1);
    const std::vector<Point> att = attenuatorPoints();
    for (int i = 0; i < 3; ++i) {
        set.SetSParaFreq(0, 2 + i, att[size_t(i)].f);
        set.SetSParaValue(0, 2 + i, &tavendra::kS21, CTavendra::ValueTriple(0.3125, 0, 0));
    }
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, blockOf(set, '3', '0'));
    ASSERT_TRUE(writeBytes(path("two.s2p"), s2pFile(kFileRows)));
    // Saved before the append, so this file holds two profiles and the later one three. Only the
    // two they have in common are compared.
    ASSERT_TRUE(data.backupToFile(path("before.cal"), false));

    ASSERT_TRUE(data.appendDevice());
    // Name and limits are set before the import, so the checks below can show that the import
    // leaves them alone.
    ASSERT_TRUE(data.setMnemonic(2, QStringLiteral("New Data")));
    ASSERT_TRUE(data.setPowerRange(2, 1e-9, 0.5));
    ASSERT_TRUE(data.importS2P(2, path("two.s2p"))) << traces().join('\n').toStdString();
    EXPECT_TRUE(traces().contains(QStringLiteral("2 s-parameter data points read.")));
    // With no offset the profile must hold the two rows only: the 0 Hz point of the new profile is
    // gone, and the negative entries of profile 0 have not been carried over.
    expectFileRows(data, 2);
    EXPECT_EQ(data.getMnemonic(2), QStringLiteral("New Data")) << "the profile keeps its own name and limits";
    double low = 0, high = 0;
    ASSERT_TRUE(data.getPowerRange(2, &low, &high));
    EXPECT_EQ(high, 0.5);
    EXPECT_TRUE(data.isV3());

    // The other profiles are as they were.
    ASSERT_TRUE(data.backupToFile(path("after.cal"), false));
    CTavendra before, after;
    versionOf(readBytes(path("before.cal")).toStdString(), &before);
    versionOf(readBytes(path("after.cal")).toStdString(), &after);
    for (int d : {0, 1}) {
        ASSERT_EQ(after.GetSParaFreqNumber(d), before.GetSParaFreqNumber(d)) << d;
        for (int i = 0; i < before.GetSParaFreqNumber(d); ++i) {
            EXPECT_EQ(after.GetSParaFreq(d, i), before.GetSParaFreq(d, i));
            // The whole triple is compared, so a changed uncertainty would be noticed too.
            EXPECT_EQ(after.GetSParaValue(d, i, &tavendra::kS21), before.GetSParaValue(d, i, &tavendra::kS21));
        }
        EXPECT_EQ(after.GetSPDMnemonic(d), before.GetSPDMnemonic(d));
    }

    // Into profile 0 its own negative entries stay in front of the rows.
    ASSERT_TRUE(data.importS2P(0, path("two.s2p")));
    // Four entries now: -2, -1, 1e9 and 3e9. The three attenuator points are replaced, the two
    // negative entries are not.
    expectFileRows(data, 0, 2);
    int count = 0;
    double first = 0, last = 0;
    ASSERT_TRUE(data.getFreqRange(0, &count, &first, &last));
    EXPECT_EQ(first, -2.0);
}

TEST_F(CalDataTest, S2PImportFromAnotherReferenceImpedanceIsRenormalisedAndSaysSo)
{
    // A matched 6 dB attenuator measured in 75 ohm, seen by a 50 ohm sensor.
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, blockOf(calibrationSet(), '3', '0'));
    // One row at 1 GHz: S21 and S12 are 0.5, and both reflections are 0.
    ASSERT_TRUE(writeBytes(path("att75.s2p"), "# GHz S RI R 75\n1 0 0 0.5 0 0.5 0 0 0\n"));
    ASSERT_TRUE(data.importS2P(0, path("att75.s2p")));
    EXPECT_TRUE(traces().contains(QStringLiteral("S-parameters of %1 renormalised from the reference impedance "
                                                 "of 75 Ohm to 50 Ohm.")
                                      .arg(path("att75.s2p"))));
    QVector<double> f;
    QtWmxCalData::ComplexList s11, s12, s21, s22;
    ASSERT_TRUE(data.getPoints(0, &f, &s11, &s12, &s21, &s22));
    ASSERT_EQ(f.size(), 1);
    // Going from 75 to 50 ohm gives r = (75 - 50) / (75 + 50) = 0.2. For a matched two-port with
    // transmission t = 0.5, the new S11 is r(1 - t²) / (1 - r²t²) = 0.2 · 0.75 / 0.99 = 0.15 /
    // 0.99, and S21 is t(1 - r²) / (1 - r²t²) = 0.5 · 0.96 / 0.99 = 0.48 / 0.99.
    EXPECT_NEAR(s11[0].real(), 0.15 / 0.99, 1e-7);
    EXPECT_NEAR(s21[0].real(), 0.48 / 0.99, 1e-7);
    EXPECT_NEAR(s22[0].real(), 0.15 / 0.99, 1e-7);

    // A 50 ohm file afterwards brings no note.
    ASSERT_TRUE(writeBytes(path("two.s2p"), s2pFile(kFileRows)));
    // The same wrapper is used again, so a note or a factor left over from the 75 ohm file would
    // show here.
    ASSERT_TRUE(data.importS2P(0, path("two.s2p")));
    for (const QString& line : traces())
        EXPECT_FALSE(line.contains(QStringLiteral("renormalised"))) << line.toStdString();
}

TEST_F(CalDataTest, S2PImportIntoAnEmptySetAndTheFilesTheLibraryRefuses)
{
    QtWmxCalData data(dev.get(), nullptr);
    readBlock(data, blockOf(calibrationSet(), '3', '0'));
    // Taking out the only profile leaves a valid set with none. The appended one then gets index
    // 0, and the import has to work without any of the original profiles.
    ASSERT_TRUE(data.removeDevice(0));
    ASSERT_TRUE(data.appendDevice());
    ASSERT_TRUE(writeBytes(path("two.s2p"), s2pFile(kFileRows)));
    ASSERT_TRUE(data.importS2P(0, path("two.s2p")));
    expectFileRows(data, 0);

    // Each of these files has one thing wrong: a byte order mark in front of otherwise good
    // content, Y instead of S parameters, and words where numbers belong.
    ASSERT_TRUE(writeBytes(path("bom.s2p"), "\xEF\xBB\xBF" + s2pFile(kFileRows)));
    ASSERT_TRUE(writeBytes(path("y.s2p"), "# HZ Y RI R 50\n1e9 1 0 0 0 0 0 1 0\n"));
    ASSERT_TRUE(writeBytes(path("junk.s2p"), "# HZ S RI R 50\n1e9 one two\n"));
    // The library's code and text follow the message.
    const struct {
        const char* file;
        int code;
    } refused[] = {{"bom.s2p", 315}, {"y.s2p", 402}, {"junk.s2p", 301}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.file);
        traces();
        EXPECT_FALSE(data.importS2P(0, path(c.file)));
        const QStringList e = errors();
        // Two lines per refusal: the general one first, then the library's own code and text.
        ASSERT_EQ(e.size(), 2);
        EXPECT_EQ(e[0], QStringLiteral("Cannot load s2p file."));
        EXPECT_TRUE(e[1].startsWith(QStringLiteral("Calculation library error #%1: ").arg(c.code))) << e[1].toStdString();
        // The prefix with a three-digit code is 32 characters long, so anything beyond that means
        // the library's text is really there.
        EXPECT_GT(e[1].size(), 32);
        // The rows of the earlier good import must still be in place after each refusal.
        expectFileRows(data, 0);
    }
    // What is no regular file, or empty, never reaches the library.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo.s2p")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.s2p")));
    ASSERT_TRUE(writeBytes(path("empty.s2p"), QByteArray()));
    const struct {
        const char* file;
        const char* reason;
    } doorRefused[] = {{"missing.s2p", "it does not exist"}, {"fifo.s2p", "it is no regular file"},
                       {"folder.s2p", "it is a folder"}, {"empty.s2p", "it is empty"}};
    for (const auto& c : doorRefused) {
        SCOPED_TRACE(c.file);
        traces();
        EXPECT_FALSE(data.importS2P(0, path(c.file)));
        // A single line with path and reason, and no line with a library code: the file was turned
        // away before the library saw it.
        EXPECT_EQ(errors(), QStringList{QStringLiteral("Cannot load s2p file '%1': %2.").arg(path(c.file), QLatin1String(c.reason))});
        expectFileRows(data, 0);
    }
    // The file is a good one and the set has just one profile, so only the index can be the cause.
    EXPECT_FALSE(data.importS2P(3, path("two.s2p")));
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Invalid device index selected.")});
}

} // namespace

TEST_F(CalDataTest, SetsWithDeeplyNestedPropertiesLoadFromAFileAndFromTheSensor)
{
    // A small set with a valid checksum whose properties text nests far
    // deeper than any reader's stack takes: read without its properties.
    QtWmxCalData data(dev.get(), nullptr);
    CTavendra set = calibrationSet();
    addDevice(set, "one", {{1e9, {0.5, 0.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}});
    // Gives the set a property of its own. The last part of the test thus loads a set whose
    // properties are really read, and its silence does not come from their absence.
    set.SetPropertyValue("site", "north");
    // Both depths lie far above the 256 levels named in the warning, and the second is many times
    // the first, so a reader that recursed once per level would be put under very different loads.
    for (const std::size_t depth : {std::size_t(30000), std::size_t(500000)}) {
        SCOPED_TRACE(depth);
        const std::string block = hostile::withV3PropertiesText(
            blockOf(set, '3', '0'), "<properties>" + hostile::nested(depth) + "</properties>");
        ASSERT_FALSE(block.empty());
        ASSERT_TRUE(writeBytes(path("deep.cal"), QByteArray::fromStdString(block)));
        traces();
        EXPECT_TRUE(data.loadBackup(path("deep.cal")));
        EXPECT_EQ(data.getDeviceCount(), set.GetSParaDeviceNumber());
        // The user is told which set lost its properties, and why.
        const QString expected =
            QStringLiteral("Calibration data of %1 %2 (%3): The properties of the calibration data set were not "
                           "read (elements nested deeper than 256 levels); the set was loaded without them, and storing it "
                           "writes it without them.")
                .arg(QString::fromStdString(set.GetSensorName()), QString::fromStdString(set.GetSerialNumber()));
        // The first two placeholders were filled above and %3 was left open for the source: here
        // the path of the file, below the text for the sensor. The call also empties the tracer,
        // so the next check sees the sensor read alone.
        EXPECT_EQ(warnings(), QStringList{expected.arg(QDir::toNativeSeparators(path("deep.cal")))});
        sensor->setCalibrationData(block);
        // read() is called directly, because readBlock() would drain the trace and the expected
        // warning with it.
        ASSERT_TRUE(read(data));
        EXPECT_EQ(warnings(), QStringList{expected.arg(QStringLiteral("read from the sensor"))});
        EXPECT_EQ(data.getDeviceCount(), set.GetSParaDeviceNumber());
    }
    // A set whose properties read gives no such line.
    ASSERT_TRUE(writeBytes(path("whole.cal"), QByteArray::fromStdString(blockOf(set, '3', '0'))));
    // Drops the lines of the loop, so that the empty list below speaks for this load only.
    traces();
    EXPECT_TRUE(data.loadBackup(path("whole.cal")));
    EXPECT_TRUE(warnings().isEmpty());
}
