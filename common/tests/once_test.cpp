// One journal per process. Whatever the process loads (the program's own
// code, Tavendra, Marlowan, Ferrolyn, Sorrelby as Ferrolyn loads it from its
// own folder, SorrelbyWrapper, the VISA library, the legacy driver), the
// file door's code is in one object, the shared door library, beside them;
// and what one of them sets up in the door (the fault hook, read once) is
// what every other one finds. A library that carries a copy of its own is
// named from both sides: the walk finds it and its hook is its own.
#include <kvn_common/filestore.h>
#include <kvnregistry/registrystore.h>
#include <tavendra/ctavendrautil.h>
#include <ferrolyn/ferrolyn.h>

#include "testdatadir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class Holds { Nothing, Door, NoSymbols, NotElf };

struct ElfFunctions {
    Holds kind = Holds::NotElf;   // Nothing: read; NoSymbols: no full table
    std::set<std::string> names;
};

// The functions an ELF file defines, from its full symbol table (where
// hidden copies stand) and its dynamic one, or the dynamic one alone.
ElfFunctions definedFunctions(const std::string& path, bool dynamicOnly)
{
    ElfFunctions result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return result;
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        ::close(fd);
        return result;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return result;
    const auto* bytes = static_cast<const unsigned char*>(map);
    const auto* eh = static_cast<const Elf64_Ehdr*>(map);
    if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64
        && eh->e_shoff + std::size_t(eh->e_shnum) * sizeof(Elf64_Shdr) <= size) {
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + eh->e_shoff);
        bool symtab = false;
        for (unsigned i = 0; i < eh->e_shnum; ++i) {
            const Elf64_Shdr& s = sections[i];
            if ((s.sh_type != SHT_DYNSYM && (dynamicOnly || s.sh_type != SHT_SYMTAB)) || s.sh_link >= eh->e_shnum
                || s.sh_offset + s.sh_size > size || s.sh_entsize != sizeof(Elf64_Sym))
                continue;
            symtab = symtab || s.sh_type == SHT_SYMTAB;
            const Elf64_Shdr& strings = sections[s.sh_link];
            if (strings.sh_offset + strings.sh_size > size)
                continue;
            const char* names = reinterpret_cast<const char*>(bytes + strings.sh_offset);
            const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes + s.sh_offset);
            for (std::size_t k = 0; k < s.sh_size / sizeof(Elf64_Sym); ++k) {
                const Elf64_Sym& sym = symbols[k];
                if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC
                    || sym.st_name >= strings.sh_size)
                    continue;
                const char* name = names + sym.st_name;
                if (::memchr(name, '\0', strings.sh_size - sym.st_name))
                    result.names.insert(name);
            }
        }
        result.kind = symtab || dynamicOnly ? Holds::Nothing : Holds::NoSymbols;
    }
    ::munmap(map, size);
    return result;
}

// The door's own functions: what the door library exports of ours (the
// inline ones of its headers are every user's and stay hidden).
const std::set<std::string>& doorFunctions()
{
    static const std::set<std::string> names = [] {
        std::set<std::string> ours;
        for (const std::string& name : definedFunctions(KVN_ONCE_DOOR, true).names)
            if (name.compare(0, 7, "_ZN3kvn") == 0 || name.compare(0, 8, "_ZNK3kvn") == 0)
                ours.insert(name);
        return ours;
    }();
    return names;
}

// Whether the ELF file defines any of the door's functions.
Holds holdsDoor(const std::string& path)
{
    const ElfFunctions found = definedFunctions(path, false);
    for (const std::string& name : found.names)
        if (doorFunctions().count(name))
            return Holds::Door;
    return found.kind;
}

std::string baseName(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string realPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    const std::string result = real ? real : "";
    std::free(real);
    return result;
}

// The files of every object the process has loaded (the program first).
std::vector<std::string> loadedFiles()
{
    std::vector<std::string> files;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void* data) {
            auto* out = static_cast<std::vector<std::string>*>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (out->empty() && name.empty())
                out->push_back(realPath("/proc/self/exe"));
            else if (name.find('/') != std::string::npos)   // not the kernel's vdso
                out->push_back(realPath(name));
            return 0;
        },
        &files);
    return files;
}

// The build's folder, which holds the program, the libraries and the tests.
std::string buildFolder()
{
    return folderOf(folderOf(realPath(KVN_ONCE_DOOR))) + "/";
}

// The loaded files that hold the door's code; any file of the build whose
// symbols cannot be read is named too, as it could hide a copy (the
// system's libraries ship without their full tables).
std::vector<std::string> doorHolders(const std::vector<std::string>& files)
{
    std::vector<std::string> holders;
    for (const std::string& file : files) {
        const Holds holds = holdsDoor(file);
        if (holds == Holds::Door)
            holders.push_back(file);
        else if (holds == Holds::NoSymbols && file.compare(0, buildFolder().size(), buildFolder()) == 0)
            holders.push_back(file + " (no symbol table)");
    }
    return holders;
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string loadedFileNamed(const std::string& prefix)
{
    std::string found;
    for (const std::string& file : loadedFiles())
        if (baseName(file).compare(0, prefix.size(), prefix) == 0)
            found = found.empty() ? file : found + " and " + file;
    return found;
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : std::string("<missing>");
}

struct TempFolder {
    TempFolder()
    {
        char name[] = "/tmp/kvn-once-XXXXXX";
        path = realPath(::mkdtemp(name));
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

// ------------------------------------------------------------ savers

// A save through one of the process's objects; true when the file holds
// what was saved.
struct Saver {
    const char* name;
    std::function<bool(const std::string& path)> save;
};

bool saveThroughRegistry(const std::string& path)
{
    kvnreg::RegistryStore store(path);
    return store.writeDword(kvnreg::Root::CurrentUser, "Software\\Once", "Value", 7)
        && readAll(path).find("dword:00000007") != std::string::npos;
}

bool saveThroughTavendra(const std::string& path)
{
    CTavendraUtil::WriteFile(path.c_str(), "tavendra\n");
    return readAll(path) == "tavendra\n";
}

bool saveThroughOwnCopy(const std::string& path)
{
    void* module = ::dlopen(KVN_OWN_JOURNAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return false;
    using Save = int (*)(const char*);
    const auto save = reinterpret_cast<Save>(::dlsym(module, "kvn_test_own_journal_save"));
    return save && save(path.c_str()) == 1 && readAll(path) == "own\n";
}

const Saver kSavers[] = {
    {"the program's registry", saveThroughRegistry},
    {"Tavendra", saveThroughTavendra},
    {"a library with its own copy", saveThroughOwnCopy},
};
constexpr std::size_t kOwnCopy = 2;

// In a child of its own, so that the hook is read there for the first
// time: a save through first reads the fault named then (on the file
// "before"); the fault is then named for "after" instead, and then saves
// both. 0: then found the fault first read (one hook); 1: then read the
// fault afresh (a hook of its own); 2: neither, 3: a save that should not
// fail failed.
int hookCell(const Saver& first, const Saver& then, const std::string& folder)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // A refused save may throw (Tavendra's does): it is a failed save.
        const auto saved = [](const Saver& saver, const std::string& path) {
            try {
                return saver.save(path);
            } catch (...) {
                return false;
            }
        };
        ::setenv("KVN_TEST", "1", 1);
        ::setenv("KVN_DOOR_FAULT", ("create:EIO:" + folder + "/before").c_str(), 1);
        if (!saved(first, folder + "/warm"))
            ::_exit(3);
        ::setenv("KVN_DOOR_FAULT", ("create:EIO:" + folder + "/after").c_str(), 1);
        const bool before = saved(then, folder + "/before");
        const bool after = saved(then, folder + "/after");
        ::_exit(!before && after ? 0 : before && !after ? 1 : 2);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Declared first: its children must be the first in the process to read
// the fault hook, before any other case here has saved.
TEST(OneJournal, AFaultHookReadThroughOneIsWhatEveryOtherFinds)
{
    for (std::size_t f = 0; f < std::size(kSavers); ++f) {
        for (std::size_t t = 0; t < std::size(kSavers); ++t) {
            TempFolder folder;
            // One hook where both use the process's door (or both the
            // same own copy); the own copy's hook is its own.
            const bool shared = (f == kOwnCopy) == (t == kOwnCopy);
            EXPECT_EQ(hookCell(kSavers[f], kSavers[t], folder.path), shared ? 0 : 1)
                << "first " << kSavers[f].name << ", then " << kSavers[t].name;
        }
    }
}

// ------------------------------------------------------------ the walk

TEST(OneJournal, EveryLoadedLibraryUsesTheOneDoorBesideIt)
{
    // Sorrelby comes only when Ferrolyn first needs it, from its own folder.
    const std::string sorrelbyName = "libSorrelby.so";
    ASSERT_EQ(loadedFileNamed(sorrelbyName), "");
    const std::string data = kvntest::testDataDir();
    FerrolynDLL_set_config((data + "/sensordb_calibration.xml").c_str(), 0, 0, 0, 0, 0);
    char major = 'x';
    char minor = 'x';
    ASSERT_EQ(FerrolynDLL_generate_buf4("CX-C3", nullptr, nullptr, &major, &minor).code, 0);
    ASSERT_EQ(FerrolynDLL_set_serialnumber_buf("S-1").code, 0);
    ASSERT_EQ(FerrolynDLL_recal_abso_refl_buf(nullptr, (data + "/refl_cx_c3.xml").c_str(), nullptr).code, 0);
    const std::string sorrelby = loadedFileNamed(sorrelbyName);
    const std::string ferrolyn = loadedFileNamed("libFerrolyn.so");
    ASSERT_NE(ferrolyn, "");
    EXPECT_EQ(folderOf(sorrelby), folderOf(ferrolyn)) << sorrelby;

    // The program's registry (linked in, as in the program) reads its file.
    TempFolder folder;
    kvnreg::RegistryStore registry(folder.path + "/registry.ini");
    std::uint32_t value = 0;
    EXPECT_FALSE(registry.readDword(kvnreg::Root::CurrentUser, "Software\\Once", "Value", value));
    // The libraries the program loads by name.
    for (const char* file : {KVN_ONCE_VISA, KVN_ONCE_WMX, KVN_ONCE_SORRELBY_WRAPPER})
        ASSERT_NE(::dlopen(file, RTLD_NOW | RTLD_LOCAL), nullptr) << file << ": " << ::dlerror();

    const std::vector<std::string> files = loadedFiles();
    for (const char* lib : {"libTavendra.so", "libMarlowan.so", "libFerrolyn.so", "libSorrelby.so",
                            "libSorrelbyWrapper.so", "libvisa32.so", "libWmxControl2.so"})
        EXPECT_NE(loadedFileNamed(lib), "") << lib << " was not loaded";
    const std::string door = loadedFileNamed("libkvn_filestore.so");
    EXPECT_EQ(door.find(" and "), std::string::npos) << door;
    EXPECT_EQ(folderOf(door), folderOf(ferrolyn));
    EXPECT_EQ(joined(doorHolders(files)), door);

    // The other side: a library with a copy of its own is named beside it.
    ASSERT_NE(::dlopen(KVN_OWN_JOURNAL_MODULE, RTLD_NOW | RTLD_LOCAL), nullptr) << ::dlerror();
    EXPECT_EQ(joined(doorHolders(loadedFiles())), door + ", " + realPath(KVN_OWN_JOURNAL_MODULE));
}

// The libraries' folder copied elsewhere (as installed): each library
// finds the door beside it there, not the build's.
TEST(OneJournal, ACopiedFolderFindsTheDoorBesideIt)
{
    const std::string bin = folderOf(realPath(KVN_ONCE_DOOR));
    TempFolder copy;
    for (const char* lib : {"libkvn_filestore.so.0", "libTavendra.so.0", "libMarlowan.so.0", "libSorrelby.so.0",
                            "libFerrolyn.so.0"})
        ASSERT_EQ(std::system(("cp '" + bin + "/" + lib + "' '" + copy.path + "/'").c_str()), 0) << lib;
    for (const char* lib : {"libTavendra.so.0", "libSorrelby.so.0", "libFerrolyn.so.0"}) {
        FILE* ldd = ::popen(("ldd '" + copy.path + "/" + lib + "'").c_str(), "r");
        ASSERT_NE(ldd, nullptr);
        std::string listed;
        char line[4096];
        while (std::fgets(line, sizeof line, ldd))
            listed += line;
        ::pclose(ldd);
        EXPECT_NE(listed.find("libkvn_filestore.so.0 => " + copy.path + "/libkvn_filestore.so.0"), std::string::npos)
            << lib << ":\n"
            << listed;
    }
}

// Every program and library of the build's folder, also those that no
// process here loads (the program itself, the simulator): none but the door
// library holds the door's code.
TEST(OneJournal, NoFileBesideTheDoorCarriesItsOwnCopy)
{
    const std::string bin = folderOf(realPath("/proc/self/exe"));
    std::vector<std::string> todo{bin};
    std::vector<std::string> holders;
    std::size_t objects = 0;
    while (!todo.empty()) {
        const std::string dir = todo.back();
        todo.pop_back();
        DIR* d = ::opendir(dir.c_str());
        ASSERT_NE(d, nullptr) << dir;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            const std::string path = dir + "/" + name;
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISDIR(st.st_mode)) {
                todo.push_back(path);
                continue;
            }
            // Links name files counted under their own names.
            if (!S_ISREG(st.st_mode))
                continue;
            const Holds holds = holdsDoor(path);
            if (holds == Holds::NotElf)
                continue;
            ++objects;
            if (holds != Holds::Nothing)
                holders.push_back(path + (holds == Holds::NoSymbols ? " (no symbol table)" : ""));
        }
        ::closedir(d);
    }
    EXPECT_GT(objects, 8u);
    // The door's exports cover its journal, its read and its save.
    for (const char* name : {"_ZN3kvn7journal12settleLocked", "_ZN3kvn15readRegularFile", "_ZN3kvn18replaceFileContent",
                             "_ZN3kvn13injectedFault"})
        EXPECT_NE(std::find_if(doorFunctions().begin(), doorFunctions().end(),
                               [name](const std::string& f) { return f.compare(0, std::strlen(name), name) == 0; }),
                  doorFunctions().end())
            << name;
    const std::string door = realPath(KVN_ONCE_DOOR);
    EXPECT_EQ(joined(holders), door);
    // The census reads a file with a hidden copy as one.
    EXPECT_EQ(holdsDoor(KVN_OWN_JOURNAL_MODULE), Holds::Door);
}

} // namespace
