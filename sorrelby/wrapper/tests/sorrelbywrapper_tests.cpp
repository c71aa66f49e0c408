/*
 * Checks the exported C functions of two handle families, frequency-temperature-level and
 * reflection, with GoogleTest. Tables of lambdas name the functions so that one loop can send the
 * same handle through a whole family, while further tests follow single behaviours: capacities,
 * text lengths, encodings, refusals and files. A handle comes from New and needs CreateFromScratch
 * or a successful LoadFromFile before its fields can be used. Results arrive as a record with a
 * code and a file pointer, or as a plain count where -1 means failure. The text of LastRefusal is
 * replaced by later calls, so a test reads it straight after the call it belongs to.
 */
#include <sorrelbywrapper/sorrelbywrapper.h>

#include "hostilexml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <ftw.h>
#include <unistd.h>

namespace {

// Gives a test a folder of its own and removes it with its contents at the end of the scope. Paths
// made by file() are useless after that, so the object has to outlive the calls that use them.
class TempDir
{
public:
    // The failure is only recorded with ADD_FAILURE, because the ASSERT macros return from the
    // function and cannot be used in a constructor. A test therefore goes on even when the folder
    // could not be made.
    TempDir()
    {
        // An empty TMPDIR counts as unset; taken as it is, it would put the folder directly under
        // the root.
        const char* base = std::getenv("TMPDIR");
        // mkdtemp needs the six X at the very end and overwrites them in place, so this member
        // holds the template first and the real folder name after the call.
        m_path = std::string(base && *base ? base : "/tmp") + "/sorrelbywrapper-test-XXXXXX";
        if (!::mkdtemp(&m_path[0]))
            ADD_FAILURE() << "cannot create a temporary folder";
    }
    // FTW_DEPTH hands out the contents before their folder, which matters because remove only
    // takes an empty folder. FTW_PHYS keeps the walk from following symbolic links out of the
    // folder. The 16 limits the folders held open at once.
    ~TempDir()
    {
        ::nftw(m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
               16, FTW_DEPTH | FTW_PHYS);
    }
    // Joins the name to the folder and creates nothing, so it also serves for files that must be
    // missing and for paths through folders that do not exist.
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Compares both members of a result record. Leaving out the last argument demands a null file
// pointer, which is what calls without a file error return.
void expectResult(FerrolynDLLError e, int32_t code, const char* file = nullptr)
{
    // EXPECT rather than ASSERT, so that a wrong code still lets the file pointer be compared and
    // the calling test go on.
    EXPECT_EQ(e.code, code);
    // This compares addresses, not characters: the record must carry the very pointer the caller
    // passed. A test has to hand in the same c_str() of an unchanged string, since an equal text
    // at another address fails.
    EXPECT_EQ(e.file, file);
}

// Output arguments filled with a pattern, to see whether a call wrote any.
struct Outputs {
    char text[SORRELBY_TEXT_SIZE];
    // Storage for two device names; the devices array below points into it, because the list
    // getter takes an array of buffers and not one block.
    char deviceText[2][SORRELBY_TEXT_SIZE];
    char* devices[2];
    double numbers[4];
    double number;
    // Goes in as the capacity of an array and comes back as the number of items copied, so it is
    // input and output at once and cannot simply hold the pattern.
    int32_t count;
    XMLFreqTempLevelCalPoint ftlPoints[2];
    XMLReflectionCalPoint reflPoints[2];

    Outputs() { reset(); }
    void reset()
    {
        // Overwriting the whole object this way works only while the members are plain data. A
        // member with a constructor, such as a std::string, would be destroyed by it. The pointers
        // and the count are ruined too and must be set again afterwards.
        std::memset(this, 0x5a, sizeof(*this));
        // The pointers must be valid even when the call is expected to ignore them, so that a
        // stray write lands in deviceText and is noticed there.
        devices[0] = deviceText[0];
        devices[1] = deviceText[1];
        // Two is the length of the device and point arrays, so a call that does write stays within
        // them; numbers has room for four.
        count = 2;
    }
    // True while no output differs from its state after reset(). The arrays and the number are
    // compared with the pattern, the count and the pointers with the values they were given.
    bool untouched() const
    {
        // Looks at raw bytes instead of values, so the same test works for text, doubles and point
        // structures, and no comparison of floating-point numbers is involved.
        auto pattern = [](const void* p, std::size_t n) {
            const unsigned char* b = static_cast<const unsigned char*>(p);
            return std::all_of(b, b + n, [](unsigned char c) { return c == 0x5a; });
        };
        return pattern(text, sizeof text) && pattern(deviceText, sizeof deviceText)
               && pattern(numbers, sizeof numbers) && pattern(&number, sizeof number)
               && pattern(ftlPoints, sizeof ftlPoints) && pattern(reflPoints, sizeof reflPoints)
               && count == 2 && devices[0] == deviceText[0] && devices[1] == deviceText[1];
    }
};

using ResultCall = std::function<FerrolynDLLError(void*, Outputs&)>;
using CountCall = std::function<int32_t(void*)>;

// One row of a family's table: an exported function wrapped so that all rows share one signature,
// whatever arguments the function itself takes.
struct NamedCall {
    // The exported name without its family prefix. EveryExportPassesTheDoor puts the prefix back
    // in front and compares the result with the header, so a typing error here fails that test.
    const char* name;
    ResultCall call;
};

// Every function of the frequency-temperature-level family that takes a
// handle and returns a record, with valid other arguments.
std::vector<NamedCall> ftlCalls()
{
    // Static, because the lambdas below have no captures and run after this function has returned.
    // An ordinary local could not be used in them.
    static const char* names[] = {"a", "b"};
    static const double values[] = {1, 2};
    static const XMLFreqTempLevelCalPoint point = {1, 2, 3, 4};
    // Each row fixes the remaining arguments and leaves open only the handle and the place for
    // outputs. Setters ignore the Outputs argument, getters write into the member that fits their
    // type. A function added to the header needs a row here, or the census and the number in
    // FamiliesExportEveryFunction no longer agree.
    return {
        {"CreateFromScratch", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_CreateFromScratch(h); }},
        {"LoadFromFile", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_LoadFromFile(h, "/nonexistent/x.xml"); }},
        {"StoreToFile", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_StoreToFile(h, "/nonexistent/x.xml"); }},
        {"SetSensorName", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetSensorName(h, "x"); }},
        {"GetSensorName", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetSensorName(h, o.text); }},
        {"SetStockNumber", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetStockNumber(h, "x"); }},
        {"GetStockNumber", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetStockNumber(h, o.text); }},
        {"SetSerialNumber", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetSerialNumber(h, "x"); }},
        {"GetSerialNumber", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetSerialNumber(h, o.text); }},
        {"SetSerialNumberInternal", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetSerialNumberInternal(h, "x"); }},
        {"GetSerialNumberInternal", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetSerialNumberInternal(h, o.text); }},
        {"SetCalDate", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetCalDate(h, "x"); }},
        {"GetCalDate", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetCalDate(h, o.text); }},
        {"SetCalLab", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetCalLab(h, "x"); }},
        {"GetCalLab", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetCalLab(h, o.text); }},
        {"SetCalEng", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetCalEng(h, "x"); }},
        {"GetCalEng", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetCalEng(h, o.text); }},
        {"SetTemperature", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetTemperature(h, "x"); }},
        {"GetTemperature", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetTemperature(h, o.text); }},
        {"SetHumidity", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetHumidity(h, "x"); }},
        {"GetHumidity", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetHumidity(h, o.text); }},
        {"AppendDevice", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendDevice(h, "x"); }},
        {"AppendDeviceVector", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendDeviceVector(h, names, 2); }},
        {"GetDeviceList", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetDeviceList(h, o.devices, &o.count); }},
        {"AppendCalFreq", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalFreq(h, 1); }},
        {"AppendCalFreqVector", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalFreqVector(h, values, 2); }},
        {"GetCalFreqs", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetCalFreqs(h, o.numbers, &o.count); }},
        {"AppendCalTemp", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalTemp(h, 1); }},
        {"AppendCalTempVector", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalTempVector(h, values, 2); }},
        {"GetCalTemps", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetCalTemps(h, o.numbers, &o.count); }},
        {"AppendCalLevel", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalLevel(h, 1); }},
        {"AppendCalLevelVector", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalLevelVector(h, values, 2); }},
        {"GetCalLevels", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetCalLevels(h, o.numbers, &o.count); }},
        {"SetRefFreq", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetRefFreq(h, 1); }},
        {"SetRefTemp", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetRefTemp(h, 1); }},
        {"GetRefFreq", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetRefFreq(h, &o.number); }},
        {"GetRefTemp", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetRefTemp(h, &o.number); }},
        {"SetSliceDimension", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 1, 1, 1); }},
        {"SetDUTTemp", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_SetDUTTemp(h, 0, 0, 0, 1); }},
        {"GetDUTTemp", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetDUTTemp(h, 0, 0, 0, &o.number); }},
        {"AppendCalPoint", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalPoint(h, 0, 0, 0, &point); }},
        {"AppendCalPointVector", [](void* h, Outputs&) { return XMLFreqTempLevelMeasDataFile_AppendCalPointVector(h, 0, 0, 0, &point, 1); }},
        {"GetCalPoints", [](void* h, Outputs& o) { return XMLFreqTempLevelMeasDataFile_GetCalPoints(h, 0, 0, 0, o.ftlPoints, &o.count); }},
    };
}

// The same kind of table for the reflection family. It has powers where the other has temperatures
// and levels, no reference values, and a single slice index instead of three cell indices.
std::vector<NamedCall> reflCalls()
{
    static const char* names[] = {"a", "b"};
    static const double values[] = {1, 2};
    static const XMLReflectionCalPoint point = {1, 2, 3};
    // The rows follow the order of the other table as far as both families have the function,
    // which makes a missing counterpart easy to spot.
    return {
        {"CreateFromScratch", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_CreateFromScratch(h); }},
        {"LoadFromFile", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_LoadFromFile(h, "/nonexistent/x.xml"); }},
        {"StoreToFile", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_StoreToFile(h, "/nonexistent/x.xml"); }},
        {"SetSensorName", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetSensorName(h, "x"); }},
        {"GetSensorName", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetSensorName(h, o.text); }},
        {"SetStockNumber", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetStockNumber(h, "x"); }},
        {"GetStockNumber", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetStockNumber(h, o.text); }},
        {"SetSerialNumber", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetSerialNumber(h, "x"); }},
        {"GetSerialNumber", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetSerialNumber(h, o.text); }},
        {"SetSerialNumberInternal", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetSerialNumberInternal(h, "x"); }},
        {"GetSerialNumberInternal", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetSerialNumberInternal(h, o.text); }},
        {"SetCalDate", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetCalDate(h, "x"); }},
        {"GetCalDate", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetCalDate(h, o.text); }},
        {"SetCalLab", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetCalLab(h, "x"); }},
        {"GetCalLab", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetCalLab(h, o.text); }},
        {"SetCalEng", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetCalEng(h, "x"); }},
        {"GetCalEng", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetCalEng(h, o.text); }},
        {"SetTemperature", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetTemperature(h, "x"); }},
        {"GetTemperature", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetTemperature(h, o.text); }},
        {"SetHumidity", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetHumidity(h, "x"); }},
        {"GetHumidity", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetHumidity(h, o.text); }},
        {"AppendDevice", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendDevice(h, "x"); }},
        {"AppendDeviceVector", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendDeviceVector(h, names, 2); }},
        {"GetDeviceList", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetDeviceList(h, o.devices, &o.count); }},
        {"AppendCalFreq", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendCalFreq(h, 1); }},
        {"AppendCalFreqVector", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendCalFreqVector(h, values, 2); }},
        {"GetCalFreqs", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetCalFreqs(h, o.numbers, &o.count); }},
        {"AppendCalPower", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendCalPower(h, 1); }},
        {"AppendCalPowerVector", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendCalPowerVector(h, values, 2); }},
        {"GetCalPowers", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetCalPowers(h, o.numbers, &o.count); }},
        {"SetFreqSliceCount", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_SetFreqSliceCount(h, 1); }},
        {"AppendCalPoint", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendCalPoint(h, 0, &point); }},
        {"AppendCalPointVector", [](void* h, Outputs&) { return XMLReflectionMeasDataFile_AppendCalPointVector(h, 0, &point, 1); }},
        {"GetCalPoints", [](void* h, Outputs& o) { return XMLReflectionMeasDataFile_GetCalPoints(h, 0, o.reflPoints, &o.count); }},
    };
}

// Row for the getters that return a bare number. They have no record to carry an error, hence a
// table of their own with -1 as the expected failure.
struct NamedCount {
    const char* name;
    CountCall call;
};

// The exported functions already have the signature of CountCall, so they are stored directly,
// without a lambda around them.
std::vector<NamedCount> ftlCounts()
{
    return {{"GetFreqSliceCount", XMLFreqTempLevelMeasDataFile_GetFreqSliceCount},
            {"GetTempSliceCount", XMLFreqTempLevelMeasDataFile_GetTempSliceCount},
            {"GetChannelCount", XMLFreqTempLevelMeasDataFile_GetChannelCount}};
}

// One row only: reflection data is divided by frequency slice alone, so there is no temperature or
// channel count to ask for.
std::vector<NamedCount> reflCounts()
{
    return {{"GetFreqSliceCount", XMLReflectionMeasDataFile_GetFreqSliceCount}};
}

// Deletes every handle a test made, whatever happens.
struct HandleCleanup {
    // Being a destructor, this also runs when an ASSERT leaves the test early. Both families are
    // emptied, since AutoDelete of one does not reach the handles of the other.
    ~HandleCleanup()
    {
        XMLFreqTempLevelMeasDataFile_AutoDelete();
        XMLReflectionMeasDataFile_AutoDelete();
    }
};

// Sends one handle through a whole family and expects it to be ignored. A record call then returns
// code 0 with no file, so the code alone looks like success; the unwritten outputs are what shows
// that nothing happened. Count calls do report it, with -1.
void checkUnknownHandle(void* handle, const std::vector<NamedCall>& calls, const std::vector<NamedCount>& counts)
{
    for (const NamedCall& c : calls) {
        // Names the row in a failure message; otherwise every failure of the loop would point at
        // the same line.
        SCOPED_TRACE(c.name);
        // Fresh for each row, so a write is blamed on the call that made it and not on a later
        // one.
        Outputs out;
        expectResult(c.call(handle, out), 0);
        EXPECT_TRUE(out.untouched());
    }
    for (const NamedCount& c : counts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(handle), -1);
    }
}

} // namespace

// Pins the size of each family. The 3 stands for New, Delete and AutoDelete, which fit neither
// table: 43 record calls + 3 counts + 3 = 49 for the first family, and 34 + 1 + 3 = 38 for
// reflection. A new export needs a row and a new number here.
TEST(SorrelbyWrapper, FamiliesExportEveryFunction)
{
    EXPECT_EQ(ftlCalls().size() + ftlCounts().size() + 3, 49u);
    EXPECT_EQ(reflCalls().size() + reflCounts().size() + 3, 38u);
}

// The census of the exports: the tables above name every function the
// header declares, and each of them passes the door that sets the refusal
// text anew (only the door empties it, so an export around the door would
// leave the last refusal standing).
TEST(SorrelbyWrapper, EveryExportPassesTheDoor)
{
    // The macro has to expand to the path of the header as a string, set by the build. The ASSERT
    // that follows stops the test at once if the file cannot be read, rather than reporting a long
    // difference of names.
    std::ifstream header(SORRELBYWRAPPER_HEADER);
    ASSERT_TRUE(header.good());
    const std::string text((std::istreambuf_iterator<char>(header)), std::istreambuf_iterator<char>());
    std::vector<std::string> declared;
    // The blank at the end belongs to the search text: only an occurrence of the macro followed by
    // a blank is taken as the start of a declaration.
    const std::string api = "SORRELBYWRAPPER_API ";
    // Collects the declared names by plain text search. It relies on the name standing directly
    // before the first opening parenthesis after the macro, so a return type with parentheses of
    // its own would break it.
    for (std::size_t at = text.find(api); at != std::string::npos; at = text.find(api, at + 1)) {
        const std::size_t open = text.find('(', at);
        // Searches backwards from the parenthesis for a blank or a star, so both "char* Name(" and
        // "char *Name(" give "Name". The + 1 steps over the character found.
        const std::size_t nameStart = text.find_last_of(" *", open) + 1;
        declared.push_back(text.substr(nameStart, open - nameStart));
    }
    // LastRefusal takes no handle and belongs to neither family, so it starts the list by hand.
    std::vector<std::string> tabled = {"XMLMeasDataFile_LastRefusal"};
    // Generic over the row type, since it reads only the name that NamedCall and NamedCount have
    // in common.
    const auto add = [&](const std::string& prefix, const auto& rows) {
        for (const auto& row : rows)
            tabled.push_back(prefix + row.name);
    };
    add("XMLFreqTempLevelMeasDataFile_", ftlCalls());
    add("XMLFreqTempLevelMeasDataFile_", ftlCounts());
    add("XMLReflectionMeasDataFile_", reflCalls());
    add("XMLReflectionMeasDataFile_", reflCounts());
    // These three have signatures of their own and are in no table, so their names are put
    // together here for both prefixes.
    for (const char* prefix : {"XMLFreqTempLevelMeasDataFile_", "XMLReflectionMeasDataFile_"})
        for (const char* op : {"New", "Delete", "AutoDelete"})
            tabled.push_back(std::string(prefix) + op);
    // Sorting removes the order of header and tables from the comparison but keeps duplicates, so
    // a row entered twice fails just as a missing one does.
    std::sort(declared.begin(), declared.end());
    std::sort(tabled.begin(), tabled.end());
    EXPECT_EQ(declared, tabled);

    HandleCleanup cleanup;
    // Already deleted when the calls below use it. They have nothing to work on, and the only
    // effect left to observe is what happens to the refusal text.
    void* dead = XMLReflectionMeasDataFile_New();
    XMLReflectionMeasDataFile_Delete(dead);
    void* live = XMLReflectionMeasDataFile_New();
    // Puts a refusal text in place before each row, by passing a null text to a live handle. An
    // ASSERT that fails in here leaves only this lambda, not the test.
    const auto refuse = [&] {
        ASSERT_NE(XMLReflectionMeasDataFile_SetSensorName(live, nullptr).code, 0);
        ASSERT_STRNE(XMLMeasDataFile_LastRefusal(), "");
    };
    using Door = std::pair<std::string, std::function<void()>>;
    // The calls are collected first and run later in one loop, so that table rows and handwritten
    // ones get exactly the same check.
    std::vector<Door> doors;
    for (const auto& family : {std::make_pair(ftlCalls(), ftlCounts()), std::make_pair(reflCalls(), reflCounts())}) {
        // The row is copied into the lambda because the tables are temporaries of the surrounding
        // loop and gone by the time the lambda runs. The handle is captured by reference, which is
        // enough since it lives as long as the test.
        for (const NamedCall& c : family.first)
            doors.push_back({c.name, [&, c] {
                                 Outputs out;
                                 c.call(dead, out);
                             }});
        // Copied for the same reason as above; the returned count is dropped, as only the refusal
        // text matters here.
        for (const NamedCount& c : family.second)
            doors.push_back({c.name, [&, c] { c.call(dead); }});
    }
    // The new handles are not kept anywhere; the cleanup object deletes them at the end of the
    // test.
    doors.push_back({"ftl New", [] { XMLFreqTempLevelMeasDataFile_New(); }});
    doors.push_back({"refl New", [] { XMLReflectionMeasDataFile_New(); }});
    doors.push_back({"ftl Delete", [&] { XMLFreqTempLevelMeasDataFile_Delete(dead); }});
    doors.push_back({"refl Delete", [&] { XMLReflectionMeasDataFile_Delete(dead); }});
    // Ends only the handles of the other family and so leaves live usable, which refuse() depends
    // on.
    doors.push_back({"ftl AutoDelete", [] { XMLFreqTempLevelMeasDataFile_AutoDelete(); }});
    // The order within a round matters: refuse() makes the text non-empty, the call runs, and only
    // then does an empty text prove that this call cleared it.
    for (const Door& d : doors) {
        SCOPED_TRACE(d.first);
        refuse();
        d.second();
        EXPECT_STREQ(XMLMeasDataFile_LastRefusal(), "");
    }
}

// Tries three kinds of wrong handle on each family: an address that New never returned, a null
// pointer, and a live handle of the other family. The last shows that the type of a handle is
// checked and not just its existence.
TEST(SorrelbyWrapper, UnknownHandlesAreIgnoredByEveryFunction)
{
    HandleCleanup cleanup;
    // Its address is a valid pointer but no handle, so a wrapper that used handles without looking
    // them up would work on this integer.
    int notAHandle = 0;
    void* ftl = XMLFreqTempLevelMeasDataFile_New();
    void* refl = XMLReflectionMeasDataFile_New();
    ASSERT_NE(ftl, nullptr);
    ASSERT_NE(refl, nullptr);
    // Both get a document so that the slice counts can serve as evidence later. The tables contain
    // setters that would make one slice; a count that is still 0 shows that none of them got
    // through to the object.
    ASSERT_EQ(XMLReflectionMeasDataFile_CreateFromScratch(refl).code, 0);
    ASSERT_EQ(XMLFreqTempLevelMeasDataFile_CreateFromScratch(ftl).code, 0);

    for (void* handle : {static_cast<void*>(&notAHandle), static_cast<void*>(nullptr), refl}) {
        SCOPED_TRACE("frequency-temperature-level family");
        checkUnknownHandle(handle, ftlCalls(), ftlCounts());
    }
    for (void* handle : {static_cast<void*>(&notAHandle), static_cast<void*>(nullptr), ftl}) {
        SCOPED_TRACE("reflection family");
        checkUnknownHandle(handle, reflCalls(), reflCounts());
    }
    // The other family's object was not touched by any of that.
    EXPECT_EQ(XMLReflectionMeasDataFile_GetFreqSliceCount(refl), 0);
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(ftl), 0);

    // Delete of a foreign or bogus handle does nothing.
    XMLFreqTempLevelMeasDataFile_Delete(&notAHandle);
    // Each family is asked to delete the other's handle. The count of 0 checked below would be -1
    // if the reflection handle had been ended by it.
    XMLFreqTempLevelMeasDataFile_Delete(refl);
    XMLReflectionMeasDataFile_Delete(ftl);
    XMLReflectionMeasDataFile_Delete(nullptr);
    EXPECT_EQ(XMLReflectionMeasDataFile_GetFreqSliceCount(refl), 0);

    // A deleted handle is unknown from then on, and deleting it again is harmless.
    XMLFreqTempLevelMeasDataFile_Delete(ftl);
    XMLFreqTempLevelMeasDataFile_Delete(ftl);
    // The whole family runs again with a handle that was valid a moment ago, and it must behave
    // just like one that never existed.
    checkUnknownHandle(ftl, ftlCalls(), ftlCounts());
}

// AutoDelete is checked on two handles, so that ending just one would show. The reflection handle
// r must survive it.
TEST(SorrelbyWrapper, AutoDeleteEndsEveryHandleOfItsFamilyOnly)
{
    HandleCleanup cleanup;
    void* a = XMLFreqTempLevelMeasDataFile_New();
    void* b = XMLFreqTempLevelMeasDataFile_New();
    void* r = XMLReflectionMeasDataFile_New();
    // The documents are needed for the checks below: a handle without one gives a count of -1 too,
    // which could not be told from a deleted handle. With a document a living handle gives 0.
    XMLFreqTempLevelMeasDataFile_CreateFromScratch(a);
    XMLFreqTempLevelMeasDataFile_CreateFromScratch(b);
    XMLReflectionMeasDataFile_CreateFromScratch(r);
    XMLFreqTempLevelMeasDataFile_AutoDelete();
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(a), -1);
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(b), -1);
    EXPECT_EQ(XMLReflectionMeasDataFile_GetFreqSliceCount(r), 0);
    // Run a second time with no handle of the family left, which must have no effect; r is still
    // there to be deleted by its own family afterwards.
    XMLFreqTempLevelMeasDataFile_AutoDelete();
    XMLReflectionMeasDataFile_Delete(r);
    EXPECT_EQ(XMLReflectionMeasDataFile_GetFreqSliceCount(r), -1);
}

// Follows the counts through the life of a handle: -1 without a document, then the state of an
// empty document, then the sizes that were set.
TEST(SorrelbyWrapper, CountGetters)
{
    HandleCleanup cleanup;
    void* h = XMLFreqTempLevelMeasDataFile_New();
    // No document yet: the class error becomes -1.
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(h), -1);
    XMLFreqTempLevelMeasDataFile_CreateFromScratch(h);
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(h), 0);
    // In a new document only the frequency count is 0. The other two stay at -1 until
    // SetSliceDimension has built a grid to count in.
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetTempSliceCount(h), -1);
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetChannelCount(h), -1);
    // Three different sizes, so a getter that reads the wrong dimension cannot pass by chance.
    expectResult(XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 2, 3, 4), 0);
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(h), 2);
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetTempSliceCount(h), 3);
    EXPECT_EQ(XMLFreqTempLevelMeasDataFile_GetChannelCount(h), 4);

    void* r = XMLReflectionMeasDataFile_New();
    EXPECT_EQ(XMLReflectionMeasDataFile_GetFreqSliceCount(r), -1);
    XMLReflectionMeasDataFile_CreateFromScratch(r);
    expectResult(XMLReflectionMeasDataFile_SetFreqSliceCount(r, 5), 0);
    EXPECT_EQ(XMLReflectionMeasDataFile_GetFreqSliceCount(r), 5);
}

// The count argument carries the capacity in and the number of copied items out. It must therefore
// be set again before each call, or the result of the last call becomes the next capacity.
TEST(SorrelbyWrapper, ArraysAreCopiedUpToTheCapacity)
{
    HandleCleanup cleanup;
    void* h = XMLReflectionMeasDataFile_New();
    XMLReflectionMeasDataFile_CreateFromScratch(h);
    const double freqs[] = {1e9, 2e9, 3e9, 4e9, 5e9};
    expectResult(XMLReflectionMeasDataFile_AppendCalFreqVector(h, freqs, 5), 0);

    double out[8] = {0};
    // Smaller than the five stored values: two are copied, the count stays 2, and the call still
    // succeeds. Nothing in the result says that more values exist.
    int32_t count = 2;
    expectResult(XMLReflectionMeasDataFile_GetCalFreqs(h, out, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0], 1e9);
    EXPECT_EQ(out[1], 2e9);
    // Still the zero from the initialisation, so the copy stopped at the capacity although the
    // array itself has room for eight.
    EXPECT_EQ(out[2], 0);
    // Larger than what is stored, so now the count comes back as 5, the true number of values.
    count = 8;
    expectResult(XMLReflectionMeasDataFile_GetCalFreqs(h, out, &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(out[4], 5e9);
    // With a capacity of zero a null array is accepted. With a capacity above zero the same null
    // pointer is refused, as NullPointersAndNegativeSizesAreRefused shows.
    count = 0;
    expectResult(XMLReflectionMeasDataFile_GetCalFreqs(h, nullptr, &count), 0);
    EXPECT_EQ(count, 0);

    const char* names[] = {"one", "two", "three"};
    expectResult(XMLReflectionMeasDataFile_AppendDeviceVector(h, names, 3), 0);
    char text[2][SORRELBY_TEXT_SIZE];
    // Two buffers for three stored names; a write for the third would go past this array, so the
    // count of 2 has to be respected.
    char* buffers[] = {text[0], text[1]};
    count = 2;
    expectResult(XMLReflectionMeasDataFile_GetDeviceList(h, buffers, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(text[0], "one");
    EXPECT_STREQ(text[1], "two");

    XMLReflectionMeasDataFile_SetFreqSliceCount(h, 1);
    const XMLReflectionCalPoint points[] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    expectResult(XMLReflectionMeasDataFile_AppendCalPointVector(h, 0, points, 3), 0);
    // The second point is compared member by member: the initialiser {4, 5, 6} has to arrive as
    // real, imag and unc in this order.
    XMLReflectionCalPoint back[2];
    count = 2;
    expectResult(XMLReflectionMeasDataFile_GetCalPoints(h, 0, back, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(back[1].real, 4);
    EXPECT_EQ(back[1].imag, 5);
    EXPECT_EQ(back[1].unc, 6);
}

// Covers the three lengths that matter for a buffer of SORRELBY_TEXT_SIZE bytes: too long, much
// shorter, and an exact fit.
TEST(SorrelbyWrapper, TextsAreCutTo63Characters)
{
    HandleCleanup cleanup;
    void* h = XMLFreqTempLevelMeasDataFile_New();
    XMLFreqTempLevelMeasDataFile_CreateFromScratch(h);
    // 70 characters are more than fit, yet setting and getting both return 0: the first 63 arrive,
    // byte 64 is the terminator, and no code reports the cut.
    const std::string longText(70, 'L');
    expectResult(XMLFreqTempLevelMeasDataFile_SetCalLab(h, longText.c_str()), 0);
    // Eight bytes longer than the getter may use; filled with x, they show a write past the end.
    char buffer[SORRELBY_TEXT_SIZE + 8];
    std::memset(buffer, 'x', sizeof buffer);
    expectResult(XMLFreqTempLevelMeasDataFile_GetCalLab(h, buffer), 0);
    EXPECT_EQ(std::string(buffer), longText.substr(0, 63));
    EXPECT_EQ(buffer[SORRELBY_TEXT_SIZE], 'x');   // nothing beyond the 64 bytes

    expectResult(XMLFreqTempLevelMeasDataFile_SetCalEng(h, "abc"), 0);
    std::memset(buffer, 'x', sizeof buffer);
    expectResult(XMLFreqTempLevelMeasDataFile_GetCalEng(h, buffer), 0);
    EXPECT_STREQ(buffer, "abc");
    // The rest of the buffer must be zeroed, not just ended by one terminator. For "abc" that is
    // index 3 up to the last byte, which the x filled in before would betray.
    for (int i = 3; i < SORRELBY_TEXT_SIZE; ++i)
        EXPECT_EQ(buffer[i], '\0') << i;

    // The longest text that comes back complete: 63 characters plus the terminator use up the 64
    // bytes.
    const std::string exact(63, 'E');
    XMLFreqTempLevelMeasDataFile_SetSensorName(h, exact.c_str());
    XMLFreqTempLevelMeasDataFile_GetSensorName(h, buffer);
    EXPECT_EQ(std::string(buffer), exact);
}

// Pairs each way a file can fail with its code, and expects the caller's own path pointer in the
// record each time. The strings are kept as named variables so that their pointers stay valid for
// the comparison.
TEST(SorrelbyWrapper, FileErrorsCarryTheCallersPath)
{
    HandleCleanup cleanup;
    TempDir dir;
    void* ftl = XMLFreqTempLevelMeasDataFile_New();
    void* refl = XMLReflectionMeasDataFile_New();
    const std::string missing = dir.file("missing.xml");
    expectResult(XMLFreqTempLevelMeasDataFile_LoadFromFile(ftl, missing.c_str()), 1, missing.c_str());

    const std::string reflPath = dir.file("refl.xml");
    XMLReflectionMeasDataFile_CreateFromScratch(refl);
    // A successful store returns a null file pointer, so the path appears in the record only with
    // an error. The file written here is valid, but of the reflection family, which the next load
    // must turn down with 303.
    expectResult(XMLReflectionMeasDataFile_StoreToFile(refl, reflPath.c_str()), 0);
    expectResult(XMLFreqTempLevelMeasDataFile_LoadFromFile(ftl, reflPath.c_str()), 303, reflPath.c_str());

    const std::string junk = dir.file("junk.xml");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the load opens the file.
    std::ofstream(junk) << "junk";
    expectResult(XMLReflectionMeasDataFile_LoadFromFile(refl, junk.c_str()), 107, junk.c_str());
    const std::string foreign = dir.file("foreign.xml");
    // Well-formed XML with a different signature gets 302, which separates it from text that is no
    // XML at all and gets 107.
    std::ofstream(foreign) << "<measdata signature=\"OTHER\"/>";
    expectResult(XMLReflectionMeasDataFile_LoadFromFile(refl, foreign.c_str()), 302, foreign.c_str());

    // The folders in this path do not exist, so the file cannot be created and the store gives 2,
    // where a missing file on loading gives 1.
    const std::string unwritable = dir.file("no/such/folder.xml");
    expectResult(XMLReflectionMeasDataFile_StoreToFile(refl, unwritable.c_str()), 2, unwritable.c_str());
}

// Errors from the document itself, code 107, must leave the caller's variables as they were,
// including the count, which would otherwise be changed to the number of items.
TEST(SorrelbyWrapper, ClassErrorsLeaveOutputsUnwritten)
{
    HandleCleanup cleanup;
    void* h = XMLFreqTempLevelMeasDataFile_New();
    XMLFreqTempLevelMeasDataFile_CreateFromScratch(h);
    Outputs out;
    // A new document has no reference frequency, and also no grid, so the cell getters after this
    // one fail as well.
    expectResult(XMLFreqTempLevelMeasDataFile_GetRefFreq(h, &out.number), 107);
    expectResult(XMLFreqTempLevelMeasDataFile_GetDUTTemp(h, 0, 0, 0, &out.number), 107);
    expectResult(XMLFreqTempLevelMeasDataFile_GetCalPoints(h, 0, 0, 0, out.ftlPoints, &out.count), 107);
    EXPECT_TRUE(out.untouched());
    // An empty append still needs its cell.
    expectResult(XMLFreqTempLevelMeasDataFile_AppendCalPointVector(h, 0, 0, 0, nullptr, 0), 107);
    XMLFreqTempLevelMeasDataFile_SetSliceDimension(h, 1, 1, 1);
    // With the cell present the same call succeeds: a null array is accepted for a size of zero.
    expectResult(XMLFreqTempLevelMeasDataFile_AppendCalPointVector(h, 0, 0, 0, nullptr, 0), 0);
    // A negative index is an error of the document with code 107, whereas a negative size is
    // refused as a bad argument with 104.
    expectResult(XMLFreqTempLevelMeasDataFile_AppendCalPoint(h, 0, 0, -1, &out.ftlPoints[0]), 107);
}

// Bad arguments on handles that are otherwise ready to use. Grid, slice and device are set up
// first, so that a 104 can only come from the argument under test and not from a missing document
// or cell.
TEST(SorrelbyWrapper, NullPointersAndNegativeSizesAreRefused)
{
    HandleCleanup cleanup;
    void* f = XMLFreqTempLevelMeasDataFile_New();
    void* r = XMLReflectionMeasDataFile_New();
    XMLFreqTempLevelMeasDataFile_CreateFromScratch(f);
    XMLReflectionMeasDataFile_CreateFromScratch(r);
    XMLFreqTempLevelMeasDataFile_SetSliceDimension(f, 1, 1, 1);
    XMLReflectionMeasDataFile_SetFreqSliceCount(r, 1);
    // Gives GetDeviceList a name to deliver, so that the null buffer in its case would really be
    // needed. It also sets the count of 1 expected at the end.
    XMLReflectionMeasDataFile_AppendDevice(r, "dev");
    double numbers[2];
    // Shared by reference among several cases, which need it to stay above zero: with a capacity
    // of 0 a null array would be accepted. A refused call must therefore leave it alone.
    int32_t count = 2;
    int32_t negative = -1;
    char* nullBuffers[] = {nullptr, nullptr};
    // The first name is good and the second null. The vector must be refused as a whole, without
    // "a" being added before the null is met.
    const char* withNull[] = {"a", nullptr};
    const double values[] = {1, 2};
    const XMLFreqTempLevelCalPoint fp = {1, 2, 3, 4};

    // The calls are wrapped in lambdas so that each runs inside the loop, under a trace with its
    // name, and not while the list is built.
    const std::vector<std::pair<const char*, std::function<FerrolynDLLError()>>> cases = {
        {"load null path", [&] { return XMLFreqTempLevelMeasDataFile_LoadFromFile(f, nullptr); }},
        {"store null path", [&] { return XMLReflectionMeasDataFile_StoreToFile(r, nullptr); }},
        {"set null text", [&] { return XMLFreqTempLevelMeasDataFile_SetSensorName(f, nullptr); }},
        {"get null buffer", [&] { return XMLReflectionMeasDataFile_GetHumidity(r, nullptr); }},
        {"append null device", [&] { return XMLReflectionMeasDataFile_AppendDevice(r, nullptr); }},
        {"device vector null", [&] { return XMLReflectionMeasDataFile_AppendDeviceVector(r, nullptr, 1); }},
        {"device vector null item", [&] { return XMLReflectionMeasDataFile_AppendDeviceVector(r, withNull, 2); }},
        {"device vector negative", [&] { return XMLReflectionMeasDataFile_AppendDeviceVector(r, withNull, -1); }},
        {"device list null count", [&] { return XMLReflectionMeasDataFile_GetDeviceList(r, nullBuffers, nullptr); }},
        {"device list null buffer", [&] { return XMLReflectionMeasDataFile_GetDeviceList(r, nullBuffers, &count); }},
        {"numbers null", [&] { return XMLFreqTempLevelMeasDataFile_AppendCalLevelVector(f, nullptr, 2); }},
        {"numbers negative", [&] { return XMLFreqTempLevelMeasDataFile_AppendCalFreqVector(f, values, -2); }},
        {"get numbers null array", [&] { return XMLFreqTempLevelMeasDataFile_GetCalTemps(f, nullptr, &count); }},
        {"get numbers null count", [&] { return XMLReflectionMeasDataFile_GetCalPowers(r, numbers, nullptr); }},
        {"get numbers negative", [&] { return XMLReflectionMeasDataFile_GetCalFreqs(r, numbers, &negative); }},
        {"ref null", [&] { return XMLFreqTempLevelMeasDataFile_GetRefTemp(f, nullptr); }},
        {"dut null", [&] { return XMLFreqTempLevelMeasDataFile_GetDUTTemp(f, 0, 0, 0, nullptr); }},
        {"point null", [&] { return XMLFreqTempLevelMeasDataFile_AppendCalPoint(f, 0, 0, 0, nullptr); }},
        {"points negative", [&] { return XMLFreqTempLevelMeasDataFile_AppendCalPointVector(f, 0, 0, 0, &fp, -1); }},
        {"get points null", [&] { return XMLFreqTempLevelMeasDataFile_GetCalPoints(f, 0, 0, 0, nullptr, &count); }},
        {"refl point null", [&] { return XMLReflectionMeasDataFile_AppendCalPoint(r, 0, nullptr); }},
        {"refl points null", [&] { return XMLReflectionMeasDataFile_AppendCalPointVector(r, 0, nullptr, 3); }},
        {"refl get points negative", [&] { return XMLReflectionMeasDataFile_GetCalPoints(r, 0, nullptr, &negative); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        expectResult(c.second(), 104);
    }
    // Nothing of it arrived in the documents.
    count = 2;
    char text[2][SORRELBY_TEXT_SIZE];
    char* buffers[] = {text[0], text[1]};
    expectResult(XMLReflectionMeasDataFile_GetDeviceList(r, buffers, &count), 0);
    // Only "dev" from the setup. A 2 would mean that "a" from the refused vector had been stored.
    EXPECT_EQ(count, 1);
    count = 2;
    expectResult(XMLFreqTempLevelMeasDataFile_GetCalFreqs(f, numbers, &count), 0);
    // The call with the size of -2 had a valid array, so a 0 here shows that the size alone was
    // enough to keep its values out.
    EXPECT_EQ(count, 0);
}

// Writes a document to a file and reads it with a second handle, so the values compared come from
// the file and not from the memory of the first.
TEST(SorrelbyWrapper, FreqTempLevelRoundTrip)
{
    HandleCleanup cleanup;
    TempDir dir;
    const std::string path = dir.file("ftl.xml");
    void* out = XMLFreqTempLevelMeasDataFile_New();
    XMLFreqTempLevelMeasDataFile_CreateFromScratch(out);
    XMLFreqTempLevelMeasDataFile_SetSensorName(out, "WMX-Z51");
    XMLFreqTempLevelMeasDataFile_SetRefFreq(out, 50e6);
    XMLFreqTempLevelMeasDataFile_SetRefTemp(out, 296.15);
    const double temps[] = {273.15, 323.15};
    XMLFreqTempLevelMeasDataFile_AppendCalTempVector(out, temps, 2);
    XMLFreqTempLevelMeasDataFile_AppendCalLevel(out, -30);
    XMLFreqTempLevelMeasDataFile_AppendCalFreq(out, 1e9);
    XMLFreqTempLevelMeasDataFile_SetSliceDimension(out, 1, 2, 1);
    // The indices are frequency, temperature and channel and start at 0. In a grid of 1 x 2 x 1
    // the middle index 1 names the last temperature slice; using it shows whether the file keeps
    // the two slices apart.
    XMLFreqTempLevelMeasDataFile_SetDUTTemp(out, 0, 1, 0, 323.4);
    // The second point has no temperature. NaN is allowed in that member and must survive the
    // file, unlike a NaN power, which is refused below.
    const XMLFreqTempLevelCalPoint points[] = {{1e-3, -30, 0.05, 323.4}, {1e-6, -60, 0.1, NAN}};
    expectResult(XMLFreqTempLevelMeasDataFile_AppendCalPointVector(out, 0, 1, 0, points, 2), 0);
    // A point the file could not give back is refused; the cell keeps two.
    const XMLFreqTempLevelCalPoint unreadable = {NAN, -20, 0.1, 300};
    expectResult(XMLFreqTempLevelMeasDataFile_AppendCalPoint(out, 0, 1, 0, &unreadable), 107);
    expectResult(XMLFreqTempLevelMeasDataFile_StoreToFile(out, path.c_str()), 0);

    void* in = XMLFreqTempLevelMeasDataFile_New();
    expectResult(XMLFreqTempLevelMeasDataFile_LoadFromFile(in, path.c_str()), 0);
    double value = 0;
    expectResult(XMLFreqTempLevelMeasDataFile_GetRefFreq(in, &value), 0);
    // Exact equality is intended here and below: the text written to the file has to give back the
    // same double, not just a close one.
    EXPECT_EQ(value, 50e6);
    expectResult(XMLFreqTempLevelMeasDataFile_GetRefTemp(in, &value), 0);
    EXPECT_EQ(value, 296.15);
    expectResult(XMLFreqTempLevelMeasDataFile_GetDUTTemp(in, 0, 1, 0, &value), 0);
    EXPECT_EQ(value, 323.4);
    double numbers[4];
    int32_t count = 4;
    expectResult(XMLFreqTempLevelMeasDataFile_GetCalTemps(in, numbers, &count), 0);
    // ASSERT, because with fewer values the next line would read an element that was never
    // written.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(numbers[1], 323.15);
    count = 4;
    expectResult(XMLFreqTempLevelMeasDataFile_GetCalLevels(in, numbers, &count), 0);
    EXPECT_EQ(count, 1);
    XMLFreqTempLevelCalPoint back[4];
    count = 4;
    expectResult(XMLFreqTempLevelMeasDataFile_GetCalPoints(in, 0, 1, 0, back, &count), 0);
    // A count of 2 proves two things: both points came through the file, and the refused one was
    // not stored beside them. The elements read below are set only if it holds.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(back[0].power, 1e-3);
    EXPECT_EQ(back[0].level, -30);
    EXPECT_EQ(back[0].unc, 0.05);
    EXPECT_EQ(back[0].temp, 323.4);
    EXPECT_TRUE(std::isnan(back[1].temp));
    char name[SORRELBY_TEXT_SIZE];
    expectResult(XMLFreqTempLevelMeasDataFile_GetSensorName(in, name), 0);
    EXPECT_STREQ(name, "WMX-Z51");
}

// Loads a series of malformed files into one handle that already has a document. Each must be
// refused with 107 and leave that document in place, so a load may replace the old content only
// after the new one has been accepted.
TEST(SorrelbyWrapper, HostileCorpusIsRefusedAndTheDocumentKept)
{
    TempDir dir;
    const std::string path = dir.file("hostile.xml");
    XMLMeasDataFileHandle h = XMLReflectionMeasDataFile_New();
    ASSERT_EQ(XMLReflectionMeasDataFile_CreateFromScratch(h).code, 0);
    // The mark by which the old document is recognised after each refused load.
    ASSERT_EQ(XMLReflectionMeasDataFile_SetSensorName(h, "kept").code, 0);
    const std::string stored = dir.file("stored.xml");
    ASSERT_EQ(XMLReflectionMeasDataFile_StoreToFile(h, stored.c_str()).code, 0);
    std::string text;
    {
        // The inner block closes the stream before the text is taken apart.
        std::ifstream in(stored, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Drops the XML declaration and everything before it; the + 2 skips the two characters of the
    // end mark itself.
    text.erase(0, text.find("?>") + 2);
    // The last closing tag is that of the root element. Cutting in front of it gives a head and a
    // tail between which a case can place its own content, inside a document that is otherwise one
    // the wrapper wrote itself.
    const std::size_t close = text.rfind("</");
    const hostile::Frame frame{text.substr(0, close), text.substr(close)};
    for (const hostile::XmlCase& c : hostile::xmlCorpus(frame)) {
        SCOPED_TRACE(c.name);
        // Opening the file again empties it, so nothing of a longer earlier case is left behind
        // the new text.
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_EQ(XMLReflectionMeasDataFile_LoadFromFile(h, path.c_str()).code, 107);
        char name[SORRELBY_TEXT_SIZE];
        // Stops the test if the name cannot be read, since the comparison after it would otherwise
        // use a buffer that was never filled.
        ASSERT_EQ(XMLReflectionMeasDataFile_GetSensorName(h, name).code, 0);
        EXPECT_STREQ(name, "kept");
    }
    XMLMeasDataFileHandle ftl = XMLFreqTempLevelMeasDataFile_New();
    ASSERT_EQ(XMLFreqTempLevelMeasDataFile_CreateFromScratch(ftl).code, 0);
    // A grid is refused by size as well: 2000 x 1500 x 1 is three million cells, while one cell
    // alone costs several nodes against a limit of 8388608 nodes per file.
    expectResult(XMLFreqTempLevelMeasDataFile_SetSliceDimension(ftl, 2000, 1500, 1), 107);
    XMLFreqTempLevelMeasDataFile_Delete(ftl);
    XMLReflectionMeasDataFile_Delete(h);
}

// Whatever encoding a file declares, the getters return ISO-8859-1 bytes. One stored file is
// rewritten into several spellings of the same name, and each must come back as the same bytes.
TEST(SorrelbyWrapper, TextsCrossInIso88591WhateverTheFileEncoding)
{
    HandleCleanup cleanup;
    TempDir dir;
    const std::string stored = dir.file("stored.xml");
    XMLMeasDataFileHandle out = XMLReflectionMeasDataFile_New();
    ASSERT_EQ(XMLReflectionMeasDataFile_CreateFromScratch(out).code, 0);
    // Byte 0xFC is the u with two dots in ISO-8859-1. UTF-8 needs the two bytes C3 BC for it,
    // which is how the variants below differ.
    ASSERT_EQ(XMLReflectionMeasDataFile_SetSensorName(out, "M\xfcller").code, 0);
    ASSERT_EQ(XMLReflectionMeasDataFile_SetCalLab(out, "Lab").code, 0);
    ASSERT_EQ(XMLReflectionMeasDataFile_StoreToFile(out, stored.c_str()).code, 0);
    std::string latin1;
    {
        std::ifstream in(stored, std::ios::binary);
        latin1.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The variants are made by replacing this declaration, so the test stops here if the store
    // wrote a different one.
    ASSERT_NE(latin1.find("encoding=\"ISO-8859-1\""), std::string::npos);
    // Replaces the first occurrence only. It returns a string, which rules out ASSERT; a text that
    // is not found is recorded as a failure and returned unchanged.
    const auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    // Declaration and bytes are changed together, because a file with only one of them changed
    // would contradict itself.
    const std::string utf8 =
        replaced(replaced(latin1, "ISO-8859-1", "UTF-8"), "M\xfcller", "M\xc3\xbcller");
    // labCode is 107 where the laboratory holds an Omega, which ISO-8859-1 lacks. Loading such a
    // file still succeeds; only the getter of that field fails.
    struct Case {
        const char* name;
        std::string text;
        int32_t labCode;   // what the other field gives
    };
    // The mark is the byte order mark EF BB BF in front of the declaration. In the reference, 252
    // is the decimal form of 0xFC, so an ASCII spelling has to give the same name.
    const Case cases[] = {
        {"ISO-8859-1", latin1, 0},
        {"UTF-8", utf8, 0},
        {"UTF-8 with a mark", "\xef\xbb\xbf" + utf8, 0},
        {"reference", replaced(latin1, "M\xfcller", "M&#252;ller"), 0},
        // A character without a byte in another field makes the document
        // UTF-8; this field is still handed out as ISO-8859-1.
        {"ISO-8859-1, Omega elsewhere", replaced(latin1, ">Lab<", ">&#937;<"), 107},
        {"UTF-8, Omega elsewhere", replaced(utf8, ">Lab<", ">\xce\xa9<"), 107},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("in.xml");
        std::ofstream(path, std::ios::binary) << c.text;
        // A new handle per case, so that neither the encoding nor the texts of the previous file
        // can carry over.
        XMLMeasDataFileHandle h = XMLReflectionMeasDataFile_New();
        expectResult(XMLReflectionMeasDataFile_LoadFromFile(h, path.c_str()), 0);
        char text[SORRELBY_TEXT_SIZE];
        expectResult(XMLReflectionMeasDataFile_GetSensorName(h, text), 0);
        EXPECT_STREQ(text, "M\xfcller");
        std::memset(text, 'x', sizeof text);
        const FerrolynDLLError lab = XMLReflectionMeasDataFile_GetCalLab(h, text);
        // The getter receives no path, yet its failure names the one the document was loaded from.
        // As the pointers are compared, path has to stay alive and unchanged between the load and
        // this call.
        expectResult(lab, c.labCode, c.labCode ? path.c_str() : nullptr);
        if (c.labCode == 0) {
            EXPECT_STREQ(text, "Lab");
        }
        // A text set through the wrapper is ISO-8859-1 too, and reads back.
        expectResult(XMLReflectionMeasDataFile_SetCalEng(h, "J\xfcrgen"), 0);
        // Stored and loaded by a second handle, so the text has gone through the file in whichever
        // encoding the document has by now.
        const std::string again = dir.file("again.xml");
        expectResult(XMLReflectionMeasDataFile_StoreToFile(h, again.c_str()), 0);
        XMLMeasDataFileHandle back = XMLReflectionMeasDataFile_New();
        expectResult(XMLReflectionMeasDataFile_LoadFromFile(back, again.c_str()), 0);
        expectResult(XMLReflectionMeasDataFile_GetCalEng(back, text), 0);
        EXPECT_STREQ(text, "J\xfcrgen");
        XMLReflectionMeasDataFile_Delete(back);
        XMLReflectionMeasDataFile_Delete(h);
    }
}

// Random sequences of text setters on both families and both encodings:
// a setter refuses what the store would (107, the text kept, the field and
// the cause named), and the store never fails on what the setters took.
TEST(SorrelbyWrapper, StoreNeverFailsOnATextTheSettersTook)
{
    HandleCleanup cleanup;
    TempDir dir;
    using Set = FerrolynDLLError (*)(XMLMeasDataFileHandle, const char*);
    using Get = FerrolynDLLError (*)(XMLMeasDataFileHandle, char*);
    // The name is the wording with which a refusal of this field begins, so it must match the
    // message of the wrapper exactly and is more than a label for the trace.
    struct Field {
        const char* name;
        Set set;
        Get get;
    };
    const Field ftl[] = {
        {"Sensor name", XMLFreqTempLevelMeasDataFile_SetSensorName, XMLFreqTempLevelMeasDataFile_GetSensorName},
        {"Stock number", XMLFreqTempLevelMeasDataFile_SetStockNumber, XMLFreqTempLevelMeasDataFile_GetStockNumber},
        {"Serial number", XMLFreqTempLevelMeasDataFile_SetSerialNumber, XMLFreqTempLevelMeasDataFile_GetSerialNumber},
        {"Internal serial number", XMLFreqTempLevelMeasDataFile_SetSerialNumberInternal,
         XMLFreqTempLevelMeasDataFile_GetSerialNumberInternal},
        {"Calibration date", XMLFreqTempLevelMeasDataFile_SetCalDate, XMLFreqTempLevelMeasDataFile_GetCalDate},
        {"Calibration laboratory", XMLFreqTempLevelMeasDataFile_SetCalLab, XMLFreqTempLevelMeasDataFile_GetCalLab},
        {"Calibration engineer", XMLFreqTempLevelMeasDataFile_SetCalEng, XMLFreqTempLevelMeasDataFile_GetCalEng},
        {"Temperature", XMLFreqTempLevelMeasDataFile_SetTemperature, XMLFreqTempLevelMeasDataFile_GetTemperature},
        {"Humidity", XMLFreqTempLevelMeasDataFile_SetHumidity, XMLFreqTempLevelMeasDataFile_GetHumidity},
    };
    const Field refl[] = {
        {"Sensor name", XMLReflectionMeasDataFile_SetSensorName, XMLReflectionMeasDataFile_GetSensorName},
        {"Serial number", XMLReflectionMeasDataFile_SetSerialNumber, XMLReflectionMeasDataFile_GetSerialNumber},
        {"Calibration engineer", XMLReflectionMeasDataFile_SetCalEng, XMLReflectionMeasDataFile_GetCalEng},
        {"Humidity", XMLReflectionMeasDataFile_SetHumidity, XMLReflectionMeasDataFile_GetHumidity},
    };
    // A text with the exact reason for which it should be refused, or null if the setter has to
    // take it.
    struct Text {
        const char* text;
        const char* cause;   // null: taken
    };
    // Byte positions in the causes count from 1: in "ok" followed by 0x0B the bad byte is number
    // 3. Tab, line feed and carriage return are control characters that XML does hold, so that
    // text is taken. The literal with 0x01 is split because B is a hex digit and would become part
    // of the escape.
    const Text texts[] = {
        {"WMX-Z51", nullptr},
        {"A\x01" "B", "control character 0x01 at byte 2, which XML does not hold"},
        {"\x1b[0m", "control character 0x1B at byte 1, which XML does not hold"},
        {"tab\there, line\nfeed, return\r", nullptr},
        {"M\xfcller & <Co> \"'", nullptr},
        {"\x7f\x80\xff", nullptr},
        {"ok\x0b", "control character 0x0B at byte 3, which XML does not hold"},
        {"  ", nullptr},
        {"", nullptr},
    };
    // The seed is fixed and the numbers are reduced with %, not with a library distribution, so
    // every run makes the same edits and a failure can be repeated.
    std::mt19937 random(110);
    int refused = 0;
    for (int round = 0; round < 60; ++round) {
        // The round number picks the combination: 0 and 2 of each four use the first family, 1 and
        // 3 reflection, and the last two of the four work on UTF-8. 60 rounds give 15 of each.
        const bool reflection = round % 2 != 0;
        const bool utf8 = round % 4 >= 2;
        const Field* fields = reflection ? refl : ftl;
        const std::size_t fieldCount = reflection ? std::size(refl) : std::size(ftl);
        XMLMeasDataFileHandle h = reflection ? XMLReflectionMeasDataFile_New() : XMLFreqTempLevelMeasDataFile_New();
        // Both families export these functions with the same signature, so one pointer chosen here
        // saves a branch at each call below.
        const auto store = reflection ? XMLReflectionMeasDataFile_StoreToFile : XMLFreqTempLevelMeasDataFile_StoreToFile;
        const auto load = reflection ? XMLReflectionMeasDataFile_LoadFromFile : XMLFreqTempLevelMeasDataFile_LoadFromFile;
        const auto appendDevice =
            reflection ? XMLReflectionMeasDataFile_AppendDevice : XMLFreqTempLevelMeasDataFile_AppendDevice;
        expectResult(reflection ? XMLReflectionMeasDataFile_CreateFromScratch(h)
                                : XMLFreqTempLevelMeasDataFile_CreateFromScratch(h),
                     0);
        const std::string path = dir.file("sequence.xml");
        if (utf8) {
            // Read from a UTF-8 file, the document keeps its texts so.
            expectResult(store(h, path.c_str()), 0);
            std::ifstream in(path, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Closed before the same path is opened for writing further down.
            in.close();
            // 10 is the length of "ISO-8859-1". The texts are still empty at this point, so
            // changing the declaration is enough and no bytes need converting.
            text.replace(text.find("ISO-8859-1"), 10, "UTF-8");
            std::ofstream(path, std::ios::binary) << text;
            expectResult(load(h, path.c_str()), 0);
        }
        // Grows with every edit, so a failure shows the whole sequence that led to it and not just
        // the last step.
        std::string trace;
        for (int edit = 0; edit < 6; ++edit) {
            const Text& t = texts[random() % std::size(texts)];
            // About every fourth edit appends a device instead of setting a field. The field is
            // drawn either way, which keeps the number of draws per edit the same.
            const bool device = random() % 4 == 0;
            const Field& f = fields[random() % fieldCount];
            trace += std::string(device ? "device" : f.name) + " = " + ::testing::PrintToString(t.text) + "; ";
            SCOPED_TRACE(trace);
            if (device) {
                const FerrolynDLLError e = appendDevice(h, t.text);
                EXPECT_EQ(e.code, t.cause ? 107 : 0);
                if (t.cause) {
                    // A device refusal gives a position and a total, since the same wording serves
                    // for lists; a single append is 1 of 1.
                    EXPECT_EQ(std::string("Device name 1 of 1 refused: ") + t.cause, XMLMeasDataFile_LastRefusal());
                }
                continue;
            }
            char before[SORRELBY_TEXT_SIZE];
            // Read before the setter runs, because after a refusal the field must still hold
            // whatever an earlier edit put there.
            expectResult(f.get(h, before), 0);
            const FerrolynDLLError e = f.set(h, t.text);
            EXPECT_EQ(e.code, t.cause ? 107 : 0);
            if (!t.cause)
                continue;
            // Counts refused fields only; the device branch has already left the loop body.
            ++refused;
            EXPECT_EQ(std::string(f.name) + " refused: " + t.cause, XMLMeasDataFile_LastRefusal());
            char after[SORRELBY_TEXT_SIZE];
            expectResult(f.get(h, after), 0);
            EXPECT_STREQ(before, after);
        }
        SCOPED_TRACE(trace);
        // The point of the round: whatever mixture of texts was taken, the file can be written,
        // and the load after it shows that it can be read as well.
        expectResult(store(h, path.c_str()), 0);
        expectResult(load(h, path.c_str()), 0);
        if (reflection)
            XMLReflectionMeasDataFile_Delete(h);
        else
            XMLFreqTempLevelMeasDataFile_Delete(h);
    }
    // Keeps the test from passing without having tested refusals. Of 360 edits about 270 go to
    // fields, and 3 of the 9 texts are bad, so roughly 90 refusals are to be expected.
    EXPECT_GT(refused, 20);
}

// In a UTF-8 file, a device name without an ISO-8859-1 form costs that name
// only: the others are handed out, and the refusal says which it was.
TEST(SorrelbyWrapper, DeviceListRefusesOnlyTheNamesItCannotConvert)
{
    HandleCleanup cleanup;
    TempDir dir;
    const std::string path = dir.file("devices.xml");
    XMLMeasDataFileHandle h = XMLReflectionMeasDataFile_New();
    ASSERT_EQ(XMLReflectionMeasDataFile_CreateFromScratch(h).code, 0);
    // The placeholders stand where characters without an ISO-8859-1 byte will go. The setter takes
    // ISO-8859-1 only, so such names can get into the document just by way of an edited file.
    const char* names[] = {"VNA M\xfcller", "Att PLACEHOLDER", "Cable", "Load PLACEHOLDER"};
    ASSERT_EQ(XMLReflectionMeasDataFile_AppendDeviceVector(h, names, 4).code, 0);
    ASSERT_EQ(XMLReflectionMeasDataFile_StoreToFile(h, path.c_str()).code, 0);
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Changes the first occurrence that is left. The two calls for the placeholder therefore hit
    // the second and the fourth name in turn.
    const auto replace = [&](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("ISO-8859-1", "UTF-8");
    replace("M\xfcller", "M\xc3\xbcller");
    // Split after the escape, because the digits 1 and 0 would otherwise be read as part of the
    // hex number.
    replace("PLACEHOLDER", "\xce\xa9" "10");
    replace("PLACEHOLDER", "\xe2\x82\xac");
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(XMLReflectionMeasDataFile_LoadFromFile(h, path.c_str()).code, 0);

    // One buffer more than there are names; the fifth keeps its x and shows that nothing is
    // written beyond the list.
    char storage[5][SORRELBY_TEXT_SIZE];
    char* buffers[5];
    for (int i = 0; i < 5; ++i) {
        std::memset(storage[i], 'x', SORRELBY_TEXT_SIZE);
        buffers[i] = storage[i];
    }
    int32_t count = 5;
    // The code is 107 although two names are delivered. A caller who drops the output on an error
    // loses these as well, and one who wants them has to look at the count.
    expectResult(XMLReflectionMeasDataFile_GetDeviceList(h, buffers, &count), 107, path.c_str());
    // Refused names are counted too and come back as empty strings, so the position in the output
    // remains the position in the document.
    EXPECT_EQ(count, 4);
    EXPECT_STREQ(storage[0], "VNA M\xfcller");
    EXPECT_STREQ(storage[1], "");
    EXPECT_STREQ(storage[2], "Cable");
    EXPECT_STREQ(storage[3], "");
    EXPECT_EQ(storage[4][0], 'x');
    EXPECT_STREQ(XMLMeasDataFile_LastRefusal(), "Device names 2, 4 refused: a character without an ISO-8859-1 form");

    // Two names asked for: only the second is refused.
    count = 2;
    expectResult(XMLReflectionMeasDataFile_GetDeviceList(h, buffers, &count), 107, path.c_str());
    EXPECT_STREQ(XMLMeasDataFile_LastRefusal(), "Device name 2 refused: a character without an ISO-8859-1 form");
    // The first name alone can be converted, so the call succeeds and clears the refusal text.
    // Names beyond the capacity are not examined for the result.
    count = 1;
    expectResult(XMLReflectionMeasDataFile_GetDeviceList(h, buffers, &count), 0);
    EXPECT_STREQ(storage[0], "VNA M\xfcller");
    EXPECT_STREQ(XMLMeasDataFile_LastRefusal(), "");
}

// A setter refuses what the store would, before anything grows, and says
// which field and how many nodes; what it took, the store writes.
TEST(SorrelbyWrapper, SettersPastTheCapacitySayWhy)
{
    // No cleanup object here; both handles are deleted by hand at the end, after the large
    // document has been stored.
    TempDir dir;
    XMLMeasDataFileHandle ftl = XMLFreqTempLevelMeasDataFile_New();
    XMLMeasDataFileHandle refl = XMLReflectionMeasDataFile_New();
    expectResult(XMLFreqTempLevelMeasDataFile_CreateFromScratch(ftl), 0);
    expectResult(XMLReflectionMeasDataFile_CreateFromScratch(refl), 0);
    // As large as a file may be: no file holds it beside the rest.
    const std::string huge(std::size_t(256) << 20, 'x');
    // Holds the full refusal text, numbers included, so a change in how the nodes are counted
    // shows up here and has to be entered in the strings.
    struct Case {
        const char* what;
        std::function<FerrolynDLLError()> call;
        const char* refusal;
    };
    // Each slice, temperature and channel entry costs 4 nodes. The grid gives 4 x (4096 + 4096 x
    // 32 + 4096 x 32 x 16) = 8929280; the channels alone are 8388608 and would just reach the
    // limit. The slices give 4 x 2147483647 = 8589934588, more than 32 bits hold, so the sum has
    // to be formed in a wider type. The number in front of the plus is what the document already
    // contains.
    const Case cases[] = {
        {"grid", [&] { return XMLFreqTempLevelMeasDataFile_SetSliceDimension(ftl, 4096, 32, 16); },
         "Slice dimension 4096 x 32 x 16 refused: the file would hold 34 + 8929280 elements and attributes, "
         "more than the 8388608 a data file holds"},
        {"slices", [&] { return XMLReflectionMeasDataFile_SetFreqSliceCount(refl, 2147483647); },
         "Slice count 2147483647 refused: the file would hold 28 + 8589934588 elements and attributes, more "
         "than the 8388608 a data file holds"},
        {"text", [&] { return XMLFreqTempLevelMeasDataFile_SetSensorName(ftl, huge.c_str()); },
         "Sensor name refused: 268435456 bytes as written, more than a data file holds (256 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call().code, 107);
        EXPECT_STREQ(XMLMeasDataFile_LastRefusal(), c.refusal);
    }
    // The refusal came before any slice was added, so the document is still as it was created.
    EXPECT_EQ(XMLReflectionMeasDataFile_GetFreqSliceCount(refl), 0);
    // Just below the capacity the same setters take it, and it stores.
    expectResult(XMLReflectionMeasDataFile_SetFreqSliceCount(refl, 2000000), 0);
    // By the same count the 2000000 slices just set come to 28 + 8000000 = 8000028 nodes, below
    // 8388608. The store has to agree with the setter on this limit, or it would fail on a
    // document the setter had allowed.
    const std::string path = dir.file("slices.xml");
    expectResult(XMLReflectionMeasDataFile_StoreToFile(refl, path.c_str()), 0);
    XMLFreqTempLevelMeasDataFile_Delete(ftl);
    XMLReflectionMeasDataFile_Delete(refl);
}
