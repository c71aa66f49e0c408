// What Python's ElementTree reads from the XML members of a ZIP archive:
// the judge of whether an archive is readable as the texts it was given.
#ifndef KVN_TESTSUPPORT_ELEMENTTREETEXTS_H
#define KVN_TESTSUPPORT_ELEMENTTREETEXTS_H

#include <cstdio>
#include <string>

namespace kvntest {

// repr() of the text of every element (or of those with the tag), one a
// line, in UTF-8; empty when Python fails.
inline std::string elementTreeTexts(const std::string& archivePath, const char* tag = nullptr)
{
    const std::string command = std::string("python3 -c \"\n"
                                            "import sys, zipfile, xml.etree.ElementTree as ET\n"
                                            "z = zipfile.ZipFile(sys.argv[1])\n"
                                            "tag = sys.argv[2] if len(sys.argv) > 2 else None\n"
                                            "for n in z.namelist():\n"
                                            "    if n.endswith('.xml'):\n"
                                            "        for e in ET.fromstring(z.read(n)).iter(tag):\n"
                                            "            sys.stdout.buffer.write(repr(e.text).encode('utf-8') + b'\\n')\n"
                                            "\" ")
        + archivePath + (tag ? std::string(" ") + tag : std::string());
    FILE* out = ::popen(command.c_str(), "r");
    if (!out)
        return std::string();
    std::string texts;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;)
        texts.append(chunk, n);
    return ::pclose(out) == 0 ? texts : std::string();
}

} // namespace kvntest

#endif
