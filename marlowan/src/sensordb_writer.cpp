// JSON text of the sensor database records. Lines end with CR LF; a record
// writer leaves its last line open for the enclosing writer's separator.
#include "marlowan/sensordb_types.h"

#include <cmath>
#include <locale>
#include <sstream>

namespace {

// Each record type has a stream operator that turns it into indented JSON text, and the operator
// for sensordb_data_t drives the others: version block, device descriptions, then the sensors with
// their nested blocks. A block is written by openBlock, then a Block that emits the member lines
// and commas, then closeBlock; the caller adds the separator after the brace. The shared state is
// the stream itself: locale guards nest and undo themselves, while std::boolalpha stays set once a
// writer has switched it on. Doubles use the caller's precision, so the stream must be set up
// before the first record if more than the default six digits are wanted.
const char* const kEol = "\r\n";

// Numbers are written in the classic locale whatever the caller's stream
// is imbued with; precision and format flags stay the caller's.
class ClassicLocale {
public:
    // imbue returns the previous locale, so one call both switches and saves. Without the switch a
    // locale with digit grouping and a decimal comma could write 1234.5 as 1.234,5, which breaks
    // the JSON. Nested guards save the classic locale and put it back; the outermost one restores
    // the caller's.
    explicit ClassicLocale(std::ostream& os) : m_os(os), m_old(os.imbue(std::locale::classic())) {}
    ~ClassicLocale() { m_os.imbue(m_old); }
    // A copied guard would restore the locale a second time, possibly after someone else had
    // changed it.
    ClassicLocale(const ClassicLocale&) = delete;
    ClassicLocale& operator=(const ClassicLocale&) = delete;

private:
    std::ostream& m_os;
    std::locale m_old;
};

// n must not be negative: the cast would turn it into a huge size and the string constructor would
// throw. Callers here pass 2 to 8.
std::string pad(int n)
{
    return std::string(static_cast<std::size_t>(n), ' ');
}

// Quotes, backslashes and control characters are escaped so that the text
// stays well-formed JSON; other bytes are written as they are.
void writeString(std::ostream& os, const std::string& s)
{
    static const char hex[] = "0123456789abcdef";
    os << '"';
    for (const char c : s) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // control characters below. As unsigned it is 195 and is written unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': os << "\\\""; break;
        case '\\': os << "\\\\"; break;
        case '\b': os << "\\b"; break;
        case '\f': os << "\\f"; break;
        case '\n': os << "\\n"; break;
        case '\r': os << "\\r"; break;
        case '\t': os << "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7f)
                os << "\\u00" << hex[u >> 4] << hex[u & 0x0f];
            else
                os << c;
        }
    }
    os << '"';
}

// Special texts are formatted with default settings of their own.
std::string plain(double v)
{
    // A separate stream keeps the caller's precision and flags out, so the result has at most six
    // significant digits: 0.1234567 becomes 0.123457.
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

std::string nullOrNumber(double v)
{
    // JSON has no NaN, so it becomes null and a reader must accept null in these places.
    return std::isnan(v) ? "null" : plain(v);
}

// The argument type picks the overload. Short integers and float promote to int and double, but a
// 64-bit integer is ambiguous and does not compile. A string literal would select the bool
// overload, not std::string, because pointer to bool is a built-in conversion. New scalar
// overloads belong above the templates, which find functions for built-in types only if already
// declared.
void writeValue(std::ostream& os, double v) { os << v; }
void writeValue(std::ostream& os, int32_t v) { os << v; }
void writeValue(std::ostream& os, uint32_t v) { os << v; }
// Gives true or false only while std::boolalpha is set and 1 or 0 otherwise, so a writer with
// flags has to set it before its members.
void writeValue(std::ostream& os, bool v) { os << v; }
void writeValue(std::ostream& os, char v) { os << v; }
void writeValue(std::ostream& os, const std::string& v) { writeString(os, v); }

// Ends the recursion: for the last element this overload is the more specialized one, so no comma
// follows it. It must be declared before the general overload, which calls it.
template <typename H>
void writeTupleElements(std::ostream& os, const boost::tuples::cons<H, boost::tuples::null_type>& t)
{
    writeValue(os, t.get_head());
}

// Writes the head, a comma, then recurses into the tail: (1, 2, 3) gives 1, then 2, then 3, joined
// as 1,2,3. Elements must be of a type with a writeValue overload above; a vector or tuple nested
// in a tuple would not be found from here.
template <typename H, typename T>
void writeTupleElements(std::ostream& os, const boost::tuples::cons<H, T>& t)
{
    writeValue(os, t.get_head());
    os << ',';
    writeTupleElements(os, t.get_tail());
}

// A boost::tuple derives from cons, so deduction through the base class brings tuples of any
// non-zero length here.
template <typename H, typename T>
void writeValue(std::ostream& os, const boost::tuples::cons<H, T>& t)
{
    os << '[';
    writeTupleElements(os, t);
    os << ']';
}

// An empty vector gives []. Vectors of tuples and of vectors work too, since both overloads are
// visible inside this body.
template <typename T>
void writeValue(std::ostream& os, const std::vector<T>& v)
{
    os << '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            os << ',';
        writeValue(os, v[i]);
    }
    os << ']';
}

// Member lines of one block; the last one gets no comma.
class Block {
public:
    // members must equal the number of member and text calls that follow. Too high leaves a comma
    // after the last line; too low drops one in the middle, and the unsigned counter then wraps
    // and puts commas on the rest. indent is that of the braces; the lines go two columns deeper,
    // so 6 gives 8.
    Block(std::ostream& os, int indent, std::size_t members)
        : m_os(os), m_indent(pad(indent + 2)), m_left(members)
    {
    }

    template <typename T>
    void member(const char* name, const T& value)
    {
        start(name);
        writeValue(m_os, value);
        end();
    }

    // Writes value without quotes or escapes, so it must already be valid JSON text such as a
    // number, null or an array.
    void text(const char* name, const std::string& value)
    {
        start(name);
        m_os << value;
        end();
    }

private:
    // The name is not escaped; pass literals without quotes or backslashes.
    void start(const char* name) { m_os << m_indent << '"' << name << "\":"; }
    void end()
    {
        // With two members the counter goes from 2 to 1, which writes a comma, then to 0, which
        // does not.
        if (--m_left)
            m_os << ',';
        m_os << kEol;
    }

    std::ostream& m_os;
    std::string m_indent;
    std::size_t m_left;
};

void openBlock(std::ostream& os, int indent, const char* name)
{
    // A null name gives a bare object, for a caller that has already written the key itself.
    if (name)
        os << pad(indent) << '"' << name << "\":" << kEol;
    os << pad(indent) << '{' << kEol;
}

void closeBlock(std::ostream& os, int indent)
{
    // No line end here, because only the caller knows whether a comma follows the brace.
    os << pad(indent) << '}';
}

std::string bracketed(const std::string& a, const std::string& b)
{
    return "[" + a + "," + b + "]";
}

std::string rloadText(double v)
{
    if (std::isinf(v))
        return v < 0 ? "-1e9" : "1e9";
    return plain(v);
}

std::string clipText(double v)
{
    if (std::isinf(v))
        return v < 0 ? "-1e30" : "1e30";
    return plain(v);
}

std::string nullPair(const interval_t& v)
{
    // Each side is mapped on its own: (NaN, 0.5) gives [null,0.5].
    return bracketed(nullOrNumber(boost::get<0>(v)), nullOrNumber(boost::get<1>(v)));
}

// Installs no locale guard of its own, unlike the stream operators; it relies on the one held by
// the sensor_data_t operator that calls it.
std::ostream& writePerftest(std::ostream& os, const sensor_data_perftest_t& v)
{
    os << std::boolalpha;
    openBlock(os, 6, "perftest");
    Block b(os, 6, 46);
    b.member("calrepl", v.calrepl);
    b.member("calfreqs", v.calfreqs);
    b.member("calfreqs4rep", v.calfreqs4rep);
    // An open lower end is replaced and a finite upper end is kept: (-infinity, 1.8e10) gives
    // [-1e30,1.8e+10].
    b.text("calfreqsclip", bracketed(clipText(boost::get<0>(v.calfreqsclip)),
                                     clipText(boost::get<1>(v.calfreqsclip))));
    b.member("callevels", v.callevels);
    b.member("calfilt", v.calfilt);
    b.member("calavgf", v.calavgf);
    b.member("calaper", v.calaper);
    b.member("calvres", v.calvres);
    b.member("calerrlimitsf", v.calerrlimitsf);
    b.member("calerrlimits", v.calerrlimits);
    b.member("rederrlimits", v.rederrlimits);
    b.member("path2path", v.path2path);
    b.member("linrepl", v.linrepl);
    b.member("linlevels", v.linlevels);
    b.member("linlevels4test", v.linlevels4test);
    b.member("linfilt", v.linfilt);
    b.member("linavgf", v.linavgf);
    b.member("linvres", v.linvres);
    b.member("linerrlimitsf", v.linerrlimitsf);
    {
        // The first value of a pair maps infinities to +-99; the second is
        // a plain double of the output stream.
        std::ostringstream list;
        list.imbue(std::locale::classic());
        // Flags and precision are copied so that the second values look like the other doubles in
        // the block. The first values go through plain and keep six digits: at precision 9, a pair
        // holding 0.123456789 twice gives [0.123457,0.123456789].
        list.flags(os.flags());
        list.precision(os.precision());
        list << '[';
        for (std::size_t i = 0; i < v.linerrlimits.size(); ++i) {
            const double lo = boost::get<0>(v.linerrlimits[i]);
            if (i)
                list << ',';
            list << '[' << (std::isinf(lo) ? (lo < 0 ? "-99" : "99") : plain(lo)) << ','
                 << boost::get<1>(v.linerrlimits[i]) << ']';
        }
        list << ']';
        b.text("linerrlimits", list.str());
    }
    b.member("reflrepl", v.reflrepl);
    b.member("refllimits", v.refllimits);
    b.member("maxzero", v.maxzero);
    b.member("pref4harm", v.pref4harm);
    b.member("dnoise1s", v.dnoise1s);
    b.member("unczero", v.unczero);
    b.text("wmxcaper", nullOrNumber(v.wmxcaper));
    b.member("wmxcavgf", v.wmxcavgf);
    b.member("forcegc", v.forcegc);
    b.member("lockgc", v.lockgc);
    b.member("usirc", v.usirc);
    b.member("sprepl", v.sprepl);
    b.member("spnomatt", v.spnomatt);
    b.member("splimits_s11", v.splimits_s11);
    b.member("splimits_s22", v.splimits_s22);
    b.member("splimits_s21", v.splimits_s21);
    b.member("sp4cal", v.sp4cal);
    b.member("spsuppr", v.spsuppr);
    b.member("measure_with_att", v.measure_with_att);
    b.member("callevel_with_att", v.callevel_with_att);
    b.member("calpath_with_att", v.calpath_with_att);
    b.member("calfilt_with_att", v.calfilt_with_att);
    b.member("calavgf_with_att", v.calavgf_with_att);
    b.member("calerrlimits_with_att", v.calerrlimits_with_att);
    b.member("calint", v.calint);
    closeBlock(os, 6);
    return os;
}

template <typename Entries, typename WriteEntry>
void writeList(std::ostream& os, const char* name, const Entries& entries, bool lastList,
               WriteEntry writeEntry)
{
    // The brackets sit at column 2 and the entry writer does its own indenting. It must leave its
    // last line open, as the comma and line end are added here.
    os << pad(2) << '"' << name << "\":" << kEol;
    os << pad(2) << '[' << kEol;
    // An empty list still gets a blank line between its brackets, which JSON treats as whitespace.
    if (entries.empty())
        os << kEol;
    // Counting down needs only size and iteration, so the same code serves containers without an
    // index, such as a map.
    std::size_t left = entries.size();
    for (const auto& entry : entries) {
        writeEntry(entry);
        if (--left)
            os << ',';
        os << kEol;
    }
    os << pad(2) << ']' << (lastList ? "" : ",") << kEol;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const sensordb_version_t& v)
{
    // The guard needs a name: an unnamed temporary would be destroyed at the end of this statement
    // and restore the old locale before anything is written.
    ClassicLocale locale(os);
    openBlock(os, 2, "version");
    Block b(os, 2, 2);
    b.member("format", v.format);
    b.member("date", v.date);
    closeBlock(os, 2);
    return os;
}

std::ostream& operator<<(std::ostream& os, const ddt_def_t& v)
{
    ClassicLocale locale(os);
    os << std::boolalpha;
    // No name, because the database writer has already put the "val" key on the line above.
    openBlock(os, 6, nullptr);
    Block b(os, 6, 14);
    b.member("usbtmc", v.usbtmc);
    b.member("ep0ps", v.ep0ps);
    b.member("ep0pshs", v.ep0pshs);
    b.member("cfg0", v.cfg0);
    b.member("cfg0if0ep1", v.cfg0if0ep1);
    b.member("cfg0if0ep2", v.cfg0if0ep2);
    b.member("cfg0if0ep3", v.cfg0if0ep3);
    b.member("cfg0if0ep1hs", v.cfg0if0ep1hs);
    b.member("cfg0if0ep2hs", v.cfg0if0ep2hs);
    b.member("cfg0if0ep3hs", v.cfg0if0ep3hs);
    b.member("cfg0if1ep1", v.cfg0if1ep1);
    b.member("cfg0if1ep2", v.cfg0if1ep2);
    b.member("cfg0if1ep1hs", v.cfg0if1ep1hs);
    b.member("cfg0if1ep2hs", v.cfg0if1ep2hs);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_identity_t& v)
{
    ClassicLocale locale(os);
    openBlock(os, 6, "identity");
    Block b(os, 6, 3);
    b.member("name", v.name);
    b.member("stocknumber", v.stocknumber);
    b.member("attribute", v.attribute);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_hardware_t& v)
{
    ClassicLocale locale(os);
    os << std::boolalpha;
    openBlock(os, 6, "hardware");
    Block b(os, 6, 30);
    b.member("connector", v.connector);
    b.member("operation", v.operation);
    b.member("imp", v.imp);
    b.member("paths", v.paths);
    b.member("fullscale", v.fullscale);
    b.member("rfgain", v.rfgain);
    b.member("rdiv", v.rdiv);
    b.member("diodes", v.diodes);
    // Uses text because rloadText returns finished JSON; member would quote it as a string.
    b.text("rload", rloadText(v.rload));
    b.member("lfgain", v.lfgain);
    b.member("dgain", v.dgain);
    b.member("dshift", v.dshift);
    b.member("vref", v.vref);
    b.member("ts_chop", v.ts_chop);
    b.member("ts_glmf", v.ts_glmf);
    b.text("td_trig", nullOrNumber(v.td_trig));
    b.member("vdtest", v.vdtest);
    b.member("crterm", v.crterm);
    b.member("hwfbits", v.hwfbits);
    b.member("t_ovld", v.t_ovld);
    b.member("p_ovld", v.p_ovld);
    b.member("version", v.version);
    b.member("variant", v.variant);
    b.member("subvariant", v.subvariant);
    b.member("det_assy", v.det_assy);
    b.member("detector", v.detector);
    b.member("aboard", v.aboard);
    b.member("dboard", v.dboard);
    b.member("iboard", v.iboard);
    b.member("attenuator", v.attenuator);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_usb_t& v)
{
    ClassicLocale locale(os);
    os << std::boolalpha;
    openBlock(os, 6, "usb");
    Block b(os, 6, 2);
    b.member("pid", v.pid);
    b.member("ddt", v.ddt);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_calibration_t& v)
{
    ClassicLocale locale(os);
    os << std::boolalpha;
    openBlock(os, 6, "calibration");
    Block b(os, 6, 26);
    b.member("channels", v.channels);
    b.member("pseudochannels", v.pseudochannels);
    b.member("llsmethod", v.llsmethod);
    b.member("spcdefault", v.spcdefault);
    b.member("spclock", v.spclock);
    b.member("spdev", v.spdev);
    b.member("tempcal", v.tempcal);
    b.member("linearize", v.linearize);
    b.member("ldrc", v.ldrc);
    b.member("cddg", v.cddg);
    b.member("voltinterp", v.voltinterp);
    b.member("tempinterp", v.tempinterp);
    b.member("intpolytype", v.intpolytype);
    b.member("intpolydegree", v.intpolydegree);
    b.member("intpolydata", v.intpolydata);
    b.member("configurations", v.configurations);
    b.member("zerodefault", v.zerodefault);
    b.member("tref", v.tref);
    b.member("fref", v.fref);
    b.member("diodepar", v.diodepar);
    b.member("modelpar", v.modelpar);
    // Three values, so nullPair does not fit; each NaN becomes null separately.
    b.text("gmodelpar", "[" + nullOrNumber(boost::get<0>(v.gmodelpar)) + ","
                            + nullOrNumber(boost::get<1>(v.gmodelpar)) + ","
                            + nullOrNumber(boost::get<2>(v.gmodelpar)) + "]");
    b.text("noise", nullPair(v.noise));
    b.member("format", v.format);
    b.member("revision", v.revision);
    b.member("properties", v.properties);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_limits_t& v)
{
    ClassicLocale locale(os);
    openBlock(os, 6, "limits");
    Block b(os, 6, 3);
    b.member("freq", v.freq);
    b.member("power", v.power);
    b.member("power_with_att", v.power_with_att);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_firmware_t& v)
{
    ClassicLocale locale(os);
    openBlock(os, 6, "firmware");
    Block b(os, 6, 4);
    b.member("platform", v.platform);
    b.member("features", v.features);
    b.member("application", v.application);
    b.member("bootloader", v.bootloader);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_service_t& v)
{
    ClassicLocale locale(os);
    openBlock(os, 6, "service");
    Block b(os, 6, 1);
    b.member("exchangekit", v.exchangekit);
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_selftest_limits_t& v)
{
    ClassicLocale locale(os);
    openBlock(os, 6, "selftest_limits");
    Block b(os, 6, 3);
    // A NaN on either side of these intervals is written as null, while the other side keeps its
    // number.
    b.text("r_term", nullPair(v.r_term));
    b.text("r_vid", nullPair(v.r_vid));
    b.text("u_n", nullPair(v.u_n));
    closeBlock(os, 6);
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensor_data_t& v)
{
    ClassicLocale locale(os);
    os << pad(4) << '{' << kEol;
    // Nested writers end right after their closing brace, so the comma and line end are added
    // here. A block added at the end must move the missing comma from selftest_limits to itself.
    os << v.identity << ',' << kEol;
    os << v.hardware << ',' << kEol;
    os << v.usb << ',' << kEol;
    os << v.calibration << ',' << kEol;
    writePerftest(os, v.perftest) << ',' << kEol;
    os << v.limits << ',' << kEol;
    os << v.firmware << ',' << kEol;
    os << v.service << ',' << kEol;
    os << v.selftest_limits << kEol;
    os << pad(4) << '}';
    return os;
}

std::ostream& operator<<(std::ostream& os, const sensordb_data_t& v)
{
    ClassicLocale locale(os);
    os << '{' << kEol;
    os << v.version << ',' << kEol;
    // Entries become objects with "key" and "val" instead of using the key as a member name. The
    // parameter type has to match the container's element type exactly, including the const key,
    // or each entry would be converted into a temporary copy.
    writeList(os, "devdesc", v.devdesc, false, [&os](const std::pair<const std::string, ddt_def_t>& e) {
        os << pad(4) << '{' << kEol;
        os << pad(6) << "\"key\":";
        writeString(os, e.first);
        os << ',' << kEol;
        os << pad(6) << "\"val\":" << kEol;
        os << e.second << kEol;
        os << pad(4) << '}';
    });
    // true marks the last list, which gets no comma after its bracket; a list added behind it must
    // take over that argument.
    writeList(os, "sensor", v.sensor, true, [&os](const sensor_data_t& s) { os << s; });
    // Unlike the record writers, the outermost one ends its last line, since nothing encloses it.
    os << '}' << kEol;
    return os;
}
