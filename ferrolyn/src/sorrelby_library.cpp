/*
 * Loads the Sorrelby library at run time and hands out its table of function pointers. A
 * successful check stores handle and table in one static object, and later checks return at once;
 * after a failure the next check searches again. Callers must get past check_xml_library or
 * require_xml_library before they use sorrelby_api, which dereferences the table without testing
 * it.
 */
#include "sorrelby_library.h"

#include "error_texts.h"
#include "logfile.h"

#include <marlowan/debug_output.h>
#include <sorrelby/sorrelby_entry_points.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <link.h>

#ifndef FERROLYN_SORRELBY_FILE_NAME
#error "FERROLYN_SORRELBY_FILE_NAME names the Sorrelby library file"
#endif

namespace ferrolyn {

namespace {

struct Binding {
    void* handle = nullptr;
    const SorrelbyEntryPoints* api = nullptr;
    std::string pathForTesting;
};

Binding& binding()
{
    static Binding b;
    return b;
}

struct ModuleSearch {
    std::uintptr_t address = 0;
    bool found = false;
    bool mainProgram = false;
    std::string path;
};

int findModule(dl_phdr_info* info, std::size_t, void* data)
{
    ModuleSearch& search = *static_cast<ModuleSearch*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // The first comparison keeps the unsigned subtraction from wrapping. A segment at 0x1000
        // of size 0x200 holds 0x11ff but not 0x1200.
        if (search.address < start || search.address - start >= segment.p_memsz)
            continue;
        search.found = true;
        // The loader reports the main program with an empty name, so ownFolder has to get its path
        // elsewhere.
        search.mainProgram = !info->dlpi_name || !*info->dlpi_name;
        if (!search.mainProgram)
            search.path = info->dlpi_name;
        // A nonzero result ends the walk over the loaded modules.
        return 1;
    }
    return 0;
}

// The folder of the file that holds this code: the shared library, or the
// program that links the core. The name the library was opened under may be
// a link elsewhere (the Lua module is installed as one), so resolve it.
std::string ownFolder()
{
    ModuleSearch search;
    search.address = reinterpret_cast<std::uintptr_t>(&check_xml_library);
    dl_iterate_phdr(findModule, &search);
    if (!search.found)
        return std::string();
    if (search.mainProgram)
        search.path = "/proc/self/exe";
    char* real = ::realpath(search.path.c_str(), nullptr);
    if (!real)
        return std::string();
    const std::string path(real);
    std::free(real);
    const std::string::size_type slash = path.rfind('/');
    // The slash is kept so that a file name can be appended directly.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Beside this library first, then wherever the dynamic loader's own search
// finds the soname.
std::vector<std::string> libraryCandidates()
{
    const Binding& b = binding();
    // A test path replaces the whole search, so there is no fallback to an installed library.
    if (!b.pathForTesting.empty())
        return {b.pathForTesting};
    std::vector<std::string> candidates;
    const std::string folder = ownFolder();
    if (!folder.empty())
        candidates.push_back(folder + FERROLYN_SORRELBY_FILE_NAME);
    // A name without a slash makes dlopen use its own search path.
    candidates.emplace_back(FERROLYN_SORRELBY_FILE_NAME);
    return candidates;
}

// A table of another version, a shorter table or a missing entry is no
// usable library.
bool usable(const SorrelbyEntryPoints* api)
{
    // The size is tested before the entries, because in a shorter table they would be read past
    // its end.
    return api && api->version == SORRELBY_ENTRY_POINTS_VERSION && api->size >= sizeof(SorrelbyEntryPoints)
        && api->open && api->close && api->file_name && api->measurement_kind && api->text && api->device_list
        && api->number_list && api->freq_slice_count && api->reflection_points && api->reference_values
        && api->temp_slice_count && api->channel_count && api->dut_temp && api->level_points && api->refusal;
}

bool bindFile(const std::string& file)
{
    Binding& b = binding();
    // RTLD_NOW makes a library with unresolved functions fail here and not at a later call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    const auto entry =
        reinterpret_cast<SorrelbyEntryPointsFunction>(::dlsym(handle, SORRELBY_ENTRY_POINTS_SYMBOL));
    const SorrelbyEntryPoints* api = entry ? entry(SORRELBY_ENTRY_POINTS_VERSION) : nullptr;
    if (!usable(api)) {
        ::dlclose(handle);
        return false;
    }
    // Stored only after all tests, so a non-null api means a usable table.
    b.handle = handle;
    b.api = api;
    return true;
}

bool bind()
{
    for (const std::string& file : libraryCandidates())
        if (bindFile(file))
            return true;
    return false;
}

void unbind()
{
    // The table belongs to the library, so references from sorrelby_api must not be used after
    // this.
    Binding& b = binding();
    if (b.handle)
        ::dlclose(b.handle);
    b.handle = nullptr;
    b.api = nullptr;
}

} // namespace

bool check_xml_library()
{
    if (binding().api)
        return true;
    bool bound = false;
    try {
        bound = bind();
    } catch (...) {
        // An exception during the search counts as "not available", like a missing file.
        bound = false;
    }
    if (!bound)
        marlowan::writeDebugOutput("Sorrelby.dll not available.\n");
    return bound;
}

const SorrelbyEntryPoints& sorrelby_api()
{
    return *binding().api;
}

void require_xml_library(OperationLog& log)
{
    if (check_xml_library())
        return;
    log << "Sorrelby.dll not found\r\n";
    // Flushed before fail leaves the function, so the log holds the reason.
    log.flush();
    fail(errc::dll_error);
}

void setSorrelbyLibraryForTesting(const std::string& path)
{
    // Without this, the next check would find the old table and never open the new path.
    unbind();
    binding().pathForTesting = path;
}

} // namespace ferrolyn
