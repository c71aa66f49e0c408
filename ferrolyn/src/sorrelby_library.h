// Sorrelby is not linked: the first operation that reads an XML measurement
// data file loads the library found beside this one (or, failing that, by
// the loader's search) and binds its table of entry points, all at once.
#ifndef FERROLYN_SORRELBY_LIBRARY_H
#define FERROLYN_SORRELBY_LIBRARY_H

#include <string>

struct SorrelbyEntryPoints;

namespace ferrolyn {

class OperationLog;

// Loads and binds Sorrelby unless that was done before; true when bound.
// A failure writes "Sorrelby.dll not available." to the debug output and is
// tried again on the next call; a success holds for the process.
bool check_xml_library();

// The bound table. Only valid after check_xml_library() returned true.
const SorrelbyEntryPoints& sorrelby_api();

// The gate of every XML road: binds Sorrelby, or writes "Sorrelby.dll not
// found" and CR LF to the log and throws {108, null}.
void require_xml_library(OperationLog& log);

// The only library file to load, instead of the one beside this library
// and the loader's search (tests make the load fail with it); empty
// restores those. Drops a binding made before.
void setSorrelbyLibraryForTesting(const std::string& path);

} // namespace ferrolyn

#endif
