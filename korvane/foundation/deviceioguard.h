#ifndef KVN_FOUNDATION_DEVICEIOGUARD_H
#define KVN_FOUNDATION_DEVICEIOGUARD_H

// Device I/O (a sensor session's open, read, write, clear or close, a
// connect to an instrument, a driver call) never runs on the GUI thread: a
// silent sensor would freeze the window for a whole time-out. Every entry
// into device I/O calls deviceio::checkThread() with its own name.
//
// The GUI thread is the thread of the application object when that object
// is a QGuiApplication; a process with no such object (a headless tool, a
// QCoreApplication) has none.
namespace deviceio {

// A call on the GUI thread is reported to the handler. Without one, a test
// or fuzz run (KVN_TEST set) aborts naming the caller; any other run writes
// one debug line per caller and goes on.
void checkThread(const char* caller);

bool isGuiThread();

// Tests: what a call on the GUI thread does instead (null: the default).
// Returns the handler that was set before.
using ViolationHandler = void (*)(const char* caller);
ViolationHandler setViolationHandler(ViolationHandler handler);

// For tests of the device layer itself, which have no window and use the
// program's main thread as the sensor's worker: while an object lives, the
// thread that made it may do device I/O. Nests; never for window code.
class AllowOnThisThread
{
public:
    AllowOnThisThread();
    ~AllowOnThisThread();
    AllowOnThisThread(const AllowOnThisThread&) = delete;
    AllowOnThisThread& operator=(const AllowOnThisThread&) = delete;
};

} // namespace deviceio

#endif
