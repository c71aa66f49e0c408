// Drives the C interface with call sequences read from the bytes: handles
// of both families, live, deleted and foreign, negative sizes and counts,
// texts with any bytes, stores and loads of what was stored. Aborts when a
// promise of the header is broken: a handle the library does not hold
// answers {0, NULL} (or -1), a negative size 104, and the refusal text is
// empty exactly when the call refused nothing.
#include <sorrelbywrapper/sorrelbywrapper.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Turns a byte string into at most 64 steps on the C interface and aborts, which the fuzzer
// reports as a crash, when an answer breaks a rule checked here. Bytes supplies the choices, and a
// list of Handle records models which values the library should still hold; the answers are
// compared with that model. The list lasts for one input and starts with the address of a local
// variable as a foreign handle. Stores and loads share one path, so a load can meet what an
// earlier step stored.
const std::string& storePath()
{
    static const std::string path = [] {
        // mkdtemp writes the final name into this array, so it has to be a writable copy and not a
        // literal. The folder is made once per process, at the first call; if that fails, /tmp
        // itself is used.
        char folder[] = "/tmp/sorrelbywrapper-fuzz-XXXXXX";
        const char* made = ::mkdtemp(folder);
        return std::string(made ? made : "/tmp") + "/stored.xml";
    }();
    return path;
}

class Bytes
{
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_at >= m_size; }
    // Past the end the result is 0, so a step that began with few bytes left still gets its
    // arguments: handle index 0 or size -3, for example.
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    // Small sizes, negative ones included.
    int32_t size() { return static_cast<int32_t>(next() % 9) - 3; }
    std::string text()
    {
        // At most 11 characters, and fewer when the input ends first.
        const size_t n = next() % 12;
        std::string t;
        for (size_t i = 0; i < n && !empty(); ++i)
            t += static_cast<char>(next() | 1);   // no NUL inside
        return t;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The test's own record of a handle. Deletion sets live to false but keeps the entry, so later
// steps also try the dead value.
struct Handle {
    void* value;
    bool reflection;
    bool live;
};

void expectRefusalMatches(int32_t code)
{
    const bool text = *XMLMeasDataFile_LastRefusal() != '\0';
    if (text != (code != 0))
        std::abort();
}

void expectIgnored(const Handle& h, FerrolynDLLError e)
{
    // A call on a handle that is not held must be ignored without an error. For a held one any
    // code is accepted here, and just the refusal text is checked against it.
    if (!h.live && (e.code != 0 || e.file != nullptr))
        std::abort();
    expectRefusalMatches(e.code);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in(data, size);
    std::vector<Handle> handles;
    int notAHandle = 0;
    // This entry is not live for the whole run. It also keeps the list from being empty when an
    // index is taken modulo its size.
    handles.push_back({&notAHandle, false, false});
    const std::string& path = storePath();
    for (int step = 0; step < 64 && !in.empty(); ++step) {
        const uint8_t op = in.next() % 16;
        if (op == 0 || op == 1) {
            // Leaves room for seven library handles beside the foreign one. Dead entries count
            // too, so once the list is full these operations do nothing.
            if (handles.size() < 8) {
                const bool refl = op == 1;
                void* h = refl ? XMLReflectionMeasDataFile_New() : XMLFreqTempLevelMeasDataFile_New();
                // Dead entries are compared as well: a value reused after deletion would make an
                // old handle valid again.
                for (const Handle& old : handles)
                    if (old.value == h)
                        std::abort();   // a value handed out twice
                handles.push_back({h, refl, true});
            }
            continue;
        }
        // The reference stays valid through the step, since the branch that grows the vector has
        // already continued.
        Handle& h = handles[in.next() % handles.size()];
        // Now and then through the other family: unknown there.
        const bool asRefl = (in.next() % 8 == 0) ? !h.reflection : h.reflection;
        // The state as the called family must see it: a live reflection handle passed to the other
        // family is unknown there, while h keeps the true state.
        Handle seen = h;
        seen.live = h.live && asRefl == h.reflection;
        switch (op) {
        case 2:
            if (asRefl)
                XMLReflectionMeasDataFile_Delete(h.value);
            else
                XMLFreqTempLevelMeasDataFile_Delete(h.value);
            // A delete through the wrong family must not end the handle, so h stays live in that
            // case.
            if (seen.live)
                h.live = false;
            expectRefusalMatches(0);
            break;
        case 3:
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_CreateFromScratch(h.value)
                                       : XMLFreqTempLevelMeasDataFile_CreateFromScratch(h.value));
            break;
        case 4: {
            const int32_t f = in.size(), t = in.size(), c = in.size();
            const FerrolynDLLError e = asRefl ? XMLReflectionMeasDataFile_SetFreqSliceCount(h.value, f)
                                              : XMLFreqTempLevelMeasDataFile_SetSliceDimension(h.value, f, t, c);
            expectIgnored(seen, e);
            // The reflection call takes the frequency count alone, so t and c matter just for the
            // other family.
            const bool negative = f < 0 || (!asRefl && (t < 0 || c < 0));
            if (seen.live && negative && e.code != 104 && e.code != 107)
                std::abort();
            break;
        }
        case 5: {
            const std::string t = in.text();
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_SetSensorName(h.value, t.c_str())
                                       : XMLFreqTempLevelMeasDataFile_SetCalLab(h.value, t.c_str()));
            break;
        }
        case 6: {
            const double v[3] = {1e9, static_cast<double>(in.next()), 2e9};
            // Sizes run from -3 to 5, which leaves remainders from -3 to 3: negative counts occur,
            // but no count goes beyond the three numbers in v.
            const int32_t n = in.size() % 4;
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_AppendCalFreqVector(h.value, v, n)
                                       : XMLFreqTempLevelMeasDataFile_AppendCalLevelVector(h.value, v, n));
            break;
        }
        case 7: {
            const int32_t f = in.size(), t = in.size(), c = in.size();
            // The remainders are -2 to 2 here, within the two points of either array.
            const int32_t n = in.size() % 3;
            const XMLFreqTempLevelCalPoint fp[2] = {{1e-3, 1, 0.1, 300}, {2e-3, 2, 0.1, 301}};
            const XMLReflectionCalPoint rp[2] = {{0.1, 0.2, 0.01}, {0.3, 0.4, 0.01}};
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_AppendCalPointVector(h.value, f, rp, n)
                                       : XMLFreqTempLevelMeasDataFile_AppendCalPointVector(h.value, f, t, c, fp, n));
            break;
        }
        case 8: {
            // The largest count is 5, so arrays of six have room for whatever it promises.
            int32_t count = in.size();
            XMLFreqTempLevelCalPoint fp[6];
            XMLReflectionCalPoint rp[6];
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_GetCalPoints(h.value, in.size(), rp, &count)
                                       : XMLFreqTempLevelMeasDataFile_GetCalPoints(h.value, in.size(), in.size(),
                                                                                  in.size(), fp, &count));
            break;
        }
        case 9: {
            // Room for as many names as the count may say (up to 5).
            char text[6][SORRELBY_TEXT_SIZE];
            char* buffers[6] = {text[0], text[1], text[2], text[3], text[4], text[5]};
            int32_t count = in.size();
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_GetDeviceList(h.value, buffers, &count)
                                       : XMLFreqTempLevelMeasDataFile_GetDeviceList(h.value, buffers, &count));
            break;
        }
        case 10: {
            const std::string t = in.text();
            const char* names[2] = {t.c_str(), "device"};
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_AppendDeviceVector(h.value, names, in.size() % 3)
                                       : XMLFreqTempLevelMeasDataFile_AppendDeviceVector(h.value, names, in.size() % 3));
            break;
        }
        case 11:
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_StoreToFile(h.value, path.c_str())
                                       : XMLFreqTempLevelMeasDataFile_StoreToFile(h.value, path.c_str()));
            break;
        case 12:
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_LoadFromFile(h.value, path.c_str())
                                       : XMLFreqTempLevelMeasDataFile_LoadFromFile(h.value, path.c_str()));
            break;
        case 13: {
            const int32_t n = asRefl ? XMLReflectionMeasDataFile_GetFreqSliceCount(h.value)
                                     : XMLFreqTempLevelMeasDataFile_GetChannelCount(h.value);
            if (!seen.live && n != -1)
                std::abort();
            // From a live handle -1 is a refusal and needs a text. For an unknown handle it is the
            // plain answer and the text must be empty, as it must be after any other number.
            expectRefusalMatches(n == -1 && seen.live ? 1 : 0);
            break;
        }
        case 14: {
            char name[SORRELBY_TEXT_SIZE];
            double value = 0;
            expectIgnored(seen, asRefl ? XMLReflectionMeasDataFile_GetSensorName(h.value, name)
                                       : XMLFreqTempLevelMeasDataFile_GetDUTTemp(h.value, in.size(), in.size(),
                                                                                 in.size(), &value));
            break;
        }
        default:
            if (asRefl)
                XMLReflectionMeasDataFile_AutoDelete();
            else
                XMLFreqTempLevelMeasDataFile_AutoDelete();
            // Entries of the other family stay live, since this call concerns one family.
            for (Handle& each : handles)
                if (each.reflection == asRefl)
                    each.live = false;
            expectRefusalMatches(0);
            break;
        }
    }
    // Drops the handles of both families, and the stored file goes too, so the next input in this
    // process starts without anything left from this one.
    XMLFreqTempLevelMeasDataFile_AutoDelete();
    XMLReflectionMeasDataFile_AutoDelete();
    ::unlink(path.c_str());
    return 0;
}
