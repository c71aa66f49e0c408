/*
 * Keeps registry values in a text file that is loaded whole for a lookup and rewritten whole for a
 * change, with no content cached between calls. Lookups and changes both go through load(), which
 * hands the file's text to parse(). For a change, setValue() then edits the parsed maps and
 * store() serializes them and replaces the file. The maps are keyed by lower-case names with the
 * written spelling held beside them, so lookups ignore case while output keeps it. Lookups make do
 * with the good lines of a damaged file, but a change needs every line to parse.
 */
#include "kvnregistry/registrystore.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include <kvn_common/fileread.h>
#include <kvn_common/filestore.h>

namespace kvnreg {

namespace {

// Changes only ASCII letters, independent of the locale, and never the length. subKeys() relies on
// equal lengths when it cuts the written spelling at offsets found in the lower-case key.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Dropping '\r' as well lets files with CRLF line ends parse.
std::string trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

// Expects a key already in lower case. Something must follow the root's backslash, so a header
// that names a root alone is refused.
bool validRoot(const std::string& keyLower)
{
    const std::string roots[] = {"hkey_local_machine\\", "hkey_current_user\\"};
    for (const auto& r : roots)
        if (keyLower.compare(0, r.size(), r) == 0 && keyLower.size() > r.size())
            return true;
    return false;
}

// Quoted string with \" and \\ escapes.
bool parseQuoted(const std::string& s, std::string& out)
{
    // The length check comes first because a lone quote would count as both the opening and the
    // closing one.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return false;
    out.clear();
    for (size_t i = 1; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            // A backslash right before the final quote would escape it and leave the string open,
            // so text such as "a\" is refused.
            if (i + 2 >= s.size())
                return false;
            c = s[++i];
            if (c != '"' && c != '\\')
                return false;
        } else if (c == '"') {
            return false;
        }
        out.push_back(c);
    }
    return true;
}

// Escapes exactly the two characters that parseQuoted() unescapes, so a one-line text survives
// being written and read back.
std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Accepts one to eight hex digits, which always fit 32 bits, and sets the output only on success.
// For "dword:2a" v becomes 2, then 2 * 16 + 10 = 42.
bool parseDword(const std::string& s, uint32_t& out)
{
    if (s.size() < 7 || lower(s.substr(0, 6)) != "dword:")
        return false;
    std::string hex = s.substr(6);
    if (hex.empty() || hex.size() > 8)
        return false;
    uint32_t v = 0;
    for (char c : hex) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        v = (v << 4) | uint32_t(d);
    }
    out = v;
    return true;
}

// Guards g_systemPath, which system() may read while another thread sets it.
std::mutex g_systemMutex;
std::string g_systemPath;
std::atomic<bool> g_writesRefused{false};

} // namespace

std::string rootName(Root root)
{
    return root == Root::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

RegistryStore::RegistryStore(std::string path) : m_path(std::move(path)) {}

// Replaces whatever the output held and keeps every good line even when the result is false, which
// is what lets lookups answer from a damaged file.
bool RegistryStore::parse(const std::string& text, RegistryData& out, std::vector<std::string>* errors)
{
    out = RegistryData();
    bool ok = true;
    auto fail = [&](size_t line, const char* what) {
        ok = false;
        if (errors)
            errors->push_back("line " + std::to_string(line) + ": " + what);
    };
    std::string section;   // lower case; empty before the first valid header
    size_t pos = 0, lineNo = 0;
    // With <= the last line is handled even without a newline. A text that ends in one yields an
    // extra empty line, which is skipped; then pos is size + 1 and the loop ends.
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string line = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        ++lineNo;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.find('\0') != std::string::npos) {
            fail(lineNo, "NUL character");
            continue;
        }
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                fail(lineNo, "malformed key header");
                // Forgetting the section makes the values under a bad header fail too, instead of
                // landing in the key before it.
                section.clear();
                continue;
            }
            std::string key = trim(line.substr(1, line.size() - 2));
            std::string keyLower = lower(key);
            if (!validRoot(keyLower)) {
                fail(lineNo, "key outside HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER");
                section.clear();
                continue;
            }
            section = keyLower;
            // The lookup creates the key, so a header without values is still present for
            // keyExists() and is written back.
            out.keys[section];
            if (!out.keySpelling.count(section))
                out.keySpelling[section] = key;
            continue;
        }
        size_t eq = line.find('=');
        // The first '=' divides the line, so a name cannot contain one but quoted text can.
        if (eq == std::string::npos || eq == 0) {
            fail(lineNo, "expected name=value");
            continue;
        }
        if (section.empty()) {
            fail(lineNo, "value before any key header");
            continue;
        }
        std::string name = trim(line.substr(0, eq));
        std::string data = trim(line.substr(eq + 1));
        RegistryValue v;
        if (parseDword(data, v.dword)) {
            v.type = RegistryValue::Dword;
        } else if (parseQuoted(data, v.text)) {
            v.type = RegistryValue::String;
        } else {
            fail(lineNo, "value is neither dword:XXXXXXXX nor a quoted string");
            continue;
        }
        std::string nameLower = lower(name);
        // A repeated name overrides the earlier value and its spelling, whereas a repeated key
        // header adds to the same key and keeps its first spelling.
        out.keys[section][nameLower] = v;
        out.valueSpelling[section + "\\" + nameLower] = name;
    }
    return ok;
}

// Writes only what the maps hold, sorted by lower-case key and name. Comments and the original
// order of the file are therefore lost on the first change.
std::string RegistryStore::serialize(const RegistryData& data)
{
    std::string out;
    for (const auto& k : data.keys) {
        auto ks = data.keySpelling.find(k.first);
        out += "[" + (ks != data.keySpelling.end() ? ks->second : k.first) + "]\n";
        for (const auto& v : k.second) {
            auto vs = data.valueSpelling.find(k.first + "\\" + v.first);
            out += (vs != data.valueSpelling.end() ? vs->second : v.first) + "=";
            if (v.second.type == RegistryValue::Dword) {
                char buf[16];
                // Padded to eight digits: 42 becomes dword:0000002a.
                std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(v.second.dword));
                out += buf;
            } else {
                out += quote(v.second.text);
            }
            out += "\n";
        }
        out += "\n";
    }
    return out;
}

// An absent file counts as success with no data, so a first write can create it. On a parse
// failure the result is false but data still holds the good lines; the other failures leave it
// empty, and the read methods use that to tell the cases apart.
bool RegistryStore::load(RegistryData& data, bool& exists) const
{
    data = RegistryData();
    exists = false;
    // A FIFO or a folder is refused at once, and the size is known before
    // anything is read.
    std::string text;
    kvn::CutSaveReport cut;
    const kvn::FileReadResult read = kvn::readRegularFile(m_path.c_str(), kMaxFileSize, text, 0, &cut);
    // What the read found of a cut save is said also when the file loads.
    if (cut.outcome != kvn::CutSaveReport::Outcome::None)
        m_lastError = cut.message();
    switch (read) {
    case kvn::FileReadResult::Ok:
        break;
    case kvn::FileReadResult::CutSaveKept:
        exists = true;
        m_lastError = cut.message();
        return false;
    case kvn::FileReadResult::CannotOpen: {
        // Saved before stat(), which may overwrite errno.
        const int openError = errno;
        struct stat st;
        const bool found = ::stat(m_path.c_str(), &st) == 0;
        // Only ENOENT means absent. If stat() fails for another reason, such as a folder that may
        // not be searched, the file may well exist, and treating it as empty would let a write
        // replace its content.
        if (!found && errno == ENOENT)
            return true;
        exists = true;
        m_lastError = "cannot open " + m_path + ": "
                    + (found && !S_ISREG(st.st_mode) ? std::string("not a regular file") : std::strerror(openError));
        return false;
    }
    case kvn::FileReadResult::TooLarge:
        exists = true;
        m_lastError = m_path + " is larger than 1 MiB";
        return false;
    default:
        exists = true;
        m_lastError = "cannot read " + m_path;
        return false;
    }
    exists = true;
    std::vector<std::string> errors;
    // parse() adds an entry for each failure, so errors has a front() whenever it returns false.
    // Only that first one is reported.
    if (!parse(text, data, &errors)) {
        m_lastError = m_path + ": " + errors.front()
                    + (cut.outcome == kvn::CutSaveReport::Outcome::None ? std::string() : ". " + cut.message());
        return false;
    }
    return true;
}

bool RegistryStore::store(const RegistryData& data)
{
    // Empty for a bare file name and for a file directly under "/"; neither needs a folder made.
    std::string dir = m_path.substr(0, m_path.find_last_of('/') == std::string::npos ? 0 : m_path.find_last_of('/'));
    // For "/a/b" this tries "/a" and then "/a/b". The results of mkdir() are ignored because
    // existing folders fail too; a folder that is really missing makes the file write below fail.
    if (!dir.empty()) {
        // Create missing parent folders one level at a time.
        for (size_t p = 1; p <= dir.size(); ++p)
            if (p == dir.size() || dir[p] == '/')
                ::mkdir(dir.substr(0, p).c_str(), 0755);
    }
    // The program's one writer: a link stays a link, the mode and group
    // stay, and a failure keeps the old file.
    const std::string text = serialize(data);
    kvn::StoreFailure failure;
    if (!kvn::replaceFileContent(m_path.c_str(), text, &failure)) {
        m_lastError = "cannot write " + m_path + ": " + kvn::storeFailureCause(failure);
        return false;
    }
    return true;
}

// Must build the same form that parse() uses for its sections, for example
// "hkey_current_user\software\x", or no lookup would match.
static std::string fullKey(Root root, const std::string& key)
{
    return lower(rootName(root) + "\\" + key);
}

// A missing value, or one of another type, returns false with the output untouched and adds no
// error text. lastError() then holds only what load() left there.
bool RegistryStore::readDword(Root root, const std::string& key, const std::string& name, uint32_t& out) const
{
    RegistryData data;
    bool exists;
    m_lastError.clear();
    // A partly malformed file still answers from its good lines.
    if (!load(data, exists) && data.keys.empty())
        return false;
    auto k = data.keys.find(fullKey(root, key));
    if (k == data.keys.end())
        return false;
    auto v = k->second.find(lower(name));
    if (v == k->second.end() || v->second.type != RegistryValue::Dword)
        return false;
    out = v->second.dword;
    return true;
}

bool RegistryStore::readString(Root root, const std::string& key, const std::string& name, std::string& out) const
{
    RegistryData data;
    bool exists;
    m_lastError.clear();
    if (!load(data, exists) && data.keys.empty())
        return false;
    auto k = data.keys.find(fullKey(root, key));
    if (k == data.keys.end())
        return false;
    auto v = k->second.find(lower(name));
    if (v == k->second.end() || v->second.type != RegistryValue::String)
        return false;
    out = v->second.text;
    return true;
}

// Shared path of all changes; a null value means delete. Every check comes before store(), so a
// rejected change leaves the file as it was.
bool RegistryStore::setValue(Root root, const std::string& key, const std::string& name, const RegistryValue* value)
{
    m_lastError.clear();
    // These characters would not survive a round trip: '=' would end the name early, a leading '['
    // would turn the line into a key header, and a line break would split it.
    if (key.empty() || name.empty() || name.find_first_of("=\n\r[") != std::string::npos
        || key.find_first_of("]\n\r") != std::string::npos) {
        m_lastError = "invalid key or value name";
        return false;
    }
    // quote() does not escape line breaks, so such a text would be cut in two when the file is
    // read.
    if (value && value->type == RegistryValue::String && value->text.find_first_of("\n\r") != std::string::npos) {
        m_lastError = "string values hold one line";
        return false;
    }
    // Tested before the file is loaded, so a refusal looks the same whatever state the file is in,
    // and it covers deletes as well.
    if (g_writesRefused) {
        m_lastError = "access denied: " + m_path;
        return false;
    }
    RegistryData data;
    bool exists;
    // Stops at a single malformed line, because store() writes only what was parsed and would
    // silently drop the rest.
    if (!load(data, exists))
        return false;
    std::string k = fullKey(root, key);
    std::string n = lower(name);
    if (value) {
        data.keys[k][n] = *value;
        // An existing key keeps the spelling it has, while the value takes the spelling of the
        // latest write.
        if (!data.keySpelling.count(k))
            data.keySpelling[k] = rootName(root) + "\\" + key;
        data.valueSpelling[k + "\\" + n] = name;
    } else {
        auto it = data.keys.find(k);
        // Deleting what is not there succeeds without touching the file. The erase happens inside
        // this condition, so past it the value is gone; its key stays, even when it has no values
        // left.
        if (it == data.keys.end() || !it->second.erase(n))
            return true;
        data.valueSpelling.erase(k + "\\" + n);
    }
    return store(data);
}

bool RegistryStore::writeDword(Root root, const std::string& key, const std::string& name, uint32_t value)
{
    RegistryValue v;
    v.type = RegistryValue::Dword;
    v.dword = value;
    return setValue(root, key, name, &v);
}

bool RegistryStore::writeString(Root root, const std::string& key, const std::string& name, const std::string& value)
{
    RegistryValue v;
    v.type = RegistryValue::String;
    v.text = value;
    return setValue(root, key, name, &v);
}

bool RegistryStore::deleteValue(Root root, const std::string& key, const std::string& name)
{
    return setValue(root, key, name, nullptr);
}

bool RegistryStore::keyExists(Root root, const std::string& key) const
{
    RegistryData data;
    bool exists;
    m_lastError.clear();
    if (!load(data, exists) && data.keys.empty())
        return false;
    const std::string k = fullKey(root, key);
    // Only keys with a header of their own are in the map. A parent known just from deeper headers
    // is found by the prefix search below.
    if (data.keys.count(k))
        return true;
    // The closing backslash keeps a key "foo" from being found because of a sibling "foobar".
    const std::string below = k + "\\";
    // The map is sorted, so if any key starts with this prefix, the first one not less than it
    // does; one comparison is enough.
    auto it = data.keys.lower_bound(below);
    return it != data.keys.end() && it->first.compare(0, below.size(), below) == 0;
}

std::vector<std::string> RegistryStore::subKeys(Root root, const std::string& key) const
{
    std::vector<std::string> out;
    RegistryData data;
    bool exists;
    m_lastError.clear();
    if (!load(data, exists) && data.keys.empty())
        return out;
    const std::string prefix = fullKey(root, key) + "\\";
    // Keying by lower case merges the many deeper keys of one child and gives the promised order.
    std::map<std::string, std::string> children;   // lower -> as written
    // Keys with a common prefix stand next to each other in the map, so the first mismatch ends
    // the search.
    for (auto it = data.keys.lower_bound(prefix); it != data.keys.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        // For a direct child there is no further backslash and end is npos; the count is then huge
        // and substr() stops at the end of the key.
        const size_t end = it->first.find('\\', prefix.size());
        const std::string childLower = it->first.substr(prefix.size(), end - prefix.size());
        if (childLower.empty() || children.count(childLower))
            continue;
        // Spelling as written, taken from the key header that names it.
        std::string name = childLower;
        auto ks = data.keySpelling.find(it->first);
        // Both spellings have the same length, so the offsets carry over: below
        // "HKEY_CURRENT_USER\A", the header "HKEY_CURRENT_USER\A\Bee\C" gives "Bee". The first
        // matching key in map order decides the spelling.
        if (ks != data.keySpelling.end() && ks->second.size() >= prefix.size() + childLower.size())
            name = ks->second.substr(prefix.size(), childLower.size());
        children[childLower] = name;
    }
    for (const auto& c : children)
        out.push_back(c.second);
    return out;
}

void RegistryStore::setWritesRefused(bool refused)
{
    g_writesRefused = refused;
}

bool RegistryStore::writesRefused()
{
    return g_writesRefused;
}

// A file or config variable that is set but empty counts as unset. Without HOME the path is
// relative to the current folder.
std::string RegistryStore::defaultPath()
{
    if (const char* p = std::getenv("KVN_REGISTRY_FILE"); p && *p)
        return p;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        return std::string(x) + "/korvane/registry.ini";
    const char* home = std::getenv("HOME");
    return std::string(home ? home : ".") + "/.config/korvane/registry.ini";
}

// The path is settled when the store is made, so setSystemPath() affects stores obtained
// afterwards, not those already held.
RegistryStore RegistryStore::system()
{
    std::lock_guard<std::mutex> lock(g_systemMutex);
    return RegistryStore(g_systemPath.empty() ? defaultPath() : g_systemPath);
}

void RegistryStore::setSystemPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_systemMutex);
    g_systemPath = path;
}

} // namespace kvnreg
