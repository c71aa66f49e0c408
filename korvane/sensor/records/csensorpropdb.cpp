/*
 * Loads a table of sensor properties from an enciphered data file and answers lookups by column
 * key and row. The first call of table() runs loadTable, which picks the cipher keys, rebuilds the
 * data file from a text source when it is absent or an update is asked for, then decodes and
 * parses it. PropTextParser does the parsing, strictly for files and leniently for parseText. The
 * table, directories and key settings path sit in one process-wide state under a mutex. The
 * setters must run before the first lookup, since they do not cause a reload.
 */
#include "sensor/records/csensorpropdb.h"

#include "foundation/cappoptions.h"
#include "foundation/filedoor.h"
#include "foundation/settingsfile.h"
#include "foundation/tracer.h"
#include "sensor/records/crypto.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <cmath>
#include <functional>

const char* const CSensorPropDb::dataFileName = "sensordb.bin";
const char* const CSensorPropDb::textFileName = "_sensordb.txt";

namespace {

// Byte scrambling over the enciphered data file: byte i is XORed with
// (kScrambleStart + i * kScrambleStep) mod 256. The step is odd so the
// running value passes through all 256 values before it repeats. Changing
// either constant makes every existing "sensordb.bin" unreadable.
const unsigned char kScrambleStart = 0xA5;
const unsigned char kScrambleStep = 0x3D;

// Built-in cipher keys. A setting may replace them; neither the built-in
// keys nor a configured one is ever written to the trace log.
const char kBuiltInFileKeyText[] = "QeTo47%+rkMWPZdu3!*&=?bnfy$hsL^~58";
const char kBuiltInDefaultKey[] = "90716253";

// Where a key override is read: the program's "settings" file.
const char kKeyGroup[] = "SensorPropDb";
const char kFileKeySetting[] = "spd.val.key";
const char kDefaultKeySetting[] = "spd.val.defkey";

// Longest line handed to the parser; the rest of a longer line follows as
// the next line.
const int kMaxLineLength = 512;

// The valid flag covers configured keys only: one override of unusable length turns it false, and
// callers then give up instead of falling back to the built-in key.
struct CipherKeys {
    QByteArray fileKey;
    QByteArray defaultKey;
    bool valid = true;
};

CipherKeys builtInKeys()
{
    CipherKeys keys;
    // The key text with its terminating zero byte: 35 bytes.
    keys.fileKey = QByteArray(kBuiltInFileKeyText, int(sizeof(kBuiltInFileKeyText)));
    // This constructor stops at the terminating zero, so unlike the file key the default key does
    // not contain it.
    keys.defaultKey = QByteArray(kBuiltInDefaultKey);
    return keys;
}

// Blowfish takes keys of 32 to 448 bits, which is 4 to 56 bytes. A configured file key gets a zero
// byte appended first, so its text may have 3 to 55 bytes in UTF-8.
bool validKeyLength(const QByteArray& key)
{
    return key.size() >= 4 && key.size() <= 56;
}

struct PropState {
    QMutex mutex;
    // Stays true until the first table() call, and only resetForTesting sets it again.
    bool loadNeeded = true;
    CSensorPropTable table;
    QString programDir;
    QString currentDir;
    QString keySettingsFile;
};

// Created at first use, so it does not depend on the initialisation order of other static objects.
// All CSensorPropDb instances share it.
PropState& state()
{
    static PropState s;
    return s;
}

// Starts from the built-in keys and replaces each one separately when its setting is not empty. An
// empty iniPath means the user's own settings file. Data files written under one pair of keys need
// the same pair for reading.
CipherKeys configuredKeys(const QString& iniPath)
{
    CipherKeys keys = builtInKeys();
    const QString path = iniPath.isEmpty()
        ? SettingsFile::userFile(QStringLiteral("Velda-Kornish/Korvane"), QStringLiteral("settings"))
        : iniPath;
    SettingsFile file;
    SettingsFile::ReadRules rules;
    rules.missingIsEmpty = true;
    rules.emptyIsEmpty = true;
    filedoor::Failure failure;
    // Settings that cannot be read hold no keys: the built-in ones serve.
    if (!file.load(path, rules, &failure)) {
        Tracer::traceError(failure.message(QStringLiteral("The cipher keys could not be read from")));
        return keys;
    }
    QSettings* settings = &file.settings();
    settings->beginGroup(QLatin1String(kKeyGroup));
    const QString fileKey = settings->value(QLatin1String(kFileKeySetting)).toString();
    const QString defaultKey = settings->value(QLatin1String(kDefaultKeySetting)).toString();
    settings->endGroup();
    if (!fileKey.isEmpty()) {
        // Same form as the built-in key: the text and its terminating zero.
        keys.fileKey = fileKey.toUtf8();
        keys.fileKey.append('\0');
        keys.valid = keys.valid && validKeyLength(keys.fileKey);
    }
    if (!defaultKey.isEmpty()) {
        keys.defaultKey = defaultKey.toUtf8();
        keys.valid = keys.valid && validKeyLength(keys.defaultKey);
    }
    return keys;
}

// XOR with the same sequence undoes itself, so encode and decode share this function. The running
// value wraps at 256: 0xA5, 0xE2, then 0x1F.
void scramble(QByteArray& data)
{
    unsigned char running = kScrambleStart;
    for (int i = 0; i < data.size(); ++i) {
        data[i] = char(static_cast<unsigned char>(data[i]) ^ running);
        running = static_cast<unsigned char>(running + kScrambleStep);
    }
}

QByteArray encode(const QByteArray& text, const Crypto& crypto)
{
    QByteArray data = text;
    // The cipher works on blocks of 8 bytes, so the length is rounded up: 13 bytes become (13 + 7)
    // / 8 * 8 = 16 with 3 blanks added, while 16 stay 16. The blanks do no harm on reading because
    // the parser trims each line.
    const int padded = (data.size() + 7) / 8 * 8;
    data.append(QByteArray(padded - data.size(), ' '));
    crypto.encipherBuffer(reinterpret_cast<unsigned char*>(data.data()), unsigned(data.size()));
    scramble(data);
    return data;
}

QByteArray decode(const QByteArray& bytes, const Crypto& crypto)
{
    QByteArray data = bytes;
    // Reverse order of encode: the scrambling was applied last and has to come off before the
    // blocks can be deciphered.
    scramble(data);
    // Data of a length that is no multiple of 8 stays as it is.
    crypto.decipherBuffer(reinterpret_cast<unsigned char*>(data.data()), unsigned(data.size()));
    return data;
}

// The constructor takes the default key and setKey is given the file key afterwards. encode and
// decode need a cipher set up in the same way, so both get theirs from here.
Crypto makeCrypto(const CipherKeys& keys)
{
    Crypto crypto(keys.defaultKey);
    crypto.setKey(keys.fileKey.size(), reinterpret_cast<const unsigned char*>(keys.fileKey.constData()));
    return crypto;
}

// A door refusal or a refused text as the reason part of a line.
QString reasonOf(const QString& message)
{
    QString reason = message;
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    if (!reason.isEmpty())
        reason[0] = reason[0].toLower();
    return reason;
}

// Text source -> data file. The text is read through the door and checked
// as a whole table first: a cut or foreign text never reaches the data
// file, which stays as it was.
bool rebuild(const QString& sourcePath, const QString& dataPath, const Crypto& crypto)
{
    QByteArray text;
    filedoor::Failure failure;
    if (!filedoor::readFile(sourcePath, CSensorPropDb::maxFileSize, &text, &failure))
        return Tracer::traceError(failure.message(CSensorPropDb::tr("Cannot use the sensor database text")));
    Tracer::traceError(CSensorPropDb::tr("Building binary sensor database."));
    QString reason;
    // No table is needed here, only the verdict, hence the null pointer. loadTable applies the
    // same check to the decoded bytes, so a text refused there is already refused at this point.
    if (!CSensorPropDb::checkText(QString::fromLocal8Bit(text), nullptr, &reason)) {
        failure = filedoor::Failure{sourcePath, reasonOf(reason)};
        return Tracer::traceError(failure.message(CSensorPropDb::tr("Cannot use the sensor database text")));
    }
    if (!filedoor::writeFile(dataPath, encode(text, crypto), &failure)) {
        Tracer::traceError(CSensorPropDb::tr("Cannot write binary sensor database."));
        return Tracer::traceError(failure.message(CSensorPropDb::tr("Cannot write the sensor database")));
    }
    return true;
}

double scaleByPowerOfTen(double value, int exponent)
{
    static const double exact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exponent == 0)
        return value;
    // Widened before the sign change, since negating the smallest int would overflow. Powers up to
    // 1e22 are exactly representable as double and come from the table; larger ones go through
    // std::pow.
    const qint64 magnitude = exponent < 0 ? -qint64(exponent) : qint64(exponent);
    // Division by an exact power keeps 2500 at DBL,-3 exactly 2.5.
    const double power = magnitude <= 22 ? exact[magnitude] : std::pow(10.0, double(magnitude));
    return exponent > 0 ? value * power : value / power;
}

QString valueAfterFirstBlank(const QString& line)
{
    const int blank = line.indexOf(QLatin1Char(' '));
    return blank < 0 ? QString() : line.mid(blank + 1).trimmed();
}

// A state machine fed one line at a time. A list consists of a ".LIST" line, a line of column
// names, a line of column types and then data rows. The columns of successive lists are joined
// into one flat table, which is why a key may occur only once in the whole text. On a failure
// inside a list that list is dropped, while the ones closed before it remain available through
// stopped().
class PropTextParser
{
public:
    // strict: a column of no known type, a bad exponent or a value that is
    // no number stop the parsing too.
    explicit PropTextParser(bool strict = false) : m_strict(strict) {}

    // False stops the parsing.
    bool parseLine(const QString& raw, int lineNo);
    // The last list has no following header to close it, so it is added here. Call this once all
    // lines were accepted; after a failure use stopped().
    CSensorPropTable finish()
    {
        m_table += m_list;
        m_list.clear();
        return m_table;
    }
    CSensorPropTable stopped() const { return m_table; }
    // Whether the text ended where a table may end; the reason otherwise.
    bool endsWhole(int lineNo)
    {
        // Header means ".LIST" without names, Types means names without types. In Rows the first
        // column stands for the others, because each accepted row adds one value to every column
        // of the list.
        if (m_state == Header || m_state == Types || (m_state == Rows && !m_list.isEmpty() && m_list[0].values.isEmpty()))
            return fail(CSensorPropDb::tr("List without data rows. Line %1.").arg(lineNo));
        if (m_table.isEmpty() && m_list.isEmpty())
            return fail(CSensorPropDb::tr("No property list in the sensor data base."));
        if (!hasColumn(QStringLiteral("NAME")))
            return fail(CSensorPropDb::tr("No NAME column in the sensor data base."));
        return true;
    }
    const QString& error() const { return m_error; }

private:
    // ".LIST" leads to Header from any state; the next content line moves on to Types and the one
    // after that to Rows, which lasts until another ".LIST".
    enum State { BeforeList, Header, Types, Rows };

    bool hasColumn(const QString& key) const
    {
        for (const CSensorPropColumn& c : m_table) {
            if (c.key == key)
                return true;
        }
        for (const CSensorPropColumn& c : m_list) {
            if (c.key == key)
                return true;
        }
        return false;
    }
    // Traces the message; the first one is the reason of a refusal.
    bool fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return Tracer::traceError(message);
    }
    // For a text that names the wrong product or file: lists already closed are dropped too, so
    // stopped() returns an empty table.
    bool failEmpty(const QString& message)
    {
        m_table.clear();
        m_list.clear();
        return fail(message);
    }

    // Columns of the lists already closed; m_list holds those of the list being read.
    CSensorPropTable m_table;
    CSensorPropTable m_list;
    State m_state = BeforeList;
    bool m_strict = false;
    QString m_error;
};

bool PropTextParser::parseLine(const QString& raw, int lineNo)
{
    QString line = raw;
    // Tabs become blanks first, since the later splitting looks for blanks only. Everything from
    // "//" on is then cut, also within quotes. Lines left empty are skipped in every state.
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    line = line.trimmed();
    const int comment = line.indexOf(QLatin1String("//"));
    if (comment >= 0)
        line = line.left(comment).trimmed();
    if (line.isEmpty())
        return true;

    // The dot keywords are tested before the state, so they are recognised anywhere, even between
    // data rows. A ".PRODUCT" or ".FILE" line without a value is refused, because the empty value
    // lacks the expected text.
    if (line.startsWith(QLatin1String(".PRODUCT"))) {
        const QString value = valueAfterFirstBlank(line);
        Tracer::traceDebug(CSensorPropDb::tr("Product: %1").arg(value));
        if (!value.contains(QLatin1String("Korvane")))
            return failEmpty(CSensorPropDb::tr("Invalid product key in sensor data base. Line %1.").arg(lineNo));
        return true;
    }
    if (line.startsWith(QLatin1String(".FILE"))) {
        const QString value = valueAfterFirstBlank(line);
        Tracer::traceDebug(CSensorPropDb::tr("File: %1").arg(value));
        if (!value.contains(QLatin1String("Sensor DB")))
            return failEmpty(CSensorPropDb::tr("Invalid file key in sensor data base. Line %1.").arg(lineNo));
        return true;
    }
    if (line.startsWith(QLatin1String(".VERSION"))) {
        Tracer::traceDebug(CSensorPropDb::tr("Version: %1").arg(valueAfterFirstBlank(line)));
        return true;
    }
    if (line.startsWith(QLatin1String(".LIST"))) {
        m_state = Header;
        return true;
    }

    switch (m_state) {
    case BeforeList:
        return fail(CSensorPropDb::tr("Invalid file content. Line %1.").arg(lineNo));

    case Header: {
        // The previous list is closed here rather than at its ".LIST" line. From now on m_list
        // grows with the new names, so hasColumn finds a repeat within this header as well as one
        // from an earlier list.
        m_table += m_list;
        m_list.clear();
        const QStringList names = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString& name : names) {
            if (hasColumn(name)) {
                m_list.clear();
                return fail(CSensorPropDb::tr("Reused key in list header. Line %1.").arg(lineNo));
            }
            CSensorPropColumn column;
            column.key = name;
            m_list.append(column);
        }
        m_state = Types;
        return true;
    }

    case Types: {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // One type word is needed per column name. As words are split at blanks, an exponent must
        // follow its comma directly: "DBL,-3" is one word, "DBL, -3" would be two.
        if (words.size() != m_list.size()) {
            m_list.clear();
            return fail(CSensorPropDb::tr("Invalid list header. Line %1.").arg(lineNo));
        }
        for (int i = 0; i < words.size(); ++i) {
            const QStringList parts = words[i].split(QLatin1Char(','));
            const QString type = parts[0].trimmed();
            CSensorPropColumn& column = m_list[i];
            if (type == QLatin1String("STR"))
                column.type = CSensorPropColumn::Str;
            else if (type == QLatin1String("INT"))
                column.type = CSensorPropColumn::Int;
            else if (type == QLatin1String("DBL"))
                column.type = CSensorPropColumn::Dbl;
            else
                column.type = CSensorPropColumn::NoType;
            bool ok = false;
            const int exponent = parts.size() > 1 ? parts[1].trimmed().toInt(&ok, 10) : 0;
            // A missing or unreadable exponent counts as 0, which leaves values unscaled. Strict
            // parsing refuses the unreadable one below, and also an unknown type or a third part.
            // The exponent takes effect for DBL columns only.
            column.exponent = ok ? exponent : 0;
            if (m_strict && (column.type == CSensorPropColumn::NoType || parts.size() > 2 || (parts.size() > 1 && !ok))) {
                // The message is built before the list is cleared, because column refers to an
                // element of that list.
                const QString message = CSensorPropDb::tr("Invalid type of column %1. Line %2.").arg(column.key).arg(lineNo);
                m_list.clear();
                return fail(message);
            }
        }
        m_state = Rows;
        return true;
    }

    case Rows: {
        // Empty parts are skipped, so an empty cell has to be written as a pair of quotes: "A",,5
        // gives two parts but "A","",5 gives three. Too few parts end the parsing; surplus ones
        // are ignored.
        const QStringList parts = line.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (parts.size() < m_list.size()) {
            m_list.clear();
            return fail(CSensorPropDb::tr("Incomplete list data block. Line %1.").arg(lineNo));
        }
        for (int i = 0; i < m_list.size(); ++i) {
            QString value = parts[i].trimmed();
            value.remove(QLatin1Char('"'));
            CSensorPropColumn& column = m_list[i];
            bool ok = false;
            switch (column.type) {
            case CSensorPropColumn::Str:
                column.values.append(value);
                break;
            case CSensorPropColumn::Int: {
                const int v = value.toInt(&ok, 10);
                // In lenient parsing an unreadable number becomes 0, and the row is kept.
                column.values.append(ok ? v : 0);
                break;
            }
            case CSensorPropColumn::Dbl: {
                // QString::toDouble reads the C locale whatever the process locale is.
                const double v = value.toDouble(&ok);
                column.values.append(scaleByPowerOfTen(ok ? v : 0.0, column.exponent));
                break;
            }
            default:
                ok = true;
                // An invalid value keeps the row numbers of this column in step with its
                // neighbours. Setting ok prevents a second complaint, as strict parsing has
                // already refused the type.
                column.values.append(QVariant());
                break;
            }
            if (m_strict && !ok && column.type != CSensorPropColumn::Str) {
                const QString message = CSensorPropDb::tr("No number in column %1. Line %2.").arg(column.key).arg(lineNo);
                m_list.clear();
                return fail(message);
            }
        }
        return true;
    }
    }
    return true;
}

// The caller holds the state's mutex. Nothing called from here may use table(), since the mutex is
// not recursive. Every early return leaves the table empty, and lookups then find no column.
void loadTable(PropState& s)
{
    s.table.clear();
    const CipherKeys keys = configuredKeys(s.keySettingsFile);
    if (!keys.valid) {
        Tracer::traceError(CSensorPropDb::tr("Invalid sensor database key setting."));
        Tracer::traceError(CSensorPropDb::tr("Sensor database is not available."));
        return;
    }
    const Crypto crypto = makeCrypto(keys);

    // The data file lives in the program directory, while the text source is looked up in the
    // current one. Without an application object the program directory is unknown and the current
    // directory serves instead.
    const QString programDir = !s.programDir.isEmpty() ? s.programDir
                               : QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                              : QDir::currentPath();
    const QString currentDir = s.currentDir.isEmpty() ? QDir::currentPath() : s.currentDir;
    const QString dataPath = QDir(programDir).absoluteFilePath(QLatin1String(CSensorPropDb::dataFileName));
    Tracer::traceDebug(CSensorPropDb::tr("Loading sensor database %1.").arg(QDir::toNativeSeparators(dataPath)));

    if (!QFileInfo::exists(dataPath) || CAppOptions::contains(QStringLiteral("--update-db"))) {
        QString sourcePath = QDir(currentDir).absoluteFilePath(QLatin1String(CSensorPropDb::textFileName));
        const QString named = CAppOptions::argumentValue(QStringLiteral("--db-file="));
        // A null value means the option is absent and the default text name stays. An option given
        // without a name clears the source path. A relative name is resolved against currentDir,
        // an absolute one is used as it is.
        if (!named.isNull()) {
            Tracer::traceInfo(CSensorPropDb::tr("Using text database file %1").arg(named));
            sourcePath = named.isEmpty() ? QString() : QDir(currentDir).absoluteFilePath(named);
        }
        // A missing or refused text leaves the data file as it was: it
        // serves this run when there is one.
        if (!rebuild(sourcePath, dataPath, crypto)) {
            if (!QFileInfo::exists(dataPath)) {
                Tracer::traceError(CSensorPropDb::tr("Sensor database is not available."));
                return;
            }
            Tracer::traceError(CSensorPropDb::tr("Keeping sensor database %1.").arg(QDir::toNativeSeparators(dataPath)));
        }
    }

    Tracer::traceDebug(CSensorPropDb::tr("Reading sensor database."));
    QByteArray data;
    filedoor::Failure failure;
    QString reason;
    if (!filedoor::readFile(dataPath, CSensorPropDb::maxFileSize, &data, &failure)) {
        Tracer::traceError(failure.message(CSensorPropDb::tr("Cannot read the sensor database")));
        Tracer::traceError(CSensorPropDb::tr("Sensor database is not available."));
        return;
    }
    // Only a whole table is taken: a damaged file or a wrong key leaves
    // no table rather than a part of one.
    if (!CSensorPropDb::checkText(QString::fromLocal8Bit(decode(data, crypto)), &s.table, &reason)) {
        failure = filedoor::Failure{dataPath, reasonOf(reason)};
        Tracer::traceError(failure.message(CSensorPropDb::tr("Cannot read the sensor database")));
    }
}

// The pointer refers into the given table, so that table must outlive it. The lookups below
// therefore hold their own copy in a local variable while they use the result.
const CSensorPropColumn* findColumn(const CSensorPropTable& table, const QString& key)
{
    for (const CSensorPropColumn& column : table) {
        if (column.key == key)
            return &column;
    }
    return nullptr;
}

const QVariant* findValue(const CSensorPropTable& table, const QString& key, int row)
{
    const CSensorPropColumn* column = findColumn(table, key);
    if (column == nullptr || row < 0 || row >= column->values.size())
        return nullptr;
    return &column->values[row];
}

} // namespace

CSensorPropTable CSensorPropDb::table()
{
    PropState& s = state();
    QMutexLocker lock(&s.mutex);
    if (s.loadNeeded) {
        // Cleared before loading, so a failed load is not repeated at each lookup: the empty table
        // stays for the rest of the run. The mutex is held throughout, and other threads wait for
        // the first load to end.
        s.loadNeeded = false;
        loadTable(s);
    }
    return s.table;
}

// Compares the values as text, case-sensitively, and returns the first match. Row 0 is included,
// unlike in sensorTypeFor.
int CSensorPropDb::findRow(const QString& key, const QString& text) const
{
    const CSensorPropTable t = table();
    const CSensorPropColumn* column = findColumn(t, key);
    if (column == nullptr)
        return -1;
    for (int i = 0; i < column->values.size(); ++i) {
        if (column->values[i].toString() == text)
            return i;
    }
    return -1;
}

// Tries the model against NAME, then against IDN, and last the USB product id against USB_ID. The
// order matters: a name match wins even when the id belongs to another row. The result is the NAME
// value of the row found, or an empty string.
QString CSensorPropDb::sensorTypeFor(const QString& model, uint16_t usbProductId) const
{
    const CSensorPropTable t = table();
    const CSensorPropColumn* names = findColumn(t, QStringLiteral("NAME"));
    if (names == nullptr)
        return QString();
    const QString wanted = model.trimmed();
    auto rowWhere = [&](const QString& key, const std::function<bool(const QString&)>& match) {
        const CSensorPropColumn* column = findColumn(t, key);
        if (column == nullptr)
            return -1;
        // Row 0 is left out of the search. The second bound keeps the row valid for the NAME
        // column, whose list may have fewer rows than the one searched.
        for (int row = 1; row < column->values.size() && row < names->values.size(); ++row)
            if (match(column->values[row].toString()))
                return row;
        return -1;
    };
    // An empty model must match nothing, otherwise it would hit the first empty cell.
    auto sameModel = [&](const QString& v) { return !wanted.isEmpty() && v.compare(wanted, Qt::CaseInsensitive) == 0; };
    int row = rowWhere(QStringLiteral("NAME"), sameModel);
    if (row < 0)
        row = rowWhere(QStringLiteral("IDN"), sameModel);
    if (row < 0 && usbProductId != 0) {
        row = rowWhere(QStringLiteral("USB_ID"), [&](const QString& v) {
            bool ok = false;
            // The cell is read as hexadecimal: "001F" matches product id 31. An id of 0 counts as
            // unknown and skips this step.
            const uint id = v.trimmed().toUInt(&ok, 16);
            return ok && id == usbProductId;
        });
    }
    return row < 0 ? QString() : names->values[row].toString();
}

// When the column or row does not exist, out is left untouched. When the value exists but is no
// number, out receives 0 and the result is false. getDouble behaves the same way.
bool CSensorPropDb::getInt(const QString& key, int row, int* out) const
{
    const CSensorPropTable t = table();
    const QVariant* value = findValue(t, key, row);
    if (value == nullptr)
        return false;
    bool ok = false;
    const int v = value->toInt(&ok);
    if (out != nullptr)
        *out = v;
    return ok;
}

bool CSensorPropDb::getDouble(const QString& key, int row, double* out) const
{
    const CSensorPropTable t = table();
    const QVariant* value = findValue(t, key, row);
    if (value == nullptr)
        return false;
    bool ok = false;
    const double v = value->toDouble(&ok);
    if (out != nullptr)
        *out = v;
    return ok;
}

bool CSensorPropDb::getBool(const QString& key, int row, bool* out) const
{
    const CSensorPropTable t = table();
    const QVariant* value = findValue(t, key, row);
    if (value == nullptr)
        return false;
    // Any existing value counts as readable. For texts, QVariant gives false for an empty one, "0"
    // and "false", and true for the rest.
    if (out != nullptr)
        *out = value->toBool();
    return true;
}

QString CSensorPropDb::getString(const QString& key, int row) const
{
    const CSensorPropTable t = table();
    const QVariant* value = findValue(t, key, row);
    return value == nullptr ? QString() : value->toString();
}

namespace {

// Feeds the text line by line; false when the parser stopped.
bool feedLines(PropTextParser& parser, const QString& text, int* lastLine)
{
    int lineNo = 0;
    int pos = 0;
    const int size = text.size();
    while (pos < size) {
        int end = text.indexOf(QLatin1Char('\n'), pos);
        if (end < 0)
            end = size;
        int lineEnd = end;
        // Removing the carriage return first keeps a line of exactly 512 characters in one piece.
        if (lineEnd > pos && text.at(lineEnd - 1) == QLatin1Char('\r'))
            --lineEnd;
        // Each piece gets its own line number: a line of 1030 characters is parsed as three,
        // starting at 0, 512 and 1024, so reported numbers run ahead of the file's after it. An
        // empty line still passes once and is counted.
        for (int start = pos;; start += kMaxLineLength) {
            ++lineNo;
            if (!parser.parseLine(text.mid(start, qMin(kMaxLineLength, lineEnd - start)), lineNo))
                return false;
            if (start + kMaxLineLength >= lineEnd)
                break;
        }
        pos = end + 1;
    }
    *lastLine = lineNo;
    return true;
}

} // namespace

// Lenient reading: unknown types and unreadable numbers are accepted, and after a stop the lists
// closed before it are still returned. checkText gives all or nothing.
CSensorPropTable CSensorPropDb::parseText(const QString& text)
{
    PropTextParser parser;
    int lastLine = 0;
    if (!feedLines(parser, text, &lastLine))
        return parser.stopped();
    return parser.finish();
}

bool CSensorPropDb::checkText(const QString& text, CSensorPropTable* table, QString* reason)
{
    PropTextParser parser(true);
    int lastLine = 0;
    // endsWhole runs only when every line was accepted, as lastLine is not set otherwise. On
    // refusal the reason is the first error the parser met.
    const bool whole = feedLines(parser, text, &lastLine) && parser.endsWhole(lastLine);
    if (reason)
        *reason = whole ? QString() : parser.error();
    if (table)
        *table = whole ? parser.finish() : CSensorPropTable();
    return whole;
}

bool CSensorPropDb::buildDataFile(const QString& sourcePath, const QString& dataPath, bool builtInKeys)
{
    QString keySettingsFile;
    {
        // Only the path is copied under the mutex; key reading and file work run without it. A
        // table already loaded is not replaced by the new file.
        QMutexLocker lock(&state().mutex);
        keySettingsFile = state().keySettingsFile;
    }
    // The parameter hides the function of the same name, so the leading colons are needed to reach
    // it.
    const CipherKeys keys = builtInKeys ? ::builtInKeys() : configuredKeys(keySettingsFile);
    if (!keys.valid) {
        Tracer::traceError(tr("Invalid sensor database key setting."));
        return false;
    }
    return rebuild(sourcePath, dataPath, makeCrypto(keys));
}

// The key bytes are used as given. To match a data file, the caller must include the terminating
// zero that the file keys carry. decodeData expects the same and returns the text with its padding
// blanks.
QByteArray CSensorPropDb::encodeText(const QByteArray& text, const QByteArray& fileKey)
{
    CipherKeys keys = ::builtInKeys();
    keys.fileKey = fileKey;
    return encode(text, makeCrypto(keys));
}

QByteArray CSensorPropDb::decodeData(const QByteArray& data, const QByteArray& fileKey)
{
    CipherKeys keys = ::builtInKeys();
    keys.fileKey = fileKey;
    return decode(data, makeCrypto(keys));
}

void CSensorPropDb::setProgramDir(const QString& dir)
{
    QMutexLocker lock(&state().mutex);
    state().programDir = dir;
}

void CSensorPropDb::setCurrentDir(const QString& dir)
{
    QMutexLocker lock(&state().mutex);
    state().currentDir = dir;
}

void CSensorPropDb::setKeySettingsFile(const QString& iniPath)
{
    QMutexLocker lock(&state().mutex);
    state().keySettingsFile = iniPath;
}

// Clears the table and returns the paths to their defaults, so the next lookup loads afresh.
// Directories and key settings have to be set again after it.
void CSensorPropDb::resetForTesting()
{
    PropState& s = state();
    QMutexLocker lock(&s.mutex);
    s.loadNeeded = true;
    s.table.clear();
    s.programDir.clear();
    s.currentDir.clear();
    s.keySettingsFile.clear();
}
