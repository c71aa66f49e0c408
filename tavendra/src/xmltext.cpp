/*
 * Turns numbers and property trees into text and back, holding to one rule: what is written must
 * read back to the same value or tree. Number formatting tries rising precisions and parses its
 * own output; the properties text goes through the document reader before it is handed out. Causes
 * of refusals and load warnings are kept in thread-local variables, and the CTavendra getters
 * return pointers to them. A pointer into one of the strings holds until that string next changes
 * on the same thread.
 */
#include "xmltext.h"

#include "tavendra_internal.h"
#include "tavendra/ctavendra.h"

#include <kvn_common/xmltree.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>

namespace tavendra {

namespace {

std::string streamWithPrecision(double v, int precision)
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    os << std::setprecision(precision) << v;
    return os.str();
}

// What the stream writes for a finite value ("%g" at that precision),
// without building a stream: the set's numbers are formatted one by one.
std::string withPrecision(double v, int precision)
{
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, v, std::chars_format::general, precision).ptr;
    return std::string(text, end);
}

bool readsBack(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end;
}

} // namespace

// Six digits suffice for 0.1, which comes out as 0.1, while 1.0/3 fails at 6 to 15 digits and
// returns at 16 as 0.3333333333333333. Seventeen significant digits identify any finite double, so
// the last return needs no check.
std::string formatReal(double v)
{
    if (!std::isfinite(v))
        return streamWithPrecision(v, 6);
    for (int p = 6; p < 17; ++p) {
        const std::string s = withPrecision(v, p);
        double back;
        if (readsBack(s, back) && back == v)
            return s;
    }
    return withPrecision(v, 17);
}

// Nine digits identify any finite float. The candidate is read as a double and narrowed before the
// comparison, so 0.1f stays 0.1 and does not grow the digits of its double value, 0.10000000149.
std::string formatFloat(float v)
{
    if (!std::isfinite(v))
        return streamWithPrecision(v, 6);
    for (int p = 6; p < 9; ++p) {
        const std::string s = withPrecision(v, p);
        double back;
        if (readsBack(s, back) && static_cast<float>(back) == v)
            return s;
    }
    return withPrecision(v, 9);
}

std::string formatInteger(int64_t v)
{
    char text[24];
    return std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
}

// The texts the stream writes for values that are not finite (V3.1 sets
// written before the writer refused them hold these).
bool parseNonFinite(const std::string& text, double& out)
{
    // Whitespace is dropped wherever it stands and case is ignored, so -INF between blanks gives
    // minus infinity. One leading sign is taken off; a sign before nan is accepted and has no
    // effect.
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool negative = !t.empty() && t[0] == '-';
    if (!t.empty() && (t[0] == '-' || t[0] == '+'))
        t.erase(0, 1);
    if (t == "inf" || t == "infinity") {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (t == "nan") {
        out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    return false;
}

bool parseDouble(const std::string& text, double& out)
{
    if (parseNonFinite(text, out))
        return true;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double v;
    in >> v;
    if (in.fail())
        return false;
    in >> std::ws;
    // Only eof decides here, because skipping whitespace on a stream already at its end may set
    // failbit. A text such as "1.5 m" leaves the m unread and is refused.
    if (!in.eof())
        return false;
    out = v;
    return true;
}

bool parseInt32(const std::string& text, int32_t& out)
{
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    // Read in 64 bits so that 2147483648 arrives intact and is refused by the range test rather
    // than wrapping.
    int64_t v;
    in >> v;
    if (in.fail() || v < INT32_MIN || v > INT32_MAX)
        return false;
    in >> std::ws;
    if (!in.eof())
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

double childDouble(const kvn::PropertyTree& node, const std::string& key)
{
    auto it = node.find(key);
    double v = 0.0;
    if (it == node.not_found() || !parseDouble(it->second.data(), v))
        return 0.0;
    return v;
}

float childFloat(const kvn::PropertyTree& node, const std::string& key)
{
    return static_cast<float>(childDouble(node, key));
}

const kvn::PropertyTree* nodeAt(const kvn::PropertyTree& node, const std::string& path)
{
    const kvn::PropertyTree* at = &node;
    if (path.empty())
        return at;
    // For a.b the first pass looks up a and moves step to 2; the second finds no further dot,
    // looks up b and ends the loop. A trailing dot asks for a child with an empty name.
    for (std::size_t step = 0; step != std::string::npos;) {
        const std::size_t dot = path.find('.', step);
        const auto it = at->find(path.substr(step, dot == std::string::npos ? dot : dot - step));
        if (it == at->end())
            return nullptr;
        at = &it->second;
        step = dot == std::string::npos ? dot : dot + 1;
    }
    return at;
}

kvn::PropertyTree& childMade(kvn::PropertyTree& node, const std::string& name)
{
    const auto it = node.find(name);
    return it != node.end() ? it->second : node.push_back({name, kvn::PropertyTree()})->second;
}

// Holds a pointer, not a copy: whatever setXmlRefusal is given must outlive its use, as a string
// literal does.
thread_local const char* lastXmlRefusal = "";

kvn::XmlFault refused(kvn::XmlFault fault)
{
    lastXmlRefusal = kvn::xmlFaultText(fault);
    return fault;
}

void setXmlRefusal(const char* cause)
{
    lastXmlRefusal = cause;
}

// The check runs first because the conversion needs its result, and the tree is built from the
// converted bytes. Building goes into a local tree that is swapped in last, so a refusal or an
// exception midway leaves the caller's tree as it was.
kvn::XmlFault readXmlDocument(std::string bytes, kvn::PropertyTree& tree, int maxDepth, kvn::XmlEncoding undeclared,
                              kvn::XmlControls controls, const kvn::XmlNodeBound& bound)
{
    lastXmlRefusal = "";
    const kvn::XmlCheck check = kvn::checkXmlDocument(bytes.data(), bytes.size(), maxDepth, kvn::kMaxXmlNodes,
                                                      undeclared, controls, bound);
    if (!check.wellFormed)
        return refused(check.fault);
    const kvn::XmlFault fault = kvn::documentAsLatin1(bytes, check);
    if (fault != kvn::XmlFault::None)
        return refused(fault);
    // Built straight from the text: no parser tree beside the property tree.
    kvn::PropertyTree read;
    try {
        kvn::buildXmlTree(bytes.data(), bytes.size(), read, kvn::XmlLayout::Kept);
    } catch (const kvn::XmlTreeError&) {
        return refused(kvn::XmlFault::Malformed);
    }
    tree.swap(read);
    return kvn::XmlFault::None;
}

std::size_t countXmlNodes(const kvn::PropertyTree& tree)
{
    std::size_t nodes = 0;
    for (const auto& child : tree)
        nodes += 1 + countXmlNodes(child.second);
    return nodes;
}

} // namespace tavendra

const char* CTavendra::LastXmlRefusal()
{
    return tavendra::lastXmlRefusal;
}

namespace tavendra {
namespace {
thread_local std::string lastLoadWarning;
thread_local std::string lastSetterRefusal;
thread_local std::string lastStoreRefusal;
} // namespace

void setStoreRefusal(std::string text)
{
    lastStoreRefusal = std::move(text);
}

void clearLoadWarning()
{
    lastLoadWarning.clear();
}

void setLoadWarning(std::string text)
{
    lastLoadWarning = std::move(text);
}

void addLoadWarning(const std::string& text)
{
    lastLoadWarning = lastLoadWarning.empty() ? text : text + "\n" + lastLoadWarning;
}

} // namespace tavendra

const char* CTavendra::LastLoadWarning()
{
    return tavendra::lastLoadWarning.c_str();
}

const char* CTavendra::LastStoreRefusal()
{
    return tavendra::lastStoreRefusal.c_str();
}

const char* CTavendra::LastSetterRefusal()
{
    return tavendra::lastSetterRefusal.c_str();
}

namespace tavendra {

kvn::XmlWriteOptions setXmlOptions(int indent, kvn::XmlControls controls)
{
    kvn::XmlWriteOptions options;
    options.encoding = kvn::XmlEncoding::Latin1;
    options.indent = indent;
    options.normalised = kvn::XmlNormalised::Raw;
    options.controls = controls;
    return options;
}

std::string propertiesText(const kvn::PropertyTree& tree, kvn::XmlControls controls)
{
    checkXmlKeys(tree);
    kvn::XmlWriteOptions options = setXmlOptions(0, controls);
    // Writer and read-back share this depth limit, so a tree too deep for the reader is refused
    // with 213 here and not at the next load.
    options.maxDepth = kMaxPropertyTextDepth;
    std::string text;
    if (!kvn::xmlText(tree, options, text))
        fail(kErrContent);
    // The text must read back to the same tree through the loader's own
    // reader (some trees the writer takes read back otherwise, a value
    // beside text pieces for one): otherwise the format cannot hold these
    // properties.
    kvn::PropertyTree back;
    if (readXmlDocument(text, back, kMaxPropertyTextDepth, kvn::XmlEncoding::Latin1, controls,
                        kvn::kXmlPropertiesNodes)
            != kvn::XmlFault::None
        || !(back == tree))
        fail(kErrContent);
    return text;
}

namespace {
std::string quoted(const std::string& text)
{
    return '"' + text + '"';
}
} // namespace

void refuseSetter(int32_t code, const std::string& field, const std::string& cause)
{
    // Storing the text may run out of memory; the refusal itself must still reach the caller, so
    // the text is then dropped and the code thrown regardless.
    try {
        // A path or text from Lua may hold a NUL: shown escaped, the text
        // is read whole through a C string.
        std::string text;
        for (const char c : field + " refused: " + cause) {
            if (c == '\0')
                text += "\\0";
            else
                text += c;
        }
        lastSetterRefusal = std::move(text);
    } catch (const std::bad_alloc&) {
        lastSetterRefusal.clear();
    }
    fail(code);
}

void clearSetterRefusal()
{
    lastSetterRefusal.clear();
}

// Clears the last refusal first, so an accepted text leaves none behind. Then come two tests:
// characters no store holds, and a trial write of a tree properties.v through propertiesText,
// whose 213 is turned into a refusal naming the field while other errors pass on.
void checkStorableText(const std::string& text, const std::string& field)
{
    clearSetterRefusal();
    // The strictest store: a V4 member, which foreign XML readers read.
    if (text.empty())
        return;
    const std::size_t bad = kvn::firstInvalidCharacter(text, kvn::XmlEncoding::Latin1);
    if (bad != std::string::npos) {
        char cause[96];
        // Positions are shown counted from 1: for x, 0x01, y the bad index is 1 and the message
        // says byte 2. The cast through unsigned char keeps bytes from 0x80 up from being
        // sign-extended in the hex output.
        std::snprintf(cause, sizeof cause, "control character 0x%02X at byte %zu, which no store holds",
                      static_cast<unsigned>(static_cast<unsigned char>(text[bad])), bad + 1);
        refuseSetter(kErrContent, field, cause);
    }
    kvn::PropertyTree tree;
    tree.put("properties", std::string()).put("v", text);
    try {
        propertiesText(tree);
    } catch (const FerrolynDLLError& e) {
        if (e.code != kErrContent)
            throw;
        refuseSetter(kErrContent, field, "the stores' XML would not give the text back unchanged");
    }
}

// An accepted key leaves an earlier refusal text in place. The added hint appears when the first
// character alone is no name: "1a" gets it, "a b" does not.
void checkStorableKey(const std::string& k, const std::string& field)
{
    if (isXmlName(k))
        return;
    std::string cause = "path step " + quoted(k) + " is no XML name";
    if (!k.empty() && !isXmlName(k.substr(0, 1)))
        cause += " (it begins with " + quoted(k.substr(0, 1)) + ", not a letter, '_' or ':')";
    refuseSetter(kErrContent, field, cause);
}

bool isXmlName(const std::string& key)
{
    // The texts are ISO-8859-1: a byte is a character.
    return kvn::isXmlName(key, kvn::XmlEncoding::Latin1);
}

// Keys in angle brackets would fail the name test, so they are handled before it. Attributes must
// have proper names and no nodes below them; ordinary elements are checked recursively.
void checkXmlKeys(const kvn::PropertyTree& tree)
{
    for (const auto& child : tree) {
        const std::string& key = child.first;
        if (key == "<xmlattr>") {
            for (const auto& attr : child.second)
                if (!isXmlName(attr.first) || !attr.second.empty())
                    fail(kErrContent);
            continue;
        }
        if (key == "<xmlcomment>" || key == "<xmltext>")
            continue;
        if (!isXmlName(key))
            fail(kErrContent);
        checkXmlKeys(child.second);
    }
}

} // namespace tavendra
