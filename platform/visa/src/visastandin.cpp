// The stand-in VISA library: the functions the program loads at run time.
// "::SOCKET" resources are raw TCP, as LAN instruments serve SCPI;
// resources named in the resource file are simulated instruments on
// loopback ports with framed messages; other "TCPIP::...::INSTR" resources
// are LAN instruments over VXI-11, and "USB::...::INSTR" resources USB-TMC
// instruments through the kernel's usbtmc driver.

#include "kvnvisa/kvnvisa.h"
#include "link.h"
#include "resourcemap.h"
#include "socketlink.h"
#include "usbtmcdevices.h"
#include "usbtmclink.h"
#include "vxi11link.h"

#include <kvnrpc/rpcclient.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

// C linkage keeps the plain function names that a run-time lookup asks for, and the attribute
// exports them even when the library is built with hidden symbols.
#define KVN_VISA_API extern "C" __attribute__((visibility("default")))

namespace {

using kvnvisa::IoSettings;
using kvnvisa::kInfiniteTimeout;

// In milliseconds, as are the two below. A new session starts with it, and it also limits the
// opening of a VXI-11 link.
constexpr ViUInt32 kDefaultTimeout = 2000;
constexpr int kConnectTimeoutMs = 2000;
// Shorter than the connect limit because viFindRsrc probes the matching entries one after another:
// ten silent ones already cost up to 3 seconds.
constexpr int kPresenceTimeoutMs = 300;

// One open session. The io mutex guards the link's calls and the settings, while aborted and
// link->interrupt() are used without it, since they must get through while another thread is
// blocked in a call. The link is set before the session is registered and is not replaced
// afterwards.
struct Instrument {
    std::mutex io;          // one caller at a time on a session
    // Set by viTerminate from another thread: the call in progress and
    // every later one end with VI_ERROR_ABORT, until the session is closed.
    std::atomic<bool> aborted{false};
    // The manager that opened the session; viClose on that manager looks for it here.
    ViSession rm = 0;
    std::unique_ptr<kvnvisa::Link> link;
    ViUInt16 intfType = VI_INTF_TCPIP;
    IoSettings settings;
    ViUInt16 readBufMode = 0;
    ViUInt16 writeBufMode = 0;
};

// The names are a snapshot taken by viFindRsrc, so instruments that come or go later do not change
// a list being walked.
struct FindList {
    std::vector<std::string> names;
    size_t next = 0;
};

// The tables behind the handles, all guarded by the one mutex. No function holds this mutex and an
// Instrument's io mutex at the same time; keep it so, or a long read on one session could block
// calls on the others.
struct Registry {
    std::mutex mutex;
    ViObject nextHandle = 0x1000;
    std::vector<ViSession> managers;
    std::map<ViSession, std::shared_ptr<Instrument>> sessions;
    std::map<ViFindList, FindList> findLists;

    // The caller holds the mutex. Managers, sessions and find lists draw from the same counter, so
    // a value stands in one table at most and viClose can tell by lookup what it was given. The
    // first handle is 0x1001.
    ViObject newHandle()
    {
        // Handles are never 0 and never reused within a run.
        return ++nextHandle;
    }
    bool isManager(ViSession s) const
    {
        return std::find(managers.begin(), managers.end(), s) != managers.end();
    }
};

Registry& registry()
{
    static Registry r;
    return r;
}

// Returns a shared owner, so an Instrument stays alive through a call even if viClose drops it
// from the table meanwhile. Unknown handles, and those of managers and find lists, give a null
// pointer.
std::shared_ptr<Instrument> instrument(ViSession vi)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const auto it = r.sessions.find(vi);
    return it == r.sessions.end() ? nullptr : it->second;
}

// One I/O call on a session: none after a termination, and a call that a
// termination woke reports the abort, not the broken link it left.
template <typename F>
ViStatus sessionCall(Instrument& inst, F&& f)
{
    // Checked before the lock, so a call on a terminated session does not queue behind one still
    // running there.
    if (inst.aborted.load())
        return VI_ERROR_ABORT;
    std::lock_guard<std::mutex> lock(inst.io);
    // Checked again because the termination may have come while this call waited for its turn.
    if (inst.aborted.load())
        return VI_ERROR_ABORT;
    const ViStatus st = f();
    // Only errors, which are negative, are replaced: a read cut short with VI_ERROR_CONN_LOST
    // reports VI_ERROR_ABORT, while one that had finished with VI_SUCCESS_TERM_CHAR keeps its
    // status and its data.
    return inst.aborted.load() && st < 0 ? VI_ERROR_ABORT : st;
}

std::string upper(std::string s)
{
    // The cast matters: toupper() is undefined for negative values, which a plain char above 0x7F
    // can be.
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Goes by the name's prefix, not by the link in use: a simulated "GPIB0::5::INSTR" is reached over
// TCP but reports VI_INTF_GPIB. Names with no known prefix count as TCPIP.
ViUInt16 interfaceTypeOf(const std::string& name)
{
    const std::string u = upper(name);
    if (u.compare(0, 3, "USB") == 0)
        return VI_INTF_USB;
    if (u.compare(0, 4, "GPIB") == 0)
        return VI_INTF_GPIB;
    if (u.compare(0, 4, "ASRL") == 0)
        return VI_INTF_ASRL;
    return VI_INTF_TCPIP;
}

// Being present means accepting a TCP connection within the limit. Nothing is sent, and the
// connection is closed at once.
bool present(const kvnvisa::MappedResource& r)
{
    const int fd = kvnrpc::connectTcp(r.host, r.port, kPresenceTimeoutMs);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

void copyDescription(ViChar* desc, const std::string& text)
{
    if (!desc)
        return;
    // Longer text is cut to leave room for the terminating zero, so at most VI_FIND_BUFLEN bytes
    // are written and the caller's buffer must hold that many.
    const size_t n = std::min<size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(desc, text.data(), n);
    desc[n] = '\0';
}

template <typename F>
ViStatus guarded(F&& f)
{
    // Nothing may leave a C entry point as an exception.
    try {
        return f();
    } catch (...) {
        // Locks and shared pointers taken inside f have been released by unwinding at this point,
        // so a failed call leaves no mutex held.
        return VI_ERROR_SYSTEM_ERROR;
    }
}

// Accepts the kind followed by up to three digits: "TCPIP", "tcpip0" and "TCPIP12" pass,
// "TCPIP1234" and "TCPIPX" do not. The kind itself must be given in upper case.
bool isBoard(const std::string& section, const char* kind)
{
    const std::string u = upper(section);
    const size_t n = std::strlen(kind);
    // The comparison comes first for a reason: once it holds, the name has at least n characters,
    // and begin() + n stays within it.
    return u.compare(0, n, kind) == 0 && u.size() <= n + 3
           && std::all_of(u.begin() + long(n), u.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Takes exactly four parts, as in "TCPIP0::host::5025::SOCKET". A malformed port is an invalid
// name, while a host that does not answer is a resource not found.
ViStatus openSocket(const std::vector<std::string>& parts, std::unique_ptr<kvnvisa::Link>* link)
{
    if (parts.size() != 4 || parts[1].empty() || parts[2].empty() || parts[2].size() > 5
        || !std::all_of(parts[2].begin(), parts[2].end(), [](char c) { return c >= '0' && c <= '9'; }))
        return VI_ERROR_INV_RSRC_NAME;
    // At most five digits get this far, so the conversion cannot overflow. "70000" is turned away
    // by the range check below, and "00080" is port 80.
    const long port = std::strtol(parts[2].c_str(), nullptr, 10);
    if (port < 1 || port > 65535)
        return VI_ERROR_INV_RSRC_NAME;
    const int fd = kvnrpc::connectTcp(parts[1], uint16_t(port), kConnectTimeoutMs);
    if (fd < 0)
        return VI_ERROR_RSRC_NFOUND;
    // Unframed, as plain SCPI sockets need; openMapped passes true for the framed messages of
    // simulated instruments.
    link->reset(new kvnvisa::SocketLink(fd, false));
    return VI_SUCCESS;
}

// A simulated instrument of the resource file; false when none is named so.
bool openMapped(const std::string& name, ViStatus* status, std::unique_ptr<kvnvisa::Link>* link)
{
    // Both sides are compared in canonical form, so two spellings of one resource name match.
    const std::string wanted = kvnvisa::canonicalResourceName(name);
    for (const kvnvisa::MappedResource& r : kvnvisa::loadResourceFile()) {
        if (kvnvisa::canonicalResourceName(r.name) != wanted)
            continue;
        // A listed instrument that does not answer still returns true, with VI_ERROR_RSRC_NFOUND
        // in *status. The search thus ends here, and openResource does not go on to a real
        // instrument of the same name.
        const int fd = kvnrpc::connectTcp(r.host, r.port, kConnectTimeoutMs);
        *status = fd < 0 ? VI_ERROR_RSRC_NFOUND : VI_SUCCESS;
        if (fd >= 0)
            link->reset(new kvnvisa::SocketLink(fd, true));
        return true;
    }
    return false;
}

ViStatus openUsbTmc(const std::string& name, std::unique_ptr<kvnvisa::Link>* link)
{
    kvnvisa::UsbResource wanted;
    if (!kvnvisa::parseUsbResource(name, &wanted))
        return VI_ERROR_INV_RSRC_NAME;
    // The matched device is a pointer into this vector, so the vector has to live until the node
    // is open.
    const std::vector<kvnvisa::UsbTmcDevice> devices = kvnvisa::findUsbTmcDevices();
    const kvnvisa::UsbTmcDevice* device = kvnvisa::matchUsbResource(devices, wanted);
    if (!device)
        return VI_ERROR_RSRC_NFOUND;
    return kvnvisa::openUsbTmcNode(device->node, link);
}

// Connects first and registers afterwards. The registry is not locked while the connection is
// made, so a slow instrument does not hold up calls on other sessions.
ViStatus openResource(ViSession rm, const std::string& name, ViSession* vi)
{
    const std::vector<std::string> parts = kvnvisa::splitResource(name);
    if (parts.size() < 2 || parts[0].empty())
        return VI_ERROR_INV_RSRC_NAME;
    auto inst = std::make_shared<Instrument>();
    inst->rm = rm;
    inst->intfType = interfaceTypeOf(name);
    inst->settings.timeout = kDefaultTimeout;
    const std::string kind = upper(parts.back());
    // Stays as it is when no branch below takes the name: a "GPIB0::5::INSTR" missing from the
    // resource file ends as not found, not as an invalid name.
    ViStatus st = VI_ERROR_RSRC_NFOUND;
    // The order decides who gets a name. SOCKET resources never consult the resource file, and for
    // the others a simulated instrument goes before a real one.
    if (upper(parts[0]).compare(0, 5, "TCPIP") == 0 && kind == "SOCKET") {
        st = openSocket(parts, &inst->link);
    } else if (openMapped(name, &st, &inst->link)) {
        // Simulated instruments keep the names of real ones.
    } else if (isBoard(parts[0], "TCPIP") && kind == "INSTR" && (parts.size() == 3 || parts.size() == 4)) {
        // "TCPIP0::host::INSTR" has three parts and gets the device name "inst0";
        // "TCPIP0::host::inst1::INSTR" has four and passes on "inst1".
        st = kvnvisa::Vxi11Link::open(parts[1], parts.size() == 4 ? parts[2] : "inst0", kDefaultTimeout,
                                      &inst->link);
    } else if (isBoard(parts[0], "USB") && kind == "INSTR") {
        // The number of parts is not checked here, since parseUsbResource judges the whole name.
        st = openUsbTmc(name, &inst->link);
    }
    if (st != VI_SUCCESS)
        return st;

    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // viOpen has checked the manager already, but it may have been closed during the connect. A
    // session registered now would have no manager left to close it.
    if (!r.isManager(rm)) {
        // No handle was given out, so no other thread can know this link and the io mutex is not
        // needed.
        inst->link->close(inst->settings);
        return VI_ERROR_INV_OBJECT;
    }
    const ViSession handle = r.newHandle();
    r.sessions[handle] = inst;
    *vi = handle;
    return VI_SUCCESS;
}

#ifndef KVN_VISA_OMIT_STATUSDESC
struct StatusText {
    ViStatus status;
    const char* text;
};

// Unused in the variant built without viStatusDesc.
[[maybe_unused]] const StatusText kStatusTexts[] = {
    {VI_SUCCESS, "VI_SUCCESS: Operation completed successfully."},
    {VI_SUCCESS_TERM_CHAR, "VI_SUCCESS_TERM_CHAR: The termination character was read."},
    {VI_SUCCESS_MAX_CNT, "VI_SUCCESS_MAX_CNT: The requested number of bytes was read."},
    {VI_WARN_UNKNOWN_STATUS, "VI_WARN_UNKNOWN_STATUS: The status code is not known."},
    {VI_ERROR_SYSTEM_ERROR, "VI_ERROR_SYSTEM_ERROR: Unknown system error."},
    {VI_ERROR_INV_OBJECT, "VI_ERROR_INV_OBJECT: The session or object reference is invalid."},
    {VI_ERROR_RSRC_LOCKED, "VI_ERROR_RSRC_LOCKED: The resource is locked."},
    {VI_ERROR_INV_EXPR, "VI_ERROR_INV_EXPR: Invalid search expression."},
    {VI_ERROR_RSRC_NFOUND, "VI_ERROR_RSRC_NFOUND: No matching resource was found."},
    {VI_ERROR_INV_RSRC_NAME, "VI_ERROR_INV_RSRC_NAME: Invalid resource name."},
    {VI_ERROR_TMO, "VI_ERROR_TMO: Timeout expired before the operation completed."},
    {VI_ERROR_NSUP_ATTR, "VI_ERROR_NSUP_ATTR: The attribute is not supported by this resource."},
    {VI_ERROR_NSUP_ATTR_STATE, "VI_ERROR_NSUP_ATTR_STATE: The attribute value is not supported."},
    {VI_ERROR_ATTR_READONLY, "VI_ERROR_ATTR_READONLY: The attribute is read-only."},
    {VI_ERROR_ABORT, "VI_ERROR_ABORT: The operation was aborted."},
    {VI_ERROR_IO, "VI_ERROR_IO: Input/output error."},
    {VI_ERROR_INV_MASK, "VI_ERROR_INV_MASK: Invalid buffer mask."},
    {VI_ERROR_NSUP_OPER, "VI_ERROR_NSUP_OPER: The operation is not supported by this session."},
    {VI_ERROR_INV_MODE, "VI_ERROR_INV_MODE: Invalid mode."},
    {VI_ERROR_CONN_LOST, "VI_ERROR_CONN_LOST: The connection to the instrument was lost."},
    {VI_ERROR_NPERMISSION, "VI_ERROR_NPERMISSION: Access to the instrument is denied."},
};
#endif

} // namespace

// Each call makes a manager of its own, and closing one leaves the sessions of the others open.
KVN_VISA_API ViStatus viOpenDefaultRM(ViSession* rm)
{
    return guarded([&] {
        if (!rm)
            return VI_ERROR_SYSTEM_ERROR;
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        *rm = r.newHandle();
        r.managers.push_back(*rm);
        return VI_SUCCESS;
    });
}

#ifndef KVN_VISA_OMIT_STATUSDESC
KVN_VISA_API ViStatus viStatusDesc(ViObject, ViStatus status, ViChar* desc)
{
    return guarded([&] {
        // A plain search is enough for a table this short. The object handle is ignored, so a
        // status can be described without a valid session.
        for (const StatusText& t : kStatusTexts) {
            if (t.status == status) {
                copyDescription(desc, t.text);
                return VI_SUCCESS;
            }
        }
        char text[96];
        // The cast shows the bits of a negative status: -1 prints as 0xFFFFFFFF.
        std::snprintf(text, sizeof text, "Unknown status code 0x%08X.", unsigned(status));
        copyDescription(desc, text);
        return VI_WARN_UNKNOWN_STATUS;
    });
}
#endif

// Gathers matches from the resource file, then from the USB devices, and hands out the first at
// once; the rest wait in a find list. The count and the list handle are zeroed up front, so a
// failed search leaves no stale values in them.
KVN_VISA_API ViStatus viFindRsrc(ViSession rm, const ViChar* expr, ViFindList* list, ViUInt32* count, ViChar* desc)
{
    return guarded([&] {
        if (count)
            *count = 0;
        if (list)
            *list = 0;
        if (!expr)
            return VI_ERROR_INV_EXPR;
        {
            // Locked for this check only, because the probing below can take long.
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            if (!r.isManager(rm))
                return VI_ERROR_INV_OBJECT;
        }
        bool valid = false;
        // Matched against an empty name just to learn whether the expression is well formed.
        // Without this a bad expression would look like a search that found nothing.
        kvnvisa::matchResourceExpression(expr, "", &valid);
        if (!valid)
            return VI_ERROR_INV_EXPR;
        std::vector<std::string> found;
        for (const kvnvisa::MappedResource& m : kvnvisa::loadResourceFile()) {
            if (!kvnvisa::matchResourceExpression(expr, m.name, nullptr))
                continue;
            // The duplicate test stands first, so a name that is already listed costs no second
            // connection.
            if (std::find(found.begin(), found.end(), m.name) != found.end() || !present(m))
                continue;
            found.push_back(m.name);
        }
        // Real USB-TMC instruments whose node is there; a simulated one of
        // the same name stands first.
        for (const kvnvisa::UsbTmcDevice& d : kvnvisa::findUsbTmcDevices()) {
            const std::string name = d.resourceName();
            // F_OK asks only whether the node exists. An instrument the user may not open is
            // therefore still listed, and viOpen reports the missing permission.
            if (!kvnvisa::matchResourceExpression(expr, name, nullptr) || access(d.node.c_str(), F_OK) != 0)
                continue;
            const std::string canonical = kvnvisa::canonicalResourceName(name);
            if (std::none_of(found.begin(), found.end(), [&](const std::string& f) {
                    return kvnvisa::canonicalResourceName(f) == canonical;
                }))
                found.push_back(name);
        }
        if (found.empty())
            return VI_ERROR_RSRC_NFOUND;
        copyDescription(desc, found.front());
        if (count)
            *count = ViUInt32(found.size());
        // A caller that passes no list gets just the first name and the count, and nothing is
        // stored.
        if (list) {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            *list = r.newHandle();
            // Starts at 1 because names[0] has gone out through desc. With three matches the count
            // is 3, and viFindNext gives names[1], then names[2], then VI_ERROR_RSRC_NFOUND.
            r.findLists[*list] = FindList{found, 1};
        }
        return VI_SUCCESS;
    });
}

KVN_VISA_API ViStatus viFindNext(ViFindList list, ViChar* desc)
{
    return guarded([&] {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.findLists.find(list);
        if (it == r.findLists.end())
            return VI_ERROR_INV_OBJECT;
        // A list that has run out is kept and gives the same answer each time, until viClose
        // removes it.
        if (it->second.next >= it->second.names.size())
            return VI_ERROR_RSRC_NFOUND;
        copyDescription(desc, it->second.names[it->second.next++]);
        return VI_SUCCESS;
    });
}

// The access mode and the open time-out are accepted but have no effect; the constants above limit
// the connecting.
KVN_VISA_API ViStatus viOpen(ViSession rm, const ViChar* name, ViAccessMode, ViUInt32, ViSession* vi)
{
    return guarded([&] {
        if (!vi || !name)
            return VI_ERROR_INV_RSRC_NAME;
        *vi = 0;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            if (!r.isManager(rm))
                return VI_ERROR_INV_OBJECT;
        }
        return openResource(rm, name, vi);
    });
}

// Takes any kind of handle. Sessions leave the table under the registry lock, but their links are
// closed after it is released, so a slow goodbye does not stop calls on other sessions.
KVN_VISA_API ViStatus viClose(ViObject vi)
{
    return guarded([&] {
        std::vector<std::shared_ptr<Instrument>> closing;
        {
            Registry& r = registry();
            std::lock_guard<std::mutex> lock(r.mutex);
            if (r.findLists.erase(vi))
                return VI_SUCCESS;
            const auto s = r.sessions.find(vi);
            if (s != r.sessions.end()) {
                closing.push_back(s->second);
                r.sessions.erase(s);
            } else if (r.isManager(vi)) {
                // Closing a resource manager closes every session it opened.
                r.managers.erase(std::find(r.managers.begin(), r.managers.end(), vi));
                for (auto it = r.sessions.begin(); it != r.sessions.end();) {
                    if (it->second->rm == vi) {
                        closing.push_back(it->second);
                        // erase() returns the next element; the erased iterator must not be
                        // advanced.
                        it = r.sessions.erase(it);
                    } else {
                        ++it;
                    }
                }
            } else {
                return VI_ERROR_INV_OBJECT;
            }
        }
        for (const auto& inst : closing) {
            // An idle link parts from its peer; a busy one is woken up. The
            // descriptors go with the last user.
            std::unique_lock<std::mutex> lock(inst->io, std::try_to_lock);
            // Waiting for the mutex could take as long as the time-out of the running call, so it
            // is only tried. A session that was terminated before is not closed politely either,
            // since its link has already been interrupted.
            if (lock.owns_lock() && !inst->aborted.load()) {
                inst->link->close(inst->settings);
            } else {
                // The call the close cuts ends as an aborted one, as under
                // viTerminate: the link it finds broken is the close's doing.
                inst->aborted.store(true);
                inst->link->interrupt();
            }
        }
        return VI_SUCCESS;
    });
}

// Returns without waiting for the interrupted call to end. It takes no io mutex, because the call
// it has to stop is holding it.
KVN_VISA_API ViStatus viTerminate(ViObject vi, ViUInt16, ViJobId jobId)
{
    return guarded([&] {
        // Only "every call on the session" (a null job): there are no
        // asynchronous jobs here.
        if (jobId != VI_NULL)
            return VI_ERROR_INV_OBJECT;
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        // The flag first: a call that starts after this sees it, one that
        // waits already is woken by the interrupt. The session cannot be
        // used again; its owner closes it.
        inst->aborted.store(true);
        inst->link->interrupt();
        return VI_SUCCESS;
    });
}

// A null retCount is allowed. The count is zeroed before any check, so it is valid after each
// failure; after a time-out it may be above 0, as the links can hand over a partial message.
KVN_VISA_API ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* retCount)
{
    return guarded([&] {
        ViUInt32 dummy = 0;
        if (!retCount)
            retCount = &dummy;
        *retCount = 0;
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        // A null buffer is accepted only together with a count of 0.
        if (!buf && count)
            return VI_ERROR_SYSTEM_ERROR;
        return sessionCall(*inst, [&] { return inst->link->read(buf, count, retCount, inst->settings); });
    });
}

KVN_VISA_API ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 count, ViUInt32* retCount)
{
    return guarded([&] {
        ViUInt32 dummy = 0;
        if (!retCount)
            retCount = &dummy;
        *retCount = 0;
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        if (!buf && count)
            return VI_ERROR_SYSTEM_ERROR;
        // The settings are read under the io mutex, so viSetAttribute cannot change the time-out
        // or the END flag in the middle of a write.
        return sessionCall(*inst, [&] { return inst->link->write(buf, count, retCount, inst->settings); });
    });
}

KVN_VISA_API ViStatus viClear(ViSession vi)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        return sessionCall(*inst, [&] { return inst->link->clear(inst->settings); });
    });
}

KVN_VISA_API ViStatus viGpibControlREN(ViSession vi, ViUInt16 mode)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        // Tested before the link is asked, so a bad mode gets the same status on each kind of
        // link, even on a terminated session.
        if (mode > 6)
            return VI_ERROR_INV_MODE;
        return sessionCall(*inst, [&] { return inst->link->controlRen(mode, inst->settings); });
    });
}

KVN_VISA_API ViStatus viGetAttribute(ViObject vi, ViAttr attr, void* value)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        if (!value)
            return VI_ERROR_SYSTEM_ERROR;
        // Waits for a read or write in progress on this session to finish. The aborted flag is not
        // looked at, so attributes stay readable after viTerminate.
        std::lock_guard<std::mutex> lock(inst->io);
        // Each attribute is written with exactly its own width.
        switch (attr) {
        case VI_ATTR_TMO_VALUE: std::memcpy(value, &inst->settings.timeout, sizeof(ViUInt32)); break;
        case VI_ATTR_TERMCHAR: std::memcpy(value, &inst->settings.termChar, sizeof(ViUInt8)); break;
        case VI_ATTR_TERMCHAR_EN: {
            // Converted first, because a bool need not have the size of the ViBoolean that the
            // caller provides.
            const ViBoolean b = inst->settings.termCharEnabled ? VI_TRUE : VI_FALSE;
            std::memcpy(value, &b, sizeof(ViBoolean));
            break;
        }
        case VI_ATTR_SEND_END_EN: {
            const ViBoolean b = inst->settings.sendEnd ? VI_TRUE : VI_FALSE;
            std::memcpy(value, &b, sizeof(ViBoolean));
            break;
        }
        case VI_ATTR_RD_BUF_OPER_MODE: std::memcpy(value, &inst->readBufMode, sizeof(ViUInt16)); break;
        case VI_ATTR_WR_BUF_OPER_MODE: std::memcpy(value, &inst->writeBufMode, sizeof(ViUInt16)); break;
        case VI_ATTR_INTF_TYPE: std::memcpy(value, &inst->intfType, sizeof(ViUInt16)); break;
        default: return VI_ERROR_NSUP_ATTR;
        }
        return VI_SUCCESS;
    });
}

// Each value is checked at its full width before it is narrowed. A termination character of 0x141
// is refused; cast without the check it would become 0x41. A refused value leaves the old setting
// in place.
KVN_VISA_API ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value)
{
    return guarded([&] {
        const auto inst = instrument(vi);
        if (!inst)
            return VI_ERROR_INV_OBJECT;
        std::lock_guard<std::mutex> lock(inst->io);
        switch (attr) {
        case VI_ATTR_TMO_VALUE:
            // kInfiniteTimeout itself is allowed and is the largest value taken.
            if (value > kInfiniteTimeout)
                return VI_ERROR_NSUP_ATTR_STATE;
            inst->settings.timeout = ViUInt32(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR:
            if (value > 0xFF)
                return VI_ERROR_NSUP_ATTR_STATE;
            inst->settings.termChar = ViUInt8(value);
            return VI_SUCCESS;
        case VI_ATTR_TERMCHAR_EN:
        case VI_ATTR_SEND_END_EN:
            if (value > 1)
                return VI_ERROR_NSUP_ATTR_STATE;
            (attr == VI_ATTR_TERMCHAR_EN ? inst->settings.termCharEnabled : inst->settings.sendEnd) = value == 1;
            return VI_SUCCESS;
        case VI_ATTR_RD_BUF_OPER_MODE:
        case VI_ATTR_WR_BUF_OPER_MODE:
            // The buffer modes are only stored for viGetAttribute to return; they are not part of
            // the settings handed to the link, so they do not change how it reads or writes.
            if (value > 4)
                return VI_ERROR_NSUP_ATTR_STATE;
            (attr == VI_ATTR_RD_BUF_OPER_MODE ? inst->readBufMode : inst->writeBufMode) = ViUInt16(value);
            return VI_SUCCESS;
        case VI_ATTR_INTF_TYPE:
            return VI_ERROR_ATTR_READONLY;
        default:
            return VI_ERROR_NSUP_ATTR;
        }
    });
}

// Succeeds without changing anything, and the size is ignored. Flags may be combined, as in
// VI_READ_BUF | VI_WRITE_BUF, but an empty mask or one with another bit set is refused.
KVN_VISA_API ViStatus viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32)
{
    return guarded([&] {
        if (!instrument(vi))
            return VI_ERROR_INV_OBJECT;
        // Reads and writes go straight to the socket; only the mask is checked.
        if (mask == 0 || (mask & ~(VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF)) != 0)
            return VI_ERROR_INV_MASK;
        return VI_SUCCESS;
    });
}
