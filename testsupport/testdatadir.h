#ifndef KVN_TESTDATADIR_H
#define KVN_TESTDATADIR_H

namespace kvntest {

// The module's tests/data folder in the source tree. The build generates the
// definition for each test binary, so that no test source holds an absolute
// path (the same object then serves every clone from the compiler cache).
const char* testDataDir();

} // namespace kvntest

#endif
