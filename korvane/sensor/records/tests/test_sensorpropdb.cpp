/*
 * Follows the sensor property table from its text through the enciphered data file to the typed
 * lookups. The table is loaded once per process, at the first lookup, and shared by the
 * CSensorPropDb objects, so the fixture resets it and gives each test folders of its own. Most
 * tests write a text, trigger the load with a lookup and compare the trace lines word for word.
 * parseText can return the lists read before an error, whereas checkText and the data file take
 * the whole text or nothing. The last tests use the shipped text and the build's own tool.
 */
#include "sensor/records/csensorpropdb.h"

#include "foundation/cappoptions.h"
#include "foundation/tracer.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <vector>

#include <sys/stat.h>

namespace {

const char kHeader[] = ".PRODUCT Korvane\n.FILE Sensor DB\n.VERSION 1\n";

QString shippedTextPath()
{
    // Lexically: the tests/data folder need not exist.
    return QDir::cleanPath(QString::fromUtf8(kvntest::testDataDir()) + QStringLiteral("/../../data/_sensordb.txt"));
}

// False for a failed open as well as for a short write. The file is closed on return, so the code
// under test finds the complete content.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares two tables column by column. The size check keeps the loop from reading past the end of
// b, but it leaves only this helper; the calling test goes on.
void expectSameTable(const CSensorPropTable& a, const CSensorPropTable& b)
{
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_EQ(a[i].type, b[i].type) << a[i].key.toStdString();
        EXPECT_EQ(a[i].exponent, b[i].exponent) << a[i].key.toStdString();
        EXPECT_EQ(a[i].values, b[i].values) << a[i].key.toStdString();
    }
}

// Gives each test a folder, a tracer and a lookup object. The table and the program options belong
// to the process and not to the fixture, so they are reset both before and after a test.
class SensorPropDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        binDir = tmp.path() + QStringLiteral("/bin");
        cwd = tmp.path() + QStringLiteral("/cwd");
        QDir().mkpath(binDir);
        QDir().mkpath(cwd);
        // Clears the options first, so that an --update-db of an earlier test cannot rebuild the
        // data file here.
        setArguments({});
        restart();
        tracer.setTraceMask(0x1F);
        // Drops the lines of the set-up itself, so that a test sees only what it caused.
        tracer.takeTraceEntries();
    }
    void TearDown() override
    {
        tracer.setTraceMask(0x0F);
        // The folders and arguments of this test would otherwise reach the next test in the same
        // process.
        CSensorPropDb::resetForTesting();
        CAppOptions::resetForTesting();
    }

    // A fresh process-wide table on this test's folders.
    void restart()
    {
        // The reset comes first because it also takes back the folders; the shipped table test
        // relies on that. No lookup may come in between, as it would load the table from the
        // default place.
        CSensorPropDb::resetForTesting();
        CSensorPropDb::setProgramDir(binDir);
        CSensorPropDb::setCurrentDir(cwd);
        CSensorPropDb::setKeySettingsFile(settingsPath());
    }
    void setArguments(const QStringList& extra)
    {
        CAppOptions::resetForTesting();
        // The program name comes first, as on a command line. The second argument names a file
        // that does not exist, so only the arguments given here count.
        CAppOptions::load(QStringList{QStringLiteral("Korvane")} + extra, tmp.path() + QStringLiteral("/no-options.txt"));
    }
    QString settingsPath() const { return tmp.path() + QStringLiteral("/settings.ini"); }
    // The data file is looked for in the program folder and the text in the current folder. The
    // two folders differ, so a test can tell which one was used.
    QString dataPath() const { return binDir + QStringLiteral("/sensordb.bin"); }
    QString textPath() const { return cwd + QStringLiteral("/_sensordb.txt"); }

    // Trace lines of a level, without their time prefix.
    QStringList lines(int level)
    {
        // The tracer hands out its entries once. They are collected in taken, so that a test can
        // ask for the errors first and for the debug lines of the same run later. A test that
        // wants only new lines has to clear taken.
        for (const TraceEntry& e : tracer.takeTraceEntries())
            taken.append(e);
        QStringList out;
        for (const TraceEntry& e : taken) {
            // The time prefix is 14 characters long; another prefix format needs another number
            // here.
            if (e.level == level)
                out.append(e.text.mid(14));
        }
        return out;
    }
    QStringList errors() { return lines(Tracer::Error); }

    QTemporaryDir tmp;
    QString binDir;
    QString cwd;
    Tracer tracer;
    QList<TraceEntry> taken;
    CSensorPropDb db;
};

TEST_F(SensorPropDbTest, WithoutDataFileAndTextTheTableStaysEmpty)
{
    // This lookup triggers the load. With no data file it turns to the text, and with no text
    // either the table stays empty and no row is found.
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("WMX-Z00")), -1);
    EXPECT_TRUE(CSensorPropDb::table().isEmpty());
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("Cannot use the sensor database text '%1': it does not exist.")
                                         .arg(QDir::toNativeSeparators(textPath())),
                                     QStringLiteral("Sensor database is not available.")}));
    EXPECT_EQ(lines(Tracer::Debug).value(0),
              QStringLiteral("Loading sensor database %1.").arg(QDir::toNativeSeparators(dataPath())));
    // An attempt to build that found no text must not leave a data file behind, as the next start
    // would take it for a real one.
    EXPECT_FALSE(QFileInfo::exists(dataPath()));
}

TEST_F(SensorPropDbTest, MissingDataFileIsBuiltFromTheTextAndReadBack)
{
    const QByteArray text = QByteArray(kHeader) + ".LIST\nNAME TYPE\nSTR INT\nX1, 5\nX2, 7\n";
    ASSERT_TRUE(writeFile(textPath(), text));

    // Rows count from 0, so X2 in the second data row is row 1. The data file is built, read back
    // and only then searched.
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X2")), 1);
    // The notice about the build is traced at error level although all goes well, so it belongs in
    // this list.
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Building binary sensor database.")});
    expectSameTable(CSensorPropDb::table(), CSensorPropDb::parseText(QString::fromLatin1(text)));

    // Padded to whole blocks and not readable as text.
    const QByteArray data = readFile(dataPath());
    // Rounds up to blocks of 8 bytes. This text has 80 bytes: (80 + 7) / 8 gives 10 blocks, so 80
    // again, while 81 bytes would give 88.
    EXPECT_EQ(data.size(), (text.size() + 7) / 8 * 8);
    EXPECT_FALSE(data.contains("NAME"));
}

TEST_F(SensorPropDbTest, UpdateOptionRebuildsAnExistingDataFile)
{
    ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nOLD\n"));
    ASSERT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("OLD")), 0);

    // The new text alone changes nothing, because an existing data file is read without a look at
    // the text.
    ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nNEW\n"));
    // Without the restart the lookup would be answered from the table in memory and the data file
    // would not be read again.
    restart();
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("OLD")), 0) << "no rebuild without the option";

    restart();
    // The mixed case is on purpose: the option name is matched in any case. The option still
    // counts after restart because the load waits for the next lookup.
    setArguments({QStringLiteral("--Update-DB")});
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("NEW")), 0);
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("OLD")), -1);
}

TEST_F(SensorPropDbTest, DbFileArgumentNamesTheTextSource)
{
    const QString other = tmp.path() + QStringLiteral("/other.txt");
    ASSERT_TRUE(writeFile(other, QByteArray(kHeader) + ".LIST\nNAME\nSTR\nFROM-ARG\n"));
    // Both sources exist and are valid, so a row FROM-ARG can only mean that the argument goes
    // before the current folder.
    ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nFROM-CWD\n"));
    setArguments({QStringLiteral("--DB-FILE=") + other});

    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("FROM-ARG")), 0);
    EXPECT_EQ(lines(Tracer::Info), QStringList{QStringLiteral("Using text database file %1").arg(other)});
}

TEST_F(SensorPropDbTest, RebuildWithoutTextSourceKeepsAndLoadsTheOldDataFile)
{
    ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nOLD\n"));
    ASSERT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("OLD")), 0);
    // The bytes of the first build, to be compared after the failed rebuild.
    const QByteArray oldData = readFile(dataPath());

    restart();
    // Asks for a rebuild from a text that does not exist, while a good data file lies in place.
    setArguments({QStringLiteral("--update-db"), QStringLiteral("--db-file=") + tmp.path() + "/missing.txt"});
    // The first load traced its own lines. Both the tracer and the collected list have to be
    // emptied, or they would appear among the errors below.
    tracer.takeTraceEntries();
    taken.clear();
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("OLD")), 0);
    // There is no "Building" line, because a missing source is noticed before the build starts.
    // The second line tells that the old file stays in use.
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("Cannot use the sensor database text '%1': it does not exist.")
                                         .arg(QDir::toNativeSeparators(tmp.path() + "/missing.txt")),
                                     QStringLiteral("Keeping sensor database %1.").arg(QDir::toNativeSeparators(dataPath()))}));
    EXPECT_EQ(readFile(dataPath()), oldData);
}

TEST_F(SensorPropDbTest, UnwritableDataFileGivesItsMessage)
{
    // Replaces the folder set by SetUp. That works without a reset because no lookup has loaded
    // the table yet.
    CSensorPropDb::setProgramDir(tmp.path() + QStringLiteral("/no/such/dir"));
    ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nX\n"));
    // The text is in order, yet no row is found: the table is taken from the data file and not
    // straight from the text.
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X")), -1);
    const QStringList e = errors();
    // Has to stop here on a wrong count, as the lines below index up to e[3].
    ASSERT_EQ(e.size(), 4) << e.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(e.mid(0, 2), (QStringList{QStringLiteral("Building binary sensor database."),
                                        QStringLiteral("Cannot write binary sensor database.")}));
    // Only the start is compared; the reason after the colon is left open.
    EXPECT_TRUE(e[2].startsWith(QStringLiteral("Cannot write the sensor database '%1': ")
                                    .arg(QDir::toNativeSeparators(tmp.path() + "/no/such/dir/sensordb.bin"))))
        << e[2].toStdString();
    EXPECT_EQ(e[3], QStringLiteral("Sensor database is not available."));
}

TEST_F(SensorPropDbTest, UnreadableDataFileGivesItsMessage)
{
    QDir().mkpath(dataPath()); // exists, but is no file
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X")), -1);
    // A folder counts as an existing data file, so no build from the text is tried and no line
    // about the text appears.
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("Cannot read the sensor database '%1': it is a folder.")
                                         .arg(QDir::toNativeSeparators(dataPath())),
                                     QStringLiteral("Sensor database is not available.")}));
}

TEST_F(SensorPropDbTest, OversizedDataFileIsRefusedWithoutReadingIt)
{
    QFile f(dataPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The extra 8 bytes keep a whole number of blocks, so the size limit is the only rule that
    // this file breaks.
    ASSERT_TRUE(f.resize(CSensorPropDb::maxFileSize + 8)); // sparse
    f.close();
    EXPECT_TRUE(CSensorPropDb::table().isEmpty());
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("Cannot read the sensor database '%1': it is larger than 256 MB.")
                                         .arg(QDir::toNativeSeparators(dataPath())),
                                     QStringLiteral("Sensor database is not available.")}));
}

TEST_F(SensorPropDbTest, ThirteenByteTextGivesSixteenByteFileAndPadDisappears)
{
    const QByteArray text("abcdefghijklm");
    ASSERT_EQ(text.size(), 13);
    const QByteArray key("another key");
    const QByteArray data = CSensorPropDb::encodeText(text, key);
    // 13 bytes are filled up with 3 spaces to two blocks of 8.
    EXPECT_EQ(data.size(), 16);
    const QByteArray plain = CSensorPropDb::decodeData(data, key);
    // The data file holds no text length, so decoding returns the padding as well. The parser does
    // not mind spaces at the end.
    EXPECT_EQ(plain, text + "   ");
    EXPECT_EQ(QString::fromLatin1(plain).trimmed(), QString::fromLatin1(text));
}

TEST_F(SensorPropDbTest, ScramblingDependsOnThePosition)
{
    // Eight equal blocks encipher to equal blocks; the scrambling must make
    // them differ in the file.
    const QByteArray data = CSensorPropDb::encodeText(QByteArray(64, 'A'), QByteArray("key!"));
    // Compares the first block with each of the other seven.
    for (int i = 1; i < 8; ++i)
        EXPECT_NE(data.mid(0, 8), data.mid(8 * i, 8));
    // 64 bytes are already whole blocks, so the text comes back without padding.
    EXPECT_EQ(CSensorPropDb::decodeData(data, QByteArray("key!")), QByteArray(64, 'A'));
}

TEST_F(SensorPropDbTest, WrongKeyOrDamagedFileGivesErrorAndEmptyTable)
{
    const QByteArray text = QByteArray(kHeader) + ".LIST\nNAME TYPE\nSTR INT\nX1, 5\n";
    // A well-formed file under another key. Its size is right, so only the decoded text can give
    // it away.
    const QByteArray good = CSensorPropDb::encodeText(text, QByteArray("some other key"));
    // The explicit length of 35 takes the closing zero byte of the literal into the key, in the
    // same way as a key from the settings gets one.
    QByteArray damaged = CSensorPropDb::encodeText(text, QByteArray("QeTo47%+rkMWPZdu3!*&=?bnfy$hsL^~58", 35));
    // One changed bit garbles the whole first block, where the decoded text should begin with
    // .PRODUCT.
    damaged[3] = char(damaged[3] ^ 0x40);
    // Three bytes fewer, so the file is no longer a whole number of blocks.
    const QByteArray truncated = damaged.left(damaged.size() - 3);
    for (const QByteArray& bytes : {good, damaged, truncated, QByteArray(1000, '\0')}) {
        // A failed load is remembered, so each damaged file needs a fresh table to be read at all.
        restart();
        ASSERT_TRUE(writeFile(dataPath(), bytes));
        taken.clear();
        tracer.takeTraceEntries();
        EXPECT_TRUE(CSensorPropDb::table().isEmpty());
        const QStringList e = errors();
        // The parser traces its message first, then the load repeats the reason in lower case
        // after the path. The line number depends on the garbled bytes, so only the start is
        // compared.
        ASSERT_EQ(e.size(), 2);
        EXPECT_TRUE(e[0].startsWith(QStringLiteral("Invalid file content. Line "))) << e[0].toStdString();
        EXPECT_TRUE(e[1].startsWith(QStringLiteral("Cannot read the sensor database '%1': invalid file content. Line ")
                                        .arg(QDir::toNativeSeparators(dataPath()))))
            << e[1].toStdString();
    }
}

TEST_F(SensorPropDbTest, KeysComeFromTheSettingsAndAreNeverTraced)
{
    const QString fileKey = QStringLiteral("site key 2026");
    {
        // The block ends the settings object, which writes the file before the first lookup reads
        // the keys from it.
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue(QStringLiteral("SensorPropDb/spd.val.key"), fileKey);
        s.setValue(QStringLiteral("SensorPropDb/spd.val.defkey"), QStringLiteral("12345678"));
    }
    const QByteArray text = QByteArray(kHeader) + ".LIST\nNAME\nSTR\nX\n";
    ASSERT_TRUE(writeFile(textPath(), text));
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X")), 0);

    // The file is keyed with the setting: the key text and its zero byte.
    QByteArray keyBytes = fileKey.toUtf8();
    keyBytes.append('\0');
    EXPECT_EQ(CSensorPropDb::decodeData(readFile(dataPath()), keyBytes).trimmed(), text.trimmed());

    // A file of the built-in key is unreadable under another key.
    ASSERT_TRUE(CSensorPropDb::buildDataFile(textPath(), dataPath(), true));
    // The restart names the same settings file again, so the load tries the site key on a file
    // made with the built-in one.
    restart();
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X")), -1);

    // Searches the lines already collected together with those still in the tracer, whatever their
    // level, for the two keys of the settings and for parts of the built-in ones.
    for (const TraceEntry& e : taken + tracer.takeTraceEntries()) {
        EXPECT_FALSE(e.text.contains(fileKey)) << e.text.toStdString();
        EXPECT_FALSE(e.text.contains(QStringLiteral("12345678"))) << e.text.toStdString();
        EXPECT_FALSE(e.text.contains(QStringLiteral("QeTo47"))) << e.text.toStdString();
        EXPECT_FALSE(e.text.contains(QStringLiteral("90716253"))) << e.text.toStdString();
    }
}

TEST_F(SensorPropDbTest, KeySettingOfInvalidLengthIsRefused)
{
    for (const QString& setting : {QStringLiteral("spd.val.key"), QStringLiteral("spd.val.defkey")}) {
        // Removes the file of the previous round, so that each setting is tested alone.
        QFile::remove(settingsPath());
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            // 60 characters are more than the 56 bytes that a Blowfish key may have.
            s.setValue(QStringLiteral("SensorPropDb/") + setting, QString(60, QLatin1Char('k')));
        }
        restart();
        // A usable text is there, so the refusal can only come from the key. The key is checked
        // before any build, hence no "Building" line below.
        ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nX\n"));
        taken.clear();
        EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X")), -1);
        EXPECT_EQ(errors(), (QStringList{QStringLiteral("Invalid sensor database key setting."),
                                         QStringLiteral("Sensor database is not available.")}));
    }
}

// One faulty text with the single error it must give. The name also becomes part of the test's
// name.
struct ParseError {
    const char* name;
    const char* text;
    const char* message;
    int columnsLeft; // columns of the lists kept
};

const ParseError kParseErrors[] = {
    {"product", ".PRODUCT Other\n.LIST\nA\nSTR\nx\n", "Invalid product key in sensor data base. Line 1.", 0},
    {"product without value", ".PRODUCT\n", "Invalid product key in sensor data base. Line 1.", 0},
    {"product after a list", ".PRODUCT Korvane\n.LIST\nA\nSTR\nx\n.LIST\nB\nSTR\ny\n.PRODUCT x\n",
     "Invalid product key in sensor data base. Line 10.", 0},
    {"file", ".PRODUCT Korvane\n.FILE Sensor XY\n", "Invalid file key in sensor data base. Line 2.", 0},
    {"file after a list", ".LIST\nA\nSTR\nx\n.LIST\nB\nSTR\ny\n.FILE none\n",
     "Invalid file key in sensor data base. Line 9.", 0},
    {"content before list", ".PRODUCT Korvane\nNAME\n", "Invalid file content. Line 2.", 0},
    {"reused key in list", ".LIST\nA B A\n", "Reused key in list header. Line 2.", 0},
    {"reused key of earlier list", ".LIST\nA B\nSTR INT\nx, 1\n.LIST\nC A\n",
     "Reused key in list header. Line 6.", 2},
    {"type line too short", ".LIST\nA B\nSTR\n", "Invalid list header. Line 3.", 0},
    {"type line too long", ".LIST\nA\nSTR INT\n", "Invalid list header. Line 3.", 0},
    {"row too short", ".LIST\nA B\nSTR INT\nx\n", "Incomplete list data block. Line 4.", 0},
    {"empty values skipped", ".LIST\nA B\nSTR INT\nx,,\n", "Incomplete list data block. Line 4.", 0},
    {"row too short in second list", ".LIST\nA\nSTR\nx\n.LIST\nB C\nINT INT\n1\n",
     "Incomplete list data block. Line 8.", 1},
    {"crlf line numbers", ".PRODUCT Korvane\r\n\r\n// note\r\nX\r\n", "Invalid file content. Line 4.", 0},
};

// Makes GoogleTest print the case name instead of the bytes of the struct.
void PrintTo(const ParseError& p, std::ostream* os)
{
    *os << p.name;
}

// The fixture already derives from testing::Test, so only the parameter interface is added.
// TestWithParam would bring in that base class a second time.
class SensorPropTextErrors : public SensorPropDbTest, public ::testing::WithParamInterface<ParseError> {};

TEST_P(SensorPropTextErrors, ExactMessageAndWhatStays)
{
    const ParseError& p = GetParam();
    const CSensorPropTable table = CSensorPropDb::parseText(QString::fromLatin1(p.text));
    // Exactly one message is expected, because parsing ends at the first error.
    EXPECT_EQ(errors(), QStringList{QString::fromLatin1(p.message)});
    EXPECT_EQ(table.size(), p.columnsLeft);
}

INSTANTIATE_TEST_SUITE_P(AllMessages, SensorPropTextErrors, ::testing::ValuesIn(kParseErrors),
                         [](const ::testing::TestParamInfo<ParseError>& info) {
                             // GoogleTest allows only letters, digits and underscores in a test
                             // name, so "file after a list" becomes "file_after_a_list". The names
                             // must stay different after the replacement.
                             std::string n = info.param.name;
                             for (char& c : n)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

TEST_F(SensorPropDbTest, ErrorsOfTheLoadReachTheTraceWithAnEmptyTable)
{
    ASSERT_TRUE(writeFile(textPath(), ".PRODUCT Korvane\n.FILE Sensor DB\n.LIST\nA\nSTR\nx\n.PRODUCT nope\n"));
    EXPECT_TRUE(CSensorPropDb::table().isEmpty());
    // The reason appears twice: first as the parser's own line, then in lower case after the path
    // of the refused text.
    EXPECT_EQ(errors(), (QStringList{QStringLiteral("Building binary sensor database."),
                                     QStringLiteral("Invalid product key in sensor data base. Line 7."),
                                     QStringLiteral("Cannot use the sensor database text '%1': invalid product key in "
                                                    "sensor data base. Line 7.")
                                         .arg(QDir::toNativeSeparators(textPath())),
                                     QStringLiteral("Sensor database is not available.")}));
    // A header value is traced before it is checked, so the refused product name appears too. No
    // line about reading follows, as no data file was made.
    EXPECT_EQ(lines(Tracer::Debug),
              (QStringList{QStringLiteral("Loading sensor database %1.").arg(QDir::toNativeSeparators(dataPath())),
                           QStringLiteral("Product: Korvane"), QStringLiteral("File: Sensor DB"),
                           QStringLiteral("Product: nope")}));
    EXPECT_FALSE(QFileInfo::exists(dataPath())) << "a refused text is never encoded";
}

TEST_F(SensorPropDbTest, HeaderLinesAreTracedAtDebugLevel)
{
    // Blanks and tabs around a value and a comment behind it are dropped. "Korvane 2" passes, so
    // the product name need not match to the last character.
    CSensorPropDb::parseText(QStringLiteral(".PRODUCT  Korvane 2 \n.FILE\tSensor DB\n.VERSION 3.1 // c\n"));
    EXPECT_EQ(lines(Tracer::Debug), (QStringList{QStringLiteral("Product: Korvane 2"),
                                                 QStringLiteral("File: Sensor DB"),
                                                 QStringLiteral("Version: 3.1")}));
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(SensorPropDbTest, TypedLookups)
{
    const QByteArray text = QByteArray(kHeader)
                            + ".LIST\n"
                              "NAME TYPE  SCALE    FLAG  RAW   NOTE\n"
                              "STR  INT   DBL,-3   INT   FOO   STR\n"
                              "X1,  5,    2500,    1,    a,    \"quoted, text\"\n"
                              "X2,  abc,  1.5e3,   0,    b,    plain\n";
    const CSensorPropTable table = CSensorPropDb::parseText(QString::fromLatin1(text));
    ASSERT_TRUE(errors().isEmpty()) << errors().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(table.size(), 6);
    EXPECT_EQ(table[2].exponent, -3);
    EXPECT_EQ(table[4].type, CSensorPropColumn::NoType);
    // The exponent is applied while parsing: 2500 with -3 is stored as 2.5, and 1.5e3 as 1.5.
    EXPECT_EQ(table[2].values[0].toDouble(), 2.5);
    EXPECT_EQ(table[2].values[1].toDouble(), 1.5);
    // The comma inside quotes still splits; the quote marks go.
    EXPECT_EQ(table[5].values[0].toString(), QStringLiteral("quoted"));
    // A column of unknown type keeps its place and its rows, but its values are invalid.
    EXPECT_FALSE(table[4].values[0].isValid());
    EXPECT_EQ(table[1].values[1].toInt(), 0); // "abc" as INT

    // As a data file source the same text is refused as a whole: "FOO" is
    // no type, "abc" no number.
    ASSERT_TRUE(writeFile(textPath(), text));
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X1")), -1);
    EXPECT_TRUE(errors().contains(QStringLiteral("Invalid type of column RAW. Line 6.")));
    QByteArray checked = text;
    // Repairs the two faults that the whole-table check refuses, so that the lookups below have a
    // table. RAW is a text column from here on.
    checked.replace("abc", "7").replace("FOO", "STR");
    ASSERT_TRUE(writeFile(textPath(), checked));
    // The refused load would otherwise stay in force and the repaired text would not be read.
    restart();
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X1")), 0);
    // Values are compared with regard to case: X1 is found and x1 is not.
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("x1")), -1);
    EXPECT_EQ(db.findRow(QStringLiteral("NOPE"), QStringLiteral("X1")), -1);
    // A number column is searched by text as well: "5" finds the value 5 in row 0.
    EXPECT_EQ(db.findRow(QStringLiteral("TYPE"), QStringLiteral("5")), 0);

    // The start value -1 tells a written 0 from an argument that was left alone.
    int i = -1;
    EXPECT_TRUE(db.getInt(QStringLiteral("TYPE"), 0, &i));
    EXPECT_EQ(i, 5);
    i = -1;
    EXPECT_FALSE(db.getInt(QStringLiteral("NAME"), 0, &i)) << "text that is no number";
    EXPECT_EQ(i, 0) << "written because the row is in range";
    i = -1;
    // The table has the rows 0 and 1, so 2 is the first row outside it.
    EXPECT_FALSE(db.getInt(QStringLiteral("TYPE"), 2, &i));
    EXPECT_EQ(i, -1) << "not written out of range";
    EXPECT_FALSE(db.getInt(QStringLiteral("RAW"), 0, &i)) << "text that is no number";

    double d = 0;
    EXPECT_TRUE(db.getDouble(QStringLiteral("SCALE"), 0, &d));
    EXPECT_EQ(d, 2.5);
    EXPECT_FALSE(db.getDouble(QStringLiteral("SCALE"), -1, &d));

    bool b = false;
    // FLAG is an INT column: 1 reads as true and 0 as false.
    EXPECT_TRUE(db.getBool(QStringLiteral("FLAG"), 0, &b));
    EXPECT_TRUE(b);
    EXPECT_TRUE(db.getBool(QStringLiteral("FLAG"), 1, &b));
    EXPECT_FALSE(b);
    EXPECT_FALSE(db.getBool(QStringLiteral("NOPE"), 0, &b));

    EXPECT_EQ(db.getString(QStringLiteral("NOTE"), 1), QStringLiteral("plain"));
    // A negative row, a row past the end and an unknown key all give an empty text, so the caller
    // cannot tell them apart by the result.
    EXPECT_EQ(db.getString(QStringLiteral("NAME"), -1), QString());
    EXPECT_EQ(db.getString(QStringLiteral("NAME"), 2), QString());
    EXPECT_EQ(db.getString(QStringLiteral("NOPE"), 0), QString());
}

TEST_F(SensorPropDbTest, PartEdgeCasesOfTheText)
{
    // NAME TYPE / STR INT / X1, 5.
    CSensorPropTable t = CSensorPropDb::parseText(QStringLiteral(".LIST\nNAME TYPE\nSTR INT\nX1, 5\n"));
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0].values, QVector<QVariant>{QVariant(QStringLiteral("X1"))});
    EXPECT_EQ(t[1].values, QVector<QVariant>{QVariant(5)});

    // Two commas in a row move the following values one column left.
    t = CSensorPropDb::parseText(QStringLiteral(".LIST\nA B C\nSTR STR STR\n\"x\",,y,z\n"));
    ASSERT_EQ(t.size(), 3);
    EXPECT_EQ(t[0].values[0].toString(), QStringLiteral("x"));
    EXPECT_EQ(t[1].values[0].toString(), QStringLiteral("y"));
    EXPECT_EQ(t[2].values[0].toString(), QStringLiteral("z"));

    // Exponents: exact powers, empty or bad exponent as 0, type before the first comma.
    t = CSensorPropDb::parseText(
        QStringLiteral(".LIST\nA B C D E\nDBL,2 DBL, DBL,x DBL,-3,9 BAD,2\n1.25, 7, 7, 2500, 1\n"));
    ASSERT_EQ(t.size(), 5);
    // 1.25 with exponent 2 gives 125. Only the part between the first and the second comma counts,
    // so "DBL,-3,9" further down turns 2500 into 2.5.
    EXPECT_EQ(t[0].values[0].toDouble(), 125.0);
    EXPECT_EQ(t[1].values[0].toDouble(), 7.0);
    EXPECT_EQ(t[2].values[0].toDouble(), 7.0);
    EXPECT_EQ(t[3].values[0].toDouble(), 2.5);
    // Type and exponent are read separately: the unknown type BAD still leaves the exponent 2 in
    // the column.
    EXPECT_EQ(t[4].type, CSensorPropColumn::NoType);
    EXPECT_EQ(t[4].exponent, 2);

    // Surplus values are ignored; tabs, comments and blank lines are skipped.
    t = CSensorPropDb::parseText(QStringLiteral("// c\n\n.LIST\t// list\nA\tB\nINT INT\n1, 2, 3 // more\n"));
    ASSERT_EQ(t.size(), 2);
    // The row has three values for two columns; the 3 is dropped without a message.
    EXPECT_EQ(t[1].values, QVector<QVariant>{QVariant(2)});
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(SensorPropDbTest, SecondListWithReusedKeyRefusesTheWholeText)
{
    // The parser keeps the first list; the data file takes all or nothing.
    const char text[] = ".LIST\nNAME TYPE\nSTR INT\nX1, 5\n.LIST\nOTHER TYPE\nINT INT\n1, 2\n";
    EXPECT_EQ(CSensorPropDb::parseText(QString::fromLatin1(text)).size(), 2);
    ASSERT_TRUE(writeFile(textPath(), text));
    // Not even the complete first list is served, although the parser alone returned its two
    // columns.
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("X1")), -1);
    int v = 0;
    EXPECT_FALSE(db.getInt(QStringLiteral("TYPE"), 0, &v));
    EXPECT_TRUE(errors().contains(QStringLiteral("Reused key in list header. Line 6.")));
    EXPECT_FALSE(QFileInfo::exists(dataPath()));
}

TEST_F(SensorPropDbTest, SeveralListsShareTheRowIndex)
{
    const CSensorPropTable t = CSensorPropDb::parseText(
        QStringLiteral(".LIST\nNAME\nSTR\nA\nB\n.LIST\nLIMIT\nDBL\n1\n2\n"));
    // One column from each list. Row 1 is B in NAME and 2 in LIMIT, so a row found in one list
    // also serves as the index into the other.
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[1].key, QStringLiteral("LIMIT"));
    EXPECT_EQ(t[1].values[1].toDouble(), 2.0);
}

TEST_F(SensorPropDbTest, LongLinesContinueAsTheNextLine)
{
    // A 600-character comment: its last 88 characters are a line of their
    // own, which is no comment.
    const QString text = QStringLiteral("//") + QString(598, QLatin1Char('c')) + QStringLiteral("\n");
    CSensorPropDb::parseText(text);
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Invalid file content. Line 2.")});

    // Exactly 512 characters stay one line.
    taken.clear();
    const QString exact = QStringLiteral("//") + QString(510, QLatin1Char('c')) + QStringLiteral("\nX\n");
    CSensorPropDb::parseText(exact);
    EXPECT_EQ(errors(), QStringList{QStringLiteral("Invalid file content. Line 2.")});
}

TEST_F(SensorPropDbTest, NumbersAreReadInTheCLocaleWhateverTheDefault)
{
    const QLocale saved;
    // German writes a decimal comma, so a parser using the default locale would misread 2.5.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const CSensorPropTable t = CSensorPropDb::parseText(QStringLiteral(".LIST\nA B\nDBL DBL\n2.5, 1,5\n"));
    // Set back before the first check, so that a failing test does not leave the German locale to
    // the tests after it.
    QLocale::setDefault(saved);
    ASSERT_EQ(t.size(), 2);
    EXPECT_EQ(t[0].values[0].toDouble(), 2.5);
    // The row splits into 2.5, 1 and 5. The two columns take the first two values and the 5 is
    // surplus.
    EXPECT_EQ(t[1].values[0].toDouble(), 1.0); // "1,5" is two values
}

TEST_F(SensorPropDbTest, LoadHappensOnceForConcurrentFirstLookups)
{
    ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nA\nB\nC\n"));
    // Counted from eight threads at once, hence atomic.
    std::atomic<int> found{0};
    std::vector<QThread*> threads;
    for (int i = 0; i < 8; ++i) {
        threads.push_back(QThread::create([&found] {
            // Each thread has an object of its own; what they share is the table of the process,
            // whose first load they race for.
            CSensorPropDb local;
            if (local.findRow(QStringLiteral("NAME"), QStringLiteral("C")) == 2)
                ++found;
        }));
        threads.back()->start();
    }
    for (QThread* t : threads) {
        // A QThread must have finished before it is deleted.
        t->wait();
        delete t;
    }
    EXPECT_EQ(found.load(), 8);
    // Eight successful lookups but one reading of the file: the other threads waited for the first
    // load and used its table.
    EXPECT_EQ(lines(Tracer::Debug).count(QStringLiteral("Reading sensor database.")), 1);
}

TEST_F(SensorPropDbTest, AFailedLoadIsNotRetried)
{
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("A")), -1);
    // A valid text now lies in place, but the failed load is remembered until the table is reset,
    // so the second lookup finds nothing either.
    ASSERT_TRUE(writeFile(textPath(), QByteArray(kHeader) + ".LIST\nNAME\nSTR\nA\n"));
    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("A")), -1);
    EXPECT_EQ(errors().size(), 2) << "the missing text and the missing table, once";
}

// The table the build put beside the test binaries, from the shipped text.
TEST_F(SensorPropDbTest, ShippedTableHasEveryModelAndKey)
{
    // Takes back the program folder of the fixture, so that the data file beside the test binaries
    // is used.
    CSensorPropDb::resetForTesting();
    CSensorPropDb::setCurrentDir(cwd); // no text here: the built file must be used
    ASSERT_TRUE(QFileInfo::exists(kvntest::binaryDir() + QStringLiteral("/sensordb.bin")));

    QFile source(shippedTextPath());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // Compares the table loaded from the built file with a fresh parse of the shipped text, so a
    // data file older than the text fails here.
    expectSameTable(CSensorPropDb::table(), CSensorPropDb::parseText(QString::fromLocal8Bit(source.readAll())));
    EXPECT_TRUE(errors().isEmpty()) << errors().join(QLatin1Char('|')).toStdString();

    // The build made it through the program's own rebuild path.
    const QString rebuilt = tmp.path() + QStringLiteral("/rebuilt.bin");
    ASSERT_TRUE(CSensorPropDb::buildDataFile(shippedTextPath(), rebuilt, true));
    // Equal byte for byte, so the encoding must depend on nothing but the text and the key.
    EXPECT_EQ(readFile(rebuilt), readFile(kvntest::binaryDir() + QStringLiteral("/sensordb.bin")));

    const char* keys[] = {"NAME",   "NEWGEN", "SQM",    "USB_ID",  "FW",     "CAVAUX", "APER",   "APERLO",
                          "APERHI", "MAXAVN", "CAVLO",  "CAVHI",   "FRQLO",  "FRQHI",  "TRGLO",  "TRGHI",
                          "SAMPLO", "OTASNG", "STAT",   "TSL",     "EXCLHI", "WIDTHLO", "TRC",   "TRCAUX",
                          "TRCPULS", "TRCDRP", "TRCOFS", "TIMELO", "TIMEHI", "NOHRES", "VIDBW", "IDN"};
    // Catches a key lost or doubled in number when the list above is edited.
    ASSERT_EQ(sizeof(keys) / sizeof(keys[0]), 32u);
    // The length of the first column is taken as the number of models.
    const int models = CSensorPropDb::table().value(0).values.size();
    for (const char* key : keys) {
        // The last row must be filled and the row after it empty, which holds for a column only if
        // it is as long as the first one.
        EXPECT_EQ(db.getString(QLatin1String(key), models - 1).isEmpty(), false) << key;
        EXPECT_EQ(db.getString(QLatin1String(key), models), QString()) << key;
    }

    EXPECT_EQ(db.findRow(QStringLiteral("NAME"), QStringLiteral("WMX-Z00")), 0);
    struct Model {
        const char* name;
        bool newGen;
        bool sqm;
        bool ota;
    };
    const Model expected[] = {{"WMX-Z11", false, false, false}, {"WMX-Z81", false, false, false},
                              {"WMX-Z51", true, false, false},  {"WMX-Z56", true, false, false},
                              {"WMX-Z58", true, false, true},   {"WMX-Z90", true, true, false}};
    for (const Model& m : expected) {
        const int row = db.findRow(QStringLiteral("NAME"), QLatin1String(m.name));
        // Row 0 belongs to WMX-Z00 and -1 means not found, so a real model needs a row above 0.
        ASSERT_GT(row, 0) << m.name;
        // Starts with the opposite value, so that the check passes only if getBool writes the
        // flag.
        bool v = !m.newGen;
        EXPECT_TRUE(db.getBool(QStringLiteral("NEWGEN"), row, &v));
        EXPECT_EQ(v, m.newGen) << m.name;
        EXPECT_TRUE(db.getBool(QStringLiteral("SQM"), row, &v));
        EXPECT_EQ(v, m.sqm) << m.name;
        EXPECT_TRUE(db.getBool(QStringLiteral("OTASNG"), row, &v));
        EXPECT_EQ(v, m.ota) << m.name;
        EXPECT_TRUE(db.getString(QStringLiteral("USB_ID"), row).startsWith(QStringLiteral("0x"))) << m.name;
    }
    // No model offers a trace time that the trace set-up refuses (1 s at most).
    for (int row = 0; row < models; ++row) {
        double longest = 0;
        EXPECT_TRUE(db.getDouble(QStringLiteral("TIMEHI"), row, &longest));
        EXPECT_LE(longest, 1.0) << db.getString(QStringLiteral("NAME"), row).toStdString();
    }
    double aper = 0;
    EXPECT_TRUE(db.getDouble(QStringLiteral("APER"), 0, &aper));
    EXPECT_DOUBLE_EQ(aper, 0.02);
    double frqHi = 0;
    EXPECT_TRUE(db.getDouble(QStringLiteral("FRQHI"), db.findRow(QStringLiteral("NAME"), QStringLiteral("WMX-Z51")), &frqHi));
    EXPECT_DOUBLE_EQ(frqHi, 18e9);
}

// A sensor found by a search or added by its address is known by the table
// row its identification names, or by its USB product id.
TEST_F(SensorPropDbTest, FoundSensorsTakeTheTypeOfTheirTableRow)
{
    // As in the test before, the shipped data file is used and not one made from a test text.
    CSensorPropDb::resetForTesting();
    CSensorPropDb::setCurrentDir(cwd);
    // The text goes first, without regard to case or blanks around it: SQMS-6 gives WMX-Z90 with
    // id 0 and with 0x0051. If the text is unknown the USB id decides, as for SQMX-9 with 0x0090.
    // WMX-Z00 and the id 0 count as unknown.
    const struct {
        const char* model;
        uint16_t usbId;
        const char* type;   // empty: unknown
    } cases[] = {
        {"SQMS-6", 0, "WMX-Z90"},        {"sqms-6", 0, "WMX-Z90"},       {" SQMS-6 ", 0, "WMX-Z90"},
        {"SQMS-6", 0x0051, "WMX-Z90"},   {"WMX-Z56N", 0, "WMX-Z56N"},    {"wmx-z51", 0, "WMX-Z51"},
        {"WMX-Z90", 0, "WMX-Z90"},       {"SQMX-9", 0x0090, "WMX-Z90"},  {"???", 0x0156, "WMX-Z56N"},
        {"SQMX-9", 0, ""},               {"", 0, ""},                    {"SQMX-9", 0x1234, ""},
        {"WMX-Z00", 0, ""},              {"SQMX-9", 0x0000, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db.sensorTypeFor(QLatin1String(c.model), c.usbId), QLatin1String(c.type))
            << c.model << " " << c.usbId;
        // A type that was found must lead back to a row above 0, as row 0 is no result for a found
        // sensor.
        if (*c.type) {
            EXPECT_GT(db.findRow(QStringLiteral("NAME"), QLatin1String(c.type)), 0) << c.model;
        }
    }
}


struct WholeTableCase {
    const char* name;
    const char* text;
    const char* reason; // empty: taken
};

const WholeTableCase kWholeTableCases[] = {
    {"good", ".LIST\nNAME A\nSTR DBL,-3\nX, 1.5\n", ""},
    {"surplus values", ".LIST\nNAME A\nSTR INT\nX, 1, 2\n", ""},
    {"empty", "", "No property list in the sensor data base."},
    {"comments only", "// x\n\n", "No property list in the sensor data base."},
    {"settings file", "[General]\nkey=value\n", "Invalid file content. Line 1."},
    {"list without header", ".LIST\n", "List without data rows. Line 1."},
    {"header without types", ".LIST\nNAME\n", "List without data rows. Line 2."},
    {"types without rows", ".LIST\nNAME\nSTR\n", "List without data rows. Line 3."},
    {"second list without rows", ".LIST\nNAME\nSTR\nX\n.LIST\nB\nINT\n", "List without data rows. Line 7."},
    {"cut in a row", ".LIST\nNAME A B\nSTR INT INT\nX, 1, 2\nY, 3", "Incomplete list data block. Line 5."},
    {"no name column", ".LIST\nA\nSTR\nx\n", "No NAME column in the sensor data base."},
    {"unknown type", ".LIST\nNAME A\nSTR FOO\nX, 1\n", "Invalid type of column A. Line 3."},
    {"bad exponent", ".LIST\nNAME A\nSTR DBL,x\nX, 1\n", "Invalid type of column A. Line 3."},
    {"two exponents", ".LIST\nNAME A\nSTR DBL,-3,9\nX, 1\n", "Invalid type of column A. Line 3."},
    {"no integer", ".LIST\nNAME A\nSTR INT\nX, 1.5\n", "No number in column A. Line 4."},
    {"no double", ".LIST\nNAME A\nSTR DBL\nX, 1\nY, abc\n", "No number in column A. Line 5."},
};

void PrintTo(const WholeTableCase& c, std::ostream* os)
{
    *os << c.name;
}

class SensorPropWholeTable : public SensorPropDbTest, public ::testing::WithParamInterface<WholeTableCase> {};

TEST_P(SensorPropWholeTable, TakenOrRefusedWithItsFirstError)
{
    const WholeTableCase& c = GetParam();
    CSensorPropTable table;
    // The table starts with a column and the reason with a stale text, to show that checkText
    // replaces both: a success clears the reason and a refusal empties the table.
    table.append(CSensorPropColumn());
    QString reason = QStringLiteral("stale");
    const bool taken = CSensorPropDb::checkText(QString::fromLatin1(c.text), &table, &reason);
    EXPECT_EQ(reason, QString::fromLatin1(c.reason));
    EXPECT_EQ(taken, *c.reason == '\0');
    // An accepted text gives the same table as the parser alone; the check only refuses and does
    // not alter values.
    if (taken)
        expectSameTable(table, CSensorPropDb::parseText(QString::fromLatin1(c.text)));
    else
        EXPECT_TRUE(table.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Texts, SensorPropWholeTable, ::testing::ValuesIn(kWholeTableCases),
                         [](const ::testing::TestParamInfo<WholeTableCase>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

// "--update-db" with a text that is cut, of another kind, or no file at all:
// the good data file stays byte for byte and serves the run, and the line
// names the text and why.
TEST_F(SensorPropDbTest, RefusedTextKeepsAndLoadsTheGoodDataFile)
{
    QFile shipped(shippedTextPath());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray good = shipped.readAll();
    // The cut text below takes the first 2000 bytes, so the shipped text has to be longer for the
    // cut to remove something.
    ASSERT_GT(good.size(), 2000);
    ASSERT_TRUE(writeFile(textPath(), good));
    // This first lookup builds the good data file, whose bytes are the reference for all the cases
    // below.
    ASSERT_EQ(db.sensorTypeFor(QStringLiteral("WMX-Z51")), QStringLiteral("WMX-Z51"));
    const QByteArray goodData = readFile(dataPath());

    const QString fifo = cwd + QStringLiteral("/fifo.txt");
    // Opening a FIFO for reading blocks until a writer appears, so the program has to refuse it by
    // its file type before it opens it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir().mkpath(cwd + QStringLiteral("/folder.txt"));
    ASSERT_TRUE(writeFile(cwd + QStringLiteral("/cut.txt"), good.left(2000)));
    ASSERT_TRUE(writeFile(cwd + QStringLiteral("/settings.ini"), "[General]\nLanguage=en\n"));
    ASSERT_TRUE(writeFile(cwd + QStringLiteral("/empty.txt"), ""));
    ASSERT_TRUE(writeFile(cwd + QStringLiteral("/noise.txt"), QByteArray(3000, '\x9c')));
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"cut.txt", "incomplete list data block. Line "},
        {"settings.ini", "invalid file content. Line 1."},
        {"empty.txt", "it is empty."},
        {"noise.txt", "invalid file content. Line 1."},
        {"fifo.txt", "it is no regular file."},
        {"folder.txt", "it is a folder."},
        {"missing.txt", "it does not exist."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        restart();
        // The file names are relative. They are resolved against the folder set with
        // setCurrentDir, as the full path in the expected message shows.
        setArguments({QStringLiteral("--update-db"), QStringLiteral("--db-file=") + QLatin1String(c.file)});
        taken.clear();
        tracer.takeTraceEntries();
        // The lookup runs the refused rebuild first and is then answered from the data file kept.
        EXPECT_EQ(db.sensorTypeFor(QStringLiteral("WMX-Z51")), QStringLiteral("WMX-Z51"));
        double frequency = 0;
        EXPECT_TRUE(db.getDouble(QStringLiteral("FRQHI"), db.findRow(QStringLiteral("NAME"), QStringLiteral("WMX-Z51")), &frequency));
        EXPECT_DOUBLE_EQ(frequency, 18e9);
        EXPECT_EQ(readFile(dataPath()), goodData);
        const QStringList e = errors();
        const QString prefix = QStringLiteral("Cannot use the sensor database text '%1': ")
                                   .arg(QDir::toNativeSeparators(cwd + QLatin1Char('/') + QLatin1String(c.file)));
        // Protects the index e.size() - 2 below. The count itself varies, because a text refused
        // for its content adds lines of its own before the last two.
        ASSERT_GE(e.size(), 2);
        EXPECT_TRUE(e[e.size() - 2].startsWith(prefix + QLatin1String(c.reason))) << e[e.size() - 2].toStdString();
        EXPECT_EQ(e.last(), QStringLiteral("Keeping sensor database %1.").arg(QDir::toNativeSeparators(dataPath())));
    }
}

// The build's own tool refuses what the program refuses and writes nothing.
TEST_F(SensorPropDbTest, BuildToolRefusesACutText)
{
    QFile shipped(shippedTextPath());
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QString cut = tmp.path() + QStringLiteral("/cut.txt");
    // The same cut as in the test before, here passed to the tool as a file.
    ASSERT_TRUE(writeFile(cut, shipped.readAll().left(2000)));
    const QString target = tmp.path() + QStringLiteral("/out.bin");
    QProcess tool;
    tool.setProcessEnvironment(kvntest::childTestEnvironment());
    tool.start(kvntest::buildDir() + QStringLiteral("/tools/kvn_sensordb_build"), {cut, target});
    ASSERT_TRUE(tool.waitForStarted());
    ASSERT_TRUE(kvntest::waitForExit(tool, 60000));
    // Exit code 1 stands for a refused text. The checks on the error output tell it from another
    // failure with the same code.
    EXPECT_EQ(tool.exitCode(), 1);
    const QString printed = QString::fromLocal8Bit(tool.readAllStandardError());
    EXPECT_TRUE(printed.contains(QStringLiteral("the property text is refused"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Incomplete list data block. Line "))) << printed.toStdString();
    // The text is checked before the target is written, so a refusal leaves no data file that a
    // later build step could pick up.
    EXPECT_FALSE(QFileInfo::exists(target));
}

} // namespace
