#include "foundation/filedoor.h"
#include "foundation/tracer.h"

#include <kvn_common/doorhooks.h>
#include <kvn_common/fileread.h>
#include <kvn_common/filestore.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace filedoor {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("FileDoor", text);
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'g', 4);
}

// What is at path, links followed, as a reason not to take it; empty when
// it is a regular file. missing says what a missing file is.
QString reasonAgainst(const QByteArray& name, bool missingIsFine)
{
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        const int error = errno;
        if (error == ENOENT && missingIsFine)
            return QString();
        return reasonForError(error);
    }
    if (S_ISDIR(st.st_mode))
        return tr("it is a folder");
    if (!S_ISREG(st.st_mode))
        return tr("it is no regular file");
    return QString();
}

// Something is at path: a file, a folder or a link, even a dangling one.
bool isPathTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

void fail(Failure* failure, const QString& path, const QString& reason, bool whileWriting = false)
{
    if (!failure)
        return;
    failure->path = path;
    failure->reason = reason;
    failure->whileWriting = whileWriting;
}

// A save of the file that was cut, as the read before found it: its old
// content could not be put back, or its copy cannot be judged now (the
// refusal's reason, which says where the old content is kept).
struct TakeAsItIs {
    std::mutex lock;
    std::function<bool(const QString&, const QString&)> ask;
    // The marks asked about in this run: each file is asked once.
    QStringList asked;
};

TakeAsItIs& takeAsItIs()
{
    static TakeAsItIs take;
    return take;
}

// The refusal of a file whose save was cut. A claim says only what it
// claims; a missing copy, where the program asks, is offered again at the
// next start rather than by a shell command.
QString cutSaveReason(const kvn::CutSaveReport& report)
{
    QString reason = QFile::decodeName(report.reason.c_str());
    if (report.claim) {
        bool asks = false;
        {
            TakeAsItIs& take = takeAsItIs();
            const std::lock_guard<std::mutex> hold(take.lock);
            asks = bool(take.ask);
        }
        const int shellStep = reason.indexOf(QStringLiteral("; to take the file as it is, clear its mark: "));
        if (report.missing && asks && shellStep >= 0)
            reason = reason.left(shellStep) + tr("; it was not taken as it is, which the next start offers again");
        return reason;
    }
    return tr("a save of it was cut and its previous content could not be put back: %1").arg(reason);
}

// A file whose mark names a copy that is not there: the user is asked, once
// a run, whether to take it as it is; true where the mark was cleared, and
// the file is to be read again.
bool tookAsItIs(const QString& path, const kvn::CutSaveReport& report)
{
    if (!report.missing)
        return false;
    TakeAsItIs& take = takeAsItIs();
    std::function<bool(const QString&, const QString&)> ask;
    {
        const std::lock_guard<std::mutex> hold(take.lock);
        const QString key = path + QLatin1Char('\n') + QString::fromStdString(report.token);
        if (!take.ask || take.asked.contains(key))
            return false;
        take.asked << key;
        ask = take.ask;
    }
    const QString file = QDir::toNativeSeparators(path);
    const QString copy = QDir::toNativeSeparators(QFile::decodeName(report.copy.c_str()));
    const QString text =
        tr("'%1' may hold a save that was cut: its mark names a copy of its previous content, '%2', that is not "
           "there, so nothing can be put back.\n\nTake the file as it is? Its mark is cleared and the file is read "
           "as it is now.")
            .arg(file, copy);
    if (!ask(tr("Take the file as it is?"), text))
        return false;
    const int error = kvn::journal::takeAsItIs(QFile::encodeName(path).toStdString(), report.token);
    if (error != 0) {
        Tracer::traceWarning(tr("The mark of '%1' could not be cleared: %2.").arg(file, reasonForError(error)));
        return false;
    }
    Tracer::traceWarning(tr("'%1' is taken as it is, as asked: its mark named a copy '%2' that was not there.")
                             .arg(file, copy));
    return true;
}

// Made on first use: a read may come before this file's statics are.
struct PutBacks {
    std::mutex lock;
    QStringList texts;
    // The claims said this run: a claim stays true while nothing changes.
    QStringList claims;
};

PutBacks& putBacks()
{
    static PutBacks told;
    return told;
}

// What the settling of a cut save found and did, put back or said without
// putting back (in the Message Log, and in note for the caller).
QString settledText(const kvn::CutSaveReport& report)
{
    const QString file = QDir::toNativeSeparators(QFile::decodeName(report.file.c_str()));
    const QString reason = QFile::decodeName(report.reason.c_str());
    if (report.outcome == kvn::CutSaveReport::Outcome::PutBack)
        return tr("The save of '%1' was cut; its previous content was put back.").arg(file);
    if (report.outcome == kvn::CutSaveReport::Outcome::Noted && report.claim)
        return tr("'%1' is taken as it is: %2.").arg(file, reason);
    if (report.outcome == kvn::CutSaveReport::Outcome::Noted)
        return tr("The save of '%1' was cut; its previous content was not put back: %2.").arg(file, reason);
    return QString();
}

// The Message Log line of a settling: a put back once until the lines
// are taken, a claim once a run, however often the file is read or saved.
// What a read said is told at start too (taken).
void sayOnce(const QString& text, bool claim, bool taken)
{
    {
        PutBacks& told = putBacks();
        const std::lock_guard<std::mutex> lock(told.lock);
        if (told.texts.contains(text) || told.claims.contains(text))
            return;
        if (taken)
            told.texts << text;
        if (claim)
            told.claims << text;
    }
    Tracer::traceWarning(text);
}

void tellPutBack(const kvn::CutSaveReport& report, QString* note)
{
    const QString text = settledText(report);
    if (text.isEmpty())
        return;
    if (note)
        *note = text;
    sayOnce(text, report.outcome == kvn::CutSaveReport::Outcome::Noted, true);
}

} // namespace

void setTakeAsItIsQuestion(std::function<bool(const QString& title, const QString& text)> ask)
{
    TakeAsItIs& take = takeAsItIs();
    const std::lock_guard<std::mutex> hold(take.lock);
    take.ask = std::move(ask);
}

QStringList takePutBacks()
{
    PutBacks& told = putBacks();
    const std::lock_guard<std::mutex> lock(told.lock);
    QStringList taken;
    taken.swap(told.texts);
    return taken;
}

QString Failure::message(const QString& what) const
{
    return QStringLiteral("%1 '%2': %3.").arg(what, QDir::toNativeSeparators(path), reason);
}

QString Failure::message(const QString& what, const QString& outcome) const
{
    return QStringLiteral("%1 '%2' %3: %4.").arg(what, QDir::toNativeSeparators(path), outcome, reason);
}

QString keptAsideSentence(const QString& aside)
{
    if (aside.isEmpty())
        return tr("It is left as it is and not overwritten at exit.");
    return tr("It was kept as '%1'.").arg(QDir::toNativeSeparators(aside));
}

QString reasonForError(int error)
{
    switch (error) {
    case ENOENT:
        return tr("it does not exist");
    case EACCES:
    case EPERM:
        return tr("permission denied");
    case EISDIR:
        return tr("it is a folder");
    case ENXIO:
    case ENODEV:
        return tr("it is no regular file");
    case ENOSPC:
        return tr("the disk is full");
    case EDQUOT:
        return tr("the disk quota is exceeded");
    case EROFS:
        return tr("the file system is read-only");
    case ENOTDIR:
        return tr("a part of its path is no folder");
    case ENAMETOOLONG:
        return tr("its name is too long");
    case ELOOP:
        return tr("its links form a loop");
    case EFBIG:
        return tr("it is too large for the file system");
    case EIO:
        return tr("an input/output error occurred");
    default:
        return error != 0 ? qt_error_string(error).toLower() : tr("the file cannot be used");
    }
}

QString reasonForStore(const kvn::StoreFailure& store)
{
    switch (store.fault) {
    case kvn::StoreFault::ReadOnlyFile:
        return tr("it is read-only");
    case kvn::StoreFault::OthersFile: {
        const QString me = QString::fromStdString(kvn::userName(::geteuid()));
        return tr("it belongs to %1, not to %2, who may not write it; to make it yours: sudo chown %2 '%3'")
            .arg(QString::fromStdString(kvn::userName(store.owner)), me, QFile::decodeName(store.file.c_str()));
    }
    case kvn::StoreFault::FolderTakesNoFile:
        return tr("its folder '%1' takes no new file (permission denied)")
            .arg(QDir::toNativeSeparators(QFile::decodeName(store.folder.c_str())));
    case kvn::StoreFault::SetIdBits:
        return tr("a write by anyone but its owner would clear its set-user-ID or set-group-ID bit");
    case kvn::StoreFault::OldContentNotKept: {
        const QString detail = QFile::decodeName(store.detail.c_str());
        if (store.error == ENOSPC || store.error == EDQUOT)
            return detail.isEmpty() ? tr("there is no room to keep its old content while it is written")
                                    : tr("there is no room to keep its old content while it is written (%1)").arg(detail);
        return tr("its old content cannot be kept while it is written: %1")
            .arg(detail.isEmpty() ? reasonForError(store.error) : detail);
    }
    case kvn::StoreFault::CutSaveKept:
        return tr("a save of it that was cut could not be undone: %1").arg(QFile::decodeName(store.detail.c_str()));
    case kvn::StoreFault::Unreadable:
        return tr("it cannot be read, so its old content cannot be kept while it is written in place");
    case kvn::StoreFault::Busy:
        return tr("another program holds it (a save or a read that does not end)");
    case kvn::StoreFault::System:
        return reasonForError(store.error);
    case kvn::StoreFault::None:
    case kvn::StoreFault::Content:
        break;
    }
    return QString();
}

// The look before a read: a file is named, and its kind and size allow it.
static bool looksReadable(const QString& path, QByteArray* name, Failure* failure)
{
    if (path.isEmpty()) {
        fail(failure, path, tr("no file is named"));
        return false;
    }
    *name = QFile::encodeName(path);
    const QString against = reasonAgainst(*name, false);
    if (!against.isEmpty()) {
        fail(failure, path, against);
        return false;
    }
    return true;
}

bool readFile(const QString& path, qint64 maxBytes, QByteArray* bytes, Failure* failure, bool allowEmpty,
              QString* note)
{
    if (bytes)
        bytes->clear();
    if (note)
        note->clear();
    QByteArray name;
    if (!looksReadable(path, &name, failure))
        return false;
    const kvn::DoorCall door;
    if (const int fault = kvn::injectedFault("read", name.toStdString())) {
        fail(failure, path, reasonForError(fault));
        return false;
    }
    std::string content;
    errno = 0;
    kvn::CutSaveReport cut;
    const kvn::FileReadResult result =
        kvn::readRegularFile(name.constData(), std::size_t(maxBytes < 0 ? 0 : maxBytes), content, 0, &cut);
    tellPutBack(cut, note);
    switch (result) {
    case kvn::FileReadResult::Ok:
        break;
    case kvn::FileReadResult::CutSaveKept:
        if (tookAsItIs(path, cut))
            return readFile(path, maxBytes, bytes, failure, allowEmpty, note);
        fail(failure, path, cutSaveReason(cut));
        return false;
    case kvn::FileReadResult::Busy:
        fail(failure, path, tr("another program is writing it"));
        return false;
    case kvn::FileReadResult::CannotOpen: {
        // Changed between the look and the open, or not permitted.
        const QString again = reasonAgainst(name, false);
        fail(failure, path, !again.isEmpty() ? again : reasonForError(errno != 0 ? errno : EACCES));
        return false;
    }
    case kvn::FileReadResult::TooLarge:
        fail(failure, path, tr("it is larger than %1 MB").arg(megabytes(maxBytes)));
        return false;
    case kvn::FileReadResult::ReadFailed:
        fail(failure, path, tr("it could not be read to its end"));
        return false;
    case kvn::FileReadResult::OutOfMemory:
        fail(failure, path, tr("there is not enough memory to read it"));
        return false;
    }
    if (content.empty() && !allowEmpty) {
        fail(failure, path, tr("it is empty"));
        return false;
    }
    if (bytes)
        *bytes = QByteArray(content.data(), int(content.size()));
    return true;
}

bool canRead(const QString& path, qint64 maxBytes, Failure* failure, bool allowEmpty, QString* note)
{
    if (note)
        note->clear();
    QByteArray name;
    if (!looksReadable(path, &name, failure))
        return false;
    // Opened as the reader opens: permission is asked, and a FIFO put in
    // place after the look does not block.
    const kvn::DoorCall door;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        const QString again = reasonAgainst(name, false);
        fail(failure, path, !again.isEmpty() ? again : reasonForError(error));
        return false;
    }
    struct stat st = {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The library reads what a cut save left once it is put back.
    kvn::CutSaveReport cut;
    const kvn::journal::Readiness ready =
        regular ? kvn::journal::readyToRead(fd, name.constData(), &st, &cut) : kvn::journal::Readiness::Ready;
    ::close(fd);
    tellPutBack(cut, note);
    if (ready == kvn::journal::Readiness::CutSaveKept && tookAsItIs(path, cut))
        return canRead(path, maxBytes, failure, allowEmpty, note);
    if (ready == kvn::journal::Readiness::CutSaveKept)
        fail(failure, path, cutSaveReason(cut));
    else if (ready == kvn::journal::Readiness::Busy)
        fail(failure, path, tr("another program is writing it"));
    else if (ready == kvn::journal::Readiness::Failed)
        fail(failure, path, tr("it could not be read to its end"));
    else if (!regular)
        fail(failure, path, S_ISDIR(st.st_mode) ? tr("it is a folder") : tr("it is no regular file"));
    else if (st.st_size > maxBytes)
        fail(failure, path, tr("it is larger than %1 MB").arg(megabytes(maxBytes)));
    else if (st.st_size == 0 && !allowEmpty)
        fail(failure, path, tr("it is empty"));
    else
        return true;
    return false;
}

bool canWrite(const QString& path, Failure* failure)
{
    if (path.isEmpty()) {
        fail(failure, path, tr("no file is named"));
        return false;
    }
    const QString against = reasonAgainst(QFile::encodeName(path), true);
    if (!against.isEmpty()) {
        fail(failure, path, against);
        return false;
    }
    return true;
}

bool isAbsent(const QString& path)
{
    struct stat st;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

bool refusedForItsBytes(const QString& path, qint64 maxBytes, bool allowEmpty)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode))
        return true;
    return st.st_size > maxBytes || (st.st_size == 0 && !allowEmpty);
}

bool writeFile(const QString& path, const QByteArray& bytes, Failure* failure)
{
    if (!canWrite(path, failure))
        return false;
    kvn::StoreFailure store;
    const bool saved = kvn::replaceFileContent(QFile::encodeName(path).constData(), bytes.constData(),
                                               std::size_t(bytes.size()), &store);
    // What the save found of an earlier cut save before it wrote.
    if (!store.said.empty() && store.fault != kvn::StoreFault::CutSaveKept)
        sayOnce(QFile::decodeName(store.said.c_str()), store.said.find(" was put back.") == std::string::npos, false);
    if (saved)
        return true;
    const QString reason = reasonForStore(store);
    fail(failure, path, !reason.isEmpty() ? reason : reasonForError(store.error), store.writing);
    return false;
}

QString freeNameBeside(const QString& path, const QString& tag)
{
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-')
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    for (int n = 2; isPathTaken(name); ++n)
        name = base + QLatin1Char('-') + QString::number(n);
    return name;
}

QString moveAside(const QString& path, const QString& tag)
{
    const kvn::DoorCall door;
    // Another process may take the free name first: a few more tries.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QString name = freeNameBeside(path, tag);
        if (QDir().rename(path, name))
            return name;
        if (!isPathTaken(name))
            break;
    }
    return QString();
}

bool openStream(QFile* file, const QString& path, QIODevice::OpenMode mode, Failure* failure)
{
    if (!canWrite(path, failure))
        return false;
    const kvn::DoorCall door;
    int flags = ((mode & QIODevice::ReadOnly) ? O_RDWR : O_WRONLY) | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (mode & QIODevice::Append)
        flags |= O_APPEND;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        // Nothing was there (canWrite looked): it is the folder that is missing.
        fail(failure, path, error == ENOENT ? tr("its folder does not exist") : reasonForError(error));
        return false;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(failure, path, S_ISDIR(st.st_mode) ? tr("it is a folder") : tr("it is no regular file"));
        return false;
    }
    // Only a regular file is cut, and only once it is known to be one.
    if ((mode & QIODevice::Truncate) && !(mode & QIODevice::Append) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        fail(failure, path, reasonForError(error));
        return false;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        (void)::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    QIODevice::OpenMode qtMode = QIODevice::WriteOnly
                               | (mode & (QIODevice::ReadOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered));
    if (!file->open(fd, qtMode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        fail(failure, path, file->errorString().toLower());
        return false;
    }
    return true;
}

} // namespace filedoor
