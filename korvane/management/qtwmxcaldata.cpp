/*
 * Keeps one sensor's calibration set in calSet, moves it between the sensor, binary backup files
 * and s2p text, and edits it profile by profile. Incoming binary blocks are parsed into a separate
 * CTavendra first, and calSet changes only once that has succeeded. The setters edit calSet in
 * memory; writeToSensor or backupToFile then serialises it in the layout that isV3Format selects.
 * A sensor read or an accepted backup sets dataValid, which transfers and point access require.
 * Calls into the set that may throw mostly run through guarded, which turns an exception into a
 * log entry and a fallback result.
 */
#include "management/qtwmxcaldata.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <ferrolyn/ferrolyn.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <tuple>

namespace {

// 4 MiB. importS2P uses it both as the size of the buffer it hands out and as the upper bound for
// the length it gets back.
constexpr int kStoreCapacity = 4194304;   // what the library stores at most (V3)

// The set's texts are 8-bit Latin-1.
QString fromSet(const std::string& text)
{
    // The explicit length keeps zero bytes inside the text; without it the conversion would stop
    // at the first one.
    return QString::fromLatin1(text.data(), int(text.size()));
}

// toLatin1 cannot report a character above U+00FF, so callers must rule those out beforehand.
// mnemonicRefusal does so before its own probe and, through it, for setMnemonic.
std::string toSet(const QString& text)
{
    return text.toLatin1().toStdString();
}

// The set's value accessors take the parameter type by address, hence pointers to the library's
// constants.
const SParaType<1>* const kS11 = &tavendra::kS11;
const SParaType<1>* const kS12 = &tavendra::kS12;
const SParaType<1>* const kS21 = &tavendra::kS21;
const SParaType<1>* const kS22 = &tavendra::kS22;

// Uses the first two elements as real and imaginary part and leaves out the third, which setPoints
// writes as 0.0.
std::complex<double> complexOf(const CTavendra::ValueTriple& t)
{
    return {std::get<0>(t), std::get<1>(t)};
}

// Scientific with 15 digits, capital E and a signed exponent of at least two
// digits, right-aligned in width; the C locale whatever the process uses.
QByteArray s2pNumber(double value, int width)
{
    // 1e9 becomes 1.000000000000000E+09, which is 21 characters; a minus sign makes it 22. s2pText
    // therefore uses 21 for frequencies and 22 for values. rightJustified does not cut, so a
    // three-digit exponent widens its column instead of losing digits.
    return QByteArray::number(value, 'E', 15).rightJustified(width, ' ');
}

// A failed call into the calculation library: the operation's message, then
// the library's code and its text. Always false.
QString libraryErrorText(const FerrolynDLLError& e)
{
    char text[512] = {};
    // A result of 0 is taken as no text. The buffer is then emptied, and the log entry carries the
    // bare code.
    if (FerrolynDLL_error_text(e.code, nullptr, sizeof text, text) == 0)
        text[0] = '\0';
    return QString::fromLatin1(text);
}

// Writes two log entries, the operation first and the library's reason second. It returns
// traceError's false, so a caller can end with "return libraryFailed(...)".
bool libraryFailed(const FerrolynDLLError& e, const char* message)
{
    Tracer::traceError(QtWmxCalData::tr(message));
    return Tracer::traceError(QtWmxCalData::tr("Calculation library error #%1: %2").arg(e.code).arg(libraryErrorText(e)));
}

// Runs body; a library record or any other exception logs message (with
// the record's code when withCode) and answers fallback.
template <typename T, typename Body>
T guarded(const char* message, T fallback, Body body, bool withCode = false)
{
    // With withCode the message must contain %1, which receives the library's code, the
    // out-of-memory code, or -1 for any other exception. Without it the message is logged as it
    // stands.
    try {
        // The body may also return a failure value itself, and then nothing is logged; getS21Range
        // and getPoints do this when there are no usable points.
        return body();
    } catch (const FerrolynDLLError& e) {
        if (withCode)
            Tracer::traceError(QtWmxCalData::tr(message).arg(e.code));
        else
            Tracer::traceError(QtWmxCalData::tr(message));
    } catch (const std::bad_alloc&) {
        if (withCode)
            Tracer::traceError(QtWmxCalData::tr(message).arg(FERROLYN_ERR_OUT_OF_MEMORY));
        else
            Tracer::traceError(QtWmxCalData::tr(message));
    } catch (...) {
        if (withCode)
            Tracer::traceError(QtWmxCalData::tr(message).arg(-1));
        else
            Tracer::traceError(QtWmxCalData::tr(message));
    }
    // Reached only after an exception. Whatever the body changed before throwing stays changed, so
    // bodies assign their outputs last where that matters.
    return fallback;
}

} // namespace

// A failed allocation leaves calSet null instead of throwing, so the methods that use the set test
// it first or rely on a caller that has done so.
QtWmxCalData::QtWmxCalData(CDeviceVisa* device, QObject* parent)
    : QObject(parent)
    , sensorDevice(device)
    , calSet(new (std::nothrow) CTavendra)
{
}

QtWmxCalData::~QtWmxCalData()
{
    // Only the set is owned here; sensorDevice is left alone.
    delete calSet;
}

bool QtWmxCalData::needsData()
{
    if (!dataValid)
        return Tracer::traceError(tr("No calibration data available."));
    return true;
}

// Valid indices run from 0 to getDeviceCount() - 1. Without a set the count is 0, so every index
// is refused and callers get the null check along with the range check.
bool QtWmxCalData::checkIndex(int device)
{
    if (device < 0 || device >= getDeviceCount())
        return Tracer::traceError(tr("Invalid device index selected."));
    return true;
}

// Dereferences calSet without a test, so the caller must have made one. *bytes is assigned only
// after the store has succeeded; on failure the caller's array is unchanged.
bool QtWmxCalData::formatSet(QByteArray* bytes, const char* message, bool withCode)
{
    return guarded(message, false, [&] {
        std::string buffer;
        CTavendraUtil::StoreTVDToBuffer(*calSet, buffer, isV3Format);
        *bytes = QByteArray(buffer.data(), int(buffer.size()));
        return true;
    }, withCode);
}

// Parses a block into a new set and leaves calSet alone. On failure *set may still hold the partly
// loaded object, so callers must go by the result and not by the pointer. The source text serves
// only the warning.
bool QtWmxCalData::interpret(const QByteArray& bytes, bool v3First, const QString& source,
                             std::unique_ptr<CTavendra>* set, bool* v3)
{
    set->reset(new (std::nothrow) CTavendra);
    if (!*set)
        return Tracer::traceError(tr("Cannot interpret binary calibration data."));
    CTavendra* const loaded = set->get();
    // v3First is handed to the library as a hint: the sensor path passes true, the backup path
    // false. The value returned by the load says which layout was found and later becomes
    // isV3Format.
    if (!guarded("Cannot interpret binary calibration data.", false, [&] {
            *v3 = CTavendraUtil::LoadTVDFromBuffer(*loaded, bytes.constData(), unsigned(bytes.size()), true, v3First);
            return true;
        }))
        return false;
    // What the load left out of the set is said while the user can still
    // keep the original: the next store writes the set without it.
    if (*CTavendra::LastLoadWarning())
        Tracer::traceWarning(tr("Calibration data of %1 %2 (%3): %4")
                                 .arg(QString::fromLatin1(loaded->GetSensorName().c_str()),
                                      QString::fromLatin1(loaded->GetSerialNumber().c_str()), source,
                                      QString::fromLatin1(CTavendra::LastLoadWarning())));
    // A load warning does not make the load fail; it is only logged.
    return true;
}

bool QtWmxCalData::loadFromBuffer(const QByteArray& bytes, bool v3First, const QString& source)
{
    // Into a set of its own: a block that is refused leaves the set as it was.
    std::unique_ptr<CTavendra> loaded;
    bool v3 = false;
    if (!interpret(bytes, v3First, source, &loaded, &v3))
        return false;
    // The old set goes only after the new one has been parsed. release() hands ownership to the
    // raw member, which the destructor deletes; pointers into the old set are invalid from here
    // on.
    delete calSet;
    calSet = loaded.release();
    isV3Format = v3;
    return true;
}

// ---- transfers ----

bool QtWmxCalData::readFromSensor()
{
    if (!calSet)
        return false;
    // Cleared before the device is touched, so any failure below leaves the data marked invalid,
    // even though calSet may still hold an earlier set.
    dataValid = false;
    if (!sensorDevice)
        return false;
    // Connects only if needed, but the connection is closed after the transfer in either case,
    // also when it was already open on entry.
    if (!sensorDevice->isConnected()) {
        bool inUse = false;
        if (!sensorDevice->device_connect(&inUse))
            return false;
    }
    char* block = nullptr;
    int length = 0;
    if (!sensorDevice->readCalData(&block, &length)) {
        sensorDevice->device_disconnect();
        return false;
    }
    // Remembered because block is freed before it is judged. The checks on length and pointer wait
    // until the memory is released and the device disconnected, so that no early return skips
    // either step.
    const bool hadBlock = block != nullptr;
    QByteArray bytes;
    bool copied = true;
    if (block && length > 0) {
        // The copy can run out of memory. An exception leaving here would skip the free and the
        // disconnect below, so it is turned into a flag.
        try {
            bytes = QByteArray(block, length);
        } catch (...) {
            copied = false;
        }
    }
    // The block comes from the device call and belongs to this method, to be released with free
    // and not delete. Freeing null is allowed.
    std::free(block);
    sensorDevice->device_disconnect();
    // The length is tested before the pointer, so a null block with length 0 is reported as an
    // empty set, and only a null block with a positive length as invalid return data.
    if (length <= 0)
        return Tracer::traceError(tr("S-parameter set is empty."));
    if (!hadBlock)
        return Tracer::traceError(tr("Invalid return data from cal. read function."));
    // A refused block has already been logged by interpret; only the failed copy still needs its
    // message here.
    if (!copied || !loadFromBuffer(bytes, true, tr("read from the sensor"))) {
        if (!copied)
            Tracer::traceError(tr("Cannot interpret binary calibration data."));
        return false;
    }
    // The bytes exactly as the sensor gave them, for backupToFile with useRawBlock. Later edits to
    // calSet do not appear in them.
    rawBlock = bytes;
    dataValid = true;
    return true;
}

bool QtWmxCalData::writeToSensor()
{
    if (!calSet || !dataValid)
        return false;
    QByteArray bytes;
    // Serialised before the connection is opened, so a set that cannot be stored never reaches the
    // device.
    if (!formatSet(&bytes, "Cannot build TVD binary block.", false))
        return false;
    if (!sensorDevice)
        return false;
    if (!sensorDevice->isConnected()) {
        bool inUse = false;
        if (!sensorDevice->device_connect(&inUse))
            return false;
    }
    Tracer::traceDebug(tr("Writing %1 bytes of calibration data...").arg(bytes.size()));
    // Every failure after connecting must disconnect before it returns.
    if (!sensorDevice->writeCalData(bytes.constData(), bytes.size())) {
        sensorDevice->device_disconnect();
        return false;
    }
    Tracer::traceDebug(tr("Calibration written."));
    if (sensorDevice->isConnected())
        sensorDevice->device_disconnect();
    return true;
}

// Logs the message and also keeps it in m_lastFileFailure for the user's message box. The file
// operations clear that text on entry, so a failure that leaves it empty has only its log entry.
bool QtWmxCalData::fileFailed(const QString& message)
{
    m_lastFileFailure = message;
    return Tracer::traceError(message);
}

// Reads and parses without changing calSet, so a caller can look at the backup's sensor name and
// serial number before deciding on takeBackup.
bool QtWmxCalData::readBackup(const QString& path, Backup* backup)
{
    m_lastFileFailure.clear();
    if (!calSet)
        return false;
    if (path.isEmpty())
        return Tracer::traceError(tr("Invalid file name."));
    // Through the door: a FIFO would hold the window, a huge file its memory.
    QByteArray bytes;
    filedoor::Failure failure;
    if (!filedoor::readFile(path, kMaxBackupSize, &bytes, &failure)) {
        // Looked up only after the read has failed, to tell a regular file above kMaxBackupSize
        // from other refusals. Only the log entry differs; the box gets the door's message in both
        // cases.
        const QFileInfo info(path);
        if (info.isFile() && info.size() > kMaxBackupSize) {
            Tracer::traceError(tr("Calibration data backup seems to be too large."));
            // The box the user gets names the file, as every other refusal does.
            m_lastFileFailure = failure.message(tr("Cannot read the calibration data backup"));
            return false;
        }
        return fileFailed(failure.message(tr("Cannot read the calibration data backup")));
    }
    const QString native = QDir::toNativeSeparators(path);
    if (!checkBackupData(bytes, native, backup)) {
        // The log says what could not be interpreted; the box names the file.
        m_lastFileFailure = tr("The file '%1' holds no calibration data that can be read.").arg(native);
        return false;
    }
    return true;
}

// Fills *backup only after the block has been parsed; a refused block leaves it as it was.
bool QtWmxCalData::checkBackupData(const QByteArray& bytes, const QString& source, Backup* backup)
{
    if (!calSet)
        return false;
    std::unique_ptr<CTavendra> loaded;
    bool v3 = false;
    const QString from = source.isEmpty() ? tr("backup") : source;
    if (!interpret(bytes, false, from, &loaded, &v3))
        return false;
    backup->v3 = v3;
    backup->sensorName = fromSet(loaded->GetSensorName());
    backup->serialNumber = fromSet(loaded->GetSerialNumber());
    // Must come after the two names are read, because loaded is null once it has been moved from.
    backup->set = std::move(loaded);
    return true;
}

// Copies the set instead of moving it, so the const backup stays intact and can be taken again. If
// the copy throws, isV3Format and dataValid keep their values. rawBlock is not touched and still
// holds the last sensor read.
bool QtWmxCalData::takeBackup(const Backup& backup)
{
    if (!calSet || !backup.set)
        return false;
    if (!guarded("Cannot interpret binary calibration data.", false, [&] {
            *calSet = *backup.set;
            return true;
        }))
        return false;
    isV3Format = backup.v3;
    dataValid = true;
    return true;
}

// Both steps in one go; a caller who wants to compare serial numbers first must call readBackup
// and takeBackup separately.
bool QtWmxCalData::loadBackup(const QString& path)
{
    Backup backup;
    return readBackup(path, &backup) && takeBackup(backup);
}

bool QtWmxCalData::loadBackupData(const QByteArray& bytes, const QString& source)
{
    Backup backup;
    return checkBackupData(bytes, source, &backup) && takeBackup(backup);
}

// With useRawBlock the file gets the bytes last read from the sensor, without any later edits;
// otherwise it gets calSet as it is now, in the current layout.
bool QtWmxCalData::backupToFile(const QString& path, bool useRawBlock)
{
    m_lastFileFailure.clear();
    if (!calSet)
        return false;
    if (path.isEmpty())
        return Tracer::traceError(tr("Invalid file name."));
    if (!needsData())
        return false;
    QByteArray bytes;
    if (useRawBlock)
        bytes = rawBlock;
    else if (!formatSet(&bytes, "Cannot build TVD binary block.", false))
        return false;
    QString target = path;
    // Backslashes become slashes first, and the next line then applies the platform's own form. On
    // Windows cal/a\b ends as cal\a\b, elsewhere as cal/a/b, so a backslash counts as a separator
    // everywhere.
    target.replace(QLatin1Char('\\'), QLatin1Char('/'));
    target = QDir::toNativeSeparators(target);
    Tracer::traceInfo(tr("Backing up calibration data to file '%1'").arg(target));
    // An empty backup restores nothing; it must not replace a file either.
    if (bytes.isEmpty())
        return Tracer::traceError(tr("The calibration data backup file is empty."));
    filedoor::Failure failure;
    if (!filedoor::writeFile(target, bytes, &failure))
        return fileFailed(failure.message(tr("Cannot write the calibration data backup")));
    // Created after the write, so it reports the file as it is on disk now and not a cached state
    // from before.
    const QFileInfo written(target);
    if (!written.exists())
        return Tracer::traceError(tr("The calibration data backup file does not exist."));
    if (written.size() == 0)
        return Tracer::traceError(tr("The calibration data backup file is empty."));
    return true;
}

// Replaces one profile's points with those of an s2p file. The library works on a data set it
// keeps itself, so the order is fixed: load a cut-down set, import the file into it, fetch the
// notes, store it back and parse the result. Only frequencies and S-parameters are then copied
// into calSet; its names, flags and other profiles are not overwritten by the round trip.
bool QtWmxCalData::importS2P(int device, const QString& path)
{
    m_lastFileFailure.clear();
    if (!calSet)
        return false;
    if (!needsData() || !checkIndex(device))
        return false;
    // The library opens the file by its name and reads it itself: only a
    // readable regular file that is not empty and in bounds is named to it,
    // looked at without reading it here.
    filedoor::Failure failure;
    if (!filedoor::canRead(path, filedoor::kDocumentMax, &failure))
        return fileFailed(failure.message(tr("Cannot load s2p file")));

    // What goes through the library: the set with one S-parameter device,
    // because the library loads the file into its device 0 and a set with
    // an empty device cannot be stored. Profile 0 goes as it is (its leading
    // negative-frequency entries stay in front of the file's rows); any
    // other profile gets a placeholder at 0 Hz, of which nothing is kept.
    QByteArray bytes;
    const bool built = guarded("Cannot build TVD binary block: %1", false, [&] {
        // A copy, so that trimming it leaves calSet alone.
        CTavendra pass(*calSet);
        const bool ownPoints = device == 0 && pass.GetSParaFreqNumber(0) > 0;
        // With three profiles and device 0 holding points, profiles 2 and 1 are deleted and
        // profile 0 stays. With device 2, all three go and a new profile with a single point takes
        // their place.
        const int32_t keep = ownPoints ? 1 : 0;
        // Deletes from the end, so profile 0 keeps its index throughout.
        while (pass.GetSParaDeviceNumber() > keep)
            pass.DeleteSParaDevice(pass.GetSParaDeviceNumber() - 1);
        if (!ownPoints) {
            pass.SetSParaDeviceNumber(1);
            pass.SetSParaFreqNumber(0, 1);
            pass.SetSParaFreq(0, 0, 0.0);
        }
        // The default may name a profile that was just deleted, for instance 2; only index 0
        // exists in the reduced set.
        pass.SetSParaDefaultDevice(0);
        std::string buffer;
        CTavendraUtil::StoreTVDToBuffer(pass, buffer, isV3Format);
        bytes = QByteArray(buffer.data(), int(buffer.size()));
        return true;
    }, true);
    if (!built)
        return false;

    // 1 stands for V3 and 0 for the other layout. It is passed by address, so the library can
    // change it; isV3Format follows, and the store below asks for the same value.
    int32_t version = isV3Format ? 1 : 0;
    FerrolynDLLError result = FerrolynDLL_load_buf2(bytes.constData(), bytes.size(), &version);
    if (result.code != 0)
        return libraryFailed(result, "Cannot create binary data from calib data set.");
    isV3Format = version != 0;

    // Kept in a variable because the library receives a pointer into it, which has to stay valid
    // during the call.
    const QByteArray file = QFile::encodeName(path);
    result = FerrolynDLL_recal_s_para_buf(file.constData(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    if (result.code != 0) {
        // The box the user gets names the file and the library's reason.
        failure.path = path;
        QString why = libraryErrorText(result).trimmed();
        // The reason is placed inside parentheses within a sentence, so its own final full stops
        // are removed: "Bad header.." becomes "Bad header".
        while (why.endsWith(QLatin1Char('.')))
            why.chop(1);
        failure.reason = tr("the calculation library refused it (error #%1: %2)").arg(result.code).arg(why);
        m_lastFileFailure = failure.message(tr("Cannot load s2p file"));
        return libraryFailed(result, "Cannot load s2p file.");
    }
    // The library's notes on the import, such as a renormalisation to 50 ohm.
    const int32_t noteSize = FerrolynDLL_warning_messages(0, nullptr);
    // The size includes the terminating zero: 1 means there are no notes, and noteSize - 1 is the
    // length of the text that is split into lines.
    if (noteSize > 1) {
        QByteArray notes(noteSize, '\0');
        FerrolynDLL_warning_messages(uint32_t(notes.size()), notes.data());
        for (const QByteArray& line : notes.left(noteSize - 1).split('\n'))
            if (!line.isEmpty())
                Tracer::traceInfo(QString::fromLocal8Bit(line));
    }

    QByteArray stored;
    // Passed in as the capacity and read back as the number of bytes stored.
    int32_t length = kStoreCapacity;
    try {
        stored = QByteArray(kStoreCapacity, '\0');
    } catch (...) {
        return Tracer::traceError(tr("Cannot create binary buffer."));
    }
    result = FerrolynDLL_store_buf2(stored.data(), &length, version);
    if (result.code != 0)
        return libraryFailed(result, "Cannot create binary buffer.");
    // The reported length sets how much of the buffer is parsed below, so it must lie within the
    // buffer.
    if (length < 0 || length > kStoreCapacity)
        return Tracer::traceError(tr("Cannot create binary buffer."));

    std::unique_ptr<CTavendra> imported(new (std::nothrow) CTavendra);
    if (!imported)
        return Tracer::traceError(tr("Cannot interpret binary calibration data: #%1").arg(FERROLYN_ERR_OUT_OF_MEMORY));
    CTavendra* const loaded = imported.get();
    if (!guarded("Cannot interpret binary calibration data: #%1", false, [&] {
            // Parsed into a set of its own; calSet gets its new points only in setPoints at the
            // end.
            isV3Format = CTavendraUtil::LoadTVDFromBuffer(*loaded, stored.constData(), unsigned(length), true, true);
            return true;
        }, true))
        return false;
    int32_t n = 0;
    if (!guarded("Cannot read number of frequency points. #%1", false, [&] {
            n = loaded->GetSParaFreqNumber(0);
            return true;
        }, true))
        return false;
    Tracer::traceInfo(tr("%1 s-parameter data points read.").arg(n));

    // All points are collected before calSet is touched, so one that cannot be read leaves the
    // profile as it was.
    QList<SParaPointRecord> records;
    for (int32_t i = 0; i < n; ++i) {
        SParaPointRecord r;
        bool ok = true;
        try {
            // Reads profile 0 whatever device is, because that is where the library put the file's
            // rows; device matters again only in setPoints.
            r.frequency = loaded->GetSParaFreq(0, i);
            const std::complex<double> s11 = complexOf(loaded->GetSParaValue(0, i, kS11));
            const std::complex<double> s21 = complexOf(loaded->GetSParaValue(0, i, kS21));
            const std::complex<double> s12 = complexOf(loaded->GetSParaValue(0, i, kS12));
            const std::complex<double> s22 = complexOf(loaded->GetSParaValue(0, i, kS22));
            r.s11Re = s11.real();
            r.s11Im = s11.imag();
            r.s21Re = s21.real();
            r.s21Im = s21.imag();
            r.s12Re = s12.real();
            r.s12Im = s12.imag();
            r.s22Re = s22.real();
            r.s22Im = s22.imag();
            records.append(r);
        } catch (...) {
            ok = false;
        }
        if (!ok)
            return Tracer::traceError(tr("Cannot get S-parameter data for for index %1.").arg(i));
    }
    return setPoints(device, records);
}

// Builds the whole text in a local array and assigns *text at the end, so a failure leaves the
// caller's array unchanged. A profile without points returns false without a log entry.
bool QtWmxCalData::s2pText(int device, QByteArray* text)
{
    if (!calSet || !text)
        return false;
    if (!needsData())
        return false;
    int32_t n = 0;
    if (!guarded("Cannot get number of points in S-parameter device.", false, [&] {
            n = calSet->GetSParaFreqNumber(device);
            return true;
        }))
        return false;
    if (n == 0)
        return false;
    QByteArray out;
    // The option line declares what the rows hold: frequencies in Hz, S-parameters as real and
    // imaginary parts, 50 ohm reference. Each header line is 30 characters wide before its
    // newline, such as "!" plus 29 blanks.
    out += "#  HZ   S   RI   R     50.0000\n";
    out += "! Velda & Kornish WMX-Z       \n";
    for (int k = 0; k < 3; ++k)
        out += '!' + QByteArray(29, ' ') + '\n';
    out += QByteArray(30, ' ') + '\n';
    for (int32_t i = 0; i < n; ++i) {
        bool ok = true;
        try {
            const double f = calSet->GetSParaFreq(device, i);
            // Touchstone order for two-ports, with S21 before S12. Swapping the two would give a
            // file that still reads but exchanges forward and reverse transmission.
            const std::complex<double> v[4] = {complexOf(calSet->GetSParaValue(device, i, kS11)),
                                               complexOf(calSet->GetSParaValue(device, i, kS21)),
                                               complexOf(calSet->GetSParaValue(device, i, kS12)),
                                               complexOf(calSet->GetSParaValue(device, i, kS22))};
            out += s2pNumber(f, 21);
            out += "    ";
            // Four pairs of 22 + 3 + 22 characters, three blanks between pairs and 25 characters
            // in front make a row of 25 + 188 + 9 = 222 characters, as long as no number outgrows
            // its column.
            for (int k = 0; k < 4; ++k) {
                out += s2pNumber(v[k].real(), 22);
                out += "   ";
                out += s2pNumber(v[k].imag(), 22);
                out += k < 3 ? "   " : "\n";
            }
        } catch (...) {
            ok = false;
        }
        if (!ok)
            return Tracer::traceError(tr("Cannot get S-parameter data for for index %1.").arg(i));
    }
    out += '\n';
    *text = out;
    return true;
}

bool QtWmxCalData::exportS2P(int device, const QString& path)
{
    m_lastFileFailure.clear();
    QByteArray text;
    // The text is complete before the file is opened for writing, so a point that cannot be read
    // does not cost an existing file its contents.
    if (!s2pText(device, &text))
        return false;
    filedoor::Failure failure;
    if (!filedoor::writeFile(path, text, &failure))
        return fileFailed(failure.message(tr("Cannot open s2p file for writing")));
    return true;
}

// ---- profiles ----

int QtWmxCalData::getDeviceCount()
{
    if (!calSet)
        return 0;
    return calSet->GetSParaDeviceNumber();
}

// The new profile gets the old count as its index: with two profiles it becomes index 2. A set
// with an empty profile cannot be stored, so it needs points through setPoints or importS2P before
// the next write or backup.
bool QtWmxCalData::appendDevice()
{
    if (!calSet || !needsData())
        return false;
    return guarded("Cannot append new S-parameter device", false, [&] {
        calSet->SetSParaDeviceNumber(calSet->GetSParaDeviceNumber() + 1);
        return true;
    });
}

bool QtWmxCalData::removeDevice(int device)
{
    if (!calSet || !needsData())
        return false;
    return guarded("Cannot remove S-parameter device.", false, [&] {
        calSet->DeleteSParaDevice(device);
        return true;
    });
}

QString QtWmxCalData::getMnemonic(int device)
{
    // An empty result stands for an empty mnemonic as well as for a failure; only the log tells
    // them apart.
    if (!calSet || !checkIndex(device))
        return QString();
    return guarded("Cannot get device mnemonic from calibration data.", QString(),
                   [&] { return fromSet(calSet->GetSPDMnemonic(device)); });
}

// Returns the reason for refusing the text, worded to fit into a longer sentence, or an empty
// string if it is acceptable. The order matters: the length check relies on the character check
// before it.
QString QtWmxCalData::mnemonicRefusal(const QString& text)
{
    QVector<uint> foreign;
    // Works on whole code points, so a character outside the basic plane counts once and not as
    // two surrogates. Repeats are listed once: two Greek omegas in a text give one entry and the
    // singular wording.
    for (const uint c : text.toUcs4())
        if (c > 0xff && !foreign.contains(c))
            foreign << c;
    if (!foreign.isEmpty())
        return (foreign.size() == 1 ? tr("the sensor stores ISO-8859-1 (Latin-1) characters only, and \"%1\" is none")
                                    : tr("the sensor stores ISO-8859-1 (Latin-1) characters only, and \"%1\" are none"))
            .arg(QString::fromUcs4(foreign.constData(), foreign.size()));
    // Every character is at most U+00FF by now, so size() equals the number of Latin-1 bytes the
    // set would receive.
    const int most = int(CTavendra::maxMnemonicLength);
    if (text.size() > most)
        return tr("the sensor keeps at most %1 characters, not %2").arg(most).arg(text.size());
    // The rest the library decides, as the store would.
    try {
        // A throwaway set with one profile takes the trial, so a text the library refuses never
        // reaches calSet.
        CTavendra probe;
        probe.SetSParaDeviceNumber(1);
        probe.SetSPDMnemonic(0, toSet(text));
    } catch (...) {
        // Names the first control character if there is one: a tab is reported as U+0009. Any
        // other cause gets the general wording below.
        for (const QChar c : text)
            if (c.unicode() < 0x20)
                return tr("the calibration data cannot hold the control character U+%1")
                    .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        return tr("the calibration data cannot hold this text");
    }
    return QString();
}

// *why is written only when mnemonicRefusal gives a reason; a bad index or a failing library call
// returns false and leaves it as it was.
bool QtWmxCalData::setMnemonic(int device, const QString& text, QString* why)
{
    if (!calSet || !checkIndex(device))
        return false;
    const QString refusal = mnemonicRefusal(text);
    if (!refusal.isEmpty()) {
        if (why)
            *why = refusal;
        // The set keeps the mnemonic it had.
        return Tracer::traceError(tr("The mnemonic of profile %1 was not changed: %2.").arg(device + 1).arg(refusal));
    }
    return guarded("Cannot set device mnemonic in calibration data.", false, [&] {
        calSet->SetSPDMnemonic(device, toSet(text));
        return true;
    });
}

// Returns the first and last stored frequency, without searching for the smallest and largest.
// Each output pointer may be null if the caller does not need that value.
bool QtWmxCalData::getFreqRange(int device, int* count, double* first, double* last)
{
    if (!calSet || !checkIndex(device))
        return false;
    return guarded("Cannot get frequency range of calibration data.", false, [&] {
        const int32_t n = calSet->GetSParaFreqNumber(device);
        if (count)
            *count = n;
        // Both ends are read before either is handed out, so an exception cannot leave the caller
        // with one new and one old limit.
        const double f0 = calSet->GetSParaFreq(device, 0);
        const double f1 = calSet->GetSParaFreq(device, n - 1);
        if (first)
            *first = f0;
        if (last)
            *last = f1;
        return true;
    });
}

bool QtWmxCalData::getPowerRange(int device, double* min, double* max)
{
    if (!calSet || !checkIndex(device))
        return false;
    return guarded("Cannot get power range from calibration data.", false, [&] {
        // Both limits are read before the outputs are written, so a failure leaves *min and *max
        // unchanged.
        const double low = calSet->GetSParaMinPower(device);
        const double high = calSet->GetSParaMaxPower(device);
        if (min)
            *min = low;
        if (max)
            *max = high;
        return true;
    });
}

bool QtWmxCalData::setPowerRange(int device, double min, double max)
{
    if (!calSet || !checkIndex(device))
        return false;
    return guarded("Cannot set power range in calibration data.", false, [&] {
        calSet->SetSParaMinPower(device, min);
        calSet->SetSParaMaxPower(device, max);
        return true;
    });
}

// Finds the smallest and largest magnitude of S21 over the profile's points. The outputs are
// zeroed first, so they read 0 whenever the result is false.
bool QtWmxCalData::getS21Range(int device, double* min, double* max)
{
    if (min)
        *min = 0;
    if (max)
        *max = 0;
    if (!calSet || !needsData())
        return false;
    return guarded("Cannot read S-parameter data.", false, [&] {
        const int32_t n = calSet->GetSParaFreqNumber(device);
        // Marks whether a finite value has been seen. Without it the starting 0 would always win
        // as minimum; with it, magnitudes 0.5, NaN and 2.0 give the range 0.5 to 2.0.
        bool any = false;
        double low = 0, high = 0;
        for (int32_t i = 0; i < n; ++i) {
            const double m = std::abs(complexOf(calSet->GetSParaValue(device, i, kS21)));
            // A value that is not a number has no magnitude to compare.
            if (!std::isfinite(m))
                continue;
            if (!any || m < low)
                low = m;
            if (!any || m > high)
                high = m;
            any = true;
        }
        // A profile with no points or no finite value has no range; this returns false without a
        // log entry.
        if (!any)
            return false;
        if (min)
            *min = low;
        if (max)
            *max = high;
        return true;
    });
}

// All five outputs are required. They are cleared once the checks have passed and then filled in
// step, so index i means the same point in each list after a true result; after an exception they
// may hold some points and differ in length.
bool QtWmxCalData::getPoints(int device, QVector<double>* freqs, ComplexList* s11, ComplexList* s12,
                             ComplexList* s21, ComplexList* s22)
{
    if (!calSet || !needsData() || !freqs || !s11 || !s12 || !s21 || !s22)
        return false;
    freqs->clear();
    s11->clear();
    s12->clear();
    s21->clear();
    s22->clear();
    return guarded("Cannot read S-parameter data.", false, [&] {
        const int32_t n = calSet->GetSParaFreqNumber(device);
        if (n == 0)
            return false;
        for (int32_t i = 0; i < n; ++i) {
            freqs->append(calSet->GetSParaFreq(device, i));
            s11->append(complexOf(calSet->GetSParaValue(device, i, kS11)));
            s21->append(complexOf(calSet->GetSParaValue(device, i, kS21)));
            s12->append(complexOf(calSet->GetSParaValue(device, i, kS12)));
            s22->append(complexOf(calSet->GetSParaValue(device, i, kS22)));
        }
        return true;
    });
}

// Replaces the profile's points with the records, in list order and without sorting. This is not
// done in one piece: if a point fails, the resize and the points before it remain.
bool QtWmxCalData::setPoints(int device, const QList<SParaPointRecord>& points)
{
    if (!calSet || !needsData())
        return false;
    int32_t count = 0;
    if (!guarded("Cannot remove frequency points.", false, [&] {
            // With an empty list a profile of five points shrinks to one, which keeps its old
            // values, and one with no points or a single point is unchanged. The count is read
            // even when there are records, so a profile the library refuses fails here first.
            count = calSet->GetSParaFreqNumber(device);
            // Without records the device keeps at most one point.
            if (points.isEmpty() && count > 1)
                calSet->SetSParaFreqNumber(device, 1);
            return true;
        }))
        return false;
    // Resized in one step: point by point is quadratic in the point count.
    if (!points.isEmpty() && !guarded("Cannot insert new frequency point: #%1.", false, [&] {
            calSet->SetSParaFreqNumber(device, points.size());
            return true;
        }, true))
        return false;
    for (int i = 0; i < points.size(); ++i) {
        const SParaPointRecord& r = points.at(i);
        bool ok = true;
        try {
            calSet->SetSParaFreq(device, i, r.frequency);
            // The record has no third element, so it is set to 0.0 for each of the four
            // parameters.
            calSet->SetSParaValue(device, i, kS11, CTavendra::ValueTriple(r.s11Re, r.s11Im, 0.0));
            calSet->SetSParaValue(device, i, kS12, CTavendra::ValueTriple(r.s12Re, r.s12Im, 0.0));
            calSet->SetSParaValue(device, i, kS21, CTavendra::ValueTriple(r.s21Re, r.s21Im, 0.0));
            calSet->SetSParaValue(device, i, kS22, CTavendra::ValueTriple(r.s22Re, r.s22Im, 0.0));
        } catch (...) {
            ok = false;
        }
        if (!ok)
            return Tracer::traceError(tr("Cannot set s-parameter data for index %1.").arg(i));
    }
    return true;
}

// ---- flags of the correction default word ----

bool QtWmxCalData::corrDefBits(int32_t mask, bool* any, const char* message)
{
    if (!calSet)
        return false;
    return guarded(message, false, [&] {
        *any = (calSet->GetSParaCorrDef() & mask) != 0;
        return true;
    });
}

bool QtWmxCalData::changeCorrDef(int32_t clear, int32_t set, const char* message)
{
    if (!calSet)
        return false;
    return guarded(message, false, [&] {
        // Clears first and then sets, so a bit in both masks ends up set: word 0110 with clear
        // 0010 and set 1000 gives 1100. Bits in neither mask keep their state, and the work is
        // done unsigned because these are bit patterns, not numbers.
        const uint32_t word = (uint32_t(calSet->GetSParaCorrDef()) & ~uint32_t(clear)) | uint32_t(set);
        calSet->SetSParaCorrDef(int32_t(word));
        return true;
    });
}

bool QtWmxCalData::isDefaultOn()
{
    bool on = false;
    return corrDefBits(CTavendra::sParaCorr_activeAfterReset, &on, "Cannot get default-on flag in calibration data.")
        && on;
}

bool QtWmxCalData::setDefaultOn(bool on)
{
    const int32_t bit = CTavendra::sParaCorr_activeAfterReset;
    // Exactly one of the two masks holds the bit and the other is 0, so one call serves both
    // directions.
    return changeCorrDef(on ? 0 : bit, on ? bit : 0, "Cannot set default-on flag in calibration data.");
}

int QtWmxCalData::getDefaultDevice()
{
    // 0 is also a valid index, so the result alone does not distinguish a failure from the first
    // profile being the default.
    if (!calSet)
        return 0;
    return guarded("Cannot get default device from calibration data.", 0,
                   [&] { return int(calSet->GetSParaDefaultDevice()); });
}

bool QtWmxCalData::setDefaultDevice(int device)
{
    if (!calSet || !checkIndex(device))
        return false;
    return guarded("Cannot set default device in calibration data.", false, [&] {
        calSet->SetSParaDefaultDevice(device);
        return true;
    });
}

// Either of the two lock bits is enough to count as locked. setLocked changes both together, so
// unlocking leaves neither behind.
bool QtWmxCalData::isLocked()
{
    bool locked = false;
    return corrDefBits(CTavendra::sParaCorr_stateLocked | CTavendra::sParaCorr_deviceLocked, &locked,
                       "Cannot get locked flag in calibration data.")
        && locked;
}

bool QtWmxCalData::setLocked(bool locked)
{
    const int32_t bits = CTavendra::sParaCorr_stateLocked | CTavendra::sParaCorr_deviceLocked;
    return changeCorrDef(locked ? 0 : bits, locked ? bits : 0, "Cannot set lock flag in calibration data.");
}

// The stored bit means factory, so the answer is its inverse. The result of the read comes first
// in the condition: if the word cannot be read, this returns false instead of mistaking the
// initial value for a user setting.
bool QtWmxCalData::isUser()
{
    bool factory = false;
    return corrDefBits(CTavendra::sParaCorr_useFactoryFlags, &factory, "Cannot get user flag in calibration data.")
        && !factory;
}

bool QtWmxCalData::setUser(bool user)
{
    const int32_t bit = CTavendra::sParaCorr_useFactoryFlags;
    // Inverted like isUser: choosing user clears the factory bit, and leaving user mode sets it.
    return changeCorrDef(user ? bit : 0, user ? 0 : bit, "Cannot set user flag in calibration data.");
}

// ---- identity ----

QString QtWmxCalData::getSensorName()
{
    // Depends only on calSet and not on dataValid, as do the other identity getters. After a
    // failed sensor read they can therefore still describe the set held before.
    return calSet ? fromSet(calSet->GetSensorName()) : QString();
}

QString QtWmxCalData::getSerialNumber()
{
    return calSet ? fromSet(calSet->GetSerialNumber()) : QString();
}

QString QtWmxCalData::getCalDate()
{
    if (!calSet)
        return QString();
    // An exception gives an empty string without a log entry, unlike the methods that use guarded;
    // getCalLab and getCalEngineer treat it the same way.
    try {
        return fromSet(calSet->GetCalDate(&tavendra::kAbs));
    } catch (...) {
        return QString();
    }
}

QString QtWmxCalData::getCalLab()
{
    if (!calSet)
        return QString();
    try {
        return fromSet(calSet->GetCalLab(&tavendra::kAbs));
    } catch (...) {
        return QString();
    }
}

QString QtWmxCalData::getCalEngineer()
{
    if (!calSet)
        return QString();
    try {
        return fromSet(calSet->GetCalEng(&tavendra::kAbs));
    } catch (...) {
        return QString();
    }
}
