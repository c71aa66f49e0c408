// The Lua functions that forward to the C interface: version, configuration,
// load and store, identity, the operations on the working set, texts and
// the sensor database. Each checks its arguments, calls one export and
// pushes the error table and its further results.
#include "lua_functions.h"

#include "ferrolyn/ferrolyn.h"

#include "abso_refl_recal.h"
#include "error_texts.h"
#include "identity.h"
#include "lua_support.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>

namespace ferrolyn::lua {

namespace {

// Room the stores get, as the sensors' largest data sets need.
constexpr int32_t kStoreCapacity = 4 * 1024 * 1024;

// A Lua string's bytes with a length the C interface can take; a longer
// string cannot be a data set.
bool fitsInt32(size_t length)
{
    return length <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

using IdentityGetter = FerrolynDLLError (*)(char*, uint32_t);

// One template serves all the identity getters, with the export as its parameter. A failure pushes
// an empty text in place of the buffer's content, so a script gets two results either way.
template <IdentityGetter get>
int identityGetter(lua_State* L)
{
    checkArgCount(L, 0);
    char text[64] = {};
    const FerrolynDLLError e = get(text, sizeof text);
    pushError(L, e);
    lua_pushstring(L, e.code == 0 ? text : "");
    return 2;
}

// The whole Lua string reaches the set: a NUL in it is refused as by
// set_property_value, not taken as the end of a shorter text.
template <IdentityTextSetter set>
int identitySetter(lua_State* L)
{
    checkArgCount(L, 1);
    size_t length = 0;
    const char* text = checkStringOrNil(L, 1, length);
    // A nil leaves the set alone and counts as success. The string is built with its explicit
    // length, since a plain C string would end at the first NUL and hide it from the check.
    pushError(L, text ? setIdentityText(set, std::string(text, length)) : kSuccess);
    return 1;
}

// The error starts as a memory error, so an allocation that fails needs no branch of its own: the
// store is skipped and this value is what the script sees.
struct StoredBytes {
    std::unique_ptr<char[]> buffer;
    int32_t length = 0;
    FerrolynDLLError e = makeFerrolynError(errc::memory_error);
};

// The store's bytes (empty after a failure: nothing was written), with
// the 4 MiB buffer freed before the function returns.
template <class Store>
int storeToString(lua_State* L, Store store)
{
    // The work is split in two: make runs the store without touching the Lua state, and push only
    // reads what make returned.
    auto make = [store] {
        StoredBytes out;
        // The nothrow form yields null in place of an exception, which the test below relies on.
        out.buffer.reset(new (std::nothrow) char[kStoreCapacity]);
        out.length = kStoreCapacity;
        if (out.buffer)
            out.e = store(out.buffer.get(), &out.length);
        // The length is checked before push hands it to Lua: after an error, or outside 0 to 4
        // MiB, it becomes 0 and the script gets an empty string.
        if (out.e.code != 0 || out.length < 0 || out.length > kStoreCapacity)
            out.length = 0;
        return out;
    };
    auto push = [](lua_State* S, const StoredBytes& out) {
        pushError(S, out.e);
        // The explicit length keeps zero bytes inside the data; lua_pushstring would cut the set
        // at the first one.
        lua_pushlstring(S, out.buffer ? out.buffer.get() : "", static_cast<size_t>(out.length));
    };
    return pushMade(L, 2, make, push);
}

// Pushes the error and then either one boolean, true for major '3', or both version characters.
// The return value is the count of results and has to match what was pushed. A major still at its
// initial 'x' reads as false.
int pushGenerated(lua_State* L, const FerrolynDLLError& e, char major, char minor, bool asChars)
{
    pushError(L, e);
    if (!asChars) {
        lua_pushboolean(L, major == '3');
        return 2;
    }
    pushChar(L, major);
    pushChar(L, minor);
    return 3;
}

// Expects the table on top of the stack. Once the boolean is pushed the table sits at -2, and
// lua_setfield pops the boolean again.
void setBooleanField(lua_State* L, const char* name, int32_t flag)
{
    lua_pushboolean(L, flag != 0);
    lua_setfield(L, -2, name);
}

// A flag of the configuration table: missing counts as false.
int32_t flagField(lua_State* L, int table, const char* name)
{
    lua_getfield(L, table, name);
    // Lua's own truth rule applies: only nil and false give 0, so a field holding the number 0
    // counts as set.
    const int32_t flag = lua_toboolean(L, -1) ? 1 : 0;
    // Popping the value leaves the stack as it was, so the fixed indexes that set_config uses stay
    // valid.
    lua_pop(L, 1);
    return flag;
}

// Both text exports: ask for the size, then fetch the text into a buffer
// of that size; the result leaves out the terminating NUL.
template <class Fetch>
void pushFetchedText(lua_State* L, Fetch fetch)
{
    // The size includes the terminating NUL: for "abc" the first call returns 4, the second writes
    // 4 bytes, and 3 are pushed. A size of 0 or 1 therefore means an empty text.
    const uint32_t size = fetch(0u, nullptr);
    if (size <= 1) {
        lua_pushliteral(L, "");
        return;
    }
    luaL_Buffer b;
    // A large buffer may occupy a stack slot, so fetch must leave the Lua stack untouched until
    // luaL_pushresultsize has run.
    char* text = luaL_buffinitsize(L, &b, size);
    const uint32_t written = fetch(size, text);
    // A second call that reports 0 bytes, or more than the buffer holds, gives an empty text
    // instead of unwritten memory.
    luaL_pushresultsize(&b, written > 0 && written <= size ? written - 1 : 0);
}

// Operations on one file: a path (string, required) and, for some, a flag.
int pathOnly(lua_State* L, FerrolynDLLError (*op)(const char*))
{
    checkArgCount(L, 1);
    const char* path = checkString(L, 1);
    pushError(L, op(path));
    return 1;
}

// The exports take the flag as an integer, so the Lua boolean is passed on as 1 or 0.
int pathAndFlag(lua_State* L, FerrolynDLLError (*op)(const char*, int32_t))
{
    checkArgCount(L, 2);
    const char* path = checkString(L, 1);
    const bool flag = checkBoolean(L, 2);
    pushError(L, op(path, flag ? 1 : 0));
    return 1;
}

} // namespace

// Returns the bare number without an error table, unlike get_version_info.
int version_info(lua_State* L)
{
    checkArgCount(L, 0);
    lua_pushinteger(L, FerrolynDLL_version_info());
    return 1;
}

int get_version_info(lua_State* L)
{
    checkArgCount(L, 0);
    FerrolynDLLVersion v{0, 0, 0, 0};
    const FerrolynDLLError e = FerrolynDLL_get_version_info(&v);
    // Clearing all four numbers after an error keeps a partly filled version from reaching the
    // script; the table still has its four fields.
    if (e.code != 0)
        v = FerrolynDLLVersion{0, 0, 0, 0};
    pushError(L, e);
    lua_createtable(L, 0, 4);
    lua_pushinteger(L, v.major);
    lua_setfield(L, -2, "major");
    lua_pushinteger(L, v.minor);
    lua_setfield(L, -2, "minor");
    lua_pushinteger(L, v.build);
    lua_setfield(L, -2, "build");
    lua_pushinteger(L, v.revision);
    lua_setfield(L, -2, "revision");
    return 2;
}

// The result has the shape that set_config reads, so a script can fetch it, change one field and
// hand it back. A null sensordb is pushed as nil, which leaves that field out of the table.
int get_config(lua_State* L)
{
    checkArgCount(L, 0);
    const FerrolynDLLConfig c = FerrolynDLL_get_config();
    lua_createtable(L, 0, 2);
    lua_pushstring(L, c.sensordb);
    lua_setfield(L, -2, "sensordb");
    lua_createtable(L, 0, 5);
    setBooleanField(L, "suppressUnmatchedError", c.suppressUnmatchedError);
    setBooleanField(L, "suppressFixedPointError", c.suppressFixedPointError);
    setBooleanField(L, "suppressFrequencyError", c.suppressFrequencyError);
    setBooleanField(L, "enableLogging", c.enableLogging);
    setBooleanField(L, "suppressFloatingPointError", c.suppressFloatingPointError);
    lua_setfield(L, -2, "testflags");
    return 1;
}

// The path and the flags treat absence differently: a missing path changes nothing, but a missing
// flag, or a missing testflags table, is passed on as 0. To change one flag a script has to supply
// the others as well.
int set_config(lua_State* L)
{
    checkArgCount(L, 1);
    checkTable(L, 1, "table required");
    // A table without a text under "sensordb" keeps the stored path.
    lua_getfield(L, 1, "sensordb");
    // The argument count is fixed at 1, so this value sits at index 2 and testflags will sit at 3.
    // It stays on the stack until the export has run, which keeps the text pointer valid. A number
    // is accepted too, since lua_isstring is true for it.
    const char* sensordb = lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr;
    int32_t flags[5] = {0, 0, 0, 0, 0};
    lua_getfield(L, 1, "testflags");
    if (lua_istable(L, 3)) {
        flags[0] = flagField(L, 3, "suppressUnmatchedError");
        flags[1] = flagField(L, 3, "suppressFixedPointError");
        flags[2] = flagField(L, 3, "suppressFrequencyError");
        flags[3] = flagField(L, 3, "enableLogging");
        flags[4] = flagField(L, 3, "suppressFloatingPointError");
    }
    // The flags go by position, so the order in which the array is filled above has to match the
    // export's parameters.
    FerrolynDLL_set_config(sensordb, flags[0], flags[1], flags[2], flags[3], flags[4]);
    return 0;
}

// Returns the error and whether the V3 form was used. The flag starts at 0 and the export sets it
// only after the load itself has returned, so a load that throws reads as false.
int load_buf(lua_State* L)
{
    checkArgCount(L, 1);
    const char* path = checkString(L, 1);
    int32_t usedV3 = 0;
    pushError(L, FerrolynDLL_load_buf(path, &usedV3));
    lua_pushboolean(L, usedV3 != 0);
    return 2;
}

int load_buf2(lua_State* L)
{
    checkArgCount(L, 1);
    size_t length = 0;
    const char* buffer = checkString(L, 1, length);
    int32_t usedV3 = 0;
    // The length travels with the bytes, so a data set may contain zeros. A string too long for
    // int32_t is refused before the cast could change its length, and the export isn't called.
    pushError(L, fitsInt32(length) ? FerrolynDLL_load_buf2(buffer, static_cast<int32_t>(length), &usedV3)
                                   : makeFerrolynError(errc::argument_error));
    lua_pushboolean(L, usedV3 != 0);
    return 2;
}

int load_buf3(lua_State* L)
{
    checkArgCount(L, 1);
    const char* path = checkString(L, 1);
    // An 'x' in both places marks a version that was not determined; the export overwrites them
    // only after a successful load.
    char major = 'x';
    char minor = 'x';
    pushError(L, FerrolynDLL_load_buf3(path, &major, &minor));
    pushChar(L, major);
    pushChar(L, minor);
    return 3;
}

// Combines the two forms above: the bytes come from a Lua string as in load_buf2, the version goes
// out as two characters as in load_buf3. A refused length leaves both at 'x'.
int load_buf4(lua_State* L)
{
    checkArgCount(L, 1);
    size_t length = 0;
    const char* buffer = checkString(L, 1, length);
    char major = 'x';
    char minor = 'x';
    pushError(L, fitsInt32(length) ? FerrolynDLL_load_buf4(buffer, static_cast<int32_t>(length), &major, &minor)
                                   : makeFerrolynError(errc::argument_error));
    pushChar(L, major);
    pushChar(L, minor);
    return 3;
}

// A true flag asks for the V3 form.
int store_buf(lua_State* L) { return pathAndFlag(L, FerrolynDLL_store_buf); }

// Returns the error and the bytes themselves. The flag is captured by value because storeToString
// copies the callable into its own lambda.
int store_buf2(lua_State* L)
{
    checkArgCount(L, 1);
    const int32_t v3 = checkBoolean(L, 1) ? 1 : 0;
    return storeToString(L, [v3](char* buffer, int32_t* length) { return FerrolynDLL_store_buf2(buffer, length, v3); });
}

int store_buf3(lua_State* L)
{
    checkArgCount(L, 3);
    const char* path = checkString(L, 1);
    const char major = checkChar(L, 2);
    const char minor = checkChar(L, 3);
    pushError(L, FerrolynDLL_store_buf3(path, major, minor));
    return 1;
}

// No path is taken: the characters are arguments 1 and 2, and the data set comes back as a string
// after the error.
int store_buf4(lua_State* L)
{
    checkArgCount(L, 2);
    const char major = checkChar(L, 1);
    const char minor = checkChar(L, 2);
    return storeToString(
        L, [major, minor](char* buffer, int32_t* length) { return FerrolynDLL_store_buf4(buffer, length, major, minor); });
}

int visualize_buf(lua_State* L)
{
    const char* paths[2] = {nullptr, nullptr};
    // Entries that the script leaves out stay null and reach the export that way.
    checkOptionalTexts(L, 2, paths);
    pushError(L, FerrolynDLL_visualize_buf(paths[0], paths[1]));
    return 1;
}

int export_s_para_buf(lua_State* L) { return pathOnly(L, FerrolynDLL_export_s_para_buf); }

int import_s_para_buf(lua_State* L) { return pathOnly(L, FerrolynDLL_import_s_para_buf); }

int get_sensorname_buf(lua_State* L) { return identityGetter<FerrolynDLL_get_sensorname_buf>(L); }
int get_stocknumber_buf(lua_State* L) { return identityGetter<FerrolynDLL_get_stocknumber_buf>(L); }
int get_attribute_buf(lua_State* L) { return identityGetter<FerrolynDLL_get_attribute_buf>(L); }
int get_serialnumber_buf(lua_State* L) { return identityGetter<FerrolynDLL_get_serialnumber_buf>(L); }
int get_serialnumber_int_buf(lua_State* L) { return identityGetter<FerrolynDLL_get_serialnumber_int_buf>(L); }
int get_expiry_date_buf(lua_State* L) { return identityGetter<FerrolynDLL_get_expiry_date_buf>(L); }
int get_certificate_no_buf(lua_State* L) { return identityGetter<FerrolynDLL_get_certificate_no_buf>(L); }
// The setters name CTavendra members where the getters name C exports: identitySetter passes a
// text with its length, which a plain char pointer could not carry.
int set_sensorname_buf(lua_State* L) { return identitySetter<&CTavendra::SetSensorName>(L); }
int set_stocknumber_buf(lua_State* L) { return identitySetter<&CTavendra::SetStockNumber>(L); }
int set_attribute_buf(lua_State* L) { return identitySetter<&CTavendra::SetAttribute>(L); }
int set_serialnumber_buf(lua_State* L) { return identitySetter<&CTavendra::SetSerialNumber>(L); }
int set_serialnumber_int_buf(lua_State* L) { return identitySetter<&CTavendra::SetSerialNumberInternal>(L); }
int set_expiry_date_buf(lua_State* L) { return identitySetter<&CTavendra::SetExpiryDate>(L); }
int set_certificate_no_buf(lua_State* L) { return identitySetter<&CTavendra::SetCertificateNo>(L); }

// The three texts may each be nil and are then passed on as null, whereas the flag is required.
int patch_buf(lua_State* L)
{
    checkArgCount(L, 4);
    const char* name = checkStringOrNil(L, 1);
    const char* stock = checkStringOrNil(L, 2);
    const char* serial = checkStringOrNil(L, 3);
    const bool markModified = checkBoolean(L, 4);
    pushError(L, FerrolynDLL_patch_buf(name, stock, serial, markModified ? 1 : 0));
    return 1;
}

namespace {

using Generator = FerrolynDLLError (*)(const char*, const char*, const char*, char*, char*);

// The generation entry points: name, stock number and attribute, of which
// the shorter forms take the first one or two (the rest are null).
int generateFromTexts(lua_State* L, int texts, Generator generator, bool asChars)
{
    const char* filters[3] = {nullptr, nullptr, nullptr};
    checkOptionalTexts(L, texts, filters);
    char major = 'x';
    char minor = 'x';
    // The generator receives three texts whatever the Lua function takes, so one export can serve
    // the short and the long forms.
    const FerrolynDLLError e = generator(filters[0], filters[1], filters[2], &major, &minor);
    return pushGenerated(L, e, major, minor, asChars);
}

} // namespace

// The first three forms take one, two and three texts and report a boolean; generate_buf4 calls
// the same export but returns both version characters. The two user forms below differ from each
// other in that same way.
int generate_buf(lua_State* L) { return generateFromTexts(L, 1, FerrolynDLL_generate_buf4, false); }
int generate_buf2(lua_State* L) { return generateFromTexts(L, 2, FerrolynDLL_generate_buf4, false); }
int generate_buf3(lua_State* L) { return generateFromTexts(L, 3, FerrolynDLL_generate_buf4, false); }
int generate_buf4(lua_State* L) { return generateFromTexts(L, 3, FerrolynDLL_generate_buf4, true); }
int generate_user_buf(lua_State* L) { return generateFromTexts(L, 3, FerrolynDLL_generate_user_buf2, false); }
int generate_user_buf2(lua_State* L) { return generateFromTexts(L, 3, FerrolynDLL_generate_user_buf2, true); }

int recal_abso_refl_buf(lua_State* L)
{
    const char* paths[3] = {nullptr, nullptr, nullptr};
    checkOptionalTexts(L, 3, paths);
    pushError(L, FerrolynDLL_recal_abso_refl_buf(paths[0], paths[1], paths[2]));
    return 1;
}

// The ferrolyn:: prefix is needed: inside ferrolyn::lua the plain name would find the Lua function
// being defined. The same holds for recal_refl.
int recal_abso(lua_State* L) { return pathOnly(L, ferrolyn::recal_abso); }

int recal_refl(lua_State* L) { return pathOnly(L, ferrolyn::recal_refl); }

int recal_lin_buf(lua_State* L)
{
    checkArgCount(L, 2);
    const char* lin = checkString(L, 1);
    // The measurement file is required, while a nil report becomes null and means that no factor
    // report is written.
    const char* report = checkStringOrNil(L, 2);
    pushError(L, FerrolynDLL_recal_lin_buf(lin, report));
    return 1;
}

int recal_s_para_buf(lua_State* L)
{
    checkArgCount(L, 8);
    const char* sparFile = checkStringOrNil(L, 1);
    const char* uncFile = checkStringOrNil(L, 2);
    const char* calLab = checkStringOrNil(L, 3);
    const char* calEng = checkStringOrNil(L, 4);
    double minPower = 0.0;
    double maxPower = 0.0;
    double word = 0.0;
    // Presence is kept apart from the value, so that a nil can go to the export as a null pointer
    // and a given 0 as a pointer to 0.
    const bool haveMin = checkNumberOrNil(L, 5, minPower);
    const bool haveMax = checkNumberOrNil(L, 6, maxPower);
    const bool haveWord = checkNumberOrNil(L, 7, word);
    const char* mnemonic = checkStringOrNil(L, 8);
    // A number beyond single precision has no float to pass on.
    for (const double limit : {minPower, maxPower}) {
        // The largest float is about 3.4e38, so 1e39 and infinity are refused before the casts
        // below. A limit that was nil is still 0.0 and passes.
        if (std::fabs(limit) > double(std::numeric_limits<float>::max())) {
            pushError(L, makeFerrolynError(errc::tvd_double2float_error));
            return 1;
        }
    }
    const float pMin = static_cast<float>(minPower);
    const float pMax = static_cast<float>(maxPower);
    // Lua's own integer conversion: 0 for a number without an exact
    // integer value.
    int32_t corrDef = 0;
    // The double in word serves only to tell that a number was given; the value is read again from
    // the stack, which keeps large integers exact. A 7.0 gives 7, a 7.5 gives 0.
    if (haveWord) {
        int isInteger = 0;
        const lua_Integer value = lua_tointegerx(L, 7, &isInteger);
        corrDef = isInteger ? low32(value) : 0;
    }
    pushError(L, FerrolynDLL_recal_s_para_buf(sparFile, uncFile, calLab, calEng, haveMin ? &pMin : nullptr,
                                              haveMax ? &pMax : nullptr, haveWord ? &corrDef : nullptr,
                                              mnemonic));
    return 1;
}

int recal_misc_buf(lua_State* L) { return pathAndFlag(L, FerrolynDLL_recal_misc_buf); }

int recal_testpower_buf(lua_State* L)
{
    checkArgCount(L, 1);
    double power = 0.0;
    const bool havePower = checkNumberOrNil(L, 1, power);
    const float testPower = static_cast<float>(power);
    // A nil power goes out as null, not as 0.0.
    pushError(L, FerrolynDLL_recal_testpower_buf(havePower ? &testPower : nullptr));
    return 1;
}

int precalibrate_buf(lua_State* L)
{
    const char* paths[2] = {nullptr, nullptr};
    checkOptionalTexts(L, 2, paths);
    pushError(L, FerrolynDLL_precalibrate_buf(paths[0], paths[1]));
    return 1;
}

// The frequency is a required number here, unlike the optional power above, and is narrowed to
// single precision for the export.
int clip_calfreqs_buf(lua_State* L)
{
    checkArgCount(L, 1);
    const float f = static_cast<float>(checkNumber(L, 1));
    pushError(L, FerrolynDLL_clip_calfreqs_buf(f));
    return 1;
}

int error_text(lua_State* L)
{
    checkArgCount(L, 1);
    checkTable(L, 1, "table_required");
    // Both fields stay on the stack while the text is built: a name that a
    // metamethod made up must not be collected before it is copied.
    lua_getfield(L, 1, "type");
    lua_getfield(L, 1, "file");
    // The two fields sit at indexes 2 and 3 behind the table. A type that is missing or has no
    // integer value reads as 0, so the script gets the text for code 0.
    const int32_t code = low32(lua_tointeger(L, 2));
    // A missing file name becomes null.
    const char* file = lua_isstring(L, 3) ? lua_tostring(L, 3) : nullptr;
    pushFetchedText(L, [code, file](uint32_t size, char* dst) { return FerrolynDLL_error_text(code, file, size, dst); });
    return 1;
}

// Returns the text alone, without an error table.
int warning_messages(lua_State* L)
{
    checkArgCount(L, 0);
    pushFetchedText(L, [](uint32_t size, char* dst) {
        return static_cast<uint32_t>(FerrolynDLL_warning_messages(size, dst));
    });
    return 1;
}

namespace {

// The three parse functions share one export; the filters that a shorter form doesn't take are
// passed as null.
int parseWithFilters(lua_State* L, int texts)
{
    const char* filters[3] = {nullptr, nullptr, nullptr};
    checkOptionalTexts(L, texts, filters);
    pushError(L, FerrolynDLL_sensorDB_parse3(filters[0], filters[1], filters[2]));
    return 1;
}

} // namespace

int sensorDB_parse(lua_State* L) { return parseWithFilters(L, 1); }
int sensorDB_parse2(lua_State* L) { return parseWithFilters(L, 2); }
int sensorDB_parse3(lua_State* L) { return parseWithFilters(L, 3); }

int sensorDB_query(lua_State* L)
{
    checkArgCount(L, 2);
    const uint32_t id = static_cast<uint32_t>(low32(checkInteger(L, 1)));
    const uint32_t index = static_cast<uint32_t>(low32(checkInteger(L, 2)));
    FerrolynDLLQueryValue value;
    value.value.d = 0.0;
    // The type is set before the call, so a query that fails without writing a value falls through
    // to the default branch and gives nil.
    value.type = FERROLYN_QUERY_NONE;
    pushError(L, FerrolynDLL_sensorDB_query(&value, id, index));
    // The type says which member of the value is filled; a boolean travels in the integer member.
    // Each branch pushes exactly one value, so the count of 2 holds for an unknown type as well.
    switch (value.type) {
    case FERROLYN_QUERY_INTEGER:
        lua_pushinteger(L, value.value.i);
        break;
    case FERROLYN_QUERY_BOOLEAN:
        lua_pushboolean(L, value.value.i != 0);
        break;
    case FERROLYN_QUERY_DOUBLE:
        lua_pushnumber(L, value.value.d);
        break;
    case FERROLYN_QUERY_TEXT:
        // lua_pushstring would turn a null into nil; the empty string keeps the result a text.
        lua_pushstring(L, value.value.s ? value.value.s : "");
        break;
    default:
        lua_pushnil(L);
        break;
    }
    return 2;
}

} // namespace ferrolyn::lua
