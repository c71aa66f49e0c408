// S-parameter devices as an XML document.
#include "tavendra/ctavendra.h"

#include "tavendra_internal.h"
#include "xmltext.h"

#include <iomanip>
#include <limits>
#include <sstream>

using namespace tavendra;
using kvn::PropertyTree;

namespace {

// Path of an attribute in the property tree, which keeps the attributes of an element under its
// "<xmlattr>" child.
std::string attr(const std::string& k) { return "<xmlattr>." + k; }

// 17 significant digits read back to the same double; classic locale.
std::string number17(double v)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << std::setprecision(17) << v;
    return os.str();
}

// Thirteen labels right-aligned in 16 characters with a blank between them, 220 characters in all,
// on the same grid as the value lines.
std::string columnHeader()
{
    static const char* const labels[] = {"f in Hz", "Re_S11", "Im_S11", "Unc_S11", "Re_S21", "Im_S21", "Unc_S21",
                                         "Re_S12", "Im_S12", "Unc_S12", "Re_S22", "Im_S22", "Unc_S22"};
    std::ostringstream os;
    for (size_t i = 0; i < 13; ++i)
        os << (i ? " " : "") << std::setw(16) << labels[i];
    return os.str();
}

// The attribute is required and the spelling exact: "true", "1", "false" or "0". A missing
// attribute or another text such as "True" refuses the document.
bool readFlag(const PropertyTree& attrs, const char* name)
{
    auto it = attrs.find(name);
    if (it == attrs.not_found())
        fail(kErrXml);
    const std::string& v = it->second.data();
    if (v == "true" || v == "1")
        return true;
    if (v == "false" || v == "0")
        return false;
    fail(kErrXml);
}

} // namespace

class SParameterCommon {
public:
    virtual ~SParameterCommon() = default;

protected:
    PropertyTree m_document;
};

// Builds the document as a tree, turns it into text and writes that in one go. It holds a
// reference, so the set must outlive it.
class SParameterExporter : public SParameterCommon {
public:
    explicit SParameterExporter(const CTavendra& set) : m_set(set) {}
    ~SParameterExporter() override = default;

    void write(std::ostream& stream)
    {
        const CTavendra& s = m_set;
        // A second write with the same exporter starts from an empty tree.
        m_document.clear();
        PropertyTree& root = m_document.put_child("s_parameter_data", PropertyTree());
        const int32_t word = s.m_sParaCorrDef;
        root.put(attr("active_after_reset"), (word & CTavendra::sParaCorr_activeAfterReset) ? "true" : "false");
        root.put(attr("state_locked"), (word & CTavendra::sParaCorr_stateLocked) ? "true" : "false");
        root.put(attr("device_locked"), (word & CTavendra::sParaCorr_deviceLocked) ? "true" : "false");
        root.put(attr("default_device"), std::to_string(s.m_sParaDefaultDevice));
        for (size_t i = 0; i < s.m_sParaDevices.size(); ++i) {
            const SParaDevice& d = s.m_sParaDevices[i];
            // Added rather than put, since the devices are siblings with the same name and each
            // needs its own element.
            PropertyTree& dev = root.add_child("device", PropertyTree());
            dev.add("<xmlcomment>", columnHeader());
            dev.put(attr("idx"), std::to_string(i));
            dev.put(attr("mnemonic"), d.mnemonic);
            dev.put(attr("write_protected"), (d.flags & CTavendra::sParaDev_writeProtected) ? "true" : "false");
            dev.put(attr("p_min"), number17(d.pMin));
            dev.put(attr("p_max"), number17(d.pMax));
            // Stops at the shorter list, so 201 frequencies with 200 points give 200 lines.
            for (size_t j = 0; j < d.freqs.size() && j < d.points.size(); ++j) {
                std::ostringstream line;
                // The width pads but does not cut: 0.1 is written as 0.10000000000000001, 19
                // characters, and pushes the later columns to the right. The blanks between the
                // values keep the line readable for the importer.
                line << std::setw(16) << number17(d.freqs[j]) << ' ';
                for (const auto& t : d.points[j].s)
                    line << std::setw(16) << number17(std::get<0>(t)) << ' ' << std::setw(16) << number17(std::get<1>(t))
                         << ' ' << std::setw(16) << number17(std::get<2>(t)) << ' ';
                dev.add("cp", line.str());
            }
        }
        // The text is complete before the stream receives a byte, so a tree that cannot be written
        // as XML leaves no partial output.
        std::string text;
        if (!kvn::xmlText(m_document, setXmlOptions(1), text))
            fail(kErrXml);
        stream.write(text.data(), static_cast<std::streamsize>(text.size()));
        if (!stream)
            fail(kErrXml);
    }

private:
    const CTavendra& m_set;
};

// Collects what it reads in its own members and hands it to the set at the very end, so an error
// on the way leaves the set as it was.
class SParameterImporter : public SParameterCommon {
public:
    explicit SParameterImporter(CTavendra& set) : m_set(set) {}
    ~SParameterImporter() override = default;

    void read(std::istream& stream)
    {
        m_corrDef = 0;
        m_defaultDevice = 0;
        m_devices.clear();
        // The whole document first: it is checked before the recursive
        // reader runs.
        std::string bytes;
        char chunk[65536];
        // The last, short read sets the fail state but still delivers bytes. Of 70000 bytes the
        // first read takes 65536, the second fails with 4464 in gcount, and these must be kept
        // too.
        while (stream.read(chunk, sizeof chunk) || stream.gcount() > 0) {
            bytes.append(chunk, static_cast<std::size_t>(stream.gcount()));
            // Checked after each chunk, so the memory held passes the limit by one chunk at most
            // before the document is refused.
            if (bytes.size() > kMaxDocumentSize)
                fail(kErrXml);
        }
        PropertyTree document;
        if (readXmlDocument(std::move(bytes), document, kvn::kMaxXmlDepth, kvn::XmlEncoding::Utf8,
                             kvn::XmlControls::Refused, kvn::kXmlSParameterNodes)
            != kvn::XmlFault::None)
            fail(kErrXml);
        auto rootIt = document.find("s_parameter_data");
        if (rootIt == document.not_found())
            fail(kErrXml);
        const PropertyTree& root = rootIt->second;
        auto attrsIt = root.find("<xmlattr>");
        if (attrsIt == root.not_found())
            fail(kErrXml);
        const PropertyTree& attrs = attrsIt->second;
        if (readFlag(attrs, "active_after_reset"))
            m_corrDef |= CTavendra::sParaCorr_activeAfterReset;
        if (readFlag(attrs, "state_locked"))
            m_corrDef |= CTavendra::sParaCorr_stateLocked;
        if (readFlag(attrs, "device_locked"))
            m_corrDef |= CTavendra::sParaCorr_deviceLocked;
        auto def = attrs.find("default_device");
        // The index must be present and parse as a 32-bit number; whether such a device exists can
        // be checked only once the devices are read.
        if (def == attrs.not_found() || !parseInt32(def->second.data(), m_defaultDevice))
            fail(kErrXml);

        // The set's own power limits stand in for those a device does not give.
        const float miscMin = m_set.m_miscNum.p_min, miscMax = m_set.m_miscNum.p_max;
        size_t position = 0;
        for (const auto& child : root) {
            // Counts each child of the root, not just the devices, and the attributes are a child
            // too. With them in front, the first device has p = 1 and is called "device1" if it
            // has no mnemonic. Reading ends at position 999.
            const size_t p = position++;
            if (p >= 999)
                break;
            if (child.first != "device")
                continue;
            const PropertyTree& dev = child.second;
            auto da = dev.find("<xmlattr>");
            if (da == dev.not_found())
                fail(kErrXml);
            SParaDevice d;
            d.flags = readFlag(da->second, "write_protected") ? CTavendra::sParaDev_writeProtected : 0;
            auto mn = da->second.find("mnemonic");
            d.mnemonic = mn == da->second.not_found() ? "device" + std::to_string(p) : mn->second.data();
            d.pMin = optionalPower(da->second, "p_min", miscMin);
            d.pMax = optionalPower(da->second, "p_max", miscMax);
            // The device's attributes and comments are children as well and are passed over here.
            for (const auto& cp : dev) {
                if (cp.first != "cp")
                    continue;
                std::istringstream line(cp.second.data());
                // The exporter writes a dot as the decimal sign; a global locale with a comma
                // would misread it.
                line.imbue(std::locale::classic());
                double f = 0.0;
                line >> f;
                SParaFreqPoint point;
                for (auto& t : point.s) {
                    // Set to zero for each triple, so a line that ends early leaves zeros in the
                    // rest of the point.
                    double re = 0.0, im = 0.0, unc = 0.0;
                    line >> re >> im >> unc;
                    t = CTavendra::ValueTriple(re, im, unc);
                }
                // Frequency and point are appended together, which keeps both lists the same
                // length.
                d.freqs.push_back(f);
                d.points.push_back(point);
            }
            m_devices.push_back(std::move(d));
        }
        // An index past the last device becomes 0: with 2 devices, 5 turns into 0. A negative
        // index is kept as it is.
        if (m_defaultDevice >= 0 && static_cast<size_t>(m_defaultDevice) >= m_devices.size())
            m_defaultDevice = 0;
        // Only a document read without error reaches the set.
        m_set.m_sParaCorrDef = m_corrDef;
        m_set.m_sParaDefaultDevice = m_defaultDevice;
        // Swapping allocates nothing, so the three values reach the set together; the former
        // devices are freed with the importer.
        m_set.m_sParaDevices.swap(m_devices);
    }

private:
    // Far beyond a file of 999 devices with thousands of points each.
    static constexpr std::size_t kMaxDocumentSize = std::size_t(256) << 20;

    // A power that is missing or is not a number gives the fallback without an error, unlike the
    // flags, which refuse the document.
    static double optionalPower(const PropertyTree& attrs, const char* name, float fallback)
    {
        auto it = attrs.find(name);
        double v;
        if (it == attrs.not_found() || !parseDouble(it->second.data(), v))
            return fallback;
        return v;
    }

    CTavendra& m_set;
    int32_t m_corrDef = 0;
    int32_t m_defaultDevice = 0;
    std::vector<SParaDevice> m_devices;
};

void CTavendra::ExportSPara(std::ostream& stream) const
{
    try {
        SParameterExporter(*this).write(stream);
    } catch (const std::bad_alloc&) {
        // Exhausted memory leaves as the library's own code 101, not as a standard exception.
        fail(101);
    }
}

void CTavendra::ImportSPara(std::istream& stream)
{
    try {
        // The importer lives for this one call; if it throws, its partly read devices go with it
        // and the set is unchanged.
        SParameterImporter(*this).read(stream);
    } catch (const std::bad_alloc&) {
        fail(101);
    }
}
