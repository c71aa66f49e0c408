/*
 * Packs a calibration set into a zip archive held in memory and copies it to the caller's buffer.
 * For each table, formatV4Archive writes a folder with the values as raw floats, an XML member
 * describing them and an MD5 list of both. Every section passes through the same scratch members,
 * so one must be finished before the next starts. The XML members of the folders register
 * themselves in a directory as they are added, and the root member, which carries that directory,
 * has to come last. Content that can't be written goes to fail(), and the code after those calls
 * counts on not being reached.
 */
#include "calibdatabuffer.h"

#include "heapzipwriter.h"
#include "kvn_common/lazycrypto.h"
#include "tavendra_internal.h"
#include "xmltext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <limits>
#include <memory>
#include <sstream>

using namespace tavendra;
using kvn::PropertyTree;

namespace {

std::string count(uint64_t v) { return std::to_string(v); }
std::string integer(int64_t v) { return std::to_string(v); }
std::string flag(bool b) { return b ? "true" : "false"; }

// An archive member is read by other programs, which must get every text
// back as it was: what a reader normalises (a CR, blanks in attribute
// values) is written as references, and refused where there is none (a CR
// in a comment), as are the characters XML cannot hold at all.
kvn::XmlWriteOptions memberOptions()
{
    kvn::XmlWriteOptions options = setXmlOptions(1, kvn::XmlControls::Refused);
    options.normalised = kvn::XmlNormalised::Kept;
    return options;
}

} // namespace

// Keeps a reference to the set and pointers into it, so the set must outlive the formatter and
// stay unchanged meanwhile. memberTree, rawBytes and md5ListStream hold only the section in
// progress, while directoryTree and writer gather content over the whole run.
class CalibDataBufferFormatterV4 : public CalibDataBufferFormatter {
public:
    explicit CalibDataBufferFormatterV4(const CTavendra& set);
    ~CalibDataBufferFormatterV4() override;
    uint32_t formatV4Archive(char* destination, uint32_t capacity);

private:
    std::string addRawMember(const std::string& subdir, const std::string& name);
    void addXmlMember(const std::string& subdir, const std::string& name, bool registerIt);
    void addMd5List(const std::string& subdir, const std::string& name);
    std::string md5Line(const std::string& content, const std::string& file);
    // An empty subdir puts the member at the top of the archive: ("abs", "abs.xml") gives
    // "abs/abs.xml", ("", "root.xml") stays "root.xml".
    static std::string path(const std::string& subdir, const std::string& file)
    {
        return subdir.empty() ? file : subdir + "/" + file;
    }

    // The two member pointers supply what differs between tables: raw fills rawBytes, and tree
    // fills memberTree, given the name of the raw file it has to refer to.
    void tableSection(const std::string& name, void (CalibDataBufferFormatterV4::*raw)(),
                      void (CalibDataBufferFormatterV4::*tree)(const std::string&));
    void writeAbsoRaw();
    void writeReflRaw();
    void writeTempRaw();
    void writeLinRaw();
    void writeSParaRaw(size_t device);
    void buildAbsoTree(const std::string& file);
    void buildReflTree(const std::string& file);
    void buildTempTree(const std::string& file);
    void buildLinTree(const std::string& file);
    PropertyTree& buildSParaHeader();
    void addSParaDevice(PropertyTree& devices, size_t device, const std::string& file);
    void buildRootTree();
    void buildMiscTree();
    // Sizes rawBytes for `floats` values and starts writing at its front.
    void beginRaw(std::size_t floats)
    {
        // The float count must match exactly what the following putRaw calls write. putRaw does
        // not check for the end, so a count too low would write past the string, and one too high
        // would leave bytes that belong to no value, possibly from the previous table, since
        // resize keeps old content.
        rawBytes.resize(4 * floats);
        rawOut = &rawBytes[0];
    }
    // The set's float conversion, with the values in range done inline.
    float rawFloat(double v) const
    {
        // The comparison is false for NaN as well as for infinities and doubles beyond the float
        // range, so all of these go to floatOf and the plain cast sees only values it can convert.
        return std::fabs(v) <= double(std::numeric_limits<float>::max()) ? static_cast<float>(v) : floatOf(v);
    }
    void putRaw(double v)
    {
        storeLE32(rawOut, floatBits(rawFloat(v)));
        rawOut += 4;
    }
    void putRaw(const CTavendra::ValuePair& v)
    {
        putRaw(v.first);
        putRaw(v.second);
    }
    void putRaw(const CTavendra::ValueTriple& v)
    {
        putRaw(std::get<0>(v));
        putRaw(std::get<1>(v));
        putRaw(std::get<2>(v));
    }
    template <typename Values>
    void putAll(const Values& values)
    {
        for (const auto& v : values)
            putRaw(v);
    }

    // Points into the set's own property tree and is null when that has no "properties" node, so
    // every use tests it first.
    const PropertyTree* propertiesNode;
    PropertyTree memberTree;
    PropertyTree directoryTree;
    // A raw table's bytes, sized before they are written: a stream's write
    // per value cost more than the values' conversion.
    std::string rawBytes;
    // Next write position inside rawBytes. Resizing the string may move its storage, so beginRaw
    // sets this anew for each table.
    char* rawOut = nullptr;
    std::ostringstream md5ListStream;
    struct MdFree {
        // unique_ptr calls this only for a non-null handle, which exists only after md5Line
        // obtained the crypto functions. ifLoaded() is therefore enough here.
        void operator()(EVP_MD* md) const { kvn::lazyCrypto().ifLoaded()->EVP_MD_free(md); }
    };
    const kvn::CryptoFunctions* crypto = nullptr;
    std::unique_ptr<EVP_MD, MdFree> md5;
    HeapZipWriter writer;
};

CalibDataBufferFormatterV4::CalibDataBufferFormatterV4(const CTavendra& set)
    : CalibDataBufferFormatter(set), propertiesNode(nullptr)
{
    auto node = set.m_properties->tree.find("properties");
    if (node != set.m_properties->tree.end())
        propertiesNode = &node->second;
}

CalibDataBufferFormatterV4::~CalibDataBufferFormatterV4() = default;

// Gives one line of the md5sum format, where the asterisk marks binary mode. Each digest byte
// becomes two lower-case digits, high half first, so 0xA7 gives "a7" and the 16 bytes of an MD5
// give 32 characters.
std::string CalibDataBufferFormatterV4::md5Line(const std::string& content, const std::string& file)
{
    // Fetched once: the implicit fetch of EVP_md5() looks the algorithm up
    // at every digest.
    if (!md5) {
        crypto = kvn::lazyCrypto().functions();
        if (!crypto)
            fail(kErrLibrary);
        md5.reset(crypto->EVP_MD_fetch(nullptr, "MD5", nullptr));
        if (!md5)
            fail(101);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (crypto->EVP_Digest(content.data(), content.size(), digest, &length, md5.get(), nullptr) != 1)
        fail(101);
    static const char hex[] = "0123456789abcdef";
    std::string line;
    for (unsigned int i = 0; i < length; ++i) {
        line += hex[digest[i] >> 4];
        line += hex[digest[i] & 0xF];
    }
    return line + " *" + file + "\n";
}

std::string CalibDataBufferFormatterV4::addRawMember(const std::string& subdir, const std::string& name)
{
    const std::string file = name + ".raw";
    // The list names the file without its folder, because the list is stored in that same folder.
    // The digest is taken of the same uncompressed bytes that are handed to the writer.
    md5ListStream << md5Line(rawBytes, file);
    writer.add(path(subdir, file), rawBytes);
    return file;
}

void CalibDataBufferFormatterV4::addXmlMember(const std::string& subdir, const std::string& name, bool registerIt)
{
    std::string text;
    // Text is produced before anything is recorded, so a refused tree leaves neither a checksum
    // line nor a member behind.
    if (!kvn::xmlText(memberTree, memberOptions(), text))
        fail(kErrContent);
    const std::string file = name + ".xml";
    md5ListStream << md5Line(text, file);
    writer.add(path(subdir, file), text);
    if (registerIt) {
        // add_child appends, which lets the directory hold one include node per registered member,
        // in the order the sections were written.
        PropertyTree& include = directoryTree.add_child("include", PropertyTree());
        include.put("<xmlattr>.meas", name);
        include.put("<xmlattr>.category", "factory");
        include.put("<xmlattr>.subdir", subdir);
        include.put("<xmlattr>.file", file);
        include.put("<xmlattr>.present", "true");
    }
}

void CalibDataBufferFormatterV4::addMd5List(const std::string& subdir, const std::string& name)
{
    writer.add(path(subdir, name + ".md5"), md5ListStream.str());
}

void CalibDataBufferFormatterV4::tableSection(const std::string& name, void (CalibDataBufferFormatterV4::*raw)(),
                                              void (CalibDataBufferFormatterV4::*tree)(const std::string&))
{
    // Emptied here so that the list covers only this folder. For "abs" the section yields
    // abs/abs.raw, abs/abs.xml and abs/abs.md5, and the list has lines for the first two.
    md5ListStream.str(std::string());
    (this->*raw)();
    const std::string file = addRawMember(name, name);
    // The table tree builders don't clear memberTree themselves, unlike those for misc, s-par and
    // root, so it has to happen before the call.
    memberTree.clear();
    (this->*tree)(file);
    addXmlMember(name, name, true);
    addMd5List(name, name);
}

// ------------------------------------------------------------ raw layouts

void CalibDataBufferFormatterV4::writeAbsoRaw()
{
    const CTavendra& s = m_set;
    std::size_t floats = s.m_absoFreqs.size();
    // Two floats per pair. Only f[0] of each entry is counted and written, and both loops must
    // keep to that together.
    for (const auto& f : s.m_absoCF)
        floats += 2 * f[0].size();
    beginRaw(floats);
    putAll(s.m_absoFreqs);
    for (const auto& f : s.m_absoCF)
        putAll(f[0]);
}

void CalibDataBufferFormatterV4::writeReflRaw()
{
    const CTavendra& s = m_set;
    std::size_t floats = s.m_reflFreqs.size() + s.m_reflLevels.size();
    // Each coefficient is a triple, hence three floats. The frequencies and levels come first in
    // the file, and their counts in the XML member tell a reader where the coefficients begin.
    for (const auto& f : s.m_reflCoeff)
        floats += 3 * f.size();
    beginRaw(floats);
    putAll(s.m_reflFreqs);
    putAll(s.m_reflLevels);
    for (const auto& f : s.m_reflCoeff)
        putAll(f);
}

void CalibDataBufferFormatterV4::writeTempRaw()
{
    const CTavendra& s = m_set;
    std::size_t floats = s.m_tempFreqs.size() + s.m_tempTemps.size() + s.m_tempLevels.size();
    // The counting loops mirror the writing loops below, and their nesting fixes the file order,
    // with the innermost index running fastest. With 2 frequencies, 3 temperatures, 1 level and a
    // 2 by 3 by 1 table of lists of 3 pairs, this gives 6 + 2 * 18 = 42 floats, or 168 bytes.
    for (const auto& f : s.m_tempCF)
        for (const auto& t : f)
            for (const auto& ch : t)
                floats += 2 * ch.size();
    beginRaw(floats);
    putAll(s.m_tempFreqs);
    putAll(s.m_tempTemps);
    putAll(s.m_tempLevels);
    for (const auto& f : s.m_tempCF)
        for (const auto& t : f)
            for (const auto& ch : t)
                putAll(ch);
}

void CalibDataBufferFormatterV4::writeLinRaw()
{
    std::size_t floats = 0;
    for (const LinChannel& ch : m_set.m_lin) {
        // points.size() accounts for the one sigma written after each point's coefficients. A
        // channel with 2 levels and 2 points of 4 coefficients takes 2 + 2 + 8 = 12 floats.
        floats += ch.levels.size() + ch.points.size();
        for (const LinPoint& p : ch.points)
            floats += p.coefficients.size();
    }
    beginRaw(floats);
    for (const LinChannel& ch : m_set.m_lin) {
        putAll(ch.levels);
        for (const LinPoint& p : ch.points) {
            putAll(p.coefficients);
            putRaw(p.sigma);
        }
    }
}

void CalibDataBufferFormatterV4::writeSParaRaw(size_t device)
{
    const SParaDevice& d = m_set.m_sParaDevices[device];
    // Relies on the s of every point expanding to exactly twelve floats. With 10 frequencies and
    // 10 points that makes 130 floats.
    beginRaw(d.freqs.size() + 12 * d.points.size());
    putAll(d.freqs);
    for (const SParaFreqPoint& p : d.points)
        putAll(p.s);
}

// ------------------------------------------------------------ trees

void CalibDataBufferFormatterV4::buildAbsoTree(const std::string& file)
{
    PropertyTree& top = memberTree.put_child("abs_data", PropertyTree());
    top.put("<xmlattr>.freq_count", count(m_set.m_absoFreqs.size()));
    top.put("<xmlattr>.chan_count", integer(m_set.m_channelNumber));
    top.put("<xmlattr>.file", file);
    putCalInfo(top, 1);
}

void CalibDataBufferFormatterV4::buildReflTree(const std::string& file)
{
    PropertyTree& top = memberTree.put_child("refl_data", PropertyTree());
    top.put("<xmlattr>.freq_count", count(m_set.m_reflFreqs.size()));
    top.put("<xmlattr>.lev_count", count(m_set.m_reflLevels.size()));
    top.put("<xmlattr>.file", file);
    putCalInfo(top, 2);
}

void CalibDataBufferFormatterV4::buildTempTree(const std::string& file)
{
    PropertyTree& top = memberTree.put_child("temp_data", PropertyTree());
    top.put("<xmlattr>.freq_count", count(m_set.m_tempFreqs.size()));
    top.put("<xmlattr>.temp_count", count(m_set.m_tempTemps.size()));
    top.put("<xmlattr>.lev_count", count(m_set.m_tempLevels.size()));
    top.put("<xmlattr>.chan_count", integer(m_set.m_channelNumber));
    top.put("<xmlattr>.file", file);
    putCalInfo(top, 3);
}

void CalibDataBufferFormatterV4::buildLinTree(const std::string& file)
{
    PropertyTree& top = memberTree.put_child("lin_data", PropertyTree());
    top.put("<xmlattr>.chan_count", integer(m_set.m_channelNumber));
    top.put("<xmlattr>.lev_count", integer(m_set.m_linCalPointNumber));
    top.put("<xmlattr>.file", file);
    putCalInfo(top, 4);
    top.put("polynomial_type", integer(m_set.m_intPolyType));
    top.put("polynomial_degree", integer(m_set.m_intPolyDegree));
}

// Returns a reference into memberTree, which must not be cleared or rebuilt until all devices are
// added and the member is written. Adding raw members in between is fine, as that leaves the tree
// alone.
PropertyTree& CalibDataBufferFormatterV4::buildSParaHeader()
{
    memberTree.clear();
    PropertyTree& top = memberTree.put_child("s-par_data", PropertyTree());
    PropertyTree& flags = top.put_child("flags", PropertyTree());
    const int32_t word = m_set.m_sParaCorrDef;
    flags.put("active_after_reset", flag(word & CTavendra::sParaCorr_activeAfterReset));
    flags.put("state_locked", flag(word & CTavendra::sParaCorr_stateLocked));
    flags.put("device_locked", flag(word & CTavendra::sParaCorr_deviceLocked));
    top.put("default_device", integer(m_set.m_sParaDefaultDevice));
    return top.put_child("devices", PropertyTree());
}

void CalibDataBufferFormatterV4::addSParaDevice(PropertyTree& devices, size_t device, const std::string& file)
{
    const SParaDevice& d = m_set.m_sParaDevices[device];
    PropertyTree& node = devices.add_child("device", PropertyTree());
    // The plain index, without the zero padding used in the file name: device 7 has idx "7" and
    // file "s-par007.raw".
    node.put("<xmlattr>.idx", count(device));
    node.put("<xmlattr>.freq_count", count(d.freqs.size()));
    node.put("<xmlattr>.file", file);
    putCalInfo(node, 5);
    node.put("mnemonic", d.mnemonic);
    node.put("p_min", formatReal(d.pMin));
    node.put("p_max", formatReal(d.pMax));
    PropertyTree& flags = node.put_child("flags", PropertyTree());
    flags.put("write_protected", flag(d.flags & CTavendra::sParaDev_writeProtected));
}

void CalibDataBufferFormatterV4::buildRootTree()
{
    memberTree.clear();
    PropertyTree& top = memberTree.put_child("root_data", PropertyTree());
    top.put("<xmlattr>.signature", "V&K_CALIBRATION_DATA");
    top.put("<xmlattr>.version", "4");
    top.put("<xmlattr>.revision", "0");
    top.put_child("sensor_id", PropertyTree());
    putSensorId(top);
    // The cal_info node is present even when both entries are left out for being empty.
    PropertyTree& info = top.put_child("cal_info", PropertyTree());
    if (!m_set.m_expiryDate.empty())
        info.put("exp_date", m_set.m_expiryDate);
    if (!m_set.m_certificateNo.empty())
        info.put("cert_num", m_set.m_certificateNo);
    // Puts in the directory as it stands now, so a member registered after this point would be
    // missing from the root.
    top.put_child("directory", directoryTree);
}

void CalibDataBufferFormatterV4::buildMiscTree()
{
    memberTree.clear();
    PropertyTree& top = memberTree.put_child("misc_data", PropertyTree());
    putCalInfo(top, 0);
    putParameterNodes(top, false);
    if (propertiesNode && !propertiesNode->empty())
        top.put_child("properties", *propertiesNode);
}

// ------------------------------------------------------------ main flow

uint32_t CalibDataBufferFormatterV4::formatV4Archive(char* destination, uint32_t capacity)
{
    CheckV3Restrictions();
    const CTavendra& s = m_set;
    // The caller's capacity as the first allocation (at most the 4 MiB
    // the load and store utility gives), so a set that fits never makes
    // the archive regrow.
    writer.init(std::min<uint32_t>(capacity, uint32_t(4) << 20));
    directoryTree.clear();
    const bool channels = s.m_channelNumber > 0;
    // With no channels and no properties the misc folder is left out entirely. With channels it is
    // written even if there are no properties.
    if (channels || (propertiesNode && !propertiesNode->empty())) {
        // The properties the V3 store refuses are refused here too.
        if (propertiesNode) {
            PropertyTree wrapped;
            wrapped.put_child("properties", *propertiesNode);
            // Called only for its checks, and the text it returns is dropped.
            propertiesText(wrapped);
        }
        md5ListStream.str(std::string());
        buildMiscTree();
        addXmlMember("misc", "misc", true);
        addMd5List("misc", "misc");
    }
    if (channels) {
        // Once there are channels, the abs and refl tables are mandatory. The temp table is
        // optional and skipped if any of its three axes is empty, and lin depends on the
        // calibration point count.
        if (s.m_absoFreqs.empty())
            fail(kErrNoAbsoFreqs);
        tableSection("abs", &CalibDataBufferFormatterV4::writeAbsoRaw, &CalibDataBufferFormatterV4::buildAbsoTree);
        if (s.m_reflFreqs.empty())
            fail(kErrNoReflFreqs);
        tableSection("refl", &CalibDataBufferFormatterV4::writeReflRaw, &CalibDataBufferFormatterV4::buildReflTree);
        if (!s.m_tempFreqs.empty() && !s.m_tempTemps.empty() && !s.m_tempLevels.empty())
            tableSection("temp", &CalibDataBufferFormatterV4::writeTempRaw, &CalibDataBufferFormatterV4::buildTempTree);
        if (s.m_linCalPointNumber > 0)
            tableSection("lin", &CalibDataBufferFormatterV4::writeLinRaw, &CalibDataBufferFormatterV4::buildLinTree);
    }
    md5ListStream.str(std::string());
    // The s-par folder is written even for a set without channels or devices, in which case its
    // device list is empty. The raw files are added while the tree grows, so their checksum lines
    // precede that of s-par.xml.
    PropertyTree& devices = buildSParaHeader();
    for (size_t i = 0; i < s.m_sParaDevices.size(); ++i) {
        if (s.m_sParaDevices[i].freqs.empty())
            fail(kErrNoSParaFreqs);
        writeSParaRaw(i);
        char name[32];
        // Three digits are a minimum, so index 1000 gives "s-par1000". Even a ten-digit index fits
        // the 32 bytes.
        std::snprintf(name, sizeof name, "s-par%03u", static_cast<unsigned>(i));
        addSParaDevice(devices, i, addRawMember("s-par", name));
    }
    addXmlMember("s-par", "s-par", true);
    addMd5List("s-par", "s-par");
    md5ListStream.str(std::string());
    buildRootTree();
    addXmlMember("", "root", false);
    addMd5List("", "root");
    const std::string archive = writer.finalize();
    // The size is known only after finalize, so the check comes before the copy and an archive
    // that is too large leaves the destination untouched.
    if (archive.size() > capacity)
        fail(kErrWritePastEnd);
    if (!archive.empty())
        std::memcpy(destination, archive.data(), archive.size());
    return static_cast<uint32_t>(archive.size());
}

unsigned int CTavendra::FormatBuffer_4_0(char* buffer, unsigned int capacity) const
{
    requireDestination(buffer, capacity);
    return CalibDataBufferFormatterV4(*this).formatV4Archive(buffer, capacity);
}

void CTavendra::FormatBuffer_4_0(std::string& buffer) const
{
    // The string's current size, not its reserved storage, is the room offered, so the caller must
    // size it beforehand. It is clamped to what an unsigned int can pass on, and afterwards the
    // string is cut to the bytes written.
    const unsigned int capacity = buffer.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<unsigned int>(buffer.size());
    const unsigned int n = FormatBuffer_4_0(buffer.empty() ? nullptr : &buffer[0], capacity);
    buffer.resize(n);
}
