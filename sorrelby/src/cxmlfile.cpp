#include "sorrelby/cxmlfile.h"

#include "errorguard.h"
#include "xmlio.h"

#include <kvn_common/xmlcheck.h>
#include <kvn_common/xmltree.h>
#include <kvn_common/xmlwriter.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <limits>
#include <locale>
#include <mutex>
#include <sstream>
#include <unordered_map>

using sorrelby::guarded;
using sorrelby::requireFinite;
using sorrelby::throwXmlError;

const std::string CXMLFile::empty;
const std::string CXMLFile::xmlTagAttributes = "<xmlattr>";
const std::string CXMLFile::xmlAttrIdx = "idx";
const std::string CXMLFile::xmlAttrCount = "count";
const std::string CXMLFile::xmlValZeroCount = "0";

namespace {

using ptree = CXMLFile::ptree;

ptree& appendChild(ptree& node, const std::string& name, const std::string& value)
{
    return node.push_back(ptree::value_type(name, ptree(value)))->second;
}

thread_local std::string lastRefusal;

// The text of a data file: a tab a level, what a reader normalises as
// references, within what the load takes back.
kvn::XmlWriteOptions storeOptions(bool utf8)
{
    kvn::XmlWriteOptions options;
    options.encoding = utf8 ? kvn::XmlEncoding::Utf8 : kvn::XmlEncoding::Latin1;
    options.capacity = &kvn::kMeasurementFileCapacity;
    return options;
}

// A walk this long to a child costs about what a look-up in an index does;
// lists no longer are walked.
constexpr std::size_t kShortWalk = 16;

// The most bytes the writer makes of a document read from this text: every
// quote becomes a reference of six bytes, '>' one of four, a reference one
// byte more at most ("&#39;" as "&apos;"), a byte beyond ASCII two of UTF-8,
// and each node adds its indent three times over and a few bytes of markup.
std::size_t mostStoredBytes(const std::string& text, const kvn::XmlCheck& check)
{
    const std::size_t layout = 64 + check.nodes * (3 * check.depth + 20);
    if (layout + 6 * text.size() <= sorrelby::kMaxXmlFileSize)
        return layout + 6 * text.size();
    std::size_t most = layout + text.size();
    for (const char c : text) {
        switch (c) {
        case '\'':
        case '"': most += 5; break;
        case '>': most += 3; break;
        case '&': most += 1; break;
        default: most += static_cast<unsigned char>(c) >= 0x80 ? 1 : 0; break;
        }
    }
    return most;
}

} // namespace

// The children of one name of the nodes with long lists, by position:
// reading every slice of a document one index at a time then walks each
// list once. Const reads may come from several threads.
class CXMLFile::ChildIndexes
{
public:
    // The child at the position; null when the list is shorter.
    const ptree* At(const ptree& parent, const std::string& name, std::size_t index)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::vector<const ptree*>& children = Of(parent, name);
        return index < children.size() ? children[index] : nullptr;
    }

    std::size_t Count(const ptree& parent, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return Of(parent, name).size();
    }

    // Nodes left the document: a position may now hold another node, and a
    // freed node's address be a new node's.
    void Forget()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists.clear();
    }

private:
    struct List {
        std::string name;
        std::vector<const ptree*> children;
        // The parent's last child when the list was last brought up to date.
        ptree::const_iterator last;
    };

    // The children of that name, with those appended since the last look.
    const std::vector<const ptree*>& Of(const ptree& parent, const std::string& name)
    {
        static const std::vector<const ptree*> none;
        if (parent.empty())
            return none;
        const auto entry = m_lists.try_emplace(&parent);
        List& list = entry.first->second;
        ptree::const_iterator from = parent.begin();
        if (entry.second || list.name != name) {
            list.name = name;
            list.children.clear();
        } else if (&*list.last == &parent.back()) {
            return list.children;
        } else {
            from = std::next(list.last);
        }
        for (auto it = from; it != parent.end(); ++it) {
            if (IsKey(it->first, name))
                list.children.push_back(&it->second);
            list.last = it;
        }
        return list.children;
    }

    std::mutex m_mutex;
    std::unordered_map<const ptree*, List> m_lists;
};

const char* CXMLFile::LastRefusal()
{
    return lastRefusal.c_str();
}

void CXMLFile::SetLastRefusal(const char* cause)
{
    lastRefusal = cause;
}

CXMLFile::CXMLFile()
{
    MarkChanged();
}

CXMLFile::CXMLFile(const CXMLFile& other) = default;

CXMLFile& CXMLFile::operator=(const CXMLFile& other) = default;

CXMLFile::~CXMLFile() = default;

void CXMLFile::MarkChanged()
{
    static std::atomic<uint64_t> lastRevision{0};
    m_revision = ++lastRevision;
}

void CXMLFile::CreateFromScratch()
{
    MarkChanged();
    m_childIndexes->Forget();
    m_document.clear();
    m_document.data().clear();
    m_fileName = nullptr;
    m_utf8Document = false;
    m_nodes = kUncountedNodes;
}

void CXMLFile::LoadFromFile(const char* path)
{
    LoadCheckedFile(path, DocumentCheck());
}

void CXMLFile::LoadCheckedFile(const char* path, const DocumentCheck& checkDocument)
{
    SetLastRefusal("");
    if (!path)
        throw makeFerrolynError(FERROLYN_ERR_MISSING_ARGUMENT);
    kvn::CutSaveReport cut;
    // What the read found of a cut save is said also when the load then
    // refuses the file, after the refusal.
    struct SayCut {
        const kvn::CutSaveReport& cut;
        const int unwinding = std::uncaught_exceptions();
        ~SayCut()
        {
            if (std::uncaught_exceptions() <= unwinding || cut.outcome == kvn::CutSaveReport::Outcome::None
                || cut.outcome == kvn::CutSaveReport::Outcome::Kept)
                return;
            try {
                const std::string refusal = LastRefusal();
                SetLastRefusal((refusal.empty() ? cut.message() : refusal + ". " + cut.message()).c_str());
            } catch (...) {
            }
        }
    } sayCut{cut};
    guarded([&] {
        std::string bytes;
        switch (sorrelby::readWholeFile(path, bytes, &cut)) {
        case sorrelby::ReadResult::Ok:
            break;
        case sorrelby::ReadResult::CannotOpen:
            SetLastRefusal("cannot be opened for reading");
            throw makeFerrolynError(FERROLYN_ERR_FILE_READ, path);
        case sorrelby::ReadResult::Busy:
            SetLastRefusal("another program is writing it");
            throw makeFerrolynError(FERROLYN_ERR_FILE_READ, path);
        case sorrelby::ReadResult::CutSaveKept:
            SetLastRefusal(cut.message().c_str());
            throw makeFerrolynError(FERROLYN_ERR_FILE_READ, path);
        case sorrelby::ReadResult::TooLarge:
            SetLastRefusal("larger than any data file (256 MiB)");
            throwXmlError();
        }
        // The reader takes much that is not XML and keeps it as data. It
        // and the tree recurse once per element level, and a file nested
        // deeper or with more nodes than any measurement file could
        // exhaust the stack or the memory.
        SetLastRefusal("");
        const kvn::XmlCheck check = kvn::checkXmlDocument(bytes.data(), bytes.size());
        if (!check.wellFormed) {
            SetLastRefusal(kvn::xmlFaultText(check.fault));
            throwXmlError();
        }
        // The tree holds the document's bytes, so the reader must not write
        // references as UTF-8 into ISO-8859-1 text; a reference to a
        // character ISO-8859-1 lacks makes the whole document UTF-8.
        bool utf8 = check.encoding == kvn::XmlEncoding::Utf8;
        if (!utf8 && kvn::hasWideReference(check)) {
            kvn::documentAsUtf8(bytes, check);
            utf8 = true;
        } else if (!utf8) {
            kvn::documentAsLatin1(bytes, check);
        }

        // Built straight from the text, with the layout around children
        // dropped: the writer lays the children out anew.
        ptree loaded;
        try {
            kvn::buildXmlTree(bytes.data(), bytes.size(), loaded, kvn::XmlLayout::Dropped);
        } catch (const kvn::XmlTreeError&) {
            SetLastRefusal(kvn::xmlFaultText(kvn::XmlFault::Malformed));
            throwXmlError();
        }
        // The store writes back whatever the load takes, in its own layout,
        // which may need more bytes than the file.
        const bool mayGrowPastFiles = mostStoredBytes(bytes, check) > sorrelby::kMaxXmlFileSize;
        // The text is not needed beside the tree any longer.
        std::string().swap(bytes);
        // The reader takes a text without any element as an empty document.
        bool hasElement = false;
        for (const auto& child : loaded)
            hasElement = hasElement || child.first != "<xmlcomment>";
        if (!hasElement) {
            SetLastRefusal("holds no element");
            throwXmlError();
        }
        if (checkDocument)
            checkDocument(loaded);
        // A document whose layout could pass what any file holds is written
        // to nowhere first, so that the store never refuses what was loaded.
        if (mayGrowPastFiles) {
            std::string cause;
            const auto discard = [](const char*, std::size_t) { return true; };
            if (kvn::writeXml(loaded, storeOptions(utf8), discard, &cause) == kvn::XmlWriteResult::NotXml) {
                SetLastRefusal(("cannot be stored back: " + cause).c_str());
                throwXmlError();
            }
        }
        MarkChanged();
        m_childIndexes->Forget();
        m_document.swap(loaded);
        m_utf8Document = utf8;
        m_nodes = kUncountedNodes;
    });
    m_fileName = path;
    // The load refused nothing, and says what it put back before it read.
    SetLastRefusal(cut.message().c_str());
}

void CXMLFile::StoreToFile(const char* path) const
{
    SetLastRefusal("");
    if (!path)
        throw makeFerrolynError(FERROLYN_ERR_MISSING_ARGUMENT);
    guarded([&] {
        // A document read from UTF-8 keeps its UTF-8 texts, so it is
        // declared as such; every other one holds ISO-8859-1 bytes.
        kvn::XmlWriteResult result = kvn::XmlWriteResult::SinkFailed;
        std::string cause;
        const auto writeDocument = [&](const sorrelby::ContentSink& sink) {
            result = kvn::writeXml(m_document, storeOptions(m_utf8Document), sink, &cause);
            return result == kvn::XmlWriteResult::Written;
        };
        kvn::StoreFailure failure;
        if (!sorrelby::writeFileAtomically(path, writeDocument, &failure)) {
            if (result == kvn::XmlWriteResult::NotXml) {
                SetLastRefusal(cause.c_str());
                throwXmlError();
            }
            SetLastRefusal((std::string(path) + " cannot be written: " + kvn::storeFailureCause(failure)).c_str());
            throw makeFerrolynError(FERROLYN_ERR_FILE_WRITE, path);
        }
    });
    m_fileName = path;
}

const char* CXMLFile::GetFileName() const
{
    return m_fileName;
}

int32_t CXMLFile::CountSubtrees(const ptree& node, const std::string& name) const
{
    int32_t n = 0;
    std::size_t steps = 0;
    for (const auto& child : node) {
        if (++steps > kShortWalk)
            return static_cast<int32_t>(m_childIndexes->Count(node, name));
        if (IsKey(child.first, name))
            ++n;
    }
    return n;
}

const CXMLFile::ptree& CXMLFile::GetSubtree(const ptree& node, const std::string& name, int32_t index) const
{
    if (index < 0)
        throwXmlError();
    int32_t n = 0;
    std::size_t steps = 0;
    for (const auto& child : node) {
        if (++steps > kShortWalk) {
            if (const ptree* found = m_childIndexes->At(node, name, static_cast<std::size_t>(index)))
                return *found;
            throwXmlError();
        }
        if (IsKey(child.first, name) && n++ == index)
            return child.second;
    }
    throwXmlError();
}

CXMLFile::ptree& CXMLFile::GetSubtree(ptree& node, const std::string& name, int32_t index)
{
    const CXMLFile* self = this;
    return const_cast<ptree&>(self->GetSubtree(static_cast<const ptree&>(node), name, index));
}

void CXMLFile::NondestructiveResize(ptree& node, const std::string& name, int32_t count)
{
    Child(node, xmlTagAttributes);   // must exist before anything changes
    int32_t n = 0;
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (it->first != name)
            continue;
        if (n >= count) {
            m_childIndexes->Forget();
            node.erase(it, node.end());
            break;
        }
        ++n;
    }
    while (n < count) {
        ptree& child = appendChild(node, name, empty);
        ptree& attrs = appendChild(child, xmlTagAttributes, empty);
        appendChild(attrs, xmlAttrIdx, std::to_string(n));
        appendChild(attrs, xmlAttrCount, xmlValZeroCount);
        ++n;
    }
    // Looked up again: a hand-built node may hold its attributes after the
    // children that were cut off.
    auto attrs = node.begin();
    while (attrs != node.end() && attrs->first != xmlTagAttributes)
        ++attrs;
    ptree& a = attrs != node.end() ? attrs->second : appendChild(node, xmlTagAttributes, empty);
    PutChild(a, xmlAttrCount, std::to_string(n));
}

void CXMLFile::RemoveChildren(ptree& node, const std::string& name)
{
    m_childIndexes->Forget();
    for (auto it = node.begin(); it != node.end();)
        it = IsKey(it->first, name) ? node.erase(it) : std::next(it);
}

void CXMLFile::SetValue(const std::string& first, const std::string& second,
                        const std::string& leaf, const std::string& value)
{
    // A text the loader would refuse is refused before it is copied.
    if (value.size() > sorrelby::kMaxXmlFileSize) {
        SetLastRefusal(("\"" + leaf + "\" refused: " + std::to_string(value.size())
                        + " bytes, more than a data file holds (256 MiB)").c_str());
        throwXmlError();
    }
    guarded([&] {
        ptree& group = Child(Child(Document(), first), second);
        bool present = false;
        for (const auto& child : group)
            present = present || child.first == leaf;
        if (!present)
            ReserveNodes(1, 0, "\"" + leaf + "\"");
        PutChild(group, leaf, value);
    });
}

std::size_t CXMLFile::CountNodes(const ptree& node)
{
    std::size_t nodes = 1;
    for (const auto& child : node)
        nodes += CountNodes(child.second);
    return nodes;
}

void CXMLFile::ReserveNodes(std::size_t added, std::size_t removed, const std::string& field)
{
    if (m_nodes == kUncountedNodes)
        m_nodes = CountNodes(m_document) - 1;   // the root is no node of the text
    const std::size_t most = kvn::kMeasurementFileCapacity.nodes.most;
    const std::size_t kept = m_nodes - std::min(removed, m_nodes);
    if (added > most || kept > most - added) {
        SetLastRefusal((field + " refused: the file would hold " + std::to_string(kept) + " + "
                        + std::to_string(added) + " elements and attributes, more than the "
                        + std::to_string(most) + " a data file holds")
                           .c_str());
        throwXmlError();
    }
    m_nodes = kept + added;
}

std::size_t CXMLFile::WrittenTextBytes(const std::string& text)
{
    // A text of blanks only keeps its first as a reference; elsewhere the
    // characters a reader would take as markup, and a carriage return it
    // would take as a line end, are written as references.
    if (!text.empty() && text.find_first_not_of(' ') == std::string::npos)
        return text.size() + 4;
    std::size_t bytes = text.size();
    for (const char c : text) {
        switch (c) {
        case '<':
        case '>': bytes += 3; break;
        case '&':
        case '\r': bytes += 4; break;
        case '"':
        case '\'': bytes += 5; break;
        default: break;
        }
    }
    return bytes;
}

void CXMLFile::RequireStorableText(const std::string& text, const std::string& field) const
{
    SetLastRefusal("");
    // No data file holds a text with less beside it than the shortest
    // declaration and an element around the text; a reference takes at
    // most six bytes a character.
    constexpr std::size_t kLeastBesideText = sizeof "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a></a>\n" - 1;
    constexpr std::size_t kMostText = sorrelby::kMaxXmlFileSize - kLeastBesideText;
    const std::size_t written = text.size() > kMostText / 6 ? WrittenTextBytes(text) : text.size();
    if (written > kMostText) {
        guarded([&] {
            lastRefusal = field + " refused: " + std::to_string(written)
                + " bytes as written, more than a data file holds (256 MiB)";
        });
        throwXmlError();
    }
    const std::size_t bad =
        kvn::firstInvalidCharacter(text, m_utf8Document ? kvn::XmlEncoding::Utf8 : kvn::XmlEncoding::Latin1);
    if (bad == std::string::npos)
        return;
    const unsigned byte = static_cast<unsigned char>(text[bad]);
    char cause[128];
    if (byte < 0x20)
        std::snprintf(cause, sizeof cause, " refused: control character 0x%02X at byte %zu, which XML does not hold",
                      byte, bad + 1);
    else
        std::snprintf(cause, sizeof cause, " refused: byte 0x%02X at byte %zu begins no character of this UTF-8 file",
                      byte, bad + 1);
    guarded([&] { lastRefusal = field + cause; });
    throwXmlError();
}

std::string CXMLFile::RetrieveValue(const std::string& first, const std::string& second,
                                    const std::string& leaf) const
{
    return guarded([&] { return Child(Child(Child(m_document, first), second), leaf).data(); });
}

void CXMLFile::AppendNumberItems(ptree& list, const std::string& item, const std::vector<double>& values)
{
    for (double v : values)
        requireFinite(v);
    ptree& countNode = Child(Child(list, xmlTagAttributes), xmlAttrCount);
    int32_t c = ParseCount(countNode.data());
    if (values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - static_cast<int64_t>(c)))
        throwXmlError();
    // An item, its attribute holder and its index.
    ReserveNodes(3 * values.size(), 0, "List \"" + item + "\"");
    for (double v : values) {
        ptree& child = appendChild(list, item, NumberText(v));
        appendChild(appendChild(child, xmlTagAttributes, empty), xmlAttrIdx, std::to_string(c));
        ++c;
        countNode.data() = std::to_string(c);
    }
}

void CXMLFile::ReplaceNumberItems(ptree& list, const std::string& item, const std::vector<double>& values)
{
    for (double v : values)
        requireFinite(v);
    ptree& attrs = Child(list, xmlTagAttributes);
    std::size_t removed = 0;
    for (const auto& child : list)
        if (child.first == item)
            removed += CountNodes(child.second);
    ReserveNodes(3 * values.size(), removed, "List \"" + item + "\"");
    RemoveChildren(list, item);
    int32_t c = 0;
    for (double v : values) {
        ptree& child = appendChild(list, item, NumberText(v));
        appendChild(appendChild(child, xmlTagAttributes, empty), xmlAttrIdx, std::to_string(c));
        ++c;
        PutChild(attrs, xmlAttrCount, std::to_string(c));
    }
    PutChild(attrs, xmlAttrCount, std::to_string(c));
}

std::vector<double> CXMLFile::GetNumberItems(const ptree& list, const std::string& item) const
{
    std::vector<double> values;
    for (const auto& child : list)
        if (child.first == item)
            values.push_back(ParseNumber(child.second.data()));
    return values;
}

void CXMLFile::AppendTextItems(ptree& list, const std::string& item, const std::vector<std::string>& values)
{
    ptree& countNode = Child(Child(list, xmlTagAttributes), xmlAttrCount);
    int32_t c = ParseCount(countNode.data());
    if (values.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - static_cast<int64_t>(c)))
        throwXmlError();
    ReserveNodes(3 * values.size(), 0, "List \"" + item + "\"");
    for (const std::string& v : values) {
        ptree& child = appendChild(list, item, v);
        appendChild(appendChild(child, xmlTagAttributes, empty), xmlAttrIdx, std::to_string(c));
        ++c;
        countNode.data() = std::to_string(c);
    }
}

std::vector<std::string> CXMLFile::GetTextItems(const ptree& list, const std::string& item) const
{
    std::vector<std::string> values;
    for (const auto& child : list)
        if (child.first == item)
            values.push_back(child.second.data());
    return values;
}

CXMLFile::ptree& CXMLFile::Child(ptree& node, const std::string& name)
{
    for (auto& child : node)
        if (child.first == name)
            return child.second;
    throwXmlError();
}

const CXMLFile::ptree& CXMLFile::Child(const ptree& node, const std::string& name)
{
    for (const auto& child : node)
        if (child.first == name)
            return child.second;
    throwXmlError();
}

CXMLFile::ptree& CXMLFile::PutChild(ptree& node, const std::string& name, const std::string& value)
{
    for (auto& child : node) {
        if (child.first == name) {
            child.second.data() = value;
            return child.second;
        }
    }
    return appendChild(node, name, value);
}

namespace {

bool isClassicSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The text without the white space a stream skips before and after a number.
void trimClassicSpace(const char*& first, const char*& last)
{
    while (first != last && isClassicSpace(*first))
        ++first;
    while (last != first && isClassicSpace(last[-1]))
        --last;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits, an optional fraction and an optional exponent, with at least one
// digit before the exponent; the stream reads such a text, and no other
// without a doubt, exactly as the correctly rounded conversion does.
bool isPlainDecimal(const char* p, const char* last)
{
    bool mantissa = false;
    while (p != last && isDigit(*p)) {
        ++p;
        mantissa = true;
    }
    if (p != last && *p == '.') {
        ++p;
        while (p != last && isDigit(*p)) {
            ++p;
            mantissa = true;
        }
    }
    if (!mantissa)
        return false;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != last && (*p == '+' || *p == '-'))
            ++p;
        if (p == last || !isDigit(*p))
            return false;
        while (p != last && isDigit(*p))
            ++p;
    }
    return p == last;
}

// The reading of a stream in the classic locale, for everything the plain
// path leaves: leading and trailing white space, nothing else around the
// number, and a value out of range refused.
bool parseNumberWithStream(const std::string& text, double& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v = 0.0;
    in >> v;
    if (!in.eof())
        in >> std::ws;
    if (in.fail() || in.bad() || in.get() != std::char_traits<char>::eof())
        return false;
    value = v;
    return true;
}

bool parseCountWithStream(const std::string& text, long long& value)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    long long v = 0;
    in >> v;
    if (!in.eof())
        in >> std::ws;
    if (in.fail() || in.bad() || in.get() != std::char_traits<char>::eof())
        return false;
    value = v;
    return true;
}

} // namespace

std::string CXMLFile::NumberText(double value)
{
    // printf's conversions in the "C" locale, which the stream used before.
    char text[64];
    // Only values near 1e9 can round to nine digits with the exponent 9.
    const double magnitude = std::fabs(value);
    if (magnitude >= 9e8 && magnitude < 2e10) {
        // Nine significant digits; the exponent form starts only above
        // 1e9 so that whole gigahertz frequencies stay plain integers.
        const auto sci = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 8);
        const char* e = std::find(text, sci.ptr, 'e');
        int exponent = 0;
        const char* digits = e + 1 + (e[1] == '+' ? 1 : 0);
        std::from_chars(digits, sci.ptr, exponent);
        if (exponent == 9) {
            std::string plain = value < 0 ? "-" : "";
            for (const char* p = text; p != e; ++p)
                if (isDigit(*p))
                    plain += *p;
            return plain + "0";
        }
    }
    const auto general = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9);
    return std::string(text, general.ptr);
}

bool CXMLFile::TryParseNumber(const std::string& text, double& value)
{
    // The property tree's own translator rules: leading and trailing white
    // space, nothing else around the number; always the classic locale.
    const char* first = text.data();
    const char* last = first + text.size();
    trimClassicSpace(first, last);
    const char* number = first != last && (*first == '-' || *first == '+') ? first + 1 : first;
    if (isPlainDecimal(number, last)) {
        // from_chars takes no plus sign.
        double v = 0.0;
        const auto read = std::from_chars(*first == '+' ? number : first, last, v);
        if (read.ec == std::errc() && read.ptr == last) {
            value = v;
            return true;
        }
    }
    return parseNumberWithStream(text, value);
}

double CXMLFile::ParseNumber(const std::string& text)
{
    double v = 0.0;
    if (!TryParseNumber(text, v))
        throwXmlError();
    return v;
}

int32_t CXMLFile::ParseCount(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    trimClassicSpace(first, last);
    const char* digits = first != last && (*first == '-' || *first == '+') ? first + 1 : first;
    long long v = 0;
    bool read = false;
    if (digits != last && last - digits <= 18 && std::all_of(digits, last, isDigit)) {
        std::from_chars(digits, last, v);
        if (*first == '-')
            v = -v;
        read = true;
    }
    if ((!read && !parseCountWithStream(text, v)) || v < std::numeric_limits<int32_t>::min()
        || v > std::numeric_limits<int32_t>::max())
        throwXmlError();
    return static_cast<int32_t>(v);
}
