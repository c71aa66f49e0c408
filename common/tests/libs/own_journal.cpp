// A library as each one was while the door was a static library: the door's
// code compiled into it, hidden, with a journal of its own. The census must
// name it, and its fault hook is not the process's.
#include <kvn_common/filestore.h>

#include <string>

extern "C" __attribute__((visibility("default"))) int kvn_test_own_journal_save(const char* path)
{
    return kvn::replaceFileContent(path, std::string("own\n")) ? 1 : 0;
}
