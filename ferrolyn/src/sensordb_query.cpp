/*
 * Answers numbered questions about one sensor from a database object kept in the module state. A
 * parse call replaces that object and later query calls read it, so parsing has to come first;
 * without it a query reports the type "none" and still succeeds. An id selects a row in one of two
 * tables, and the row's function turns a record field into a value tagged with its type. Array
 * rows serve two ids, one for the length and one for the elements.
 */
#include "sensordb_query.h"

#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "module_state.h"

#include <boost/tuple/tuple.hpp>

#include <array>
#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace ferrolyn {

namespace {

// What a query reads from: the sensor, its device descriptor template and
// the database.
struct QuerySource {
    const sensor_data_t& sensor;
    const ddt_def_t& ddt;
    const CSensorDB& db;
};

FerrolynDLLQueryValue integerValue(int32_t v)
{
    FerrolynDLLQueryValue q{};
    q.value.i = v;
    q.type = FERROLYN_QUERY_INTEGER;
    return q;
}

FerrolynDLLQueryValue booleanValue(bool v)
{
    FerrolynDLLQueryValue q{};
    // Booleans have no member of their own and travel as 1 or 0 in the integer member; the type
    // tag alone tells them from integers.
    q.value.i = v ? 1 : 0;
    q.type = FERROLYN_QUERY_BOOLEAN;
    return q;
}

FerrolynDLLQueryValue doubleValue(double v)
{
    FerrolynDLLQueryValue q{};
    q.value.d = v;
    q.type = FERROLYN_QUERY_DOUBLE;
    return q;
}

FerrolynDLLQueryValue textValue(const std::string& v)
{
    FerrolynDLLQueryValue q{};
    // The text is not copied: the answer holds a pointer into v. A reader must therefore pass a
    // string that lives on after the call, such as a field of the sensor record, and the pointer
    // is good only as long as that string is neither changed nor destroyed.
    q.value.s = v.c_str();
    q.type = FERROLYN_QUERY_TEXT;
    return q;
}

int32_t characterCode(char c)
{
    // Where plain char is signed, a byte such as 0xE9 would come out as -23; going through
    // unsigned char gives 233. The digit '3' gives 51.
    return static_cast<unsigned char>(c);
}

template <class T>
const T& elementAt(const std::vector<T>& values, uint32_t index)
{
    // The index is unsigned, so one comparison covers the whole range, and an empty vector refuses
    // index 0 as well. The result is a reference into the vector, which is what allows textValue
    // to keep a pointer to a list element.
    if (index >= values.size())
        fail(errc::table_error);
    return values[index];
}

template <class Tuple, std::size_t... I>
auto tupleAsArray(const Tuple& t, std::index_sequence<I...>)
{
    // boost::get takes its index at compile time. The pack expands to one get per position and so
    // lays the tuple out as an array that a run-time index can reach. The array has the type of
    // element 0, so the other elements must convert to it without narrowing, or the braces do not
    // compile.
    return std::array<typename boost::tuples::element<0, Tuple>::type, sizeof...(I)>{{boost::get<I>(t)...}};
}

template <class Tuple>
auto tupleAsArray(const Tuple& t)
{
    return tupleAsArray(t, std::make_index_sequence<boost::tuples::length<Tuple>::value>());
}

template <class Tuple>
auto tupleElement(const Tuple& t, uint32_t index)
{
    // The array is a local copy, so the element goes back by value and not by reference as in
    // elementAt.
    const auto values = tupleAsArray(t);
    if (index >= values.size())
        fail(errc::table_error);
    return values[index];
}

template <class Tuple>
int32_t tupleSize()
{
    // Needs the type alone and no tuple object, so FERROLYN_TUPLE can call it with decltype of a
    // field.
    return boost::tuples::length<Tuple>::value;
}

// Records of n numbers flattened: index i is value i mod n of record i / n.
template <class Tuple>
double flattenedElement(const std::vector<Tuple>& records, uint32_t index)
{
    // With records of 3 numbers, index 7 reads value 1 of record 2. An index past the last record
    // is refused by elementAt; the remainder is below n by construction, so it stays inside the
    // tuple.
    const uint32_t n = static_cast<uint32_t>(tupleSize<Tuple>());
    return tupleElement(elementAt(records, index / n), index % n);
}

template <class Tuple>
int32_t flattenedLength(const std::vector<Tuple>& records)
{
    // 4 records of 3 numbers give 12, which matches the indices 0 to 11 that flattenedElement
    // accepts.
    return static_cast<int32_t>(records.size()) * tupleSize<Tuple>();
}

int32_t countOf(std::size_t n)
{
    return static_cast<int32_t>(n);
}

using SingleRead = FerrolynDLLQueryValue (*)(const QuerySource&);

// A row's position in the table is its id, so the row itself does not store one.
struct SingleParam {
    const char* name;
    SingleRead read;
};

// The expression is written in terms of q, the parameter of the lambda around it. The lambda
// captures nothing, which is what lets it convert to the plain function pointer in SingleParam.
#define FERROLYN_SINGLE(name, expr) {name, [](const QuerySource& q) { return expr; }}

// Ids 0 to 54, in id order.
const SingleParam kSingleParams[] = {
    FERROLYN_SINGLE("name", textValue(q.sensor.identity.name)),
    FERROLYN_SINGLE("stocknumber", textValue(q.sensor.identity.stocknumber)),
    FERROLYN_SINGLE("attribute", textValue(q.sensor.identity.attribute)),
    FERROLYN_SINGLE("usbid", integerValue(static_cast<int32_t>(q.sensor.usb.pid))),
    FERROLYN_SINGLE("paths", integerValue(q.sensor.hardware.paths)),
    FERROLYN_SINGLE("dshift", integerValue(q.sensor.hardware.dshift)),
    FERROLYN_SINGLE("vref", doubleValue(q.sensor.hardware.vref)),
    FERROLYN_SINGLE("hwversion", textValue(q.sensor.hardware.version)),
    FERROLYN_SINGLE("hwvariant", textValue(q.sensor.hardware.variant)),
    FERROLYN_SINGLE("hwsubvariant", textValue(q.sensor.hardware.subvariant)),
    FERROLYN_SINGLE("usbtmc", booleanValue(q.ddt.usbtmc)),
    FERROLYN_SINGLE("ep0packetsize", integerValue(q.ddt.ep0ps)),
    FERROLYN_SINGLE("ep0packetsize_hs", integerValue(q.ddt.ep0pshs)),
    FERROLYN_SINGLE("channels", integerValue(q.sensor.calibration.channels)),
    FERROLYN_SINGLE("llsmethod", integerValue(q.sensor.calibration.llsmethod)),
    FERROLYN_SINGLE("impedance", doubleValue(q.sensor.hardware.imp)),
    FERROLYN_SINGLE("spcdefault", booleanValue(q.sensor.calibration.spcdefault)),
    FERROLYN_SINGLE("spclock", booleanValue(q.sensor.calibration.spclock)),
    FERROLYN_SINGLE("minp", doubleValue(boost::get<0>(q.sensor.limits.power))),
    FERROLYN_SINGLE("maxp", doubleValue(boost::get<1>(q.sensor.limits.power))),
    FERROLYN_SINGLE("minpp", doubleValue(boost::get<0>(q.sensor.limits.power_with_att))),
    FERROLYN_SINGLE("maxpp", doubleValue(boost::get<1>(q.sensor.limits.power_with_att))),
    FERROLYN_SINGLE("tempcal", booleanValue(q.sensor.calibration.tempcal)),
    FERROLYN_SINGLE("linearize", booleanValue(q.sensor.calibration.linearize)),
    FERROLYN_SINGLE("ldrc", booleanValue(q.sensor.calibration.ldrc)),
    FERROLYN_SINGLE("cddg", booleanValue(q.sensor.calibration.cddg)),
    FERROLYN_SINGLE("intpolytype", integerValue(q.sensor.calibration.intpolytype)),
    FERROLYN_SINGLE("intpolydegree", integerValue(q.sensor.calibration.intpolydegree)),
    FERROLYN_SINGLE("format", integerValue(characterCode(q.sensor.calibration.format))),
    FERROLYN_SINGLE("revision", integerValue(characterCode(q.sensor.calibration.revision))),
    FERROLYN_SINGLE("format3", booleanValue(q.sensor.calibration.format == '3')),
    FERROLYN_SINGLE("revision3", booleanValue(q.sensor.calibration.revision == '3')),
    FERROLYN_SINGLE("revision4", booleanValue(q.sensor.calibration.revision == '4')),
    FERROLYN_SINGLE("pseudochannels", booleanValue(q.sensor.calibration.pseudochannels)),
    FERROLYN_SINGLE("configurations", integerValue(q.sensor.calibration.configurations)),
    FERROLYN_SINGLE("noisevoltage", doubleValue(boost::get<0>(q.sensor.calibration.noise))),
    FERROLYN_SINGLE("noisecorner", doubleValue(boost::get<1>(q.sensor.calibration.noise))),
    FERROLYN_SINGLE("ccap", doubleValue(boost::get<0>(q.sensor.calibration.gmodelpar))),
    FERROLYN_SINGLE("alin", doubleValue(boost::get<1>(q.sensor.calibration.gmodelpar))),
    FERROLYN_SINGLE("blin", doubleValue(boost::get<2>(q.sensor.calibration.gmodelpar))),
    FERROLYN_SINGLE("minf", doubleValue(boost::get<0>(q.sensor.limits.freq))),
    FERROLYN_SINGLE("maxf", doubleValue(boost::get<1>(q.sensor.limits.freq))),
    FERROLYN_SINGLE("tref", doubleValue(q.sensor.calibration.tref)),
    FERROLYN_SINGLE("fref", doubleValue(q.sensor.calibration.fref)),
    FERROLYN_SINGLE("platform", textValue(q.sensor.firmware.platform)),
    FERROLYN_SINGLE("application", textValue(q.sensor.firmware.application)),
    FERROLYN_SINGLE("bootloader", textValue(q.sensor.firmware.bootloader)),
    FERROLYN_SINGLE("det_assy", textValue(q.sensor.hardware.det_assy)),
    FERROLYN_SINGLE("detector", textValue(q.sensor.hardware.detector)),
    FERROLYN_SINGLE("aboard", textValue(q.sensor.hardware.aboard)),
    FERROLYN_SINGLE("dboard", textValue(q.sensor.hardware.dboard)),
    FERROLYN_SINGLE("iboard", textValue(q.sensor.hardware.iboard)),
    FERROLYN_SINGLE("attenuator", textValue(q.sensor.hardware.attenuator)),
    FERROLYN_SINGLE("sensordbformat", integerValue(q.db.GetSensorDBFormat())),
    FERROLYN_SINGLE("sensordbdate", textValue(q.db.GetSensorDBDate())),
};
#undef FERROLYN_SINGLE

// Catches a row added or lost, but not two rows swapped. Since position is the id, a swap would
// compile and change what callers get for both ids.
static_assert(sizeof(kSingleParams) / sizeof(kSingleParams[0]) == kUnindexedSensorParamIdCount,
              "one row per single-value id");

// One row answers two neighbouring ids: length serves the first, element the second. Only element
// receives the caller's index.
struct ArrayParam {
    const char* lengthName;
    const char* name;
    int32_t (*length)(const QuerySource&);
    FerrolynDLLQueryValue (*element)(const QuerySource&, uint32_t index);
};

// The name has to be a string literal, because the length name is formed by joining it with the
// literal "_length". Within the expressions, q is the source and i the caller's index.
#define FERROLYN_ARRAY(name, lengthExpr, elementExpr)                                \
    {name "_length", name, [](const QuerySource& q) -> int32_t { return lengthExpr; }, \
     [](const QuerySource& q, uint32_t i) { return elementExpr; }}

// Per-path arrays report the sensor's path count, whatever they hold.
#define FERROLYN_PER_PATH(name, field, make) \
    FERROLYN_ARRAY(name, q.sensor.hardware.paths, make(elementAt(q.sensor.hardware.field, i)))
// Length and elements come from the same vector, so an index below the reported length can be
// read.
#define FERROLYN_LIST(name, list, make) FERROLYN_ARRAY(name, countOf(list.size()), make(elementAt(list, i)))
// The length is the number of elements in the tuple's type, so it is the same for all sensors and
// needs no data.
#define FERROLYN_TUPLE(name, field)                                                     \
    FERROLYN_ARRAY(name, tupleSize<decltype(q.ddt.field)>(),                            \
                   integerValue(static_cast<int32_t>(tupleElement(q.ddt.field, i))))
// Records are presented as one flat run of numbers; callers have to know the record size to split
// it again.
#define FERROLYN_RECORDS(name, field)                                              \
    FERROLYN_ARRAY(name, flattenedLength(q.sensor.calibration.field),              \
                   doubleValue(flattenedElement(q.sensor.calibration.field, i)))

// Ids 55/56 to 97/98, in id order.
const ArrayParam kArrayParams[] = {
    FERROLYN_PER_PATH("lfgain", lfgain, doubleValue),
    FERROLYN_PER_PATH("dgain", dgain, doubleValue),
    FERROLYN_PER_PATH("rfgain", rfgain, doubleValue),
    FERROLYN_PER_PATH("rdiv", rdiv, doubleValue),
    FERROLYN_PER_PATH("diodes", diodes, integerValue),
    FERROLYN_PER_PATH("fullscale", fullscale, doubleValue),
    FERROLYN_LIST("intpolydata", q.sensor.calibration.intpolydata, doubleValue),
    FERROLYN_LIST("zerodefault", q.sensor.calibration.zerodefault, doubleValue),
    FERROLYN_TUPLE("cfg0", cfg0),
    FERROLYN_TUPLE("cfg0if0ep1", cfg0if0ep1),
    FERROLYN_TUPLE("cfg0if0ep2", cfg0if0ep2),
    FERROLYN_TUPLE("cfg0if0ep3", cfg0if0ep3),
    FERROLYN_TUPLE("cfg0if0ep1_hs", cfg0if0ep1hs),
    FERROLYN_TUPLE("cfg0if0ep2_hs", cfg0if0ep2hs),
    FERROLYN_TUPLE("cfg0if0ep3_hs", cfg0if0ep3hs),
    FERROLYN_LIST("features", q.sensor.firmware.features, textValue),
    FERROLYN_RECORDS("diodepar", diodepar),
    FERROLYN_RECORDS("modelpar", modelpar),
    FERROLYN_LIST("calfreqs", q.sensor.perftest.calfreqs, doubleValue),
    FERROLYN_LIST("calfreqs4rep", q.sensor.perftest.calfreqs4rep, doubleValue),
    FERROLYN_LIST("linlevels", q.sensor.perftest.linlevels, doubleValue),
    FERROLYN_LIST("linlevels4test", q.sensor.perftest.linlevels4test, doubleValue),
};
#undef FERROLYN_RECORDS
#undef FERROLYN_TUPLE
#undef FERROLYN_LIST
#undef FERROLYN_PER_PATH
#undef FERROLYN_ARRAY

// 22 rows take 44 ids, and 55 + 44 = 99. A new array therefore needs kSensorParamIdCount raised by
// 2, and a new single value shifts the ids of all arrays.
static_assert(kUnindexedSensorParamIdCount + 2 * sizeof(kArrayParams) / sizeof(kArrayParams[0])
                  == kSensorParamIdCount,
              "two ids per array");

const ArrayParam& arrayParamOf(uint32_t id)
{
    // Ids 55 and 56 both give row 0, and 98 gives row 21. The id must be at least 55: the
    // subtraction is unsigned, so a smaller one would wrap to a huge row number.
    return kArrayParams[(id - kUnindexedSensorParamIdCount) / 2];
}

bool isLengthId(uint32_t id)
{
    // The offset from the first array id decides, not the id itself: 55 has offset 0 and is a
    // length, 56 has offset 1 and means elements. It shares the lower bound on id with
    // arrayParamOf.
    return (id - kUnindexedSensorParamIdCount) % 2 == 0;
}

FerrolynDLLQueryValue readParam(const QuerySource& q, uint32_t id, uint32_t index)
{
    // Single values are dealt with first because the array helpers below need an id of 55 or more.
    // The upper bound is the caller's duty. The index is ignored for single values and for
    // lengths.
    if (id < kUnindexedSensorParamIdCount)
        return kSingleParams[id].read(q);
    const ArrayParam& a = arrayParamOf(id);
    if (isLengthId(id))
        return integerValue(a.length(q));
    // The element function checks the index against the stored data, not against the reported
    // length. A per-path vector with 2 entries on a sensor with 4 paths therefore refuses index 2
    // with table_error.
    return a.element(q, index);
}

} // namespace

const char* sensorParamName(uint32_t id)
{
    // Unlike readParam, this function checks the upper bound itself, before either table is
    // touched. As an example, 57 gives "dgain_length" and 58 gives "dgain".
    if (id >= kSensorParamIdCount)
        return nullptr;
    if (id < kUnindexedSensorParamIdCount)
        return kSingleParams[id].name;
    const ArrayParam& a = arrayParamOf(id);
    return isLengthId(id) ? a.lengthName : a.name;
}

} // namespace ferrolyn

using ferrolyn::guardedExport;
using ferrolyn::kSuccess;
using ferrolyn::moduleState;

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_parse3(const char* name, const char* stocknumber,
                                                                     const char* attribute)
{
    ferrolyn::ModuleState& state = moduleState();
    return guardedExport([&] {
        // The old database goes before the new one is built. If building fails, later queries find
        // no database and report "none" instead of answering from the previous sensor. Text
        // pointers into the old database's strings end here too.
        state.sensorDb.reset();
        state.sensorDb.emplace(state.sensordbPath.c_str(), name, stocknumber, attribute, false);
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_parse2(const char* name, const char* stocknumber)
{
    // The omitted text is passed on as null. Going through the three-text call keeps the
    // replacement of the stored database in one place.
    return FerrolynDLL_sensorDB_parse3(name, stocknumber, nullptr);
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_parse(const char* name)
{
    return FerrolynDLL_sensorDB_parse3(name, nullptr, nullptr);
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_sensorDB_query(FerrolynDLLQueryValue* out, uint32_t id,
                                                                    uint32_t index)
{
    // Tested ahead of everything else, since the next branch already writes to out.
    if (!out)
        return makeFerrolynError(ferrolyn::errc::argument_error);
    ferrolyn::ModuleState& state = moduleState();
    // Neither a missing database nor an unknown id is an error here. The caller sees success with
    // the type "none", and the value member is left as it was, so the type has to be looked at
    // first.
    if (!state.sensorDb || id >= ferrolyn::kSensorParamIdCount) {
        out->type = FERROLYN_QUERY_NONE;
        return kSuccess;
    }
    return guardedExport([&] {
        CSensorDB& db = *state.sensorDb;
        const sensor_data_t& sensor = db.GetSensorData();
        // The template is found through the sensor's own usb.ddt. This happens for every id that
        // gets here, even one that needs nothing from the template, because QuerySource holds a
        // reference that must be bound.
        const ddt_def_t& ddt = db.GetDeviceDescriptorTemplate(sensor.usb.ddt);
        // The value is complete before out is touched, so a read that fails, for instance on an
        // index out of range, leaves the caller's struct unchanged.
        const FerrolynDLLQueryValue v = ferrolyn::readParam({sensor, ddt, db}, id, index);
        // Only the bytes of the value's own type are written.
        switch (v.type) {
        case FERROLYN_QUERY_DOUBLE: out->value.d = v.value.d; break;
        case FERROLYN_QUERY_TEXT: out->value.s = v.value.s; break;
        default: out->value.i = v.value.i; break;
        }
        out->type = v.type;
        return kSuccess;
    });
}
