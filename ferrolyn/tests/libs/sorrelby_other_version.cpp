// A stand-in for a Sorrelby build whose table of entry points has another
// version: the loader must refuse it.
#include <sorrelby/sorrelby_entry_points.h>

namespace {

SorrelbyEntryPoints otherVersion()
{
    SorrelbyEntryPoints table = {};
    table.version = SORRELBY_ENTRY_POINTS_VERSION + 1;
    table.size = sizeof(SorrelbyEntryPoints);
    return table;
}

const SorrelbyEntryPoints kTable = otherVersion();

} // namespace

extern "C" __attribute__((visibility("default"))) const SorrelbyEntryPoints* sorrelby_entry_points(uint32_t)
{
    return &kTable;
}
