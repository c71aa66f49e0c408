/*
 * Writes calibration data sets as binary buffers of format 3.0 and 3.1 and reads them back. A
 * buffer is a 20-byte header, a chain of sections that each start with a tag and the offset of the
 * next one, and a closing CRC word. The formatter reserves the header, appends sections through
 * one shared cursor, then fills in length and checksum. The parser checks the header, walks the
 * chain to note and bound each known section, and only then resets the set and copies the values
 * in. A per-version table chooses known tags, number format and order of the fill steps.
 */
#include "calibdatabuffer.h"

#include "tavendra_internal.h"
#include "xmltext.h"

#include <algorithm>
#include <array>
#include <limits>
#include <iterator>
#include <set>
#include <sstream>

using namespace tavendra;
using kvn::PropertyTree;

namespace {

// Reflected CRC-32 table (polynomial 0xEDB88320), built at compile time.
constexpr std::array<uint32_t, 256> makeCrcTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Each entry is the index byte put through eight shift steps, so crc32Buffer can handle a
        // whole byte with one lookup.
        uint32_t r = i;
        for (int k = 0; k < 8; ++k)
            r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
        t[i] = r;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// First word of every section. Absolute, temperature and linearity tables have two tags each, one
// for fixed-point numbers (50, 70, 80) and one for floats (51, 71, 81), so a reader of one version
// skips the other's tables as unknown instead of misreading them.
enum Tag : uint32_t {
    kTagSensorId = 0, kTagCalInfo = 10, kTagCalInfoExt = 11, kTagZeroOffs = 20, kTagDiodePar = 30,
    kTagMiscNum = 40, kTagAbso = 50, kTagAbsoFlt = 51, kTagRefl = 60, kTagTemp = 70, kTagTempFlt = 71, kTagLin = 80,
    kTagLinFlt = 81, kTagSPara = 90, kTagNoise = 100, kTagDither = 110, kTagModelPar = 120, kTagProperties = 130
};

// The section headers a walk has read. The walk follows the next offsets in
// any order; a chain that comes back to a section, or whose headers overlap,
// would never end and is refused.
class SectionChain
{
public:
    // Records one header of 8 bytes and refuses it if it shares a byte with an earlier one. With a
    // header at 20, positions 13 to 27 are refused and 12 or 28 are accepted; 20 itself is the
    // case of a chain that loops. Since headers cannot overlap, a buffer of finite size allows
    // only a finite number of steps.
    void enter(uint64_t pos)
    {
        // Only the two neighbours need a look: the recorded headers do not overlap each other, so
        // anything further away cannot reach pos.
        const auto after = m_headers.lower_bound(pos);
        if (after != m_headers.end() && *after < pos + kHeader)
            fail(kErrReadPastEnd);
        if (after != m_headers.begin() && *std::prev(after) + kHeader > pos)
            fail(kErrReadPastEnd);
        // The iterator from lower_bound is the right hint, because pos goes directly before it.
        m_headers.insert(after, pos);
    }

private:
    static constexpr uint64_t kHeader = 8;   // tag and next offset
    std::set<uint64_t> m_headers;            // offsets of the headers read
};

// A count that sizes a table: negative values are refused before any fill.
int32_t tableCount(BufferCursor& c)
{
    const int32_t v = c.GetInt();
    if (v < 0)
        fail(kErrReadPastEnd);
    return v;
}

// Undoes joinMarked: "123 >>abc<<" becomes field "123" and marked "abc". Without a complete pair
// of marks both strings stay as they are, so marked keeps its earlier value. Text behind the
// closing mark is cut off together with the marks.
void splitMarked(std::string& field, std::string& marked)
{
    const size_t open = field.find(" >>");
    if (open == std::string::npos)
        return;
    // The opening mark holds no '<', so a match lies at open + 3 or later and the length taken
    // below cannot go negative. Equal positions give an empty marked part.
    const size_t close = field.find("<<", open);
    if (close == std::string::npos)
        return;
    marked = field.substr(open + 3, close - open - 3);
    field.erase(open);
}

// Packs two strings into one stored string. An empty second part adds no marks, so a plain field
// is stored unchanged.
std::string joinMarked(const std::string& field, const std::string& marked)
{
    return marked.empty() ? field : field + " >>" + marked + "<<";
}

} // namespace

namespace tavendra {

// The register is returned without the usual final inversion. That gives the property
// checkV3Header relies on: running the function over data followed by its own little-endian result
// yields 0. Null or zero-length input returns the start value 0xFFFFFFFF, which is not 0 and so
// never passes as a valid checksum.
uint32_t crc32Buffer(const char* bytes, uint32_t n)
{
    uint32_t reg = 0xFFFFFFFFu;
    if (!bytes)
        return reg;
    // The cast to unsigned char matters where char is signed: a byte such as 0x80 would otherwise
    // be sign-extended before the exclusive or.
    for (uint32_t i = 0; i < n; ++i)
        reg = (reg >> 8) ^ kCrcTable[(reg ^ static_cast<unsigned char>(bytes[i])) & 0xFFu];
    return reg;
}

// Returns 0 for a usable header, or the number of the first test that failed. The size test has to
// come first, since the later ones read up to byte 19 directly. Byte 14 holds the major digit,
// byte 15 the minor digit and bytes 16 to 19 the total length including the checksum word.
int checkV3Header(const char* buffer, uint32_t size, char minor)
{
    if (!buffer || size < 32)
        return 1;
    if (std::memcmp(buffer, kMagic, 14) != 0)
        return 2;
    if (buffer[14] != '3')
        return 3;
    if (buffer[15] != minor)
        return 4;
    const uint32_t length = loadLE32(buffer + 16);
    if (length > size)
        return 1;   // the checksum must not read past the bytes given
    // The stated length includes the stored checksum, so an intact buffer leaves a remainder of 0
    // and the stored word need not be read separately. A stated length of 0 fails here too,
    // because the start value comes back.
    if (crc32Buffer(buffer, length) != 0)
        return 5;
    return 0;
}

// Turns a result of checkV3Header into the matching error. Status 0 and values outside 1 to 5
// return normally.
void raiseV3HeaderStatus(int status)
{
    // The position in this list is the status number, so the order must follow the return values
    // of checkV3Header.
    static const int32_t codes[] = {0, kErrTooShort, kErrMagic, kErrVersion, kErrRevision, kErrChecksum};
    if (status > 0 && status <= 5)
        fail(codes[status]);
}

} // namespace tavendra

// ---------------------------------------------------------------- formatter

CalibDataBufferFormatterV3::CalibDataBufferFormatterV3(const CTavendra& set)
    : CalibDataBufferFormatter(set), propertiesCopy(set.m_properties->tree), propertiesNode(nullptr)
{
    // The pointer refers into this object's own copy of the tree, not into the set. That lets
    // addV31Nodes insert records while the set stays constant. It remains null if the tree has no
    // "properties" child.
    auto node = propertiesCopy.find("properties");
    if (node != propertiesCopy.end())
        propertiesNode = &node->second;
}

CalibDataBufferFormatterV3::~CalibDataBufferFormatterV3() = default;

// Starts a section and links the previous one to it. The next offset is not known while a section
// is being written, so it goes out as 0 and is patched here. Example: the first section puts its
// tag at 20 and a 0 at 24; if the second begins at 60, the value 60 is stored at 24. The last
// section keeps its 0, which is how the walk knows the end.
void CalibDataBufferFormatterV3::beginSection(uint32_t tag)
{
    // -1 stands for no section waiting for its link, as at the first call.
    if (openSection != -1) {
        char b[4];
        storeLE32(b, m_cursor.position);
        m_cursor.PutAt(static_cast<uint32_t>(openSection), b, 4);
    }
    openSection = -1;
    m_cursor.PutWord(tag);
    // Remembers where the placeholder lies, which is just behind the tag, before the placeholder
    // itself is written.
    openSection = m_cursor.position;
    m_cursor.PutWord(0);
}

// Fills the 20 bytes that startBuffer left free. It writes at offset 0 by PutAt, and finish counts
// on the cursor position still marking the end of the last section afterwards.
void CalibDataBufferFormatterV3::writeV3Header(char minor, uint32_t total)
{
    if (m_cursor.limit < 20)
        fail(kErrWritePastEnd);
    char header[20];
    std::memcpy(header, kMagic, 14);
    header[14] = '3';
    header[15] = minor;
    storeLE32(header + 16, total);
    m_cursor.PutAt(0, header, 20);
}

// Completes the buffer and returns its full size. With the cursor at 100 the total is 104: the
// checksum covers bytes 0 to 99 and is stored at 100 to 103. The header has to be written first
// because the checksum covers it.
uint32_t CalibDataBufferFormatterV3::finish(char minor)
{
    // Computed in 64 bits so that a position near the 32-bit limit cannot wrap and slip under the
    // capacity test.
    const uint64_t total = uint64_t(m_cursor.position) + 4;
    if (total > m_cursor.limit)
        fail(kErrWritePastEnd);
    writeV3Header(minor, static_cast<uint32_t>(total));
    m_cursor.PutWord(crc32Buffer(m_cursor.base, m_cursor.position));
    return static_cast<uint32_t>(total);
}

// Layout after the section header: both counts, the frequencies, the levels, then one triple of
// three floats per frequency and level, with the level running fastest. fillRefl reads the same
// order, so both must change together.
void CalibDataBufferFormatterV3::writeReflSection()
{
    const CTavendra& s = m_set;
    if (s.m_reflFreqs.empty())
        fail(kErrNoReflFreqs);
    BufferCursor& c = m_cursor;
    beginSection(kTagRefl);
    c.PutWord(static_cast<uint32_t>(s.m_reflFreqs.size()));
    c.PutWord(static_cast<uint32_t>(s.m_reflLevels.size()));
    for (double f : s.m_reflFreqs)
        c.PutFloat(floatOf(f));
    for (double l : s.m_reflLevels)
        c.PutFloat(floatOf(l));
    for (const auto& f : s.m_reflCoeff)
        for (const auto& t : f) {
            // The flag is handed to the conversion to choose between clipping and failing for
            // values a float cannot hold.
            const Cplx<float, float> v =
                CTavendra::ConvertToComplexFloat(t, s.m_clipInsteadOfFailForFloatingPointConversions);
            c.PutFloat(v.re);
            c.PutFloat(v.im);
            c.PutFloat(v.unc);
        }
}

// Writes the counts and then one variable-length block per device: flags, power range and
// frequency count (16 bytes), the frequencies, the triples of every point, and the mnemonic. The
// section is written for a set without devices too, with a count of 0.
void CalibDataBufferFormatterV3::writeSParaSection()
{
    const CTavendra& s = m_set;
    BufferCursor& c = m_cursor;
    beginSection(kTagSPara);
    c.PutWord(static_cast<uint32_t>(s.m_sParaCorrDef));
    c.PutWord(static_cast<uint32_t>(s.m_sParaDevices.size()));
    c.PutWord(static_cast<uint32_t>(s.m_sParaDefaultDevice));
    for (const SParaDevice& d : s.m_sParaDevices) {
        // The check runs inside the loop, so a failure can leave earlier sections and devices in
        // the caller's buffer. That buffer has no header or checksum yet.
        if (d.freqs.empty())
            fail(kErrNoSParaFreqs);
        c.PutWord(static_cast<uint32_t>(d.flags));
        c.PutFloat(floatOf(d.pMin));
        c.PutFloat(floatOf(d.pMax));
        c.PutWord(static_cast<uint32_t>(d.freqs.size()));
        for (double f : d.freqs)
            c.PutFloat(floatOf(f));
        for (const SParaFreqPoint& p : d.points)
            for (const auto& t : p.s) {
                const Cplx<float, float> v =
                    CTavendra::ConvertToComplexFloat(t, s.m_clipInsteadOfFailForFloatingPointConversions);
                c.PutFloat(v.re);
                c.PutFloat(v.im);
                c.PutFloat(v.unc);
            }
        c.PutPaddedString(d.mnemonic);
    }
}

// Points the cursor at the caller's buffer and skips the 20 header bytes, which finish fills once
// the total is known. It must run before the first beginSection.
void CalibDataBufferFormatterV3::startBuffer(char* buffer, uint32_t capacity)
{
    BufferCursor& c = m_cursor;
    c.limit = capacity;
    c.base = buffer;
    c.position = 20;
    if (capacity < 20)
        fail(kErrWritePastEnd);
}

// Stores a number in the table format of the version. Both forms take 4 bytes, so the size of a
// table does not depend on the format. Casting the fixed-point value to unsigned keeps its bit
// pattern, and TableRun::number casts it back to signed.
void CalibDataBufferFormatterV3::putNumber(double v, Numbers n)
{
    if (n == Numbers::FixedPoint)
        m_cursor.PutWord(static_cast<uint32_t>(fixedOf(v)));
    else
        m_cursor.PutFloat(floatOf(v));
}

// A correction factor and its uncertainty. Fixed-point factors are signed in
// the absolute table and unsigned in the temperature table.
void CalibDataBufferFormatterV3::putFactor(const CTavendra::ValuePair& p, Numbers n, bool unsignedFactor)
{
    const CTavendra& s = m_set;
    BufferCursor& c = m_cursor;
    // The uncertainty is written as a float in all three branches; only the factor changes its
    // format. A pair therefore takes 8 bytes in each case, the figure the record readers use for
    // their bounds.
    if (n == Numbers::Float) {
        const Sclr<float, float> v = CTavendra::ConvertToFKAtt(p, s.m_clipInsteadOfFailForFloatingPointConversions);
        c.PutFloat(v.first);
        c.PutFloat(v.second);
        return;
    }
    requireFixedPointNumber(p.first);
    // The order counts: the first flag governs the fixed-point conversion, the second the
    // floating-point one.
    const std::pair<bool, bool> clip(s.m_clipInsteadOfFailForFixedPointConversions,
                                     s.m_clipInsteadOfFailForFloatingPointConversions);
    if (unsignedFactor) {
        const Sclr<uint32_t, float> v = CTavendra::ConvertToUKAtt(p, clip);
        c.PutWord(v.first);
        c.PutFloat(v.second);
    } else {
        const Sclr<int32_t, float> v = CTavendra::ConvertToKAtt(p, clip);
        c.PutWord(static_cast<uint32_t>(v.first));
        c.PutFloat(v.second);
    }
}

// Layout: frequency count, channel count, frequencies, then one pair per frequency and channel
// with the channel running fastest. The channel count stored here is the one the parser takes for
// the whole set, so a set without this section loads with 0 channels.
void CalibDataBufferFormatterV3::writeAbsoSection(uint32_t tag, Numbers n)
{
    const CTavendra& s = m_set;
    if (s.m_absoFreqs.empty())
        fail(kErrNoAbsoFreqs);
    BufferCursor& c = m_cursor;
    // A negative channel number would turn into a huge size_t and run the loop far past the
    // factors, so it counts as 0 here.
    const size_t channels = static_cast<size_t>(std::max(s.m_channelNumber, 0));
    beginSection(tag);
    c.PutWord(static_cast<uint32_t>(s.m_absoFreqs.size()));
    c.PutWord(static_cast<uint32_t>(s.m_channelNumber));
    for (double f : s.m_absoFreqs)
        c.PutFloat(floatOf(f));
    // Only entry 0 of each frequency's factors is stored. The section has no level list, and
    // fillAbso puts the pairs back at the same index.
    for (const auto& f : s.m_absoCF)
        for (size_t ch = 0; ch < channels; ++ch)
            putFactor(f[0][ch], n, false);
}

// Layout: four counts, then frequencies and temperatures as floats, the levels in the version's
// number format, and the pairs in the nesting order of m_tempCF. fillTemp repeats the same
// nesting. The factors go out as unsigned fixed-point numbers where the version uses fixed point.
void CalibDataBufferFormatterV3::writeTempSection(uint32_t tag, Numbers n)
{
    const CTavendra& s = m_set;
    BufferCursor& c = m_cursor;
    beginSection(tag);
    c.PutWord(static_cast<uint32_t>(s.m_tempFreqs.size()));
    c.PutWord(static_cast<uint32_t>(s.m_tempTemps.size()));
    c.PutWord(static_cast<uint32_t>(s.m_tempLevels.size()));
    c.PutWord(static_cast<uint32_t>(s.m_channelNumber));
    for (double f : s.m_tempFreqs)
        c.PutFloat(floatOf(f));
    for (double t : s.m_tempTemps)
        c.PutFloat(floatOf(t));
    for (double l : s.m_tempLevels)
        putNumber(l, n);
    for (const auto& f : s.m_tempCF)
        for (const auto& t : f)
            for (const auto& ch : t)
                for (const auto& p : ch)
                    putFactor(p, n, true);
}

// Layout: type, degree, point count and channel count, then for each channel all levels followed
// by all points. A point is its coefficients and a sigma, and sigma stays a float in both formats.
// LinRecord::read allows degree + 3 words per point including its level, so degree 3 means one
// level, four coefficients and one sigma.
void CalibDataBufferFormatterV3::writeLinSection(uint32_t tag, Numbers n)
{
    const CTavendra& s = m_set;
    BufferCursor& c = m_cursor;
    beginSection(tag);
    c.PutWord(static_cast<uint32_t>(s.m_intPolyType));
    c.PutWord(static_cast<uint32_t>(s.m_intPolyDegree));
    c.PutWord(static_cast<uint32_t>(s.m_linCalPointNumber));
    c.PutWord(static_cast<uint32_t>(s.m_channelNumber));
    for (const LinChannel& ch : s.m_lin) {
        for (double l : ch.levels)
            putNumber(l, n);
        for (const LinPoint& p : ch.points) {
            for (double co : p.coefficients)
                putNumber(co, n);
            c.PutFloat(floatOf(p.sigma));
        }
    }
}

// Shared last part of both versions, in which t supplies the tags and the number format. Optional
// tables are left out when the set has none, and the parser treats a missing section as absent.
// The properties come last, then header and checksum close the buffer.
uint32_t CalibDataBufferFormatterV3::writeTablesAndFinish(const Tables& t)
{
    if (HasAbsoData())
        writeAbsoSection(t.absoTag, t.numbers);
    if (HasReflData())
        writeReflSection();
    if (HasTempData())
        writeTempSection(t.tempTag, t.numbers);
    if (HasLinData())
        writeLinSection(t.linTag, t.numbers);
    writeSParaSection();
    writePropertiesSection(t.alwaysProperties);
    return finish(t.minor);
}

// With always false the section is dropped when the "properties" node is missing or empty. With
// always true it is written in either case, which rev 3.1 needs because its parser fails without
// that node.
void CalibDataBufferFormatterV3::writePropertiesSection(bool always)
{
    if (!always && (!propertiesNode || propertiesNode->empty()))
        return;
    const std::string text = propertiesText(propertiesCopy, kvn::XmlControls::Read);
    beginSection(kTagProperties);
    m_cursor.PutPaddedString(text);
}

CalibDataBufferFormatterV30::CalibDataBufferFormatterV30(const CTavendra& set) : CalibDataBufferFormatterV3(set) {}
CalibDataBufferFormatterV30::~CalibDataBufferFormatterV30() = default;

// Fills the caller's buffer and returns the number of bytes used. The restrictions are checked
// before the buffer is touched. Records without a table come first, each in its own section, and
// the order inside a section is the one fillIdentity and fillParameters expect.
uint32_t CalibDataBufferFormatterV30::formatV30Buffer(char* buffer, uint32_t capacity)
{
    CheckV3Restrictions();
    startBuffer(buffer, capacity);
    const CTavendra& s = m_set;
    BufferCursor& c = m_cursor;
    const bool clip = s.m_clipInsteadOfFailForFixedPointConversions;

    beginSection(kTagSensorId);
    c.PutPaddedString(s.m_sensorName);
    // Rev 3.0 has no place of its own for the second string of each pair, so it travels inside the
    // first and splitMarked takes it out again on reading.
    c.PutPaddedString(joinMarked(s.m_stockNumber, s.m_attribute));
    c.PutPaddedString(joinMarked(s.m_serialNumber, s.m_serialNumberInternal));

    // No count is stored. The parser takes three strings for each of six kinds, so the number and
    // order of the entries are fixed.
    beginSection(kTagCalInfo);
    for (const CalInfo& ci : s.m_calInfo) {
        c.PutPaddedString(ci.date);
        c.PutPaddedString(ci.lab);
        c.PutPaddedString(ci.eng);
    }
    // One filled field is enough to write the section, and then both strings go out so that the
    // second stays at its fixed place.
    if (!s.m_expiryDate.empty() || !s.m_certificateNo.empty()) {
        beginSection(kTagCalInfoExt);
        c.PutPaddedString(s.m_expiryDate);
        c.PutPaddedString(s.m_certificateNo);
    }
    if (HasZeroDefaults()) {
        beginSection(kTagZeroOffs);
        c.PutWord(static_cast<uint32_t>(s.m_zeroDefaults.size()));
        c.PutWord(static_cast<uint32_t>(s.m_channelNumber));
        for (const auto& cfg : s.m_zeroDefaults)
            for (const auto& p : cfg) {
                // Both values are tested before conversion, since both ends of a zero offset are
                // stored as fixed-point numbers.
                requireFixedPointNumber(p.first);
                requireFixedPointNumber(p.second);
                const ZeroOffset z = CTavendra::ConvertToZeroOffset(p, clip);
                c.PutWord(static_cast<uint32_t>(z.first));
                c.PutWord(static_cast<uint32_t>(z.second));
            }
    }
    if (HasDiodeParams()) {
        beginSection(kTagDiodePar);
        c.PutWord(static_cast<uint32_t>(s.m_channelNumber));
        // Eight floats, thus 32 bytes, per channel. The member order is the stored order and must
        // match the list in fillParameters.
        for (const DiodeParam& d : s.m_diodeParams)
            for (float f : {d.r_null, d.r_ser, d.n_ref, d.a_therm, d.b_therm, d.c_therm, d.d_therm, d.c_j})
                c.PutFloat(f);
    }
    if (HasModelParams()) {
        beginSection(kTagModelPar);
        c.PutWord(static_cast<uint32_t>(s.m_channelNumber));
        // Five floats per channel are followed by three global floats. With two channels the
        // global values start 40 bytes after the channel count.
        for (const PerChannelModelParam& m : s.m_perChannelModelParams)
            for (float f : {m.c_a, m.c_b, m.c_c, m.r_a, m.r_b})
                c.PutFloat(f);
        const GlobalModelParam& g = s.m_globalModelParam;
        for (float f : {g.c_k, g.a_lin, g.b_lin})
            c.PutFloat(f);
    }
    if (HasMiscNum()) {
        beginSection(kTagMiscNum);
        const MiscNum& m = s.m_miscNum;
        // One integer and four floats make a fixed payload of 20 bytes, which needs no count.
        c.PutWord(static_cast<uint32_t>(m.a_dither));
        for (float f : {m.t_ref, m.f_ref, m.p_min, m.p_max})
            c.PutFloat(f);
    }
    if (HasNoise()) {
        beginSection(kTagNoise);
        c.PutFloat(s.m_noise.voltage);
        c.PutFloat(s.m_noise.f_c);
    }
    if (HasDither()) {
        beginSection(kTagDither);
        c.PutWord(static_cast<uint32_t>(s.m_channelNumber));
        for (double d : s.m_ditherParams)
            c.PutWord(static_cast<uint32_t>(fixedOf(d)));
    }
    // Rev 3.0 leaves the properties section out when there are none.
    static constexpr Tables kV30Tables{'0', Numbers::FixedPoint, kTagAbso, kTagTemp, kTagLin, false};
    return writeTablesAndFinish(kV30Tables);
}

// ---------------------------------------------------------------- parser

CalibDataBufferParserV3::CalibDataBufferParserV3(CTavendra& set)
    : CalibDataBufferParser(set),
      m_payloads{&m_sensorId, &m_calInfo, &m_calInfoExt, &m_zero, &m_diode,  &m_misc,   &m_abso, &m_refl,
                 &m_temp,     &m_lin,     &m_spara,      &m_noise, &m_dither, &m_model, &m_props}
{
}
CalibDataBufferParserV3::~CalibDataBufferParserV3() = default;

// Notes counts and position, and checks that the whole table lies inside the buffer, so that
// fillRefl can read without further tests. Example: 10 frequencies and 3 levels need 13 * 4 + 30 *
// 12 = 412 bytes. Without levels one triple per frequency is still demanded.
void CalibDataBufferParserV3::ReflRecord::read(BufferCursor& c)
{
    ReflRecord& r = *this;
    // Starting from an empty record means that a second section with the same tag replaces the
    // first completely instead of mixing with it.
    r = ReflRecord();
    r.F = tableCount(c);
    r.L = tableCount(c);
    r.offset = c.position;
    const uint64_t cap = c.limit;
    const uint64_t F = static_cast<uint64_t>(r.F), L = static_cast<uint64_t>(r.L);
    c.Require(boundedProduct(F + L, 4, cap) + boundedProduct(boundedProduct(F, std::max<uint64_t>(L, 1), cap), 12, cap));
    r.present = true;
}

// Same scheme as the reflection record, with 8 bytes per pair: 5 frequencies and 2 channels need
// 20 + 80 = 100 bytes. The frequency count enters the product as at least 1, so the channel count,
// which later sizes the whole set, is bounded even if the table is empty.
void CalibDataBufferParserV3::AbsoRecord::read(BufferCursor& c)
{
    AbsoRecord& r = *this;
    r = AbsoRecord();
    r.F = tableCount(c);
    r.C = c.GetInt();   // a negative channel count is refused by the fill (105)
    r.offset = c.position;
    const uint64_t cap = c.limit;
    const uint64_t F = uint64_t(r.F), C = r.C < 0 ? 0 : uint64_t(r.C);
    // Each channel takes at least one pair in a set that can be written.
    c.Require(boundedProduct(F, 4, cap) + boundedProduct(boundedProduct(std::max<uint64_t>(F, 1), C, cap), 8, cap));
    r.present = true;
}

// All four counts multiply, so the product is what must fit. Example: 2 frequencies, 3
// temperatures, 4 levels and 2 channels give 48 pairs and need 9 * 4 + 48 * 8 = 420 bytes.
void CalibDataBufferParserV3::TempRecord::read(BufferCursor& c)
{
    TempRecord& r = *this;
    r = TempRecord();
    r.F = tableCount(c);
    r.T = tableCount(c);
    r.L = tableCount(c);
    r.C = tableCount(c);
    r.offset = c.position;
    const uint64_t cap = c.limit;
    const uint64_t F = uint64_t(r.F), T = uint64_t(r.T), L = uint64_t(r.L);
    // At least one channel counts, so that the frequency x temperature grid
    // is bounded even without channels.
    const uint64_t pairs = boundedProduct(
        boundedProduct(boundedProduct(F, T, cap), std::max<uint64_t>(uint64_t(r.C), 1), cap),
        std::max<uint64_t>(L, 1), cap);
    c.Require(boundedProduct(F + T + L, 4, cap) + boundedProduct(pairs, 8, cap));
    r.present = true;
}

// A point takes degree + 3 words: its level, degree + 1 coefficients and a sigma. With degree 3, 7
// points and 2 channels that is 24 bytes per point, 168 per channel and 336 in all.
void CalibDataBufferParserV3::LinRecord::read(BufferCursor& c)
{
    LinRecord& r = *this;
    r = LinRecord();
    r.type = c.GetInt();
    r.D = tableCount(c);
    r.P = tableCount(c);
    r.C = tableCount(c);
    r.offset = c.position;
    // One point row must fit even without points: the degree sizes rows later.
    c.Require(4 * (uint64_t(r.D) + 3));
    const uint64_t perChannel = boundedProduct(uint64_t(r.P), 4 * (uint64_t(r.D) + 3), c.limit);
    c.Require(boundedProduct(uint64_t(r.C), perChannel, c.limit));
    r.present = true;
}

// Devices vary in length, so this reader has to step through all of them to find where each
// begins. It keeps the position of the numeric block for fillSPara and takes the mnemonic at once.
void CalibDataBufferParserV3::SParaRecord::read(BufferCursor& c)
{
    SParaRecord& r = *this;
    r = SParaRecord();
    r.corrDef = c.GetWord();
    const int32_t n = tableCount(c);
    r.defaultDevice = c.GetInt();
    // Every device takes at least 20 bytes: bound the list before allocating it.
    c.Require(boundedProduct(static_cast<uint64_t>(n), 20, c.limit));
    try {
        // A list that passes the bound can still be too large for the memory at hand; the
        // allocation failure is then reported as error 101 like other refusals.
        r.devices.resize(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        fail(101);
    }
    for (SParaDeviceRecord& d : r.devices) {
        d.flags = c.GetWord();
        d.pMin = c.GetFloat();
        d.pMax = c.GetFloat();
        d.M = tableCount(c);
        d.data = c.position;
        // 52 bytes per frequency are one float for the frequency itself plus four triples of 12
        // bytes. Two frequencies therefore skip 104 bytes to reach the mnemonic.
        c.Require(boundedProduct(static_cast<uint64_t>(d.M), 52, c.limit));
        // The skip is made by hand and must stay behind the Require above, which proves that the
        // new position lies within the buffer and that the 32-bit product does not wrap.
        c.position += static_cast<uint32_t>(52u * static_cast<uint32_t>(d.M));
        d.mnemonic = c.GetPaddedString();
    }
    r.present = true;
}

void CalibDataBufferParserV3::PropertiesRecord::read(BufferCursor& c)
{
    // The text is copied during the walk, so unlike the tables this record needs no buffer when it
    // is filled in.
    text = c.GetPaddedString();
    present = true;
}

namespace {

// Consecutive numbers of a table the walk has bounded.
class TableRun
{
public:
    explicit TableRun(const char* p) : m_p(p) {}
    double next()
    {
        const float f = bitsFloat(word());
        return static_cast<double>(f);
    }
    // A signed fixed-point number, or a float.
    double number(V3Numbers n)
    {
        return n == V3Numbers::FixedPoint ? CTavendra::ConvertFromFixedPoint(static_cast<int32_t>(word())) : next();
    }
    // An unsigned fixed-point number, or a float.
    double unsignedNumber(V3Numbers n)
    {
        return n == V3Numbers::FixedPoint ? CTavendra::ConvertFromFixedPointU(word()) : next();
    }
    template <typename Values>
    void fill(Values& values)
    {
        for (double& v : values)
            v = next();
    }
    // Real part, imaginary part, uncertainty, read in this order.
    CTavendra::ValueTriple triple()
    {
        // Separate declarators are evaluated from left to right. Three next() calls as constructor
        // arguments would have no fixed order and could swap the parts.
        const double re = next(), im = next(), unc = next();
        return CTavendra::ValueTriple(re, im, unc);
    }

private:
    // Takes the next 4 bytes without any bounds test. The record's read function has already
    // proved that the table fits, so a loop over a run must not take more numbers than were
    // counted there.
    uint32_t word()
    {
        const uint32_t w = loadLE32(m_p);
        m_p += 4;
        return w;
    }
    const char* m_p;
};

} // namespace

// Needs the channel number set beforehand, because SetAbsoCalPointNumber gets only the frequency
// count and a 0 for the levels while the loop writes one pair per channel into entry 0.
void CalibDataBufferParserV3::fillAbso(const char* buffer, const AbsoRecord& r, Numbers n)
{
    if (!r.present)
        return;
    CTavendra& s = m_set;
    const size_t channels = static_cast<size_t>(std::max(r.C, 0));
    s.SetAbsoCalPointNumber(r.F, 0);
    TableRun run(buffer + r.offset);
    run.fill(s.m_absoFreqs);
    for (auto& f : s.m_absoCF)
        for (size_t ch = 0; ch < channels; ++ch) {
            // The factor is fetched in a statement of its own, since two reads among the arguments
            // of one call could happen in either order. fillTemp does the same.
            const double factor = run.number(n);
            f[0][ch] = CTavendra::ValuePair(factor, run.next());
        }
}

// The loops run over the set's own tables, whose channel dimension comes from the set. They stay
// within the checked bytes because walk refuses a channel count here that differs from the
// absolute table's.
void CalibDataBufferParserV3::fillTemp(const char* buffer, const TempRecord& r, Numbers n)
{
    if (!r.present)
        return;
    CTavendra& s = m_set;
    s.SetTempCalPointNumber(r.F, r.T, r.L);
    TableRun run(buffer + r.offset);
    run.fill(s.m_tempFreqs);
    run.fill(s.m_tempTemps);
    for (double& l : s.m_tempLevels)
        l = run.number(n);
    for (auto& f : s.m_tempCF)
        for (auto& t : f)
            for (auto& ch : t)
                for (auto& p : ch) {
                    const double factor = run.unsignedNumber(n);
                    p = CTavendra::ValuePair(factor, run.next());
                }
}

// The degree and point number size the coefficient and level lists, so both setters must run
// before the loops. The number of channels in m_lin comes from the earlier channel step, and walk
// has compared it with the count in this section.
void CalibDataBufferParserV3::fillLin(const char* buffer, const LinRecord& r, Numbers n)
{
    if (!r.present)
        return;
    CTavendra& s = m_set;
    s.m_intPolyType = r.type;
    s.SetIntPolyDegree(r.D);
    s.SetLinCalPointNumber(r.P);
    TableRun run(buffer + r.offset);
    for (LinChannel& ch : s.m_lin) {
        for (double& l : ch.levels)
            l = run.number(n);
        for (LinPoint& p : ch.points) {
            for (double& co : p.coefficients)
                co = run.number(n);
            p.sigma = run.next();
        }
    }
}

void CalibDataBufferParserV3::fillRefl(const char* buffer, const ReflRecord& r)
{
    CTavendra& s = m_set;
    if (!r.present)
        return;
    s.SetReflCalPointNumber(r.F, r.L);
    TableRun run(buffer + r.offset);
    run.fill(s.m_reflFreqs);
    run.fill(s.m_reflLevels);
    for (auto& f : s.m_reflCoeff)
        for (auto& t : f)
            t = run.triple();
}

// Sizes the device list first and then each device's points, and reads every device from the
// position its record kept. A fresh TableRun per device is needed because mnemonics lie between
// the numeric blocks.
void CalibDataBufferParserV3::fillSPara(const char* buffer, const SParaRecord& r)
{
    CTavendra& s = m_set;
    if (!r.present)
        return;
    s.m_sParaCorrDef = static_cast<int32_t>(r.corrDef);
    s.SetSParaDeviceNumber(static_cast<int32_t>(r.devices.size()));
    s.m_sParaDefaultDevice = r.defaultDevice;
    for (size_t i = 0; i < r.devices.size(); ++i) {
        const SParaDeviceRecord& d = r.devices[i];
        SParaDevice& dev = s.m_sParaDevices[i];
        dev.flags = static_cast<int32_t>(d.flags);
        dev.pMin = d.pMin;
        dev.pMax = d.pMax;
        // dev is used again after this call, so resizing the points must leave the device itself
        // in place.
        s.SetSParaFreqNumber(static_cast<int32_t>(i), d.M);
        TableRun run(buffer + d.data);
        run.fill(dev.freqs);
        for (SParaFreqPoint& pt : dev.points)
            for (auto& t : pt.s)
                t = run.triple();
        dev.mnemonic = d.mnemonic;
    }
}

// Parses into a separate tree and swaps it in only on success, so a faulty text leaves the set's
// properties as they were. A missing or empty text counts as no fault. The caller decides whether
// a fault is a warning or an error.
kvn::XmlFault CalibDataBufferParserV3::fillProperties(const PropertiesRecord& r)
{
    if (!r.present || r.text.empty())
        return kvn::XmlFault::None;
    // The text is ISO-8859-1 as written, with the control characters that
    // earlier versions wrote into it; it may not nest deeper than a
    // property path may.
    PropertyTree tree;
    const kvn::XmlFault fault = readXmlDocument(r.text, tree, kMaxPropertyTextDepth, kvn::XmlEncoding::Latin1,
                                                kvn::XmlControls::Read, kvn::kXmlPropertiesNodes);
    if (fault == kvn::XmlFault::None) {
        m_set.m_properties->tree.swap(tree);
        m_set.m_properties->forget();
    }
    return fault;
}

// ---------------------------------------------------------------- section walk

void CalibDataBufferParserV3::walk(const char* buffer, uint32_t size, const Version& v)
{
    // Only the parser's records are changed in this function, not the set. It reads section after
    // section until a next offset of 0, then compares the counts of the sections with each other.
    BufferCursor c;
    c.cbase = buffer;
    c.limit = size;
    SectionChain chain;
    const SectionTag* const known = v.sections;
    const SectionTag* const knownEnd = v.sections + v.sectionCount;
    // The first section lies directly behind the header. The variable has 64 bits so that adding 8
    // to an offset close to the 32-bit limit cannot wrap below size.
    uint64_t pos = 20;
    for (;;) {
        if (pos + 8 > size)
            fail(kErrReadPastEnd);
        // Must come before the header is read and followed, otherwise a looping chain would run
        // on.
        chain.enter(pos);
        c.position = static_cast<uint32_t>(pos);
        const uint32_t tag = c.GetWord();
        const uint32_t next = c.GetWord();
        const SectionTag* const entry =
            std::lower_bound(known, knownEnd, tag, [](const SectionTag& e, uint32_t t) { return e.tag < t; });
        // The section value serves as index into m_payloads, so the order of that list in the
        // constructor has to match the Section enumeration.
        if (entry != knownEnd && entry->tag == tag)
            m_payloads[static_cast<size_t>(entry->section)]->read(c);   // unknown sections are skipped
        if (next == 0)
            break;
        pos = next;
    }

    // Channel counts of the sections must agree with the absolute table; a
    // section the version does not read keeps its count 0 and agrees.
    const int32_t A = m_abso.present ? m_abso.C : 0;
    // The fill loops run over the set's channels, which come from the absolute table, so a section
    // counted for fewer would be read beyond its checked bytes. Two absolute channels and one
    // diode channel are refused, for example. The dither count is not compared, because
    // fillParameters copes with a different number.
    if ((m_zero.C > 0 && m_zero.C != A) || (m_diode.C > 0 && m_diode.C != A) || (m_model.C > 0 && m_model.C != A)
        || (m_temp.F > 0 && m_temp.C != A) || (m_lin.P > 0 && m_lin.C != A))
        fail(kErrReadPastEnd);
    // The zero defaults are filled for the absolute table's channels.
    if (m_zero.present && A > 0) {
        c.position = m_zero.offset;
        c.Require(boundedProduct(boundedProduct(uint64_t(m_zero.N), uint64_t(A), size), 8, size));
    }
}

// Reads a fixed number of strings. fillIdentity indexes the list without a test, so count has to
// cover the 3 identity, 18 calibration and 2 extension strings it uses.
void CalibDataBufferParserV3::Strings::read(BufferCursor& c)
{
    s.clear();
    for (int i = 0; i < count; ++i)
        s.push_back(c.GetPaddedString());
    present = true;
}

void CalibDataBufferParserV3::ZeroRecord::read(BufferCursor& c)
{
    const uint64_t size = c.limit;
    N = tableCount(c);
    C = tableCount(c);
    offset = c.position;
    // Every configuration holds at least one pair in a set that can
    // be written: this bounds the configuration list.
    c.Require(boundedProduct(boundedProduct(uint64_t(N), std::max<uint64_t>(uint64_t(C), 1), size), 8, size));
    present = true;
}

// Handles a count followed by equal blocks and an optional tail. The model section as written
// above is an example: 20 bytes per channel and 12 bytes of global values, so two channels need 52
// bytes.
void CalibDataBufferParserV3::Counted::read(BufferCursor& c)
{
    C = tableCount(c);
    offset = c.position;
    c.Require(boundedProduct(uint64_t(C), unit, c.limit) + trailer);
    present = true;
}

void CalibDataBufferParserV3::Fixed::read(BufferCursor& c)
{
    offset = c.position;
    c.Require(bytes);
    present = true;
}

// ---------------------------------------------------------------- fill steps

void CalibDataBufferParserV3::fillIdentity()
{
    // Copies the strings in stored order. Absent sections leave their fields as the reset of the
    // set left them.
    CTavendra& s = m_set;
    if (m_sensorId.present) {
        s.m_sensorName = m_sensorId.s[0];
        s.m_stockNumber = m_sensorId.s[1];
        s.m_serialNumber = m_sensorId.s[2];
        // Has to follow the assignments above, as it shortens the number in place and moves the
        // marked part into its own field.
        splitMarked(s.m_stockNumber, s.m_attribute);
        splitMarked(s.m_serialNumber, s.m_serialNumberInternal);
    }
    if (m_calInfo.present)
        for (int k = 0; k < 6; ++k) {
            // Three strings per kind in sequence: kind 2 takes strings 6, 7 and 8.
            s.m_calInfo[k].date = m_calInfo.s[3 * k];
            s.m_calInfo[k].lab = m_calInfo.s[3 * k + 1];
            s.m_calInfo[k].eng = m_calInfo.s[3 * k + 2];
        }
    if (m_calInfoExt.present) {
        s.m_expiryDate = m_calInfoExt.s[0];
        s.m_certificateNo = m_calInfoExt.s[1];
    }
}

// Reads through plain offsets without bounds tests, relying on the checks of the walk. The loops
// run over vectors sized by the channel number, so the channel step must have come first.
void CalibDataBufferParserV3::fillParameters(const char* buffer)
{
    CTavendra& s = m_set;
    auto word = [buffer](uint32_t off) { return loadLE32(buffer + off); };
    auto flt = [buffer](uint32_t off) { return bitsFloat(loadLE32(buffer + off)); };
    auto fixed = [buffer](uint32_t off) { return CTavendra::ConvertFromFixedPoint(static_cast<int32_t>(loadLE32(buffer + off))); };
    const size_t channels = static_cast<size_t>(m_abso.present ? m_abso.C : 0);

    // With no zero section the count is 0, so the loop does not run and the offset set next is not
    // used.
    s.SetZeroDefaultConfigNumber(m_zero.present ? m_zero.N : 0);
    uint32_t off = m_zero.offset;
    for (auto& cfg : s.m_zeroDefaults)
        for (auto& p : cfg) {
            p = CTavendra::ValuePair(fixed(off), fixed(off + 4));
            off += 8;
        }
    // A present section with a count of 0 holds no channel data, while the set may have channels.
    // Testing the count as well keeps the loop from reading bytes that were never checked. The
    // model and dither sections are guarded the same way.
    if (m_diode.present && m_diode.C > 0) {
        off = m_diode.offset;
        for (DiodeParam& d : s.m_diodeParams)
            for (float* f : {&d.r_null, &d.r_ser, &d.n_ref, &d.a_therm, &d.b_therm, &d.c_therm, &d.d_therm, &d.c_j}) {
                *f = flt(off);
                off += 4;
            }
        s.m_diodeParamsSet = true;
    }
    if (m_model.present && m_model.C > 0) {
        off = m_model.offset;
        for (PerChannelModelParam& m : s.m_perChannelModelParams)
            for (float* f : {&m.c_a, &m.c_b, &m.c_c, &m.r_a, &m.r_b}) {
                *f = flt(off);
                off += 4;
            }
        // The offset now stands behind the last channel block, which is where the global values
        // begin.
        GlobalModelParam& g = s.m_globalModelParam;
        for (float* f : {&g.c_k, &g.a_lin, &g.b_lin}) {
            *f = flt(off);
            off += 4;
        }
        s.m_modelParamsSet = true;
    }
    if (m_misc.present) {
        off = m_misc.offset;
        s.m_miscNum.a_dither = static_cast<int32_t>(word(off));
        s.m_miscNum.t_ref = flt(off + 4);
        s.m_miscNum.f_ref = flt(off + 8);
        s.m_miscNum.p_min = flt(off + 12);
        s.m_miscNum.p_max = flt(off + 16);
    }
    if (m_noise.present) {
        s.m_noise.voltage = flt(m_noise.offset);
        s.m_noise.f_c = flt(m_noise.offset + 4);
    }
    if (m_dither.present && m_dither.C > 0) {
        // The set's channels decide the loop. Channels beyond the stored count receive the value
        // of the raw number -1, and surplus stored values are ignored. With one stored value and
        // two channels, channel 0 is read and channel 1 gets the substitute.
        for (size_t i = 0; i < channels; ++i)
            s.m_ditherParams[i] = i < static_cast<size_t>(m_dither.C) ? fixed(m_dither.offset + 4 * static_cast<uint32_t>(i))
                                                                      : CTavendra::ConvertFromFixedPoint(-1);
        s.m_channelDependentDither = true;
    }
}

void CalibDataBufferParserV3::fillTables(const char* buffer, Numbers n)
{
    fillAbso(buffer, m_abso, n);
    fillRefl(buffer, m_refl);
    fillTemp(buffer, m_temp, n);
    fillLin(buffer, m_lin, n);
    fillSPara(buffer, m_spara);
}

// Carries out one step. The steps depend on each other, and their order lies in the version's
// table, not here.
void CalibDataBufferParserV3::fill(FillStep step, const char* buffer, const Version& v)
{
    switch (step) {
    case FillStep::Identity:
        fillIdentity();
        break;
    case FillStep::Channels:
        // Sizes the per-channel parts of the set, so it has to precede the parameter, node and
        // table steps. Without an absolute table the set has no channels.
        m_set.SetChannelNumber(m_abso.present ? m_abso.C : 0);
        break;
    case FillStep::Parameters:
        fillParameters(buffer);
        break;
    case FillStep::Tables:
        fillTables(buffer, v.numbers);
        break;
    case FillStep::PropertiesOrWarning: {
        // The properties are free text beside the binary records: a text that
        // does not read leaves them out of the set, and the caller is told.
        const kvn::XmlFault fault = fillProperties(m_props);
        if (fault != kvn::XmlFault::None)
            setLoadWarning(std::string("The properties of the calibration data set were not read (")
                           + kvn::xmlFaultText(fault)
                           + "); the set was loaded without them, and storing it writes it without them.");
        break;
    }
    case FillStep::PropertiesOrFail:
        // The text carries the identity and the parameter records: without it
        // the set would load as an empty one.
        if (fillProperties(m_props) != kvn::XmlFault::None)
            fail(kErrXml);
        break;
    case FillStep::PropertyNodes:
        takeV31Nodes();
        break;
    }
}

void CalibDataBufferParserV3::parseV3Buffer(const char* buffer, uint32_t size, const Version& v)
{
    // A refusal's cause speaks of this buffer.
    setXmlRefusal("");
    // Only versions that allow it accept the extra header in front. Stepping the pointer past it
    // keeps all section offsets relative to the start of the V3 header.
    if (v.fuHeader && hasFuHeader(buffer, size)) {
        buffer += kFuHeaderSize;
        size -= kFuHeaderSize;
    }
    raiseV3HeaderStatus(checkV3Header(buffer, size, v.minor));
    // The walk comes before the reset, so a buffer refused for its header or structure leaves the
    // set as it was. A failure in one of the later fill steps, however, leaves the set partly
    // filled.
    walk(buffer, size, v);
    m_set.Reinitialize();
    // The two digits come from the header just checked, giving "3.0" or "3.1".
    m_set.m_sourceVersion = std::string(1, buffer[14]) + '.' + std::string(1, buffer[15]);
    for (size_t i = 0; i < v.stepCount; ++i)
        fill(v.steps[i], buffer, v);
}

// ---------------------------------------------------------------- V3.1

namespace {
// The position is the index into m_calInfo, so writer and parser must share this order. It is the
// order in which rev 3.0 stores its string triples, too.
const char* const kKindNames[6] = {"misc", "abs", "refl", "temp", "lin", "s-par"};

// The names under "properties" that V3.1 gives its own records; the parser
// takes them out again, so a user property by one of them would be merged
// with the record and lost.
const char* const kV31RecordNames[] = {"sensor_id", "cal_info", "zero_offset", "diode_par", "model_par", "a_dither",
                                       "f_ref",     "t_ref",    "p_min",       "p_max",     "noise",     "dgain"};

// Children "ch0", "ch1", ... in turn, below count; a child out of turn is
// skipped and the count waits for the name it expects.
template <typename Take>
void takeChannelsInTurn(const PropertyTree& node, size_t count, Take take)
{
    // For children ch0, ch2, ch1 this takes ch0, passes over ch2 and takes ch1; the earlier ch2 is
    // not revisited. Other nodes in between do not disturb the count.
    size_t k = 0;
    for (const auto& ch : node) {
        if (ch.first != "ch" + std::to_string(k) || k >= count)
            continue;
        take(k++, ch.second);
    }
}

bool isV31RecordName(const std::string& key)
{
    return std::find(std::begin(kV31RecordNames), std::end(kV31RecordNames), key) != std::end(kV31RecordNames);
}
} // namespace

CalibDataBufferFormatterV31::CalibDataBufferFormatterV31(const CTavendra& set) : CalibDataBufferFormatterV3(set) {}
CalibDataBufferFormatterV31::~CalibDataBufferFormatterV31() = default;

// Adds the records to the formatter's copy of the tree, where they stay. A second call on the same
// formatter would find them as children and be refused by the name check, so one formatter object
// formats one rev 3.1 buffer.
void CalibDataBufferFormatterV31::addV31Nodes()
{
    const CTavendra& s = m_set;
    if (propertiesNode)
        for (const auto& child : *propertiesNode)
            if (isV31RecordName(child.first))
                fail(kErrContent);
    // A tree without the "properties" child (possible after reading a
    // foreign property text) gets one, so that the nodes have a home.
    if (!propertiesNode)
        propertiesNode = &propertiesCopy.put_child("properties", PropertyTree());
    PropertyTree& props = *propertiesNode;
    putSensorId(props);
    PropertyTree& calInfo = childMade(props, "cal_info");
    for (int k = 0; k < 6; ++k)
        putCalInfoTexts(childMade(calInfo, kKindNames[k]), k);
    if (!s.m_expiryDate.empty())
        calInfo.put("exp_date", s.m_expiryDate);
    if (!s.m_certificateNo.empty())
        calInfo.put("cert_num", s.m_certificateNo);
    putParameterNodes(props, true);
    // A key that is no XML name would make the whole buffer unreadable.
    checkXmlKeys(propertiesCopy);
}

uint32_t CalibDataBufferFormatterV31::formatV31Buffer(char* buffer, uint32_t capacity)
{
    CheckV3Restrictions();
    // Must run before writeTablesAndFinish, which turns the tree into text. Placed ahead of
    // startBuffer, it also lets a bad property name fail before anything is written.
    addV31Nodes();
    startBuffer(buffer, capacity);
    // Rev 3.1 always writes its properties: they carry its other records.
    static constexpr Tables kV31Tables{'1', Numbers::Float, kTagAbsoFlt, kTagTempFlt, kTagLinFlt, true};
    return writeTablesAndFinish(kV31Tables);
}

void CalibDataBufferParserV3::takeV31Nodes()
{
    // Moves the records out of the properties tree into the set's fields and erases each node
    // after use, so that only the user's own properties remain. The tree must be loaded and the
    // channel number set before this runs.
    CTavendra& s = m_set;
    PropertyTree& root = s.m_properties->tree;
    s.m_properties->forget();
    auto it = root.find("properties");
    if (it == root.not_found()) {
        setXmlRefusal("no \"properties\" root element, which holds the set's records");
        fail(kErrNoProperty);
    }
    PropertyTree& props = it->second;
    // A missing key reads as an empty string, so optional texts need no test by the caller.
    auto text = [](const PropertyTree& node, const char* key) {
        auto c = node.find(key);
        return c == node.not_found() ? std::string() : c->second.data();
    };

    auto node = props.find("sensor_id");
    if (node != props.not_found()) {
        const PropertyTree& id = node->second;
        s.m_sensorName = text(id, "name");
        s.m_stockNumber = text(id, "stock_num");
        s.m_attribute = text(id, "stock_num_int");
        s.m_serialNumber = text(id, "serial_num");
        s.m_serialNumberInternal = text(id, "serial_num_int");
        // Erased only after the last use, because id refers to this very node.
        props.erase("sensor_id");
    }
    node = props.find("cal_info");
    if (node != props.not_found()) {
        const PropertyTree& info = node->second;
        for (int k = 0; k < 6; ++k) {
            // A kind that is missing leaves its entry untouched, whereas the expiry date and
            // certificate number below are overwritten even when absent, then with empty strings.
            auto kind = info.find(kKindNames[k]);
            if (kind == info.not_found())
                continue;
            s.m_calInfo[static_cast<size_t>(k)].date = text(kind->second, "date");
            s.m_calInfo[static_cast<size_t>(k)].lab = text(kind->second, "lab");
            s.m_calInfo[static_cast<size_t>(k)].eng = text(kind->second, "eng");
        }
        s.m_expiryDate = text(info, "exp_date");
        s.m_certificateNo = text(info, "cert_num");
        props.erase("cal_info");
    }
    node = props.find("zero_offset");
    if (node != props.not_found()) {
        s.m_zeroDefaults.clear();
        size_t p = 0;
        for (const auto& cfg : node->second) {
            // The number expected here is the child's position, unlike in takeChannelsInTurn:
            // every child advances p, so a foreign node between cfg0 and cfg1 makes cfg1 stand at
            // position 2 and be skipped. The channels below are counted in the same way.
            if (cfg.first == "cfg" + std::to_string(p)) {
                // Every configuration gets a pair for each channel from the start, so channels
                // missing in the text stay at 0.
                s.m_zeroDefaults.emplace_back(static_cast<size_t>(s.m_channelNumber), CTavendra::ValuePair(0.0, 0.0));
                auto& pairs = s.m_zeroDefaults.back();
                size_t q = 0;
                for (const auto& ch : cfg.second) {
                    if (ch.first == "ch" + std::to_string(q) && q < pairs.size()) {
                        const double cm = childDouble(ch.second, "cm"), dm = childDouble(ch.second, "dm");
                        // The text holds centre and half width, the set holds both ends: cm 0.5
                        // and dm 0.25 give the pair 0.25 and 0.75.
                        pairs[q] = CTavendra::ValuePair(cm - dm, cm + dm);
                    }
                    ++q;
                }
            }
            ++p;
        }
        props.erase("zero_offset");
    }
    node = props.find("diode_par");
    if (node != props.not_found()) {
        takeChannelsInTurn(node->second, s.m_diodeParams.size(), [&s](size_t k, const PropertyTree& n) {
            // Values go to the members by position, and the keys do not always carry the member's
            // name: the fifth one, for instance, is read from "tc_r_null". Keep the order when
            // changing either side.
            s.m_diodeParams[k] = DiodeParam{childFloat(n, "r_null_ref"), childFloat(n, "r_ser_ref"), childFloat(n, "n_ref"),
                                            childFloat(n, "a_therm"),    childFloat(n, "tc_r_null"), childFloat(n, "c_therm"),
                                            childFloat(n, "d_therm"),    childFloat(n, "c_j")};
        });
        s.m_diodeParamsSet = true;
        props.erase("diode_par");
    }
    node = props.find("model_par");
    if (node != props.not_found()) {
        size_t p = 0;
        for (const auto& ch : node->second) {
            // The global values are children of the same node and also advance p, so the channel
            // nodes have to come first to be found at their positions.
            if (ch.first == "ch" + std::to_string(p) && p < s.m_perChannelModelParams.size()) {
                const PropertyTree& n = ch.second;
                s.m_perChannelModelParams[p] = PerChannelModelParam{
                    childFloat(n, "c_a"), childFloat(n, "c_b"), childFloat(n, "c_c"), childFloat(n, "r_a"), childFloat(n, "r_b")};
            }
            ++p;
        }
        const PropertyTree& n = node->second;
        s.m_globalModelParam = GlobalModelParam{childFloat(n, "c_k"), childFloat(n, "a_lin"), childFloat(n, "b_lin")};
        s.m_modelParamsSet = true;
        props.erase("model_par");
    }
    {
        // Unlike the records above, these values lie directly under "properties" and are assigned
        // without testing for a node. A missing or unreadable a_dither becomes 0.
        int32_t dither = 0;
        if (!parseInt32(text(props, "a_dither"), dither))
            dither = 0;
        s.m_miscNum = MiscNum{dither, childFloat(props, "t_ref"), childFloat(props, "f_ref"), childFloat(props, "p_min"),
                              childFloat(props, "p_max")};
        for (const char* key : {"f_ref", "t_ref", "p_min", "p_max", "a_dither"})
            props.erase(key);
    }
    node = props.find("noise");
    if (node != props.not_found()) {
        s.m_noise = Noise{childFloat(node->second, "voltage"), childFloat(node->second, "f_c")};
        props.erase("noise");
    }
    node = props.find("dgain");
    if (node != props.not_found()) {
        takeChannelsInTurn(node->second, s.m_ditherParams.size(), [&s](size_t k, const PropertyTree& n) {
            double v;
            // A value that is no number fails the load here, while a_dither falls back to 0.
            // Channels without a child keep the value they had before.
            if (!parseDouble(n.data(), v)) {
                setXmlRefusal("a \"dgain\" channel whose value is not a number");
                fail(kErrNoProperty);
            }
            s.m_ditherParams[k] = v;
        });
        s.m_channelDependentDither = true;
        props.erase("dgain");
    }
}

// ---------------------------------------------------------------- versions

namespace {

using Section = CalibDataBufferParserV3::Section;
using FillStep = CalibDataBufferParserV3::FillStep;
using Numbers = CalibDataBufferParserV3::Numbers;
using SectionTag = CalibDataBufferParserV3::SectionTag;

// The walk looks tags up by binary search.
template <size_t N>
constexpr bool ascending(const SectionTag (&t)[N])
{
    // The comparison is strict, so a tag listed twice is rejected along with a wrong order. Used
    // in static_assert, it stops the build before a binary search could miss a tag.
    for (size_t i = 1; i < N; ++i)
        if (t[i - 1].tag >= t[i].tag)
            return false;
    return true;
}

// Rev 3.0 keeps every record in a section of its own, its tables in fixed
// point, and loads a set whose properties text does not read without them.
constexpr SectionTag kV30Sections[] = {
    {kTagSensorId, Section::SensorId}, {kTagCalInfo, Section::CalInfo}, {kTagCalInfoExt, Section::CalInfoExt},
    {kTagZeroOffs, Section::ZeroOffs}, {kTagDiodePar, Section::DiodePar}, {kTagMiscNum, Section::MiscNum},
    {kTagAbso, Section::Abso},         {kTagRefl, Section::Refl},         {kTagTemp, Section::Temp},
    {kTagLin, Section::Lin},           {kTagSPara, Section::SPara},       {kTagNoise, Section::Noise},
    {kTagDither, Section::Dither},     {kTagModelPar, Section::ModelPar}, {kTagProperties, Section::Properties}};
static_assert(ascending(kV30Sections), "V3.0 tags out of order");
// Channels precede the parameters and tables that are sized by them. The properties come last,
// since nothing else in this version depends on them and a fault there is only a warning.
const FillStep kV30Steps[] = {FillStep::Identity, FillStep::Channels, FillStep::Parameters, FillStep::Tables,
                              FillStep::PropertiesOrWarning};
const CalibDataBufferParserV3::Version kV30{
    '0', true, Numbers::FixedPoint, kV30Sections, std::size(kV30Sections), kV30Steps, std::size(kV30Steps)};

// Rev 3.1 keeps its tables as floats and every other record as nodes of the
// properties text, so a text that does not read fails the load.
constexpr SectionTag kV31Sections[] = {{kTagAbsoFlt, Section::Abso}, {kTagRefl, Section::Refl},
                                       {kTagTempFlt, Section::Temp}, {kTagLinFlt, Section::Lin},
                                       {kTagSPara, Section::SPara},  {kTagProperties, Section::Properties}};
static_assert(ascending(kV31Sections), "V3.1 tags out of order");
// The text is loaded before its nodes are taken, and the channel number is set before both because
// the nodes fill per-channel lists. There is no identity or parameter step, since the nodes supply
// those records.
const FillStep kV31Steps[] = {FillStep::Channels, FillStep::PropertiesOrFail, FillStep::PropertyNodes,
                              FillStep::Tables};
const CalibDataBufferParserV3::Version kV31{
    '1', false, Numbers::Float, kV31Sections, std::size(kV31Sections), kV31Steps, std::size(kV31Steps)};

} // namespace

CalibDataBufferParserV30::CalibDataBufferParserV30(CTavendra& set) : CalibDataBufferParserV3(set) {}
CalibDataBufferParserV30::~CalibDataBufferParserV30() = default;

void CalibDataBufferParserV30::parseV30Buffer(const char* buffer, uint32_t size) { parseV3Buffer(buffer, size, kV30); }

CalibDataBufferParserV31::CalibDataBufferParserV31(CTavendra& set) : CalibDataBufferParserV3(set) {}
CalibDataBufferParserV31::~CalibDataBufferParserV31() = default;

void CalibDataBufferParserV31::parseV31Buffer(const char* buffer, uint32_t size) { parseV3Buffer(buffer, size, kV31); }
