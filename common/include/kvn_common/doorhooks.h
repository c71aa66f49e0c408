// Two small seams in the file door for its tests: a fault injected at one of
// the door's own steps, and a mark on the door's own system calls, so that a
// watch preloaded into the process can tell them from any other open of a
// user's file. The fault is read in the file door's library, once for the
// process, whichever library or program asks.
#ifndef KVN_COMMON_DOORHOOKS_H
#define KVN_COMMON_DOORHOOKS_H

#include "kvn_common/filestore_export.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <signal.h>

namespace kvn {

// The error a fault names: a symbolic name or a number (EIO for anything else).
inline int faultError(const std::string& error)
{
    static const struct {
        const char* name;
        int value;
    } names[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO},     {"EDQUOT", EDQUOT}, {"EACCES", EACCES},
                 {"EROFS", EROFS},   {"EBUSY", EBUSY}, {"EXDEV", EXDEV},   {"ENOMEM", ENOMEM}};
    for (const auto& n : names)
        if (error == n.name)
            return n.value;
    const int number = std::atoi(error.c_str());
    return number > 0 ? number : EIO;
}

// The system error that the door's step on the file at path is to fail
// with, or 0. Tests name one step as KVN_DOOR_FAULT=<step>:<error>[:<path>],
// e.g. "write:ENOSPC:/home/u/a.ini", in a process started with KVN_TEST
// set; without a path the step fails for every file. Several faults stand
// one per line. The steps are "read" (the whole-file read), "create" (the
// temporary file beside the target), "write", "sync" and "rename". Read
// once: a fault is the process's for its whole life.
//
// The error KILL ends the process there with SIGKILL, as a kill -9 would:
// a save cut at that step. A write in place has more steps: "copy" (its
// copy of the old content begun, not whole), "copied" (the copy whole,
// the file untouched), "reserve" (the room reserved), "write" (half the
// new content written), "sync" and "drop" (synced, before the copy is
// removed); the undo of a cut save has "undo" (half the old content put
// back).
KVN_FILESTORE_API int injectedFault(const char* step, const std::string& path);

// Held around the door's own system calls. Without the watch (a library
// that exports kvn_door_depth, preloaded by the census) it does nothing.
class DoorCall
{
public:
    DoorCall()
        : m_depth(depth())
    {
        if (m_depth)
            ++*m_depth;
    }
    ~DoorCall()
    {
        if (m_depth)
            --*m_depth;
    }
    DoorCall(const DoorCall&) = delete;
    DoorCall& operator=(const DoorCall&) = delete;

private:
    static int* depth()
    {
        using Depth = int* (*)();
        static const Depth find = reinterpret_cast<Depth>(::dlsym(RTLD_DEFAULT, "kvn_door_depth"));
        return find ? find() : nullptr;
    }

    int* m_depth;
};

} // namespace kvn

#endif
