#ifndef KVNREGISTRY_REGISTRYSTORE_H
#define KVNREGISTRY_REGISTRYSTORE_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvnreg {

enum class Root { LocalMachine, CurrentUser };

// One registry value as it stands in the file: "dword:0000002a" or a quoted
// string.
struct RegistryValue {
    enum Type { Dword, String } type = Dword;
    uint32_t dword = 0;
    std::string text;
};

// Parsed content: "<ROOT>\<key path>" (lower case) -> value name (lower case)
// -> value. Lookups ignore letter case as the system registry does.
struct RegistryData {
    std::map<std::string, std::map<std::string, RegistryValue>> keys;
    std::map<std::string, std::string> keySpelling;     // lower -> as written
    std::map<std::string, std::string> valueSpelling;   // key\value lower -> as written
};

// The registry values of the program, kept in an INI-like file:
//   [HKEY_LOCAL_MACHINE\Software\Velda&Kornish\WmxDll]
//   LongDistanceConnection=dword:00000001
//   Name="text"
// Lines starting with ';' or '#' are comments. The file is read on every
// access and written through a temporary file that replaces it, so other
// processes and a failing write never see half a file.
class RegistryStore
{
public:
    explicit RegistryStore(std::string path);

    const std::string& path() const { return m_path; }

    // Absent file, key or value, or a value of another type: false.
    bool readDword(Root root, const std::string& key, const std::string& name, uint32_t& out) const;
    bool readString(Root root, const std::string& key, const std::string& name, std::string& out) const;
    // A file that does not parse is left alone and the write fails.
    bool writeDword(Root root, const std::string& key, const std::string& name, uint32_t value);
    bool writeString(Root root, const std::string& key, const std::string& name, const std::string& value);
    bool deleteValue(Root root, const std::string& key, const std::string& name);

    // True when the key, or any key below it, is present.
    bool keyExists(Root root, const std::string& key) const;
    // Names of the keys directly below a key, as written, in name order
    // (ignoring letter case). Absent key: empty.
    std::vector<std::string> subKeys(Root root, const std::string& key) const;

    // Makes every write of every store fail as the system registry does for a
    // user without administrator rights (tests; the program runs as root in CI,
    // so file permissions cannot refuse a write there).
    static void setWritesRefused(bool refused);
    static bool writesRefused();

    // Text of the last failure (empty after a success), or, after a read
    // that found a cut save of the file, what it found ("The save of '...'
    // was cut; its previous content was put back.").
    std::string lastError() const { return m_lastError; }

    // Parses file content; malformed lines are reported ("line N: ...") and
    // skipped. Returns false when any line was malformed.
    static bool parse(const std::string& text, RegistryData& out, std::vector<std::string>* errors);
    static std::string serialize(const RegistryData& data);

    // The store the program uses: $KVN_REGISTRY_FILE, else
    // $XDG_CONFIG_HOME/korvane/registry.ini, else ~/.config/korvane/registry.ini.
    static std::string defaultPath();
    static RegistryStore system();
    // Points the program's store at another file (tests); empty restores the default.
    static void setSystemPath(const std::string& path);

    static constexpr size_t kMaxFileSize = 1 << 20;

private:
    bool load(RegistryData& data, bool& exists) const;
    bool store(const RegistryData& data);
    bool setValue(Root root, const std::string& key, const std::string& name, const RegistryValue* value);

    std::string m_path;
    mutable std::string m_lastError;
};

std::string rootName(Root root);

} // namespace kvnreg

#endif
