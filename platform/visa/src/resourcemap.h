#ifndef KVNVISA_RESOURCEMAP_H
#define KVNVISA_RESOURCEMAP_H

// Resource names and where they lead: the simulated instruments named in the
// resource file (environment variable KVN_VISA_RESOURCES) and the search
// expressions of viFindRsrc.

#include <cstdint>
#include <string>
#include <vector>

namespace kvnvisa {

struct MappedResource {
    std::string name;   // as written in the file
    std::string host;   // loopback only
    uint16_t port = 0;
};

constexpr const char* kResourceFileVariable = "KVN_VISA_RESOURCES";

// Entries of a resource file text: "<resource> <host>:<port>" per line,
// '#' starts a comment. Lines that do not parse, or that name anything but a
// loopback host, are skipped.
std::vector<MappedResource> parseResourceFile(const std::string& text);
// Reads the file the environment names; empty when there is none.
std::vector<MappedResource> loadResourceFile();

// Upper case, with the optional USB interface number "::0::INSTR" folded, so
// the two spellings of one USB instrument compare equal.
std::string canonicalResourceName(const std::string& name);

// Matches a resource name against a VISA search expression ('?' any
// character, '*' and '+' repetition, [..] classes, '|' and () groups, '\'
// escapes), letter case ignored. *valid is false for an expression that does
// not compile.
bool matchResourceExpression(const std::string& expression, const std::string& name, bool* valid);

// Splits at "::" (sections kept as written).
std::vector<std::string> splitResource(const std::string& name);

} // namespace kvnvisa

#endif
