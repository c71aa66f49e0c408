// Small fixtures shared by the Sorrelby tests: a private temporary folder,
// whole-file read and write, and error-record matching.
#ifndef SORRELBY_TESTS_SORRELBYTESTUTIL_H
#define SORRELBY_TESTS_SORRELBYTESTUTIL_H

#include <kvn_common/ferrolyn_error.h>
#include <kvn_common/propertytree.h>

#include <boost/property_tree/ptree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>

#include <ftw.h>
#include <unistd.h>

namespace sorrelbytest {

class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/sorrelby-test-XXXXXX";
        m_path = pattern;
        if (!::mkdtemp(&m_path[0]))
            ADD_FAILURE() << "cannot create a temporary folder";
    }
    ~TempDir()
    {
        ::nftw(m_path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); },
               16, FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The names in a folder, sorted, each followed by a blank.
inline std::string listFolder(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const auto& n : names)
        all += n + " ";
    return all;
}

// Runs f and returns the record it throws; {-1, null} when it throws none.
template <class F>
FerrolynDLLError caught(F&& f)
{
    try {
        f();
    } catch (const FerrolynDLLError& e) {
        return e;
    }
    return FerrolynDLLError{-1, nullptr};
}

// The same tree as Boost's property tree, whose own XML reader and writer
// are the reference the library's are held to.
inline boost::property_tree::ptree toBoostTree(const kvn::PropertyTree& tree)
{
    boost::property_tree::ptree out(tree.data());
    for (const auto& child : tree)
        out.push_back({child.first, toBoostTree(child.second)});
    return out;
}

inline kvn::PropertyTree fromBoostTree(const boost::property_tree::ptree& tree)
{
    kvn::PropertyTree out(tree.data());
    for (const auto& child : tree)
        out.push_back({child.first, fromBoostTree(child.second)});
    return out;
}

} // namespace sorrelbytest

#define EXPECT_FERROLYN_ERROR(statement, expectedCode, expectedFile)                    \
    do {                                                                                \
        FerrolynDLLError e_ = sorrelbytest::caught([&] { statement; });                \
        EXPECT_EQ(e_.code, (expectedCode)) << #statement;                               \
        EXPECT_EQ(e_.file, static_cast<const char*>(expectedFile)) << #statement;      \
    } while (0)

#endif
