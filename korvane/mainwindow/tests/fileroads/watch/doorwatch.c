/* The census's watch on the whole process: preloaded into the probe, it sees
 * every open, creat, fopen, rename, link, unlink, remove, truncate, mkstemp
 * and dlopen of a path under the
 * private home (KVN_DOORWATCH_HOME), whichever library makes it, and writes
 * one line for each that the door did not make to KVN_DOORWATCH_LOG:
 *   <call>\t<path>\t<object and symbol of the caller>
 * The door marks its own calls (kvn::DoorCall) through kvn_door_depth.
 * In C: the system's declarations carry C++ exception specifications that
 * definitions here would have to match one by one. */
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

/* Exports functions with the C library's own names, so that calls from the loaded libraries land
   here first, and logs those that touch the watched folder. A wrapper first hands its path and its
   own return address to the reporting code, then passes the arguments unchanged to the next
   definition of the same name and returns that result. The report comes before the real call, so a
   line records an attempt, whether or not it succeeds. Two per-thread counters silence the
   reporting, and two environment variables name the folder and the log. */
#define EXPORT __attribute__((visibility("default")))

/* Above zero while this thread is inside calls that are not to be reported. It is thread-local, so
   one thread's marked call does not hide what another thread does at the same moment. */
static __thread int doorDepth = 0;
/* A report's own calls are never reported. */
static __thread int reporting = 0;

/* Gives out the address and not the value, so that code outside this library can raise and lower
   the count. The address belongs to the calling thread: fetch it on the thread that makes the
   calls and do not hand it to another. */
EXPORT int* kvn_door_depth(void) { return &doorDepth; }

/* RTLD_NEXT searches the objects after this one in the lookup order. A plain lookup of the name
   could find the wrapper here again, and the wrapper would then call itself without end. */
static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

/* Returns the environment's own string, uncut, with the length to use in *length. Trailing slashes
   are left out of the length only, so callers must compare by length and not treat the result as
   the trimmed path. An unset variable gives null and length 0. */
static const char* home(size_t* length)
{
    const char* root = getenv("KVN_DOORWATCH_HOME");
    size_t n = root ? strlen(root) : 0;
    /* With "/tmp/h/" the length drops from 7 to 6, which makes the character after the prefix the
       one that tells a child from a sibling in report(). */
    while (n > 1 && root[n - 1] == '/')
        --n;
    *length = n;
    return root;
}

/* The path as the kernel sees it: a relative one against the folder dirfd
 * names. False when it is too long to tell. */
static int absolute(int dirfd, const char* path, char* out, size_t size)
{
    char base[PATH_MAX];
    /* An absolute path ignores dirfd, as it does in the system's own *at calls. snprintf returns
       the length it wanted to write, so a result of size or more means the text was cut and the
       answer is false. */
    if (path[0] == '/')
        return snprintf(out, size, "%s", path) < (int)size;
    /* The wrappers of calls without a folder argument pass AT_FDCWD, so their relative paths are
       resolved against the current folder. */
    if (dirfd == AT_FDCWD) {
        if (!getcwd(base, sizeof base))
            return 0;
    } else {
        /* Room enough: the fixed text takes 14 characters, an int at most 11 and the terminator 1. */
        char link[64];
        snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
        /* The link's target is the path of the open folder. readlink adds no terminator, so one
           byte is held back for the one set below. A descriptor that is not open fails here and
           gives no report; the real call still runs and sets its own error. */
        const ssize_t n = readlink(link, base, sizeof base - 1);
        if (n <= 0)
            return 0;
        base[n] = '\0';
    }
    /* With base "/tmp/h" and path "a.ini" this gives "/tmp/h/a.ini". */
    return snprintf(out, size, "%s/%s", base, path) < (int)size;
}

/* Writes one log line if the path lies in the watched folder, and otherwise does nothing. The
   caller address has to be taken in the exported wrapper itself, because taken here it would point
   into this library. */
static void report(const char* call, int dirfd, const char* path, const void* caller)
{
    size_t rootLength = 0;
    const char* root = home(&rootLength);
    const char* log = getenv("KVN_DOORWATCH_LOG");
    /* With either variable unset nothing is logged and the wrappers only pass calls on. A null
       path is let through to the real call unreported. */
    if (doorDepth > 0 || reporting || !path || !root || rootLength == 0 || !log)
        return;
    /* getcwd, readlink, open and write below may all change errno. The watched program must not
       notice that, so the value is put back at the end. */
    const int saved = errno;
    /* Set before the path is resolved and cleared after the log is closed. There must be no return
       between the two, or this thread would report nothing more. */
    reporting = 1;
    /* Holds a folder of PATH_MAX and a relative path of PATH_MAX joined by a slash. */
    char full[2 * PATH_MAX];
    /* The prefix alone is not enough: with the folder "/tmp/h", "/tmp/h2/x" also starts with it,
       but its next character is '2', so it is dropped. "/tmp/h/x" and "/tmp/h" itself pass. */
    if (absolute(dirfd, path, full, sizeof full) && strncmp(full, root, rootLength) == 0
        && (full[rootLength] == '\0' || full[rootLength] == '/')) {
        Dl_info info;
        memset(&info, 0, sizeof info);
        const char* object = "?";
        const char* symbol = "";
        /* dladdr finds the loaded object that contains the address and the nearest symbol it knows
           below it. An address in no known object keeps "?", and a caller without a known symbol
           leaves the name empty. */
        if (dladdr(caller, &info) && info.dli_fname) {
            object = strrchr(info.dli_fname, '/') ? strrchr(info.dli_fname, '/') + 1 : info.dli_fname;
            symbol = info.dli_sname ? info.dli_sname : "";
        }
        char line[3 * PATH_MAX];
        const int n = snprintf(line, sizeof line, "%s\t%s\t%s %s\n", call, full, object, symbol);
        /* The next open is called directly, so writing the log does not pass through the wrapper
           of open below. */
        int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))real("open");
        /* O_APPEND puts each write at the end of the log, so threads and processes can share it.
           O_CLOEXEC keeps the descriptor out of programs started meanwhile. */
        const int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && n > 0) {
            /* The line goes out in a single write so that it stays in one piece. When snprintf had
               to cut it, n is the length wanted and not the length stored, so the buffer's size
               less the terminator is used instead. */
            const ssize_t written = write(fd, line, n < (int)sizeof line ? (size_t)n : sizeof line - 1);
            (void)written;
        }
        if (fd >= 0)
            close(fd);
    }
    reporting = 0;
    errno = saved;
}

/* The mode argument exists only when a file may be created, so it is read only then; otherwise 0
   is passed on, which the call ignores. */
static mode_t modeOf(int flags, va_list args)
{
    /* O_TMPFILE contains the O_DIRECTORY bit, so it must be compared whole. A plain test for any
       common bit would take O_RDONLY | O_DIRECTORY for a new file and read an argument that was
       not passed. */
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

/* A folder opened to be read is no file opened; one opened for a nameless
 * new file (O_TMPFILE, linked in later) is. */
static void reportOpen(const char* call, int dirfd, const char* path, int flags, const void* caller)
{
    /* The second test is needed because O_TMPFILE brings O_DIRECTORY with it; without it nameless
       files would be skipped as folders. */
    if ((flags & O_DIRECTORY) && (flags & O_TMPFILE) != O_TMPFILE)
        return;
    report(call, dirfd, path, caller);
}

/* The name serves three times: as the exported symbol, as the call in the log and as the symbol
   looked up. Each expansion has its own static pointer, filled at the first call; threads that
   meet there store the same address. */
#define WATCH_OPEN(name)                                                                                       \
    EXPORT int name(const char* path, int flags, ...)                                                          \
    {                                                                                                          \
        va_list args;                                                                                          \
        va_start(args, flags);                                                                                 \
        const mode_t mode = modeOf(flags, args);                                                               \
        va_end(args);                                                                                          \
        reportOpen(#name, AT_FDCWD, path, flags, __builtin_return_address(0));                                 \
        static int (*next)(const char*, int, ...);                                                             \
        if (!next)                                                                                             \
            next = (int (*)(const char*, int, ...))real(#name);                                                \
        return next(path, flags, mode);                                                                        \
    }
/* The 64 forms are symbols of their own, which libraries built for large files call, so each needs
   its own wrapper. */
WATCH_OPEN(open)
WATCH_OPEN(open64)

#define WATCH_OPENAT(name)                                                                                     \
    EXPORT int name(int dirfd, const char* path, int flags, ...)                                               \
    {                                                                                                          \
        va_list args;                                                                                          \
        va_start(args, flags);                                                                                 \
        const mode_t mode = modeOf(flags, args);                                                               \
        va_end(args);                                                                                          \
        reportOpen(#name, dirfd, path, flags, __builtin_return_address(0));                                    \
        static int (*next)(int, const char*, int, ...);                                                        \
        if (!next)                                                                                             \
            next = (int (*)(int, const char*, int, ...))real(#name);                                           \
        return next(dirfd, path, flags, mode);                                                                 \
    }
WATCH_OPENAT(openat)
WATCH_OPENAT(openat64)

/* The checked forms that _FORTIFY_SOURCE calls in. */
#define WATCH_OPEN_2(name)                                                                                     \
    EXPORT int name(const char* path, int flags)                                                               \
    {                                                                                                          \
        report(#name, AT_FDCWD, path, __builtin_return_address(0));                                            \
        static int (*next)(const char*, int);                                                                  \
        if (!next)                                                                                             \
            next = (int (*)(const char*, int))real(#name);                                                     \
        return next(path, flags);                                                                              \
    }
WATCH_OPEN_2(__open_2)
WATCH_OPEN_2(__open64_2)

#define WATCH_OPENAT_2(name)                                                                                   \
    EXPORT int name(int dirfd, const char* path, int flags)                                                    \
    {                                                                                                          \
        report(#name, dirfd, path, __builtin_return_address(0));                                               \
        static int (*next)(int, const char*, int);                                                             \
        if (!next)                                                                                             \
            next = (int (*)(int, const char*, int))real(#name);                                                \
        return next(dirfd, path, flags);                                                                       \
    }
WATCH_OPENAT_2(__openat_2)
WATCH_OPENAT_2(__openat64_2)

#define WATCH_CREAT(name)                                                                                      \
    EXPORT int name(const char* path, mode_t mode)                                                             \
    {                                                                                                          \
        report(#name, AT_FDCWD, path, __builtin_return_address(0));                                            \
        static int (*next)(const char*, mode_t);                                                               \
        if (!next)                                                                                             \
            next = (int (*)(const char*, mode_t))real(#name);                                                  \
        return next(path, mode);                                                                               \
    }
WATCH_CREAT(creat)
WATCH_CREAT(creat64)

#define WATCH_FOPEN(name)                                                                                      \
    EXPORT FILE* name(const char* path, const char* how)                                                       \
    {                                                                                                          \
        report(#name, AT_FDCWD, path, __builtin_return_address(0));                                            \
        static FILE* (*next)(const char*, const char*);                                                        \
        if (!next)                                                                                             \
            next = (FILE * (*)(const char*, const char*)) real(#name);                                         \
        return next(path, how);                                                                                \
    }
WATCH_FOPEN(fopen)
WATCH_FOPEN(fopen64)

EXPORT FILE* freopen(const char* path, const char* how, FILE* stream)
{
    /* freopen may be given a null path, to change the mode of the stream it has; report() then
       writes nothing. */
    report("freopen", AT_FDCWD, path, __builtin_return_address(0));
    static FILE* (*next)(const char*, const char*, FILE*);
    if (!next)
        next = (FILE * (*)(const char*, const char*, FILE*)) real("freopen");
    return next(path, how, stream);
}

/* A rename or a link is reported for each of its paths under the home. */
EXPORT int rename(const char* from, const char* to)
{
    report("rename", AT_FDCWD, from, __builtin_return_address(0));
    report("rename", AT_FDCWD, to, __builtin_return_address(0));
    static int (*next)(const char*, const char*);
    if (!next)
        next = (int (*)(const char*, const char*))real("rename");
    return next(from, to);
}

EXPORT int renameat(int fromfd, const char* from, int tofd, const char* to)
{
    /* Each path is resolved against its own folder descriptor, so a move from outside the home
       into it gives one line, and a move within it gives two. */
    report("renameat", fromfd, from, __builtin_return_address(0));
    report("renameat", tofd, to, __builtin_return_address(0));
    static int (*next)(int, const char*, int, const char*);
    if (!next)
        next = (int (*)(int, const char*, int, const char*))real("renameat");
    return next(fromfd, from, tofd, to);
}

EXPORT int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned flags)
{
    report("renameat2", fromfd, from, __builtin_return_address(0));
    report("renameat2", tofd, to, __builtin_return_address(0));
    static int (*next)(int, const char*, int, const char*, unsigned);
    if (!next)
        next = (int (*)(int, const char*, int, const char*, unsigned))real("renameat2");
    return next(fromfd, from, tofd, to, flags);
}

EXPORT int link(const char* from, const char* to)
{
    report("link", AT_FDCWD, from, __builtin_return_address(0));
    report("link", AT_FDCWD, to, __builtin_return_address(0));
    static int (*next)(const char*, const char*);
    if (!next)
        next = (int (*)(const char*, const char*))real("link");
    return next(from, to);
}

EXPORT int linkat(int fromfd, const char* from, int tofd, const char* to, int flags)
{
    /* Qt links a nameless file in from /proc/self/fd: its name is the one made. */
    report("linkat", fromfd, from, __builtin_return_address(0));
    /* When the source is "/proc/self/fd/7", it fails the prefix test above, and this report alone
       names the file. */
    report("linkat", tofd, to, __builtin_return_address(0));
    static int (*next)(int, const char*, int, const char*, int);
    if (!next)
        next = (int (*)(int, const char*, int, const char*, int))real("linkat");
    return next(fromfd, from, tofd, to, flags);
}

/* Qt renames through the system call itself where the C library has no
 * wrapper for it (renameat2): those calls are seen here. */
EXPORT long syscall(long number, ...)
{
    va_list args;
    va_start(args, number);
    /* Linux system calls take at most six arguments, so all six are collected before the number is
       looked at and are passed on together. */
    long a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = va_arg(args, long);
    va_end(args);
    const void* caller = __builtin_return_address(0);
    switch (number) {
#ifdef SYS_renameat2
    case SYS_renameat2:
#endif
    /* These calls share the layout of their first four arguments: folder and path of the source,
       then folder and path of the target. A call with another order must not be added to this
       group. */
    case SYS_renameat:
    case SYS_linkat:
        report("syscall", (int)a[0], (const char*)a[1], caller);
        report("syscall", (int)a[2], (const char*)a[3], caller);
        break;
    /* The third argument holds the flags, so folders opened for reading are left out here as in
       the openat wrapper. */
    case SYS_openat:
        reportOpen("syscall", (int)a[0], (const char*)a[1], (int)a[2], caller);
        break;
    case SYS_unlinkat:
        if (!(a[2] & AT_REMOVEDIR))
            report("syscall", (int)a[0], (const char*)a[1], caller);
        break;
    /* Other numbers go to the system unreported. */
    default:
        break;
    }
    static long (*next)(long, ...);
    if (!next)
        next = (long (*)(long, ...))real("syscall");
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* C's remove, the temporary files that mkstemp makes and a library loaded
 * by path reach the system through the C library's own calls, which no
 * preloaded library sees: they are watched themselves. */
EXPORT int remove(const char* path)
{
    report("remove", AT_FDCWD, path, __builtin_return_address(0));
    static int (*next)(const char*);
    if (!next)
        next = (int (*)(const char*))real("remove");
    return next(path);
}

EXPORT int mkstemp(char* pattern)
{
    /* Reported before the real call fills in the name, so the log shows the pattern with its
       XXXXXX and not the file that was made. */
    report("mkstemp", AT_FDCWD, pattern, __builtin_return_address(0));
    static int (*next)(char*);
    if (!next)
        next = (int (*)(char*))real("mkstemp");
    return next(pattern);
}

EXPORT int mkostemp(char* pattern, int flags)
{
    report("mkostemp", AT_FDCWD, pattern, __builtin_return_address(0));
    static int (*next)(char*, int);
    if (!next)
        next = (int (*)(char*, int))real("mkostemp");
    return next(pattern, flags);
}

EXPORT void* dlopen(const char* path, int flags)
{
    /* A null path asks for the program itself and is not reported. */
    report("dlopen", AT_FDCWD, path, __builtin_return_address(0));
    static void* (*next)(const char*, int);
    if (!next)
        next = (void* (*)(const char*, int))real("dlopen");
    return next(path, flags);
}

/* Truncating by path changes a file without an open call, so the open wrappers would not see it. */
#define WATCH_TRUNCATE(name)                                                                                   \
    EXPORT int name(const char* path, off_t length)                                                            \
    {                                                                                                          \
        report(#name, AT_FDCWD, path, __builtin_return_address(0));                                            \
        static int (*next)(const char*, off_t);                                                                \
        if (!next)                                                                                             \
            next = (int (*)(const char*, off_t))real(#name);                                                   \
        return next(path, length);                                                                             \
    }
WATCH_TRUNCATE(truncate)
WATCH_TRUNCATE(truncate64)

EXPORT int unlink(const char* path)
{
    report("unlink", AT_FDCWD, path, __builtin_return_address(0));
    static int (*next)(const char*);
    if (!next)
        next = (int (*)(const char*))real("unlink");
    return next(path);
}

EXPORT int unlinkat(int dirfd, const char* path, int flags)
{
    /* Removing a folder is no open of a file. */
    if (!(flags & AT_REMOVEDIR))
        report("unlinkat", dirfd, path, __builtin_return_address(0));
    static int (*next)(int, const char*, int);
    if (!next)
        next = (int (*)(int, const char*, int))real("unlinkat");
    return next(dirfd, path, flags);
}
