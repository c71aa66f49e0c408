// What the shared library of the file door (reads, saves and the journal
// of a save in place) exports: every library and the program of a process
// use its one copy.
#ifndef KVN_COMMON_FILESTORE_EXPORT_H
#define KVN_COMMON_FILESTORE_EXPORT_H

#if defined(KVN_FILESTORE_BUILD)
#  define KVN_FILESTORE_API __attribute__((visibility("default")))
#else
#  define KVN_FILESTORE_API
#endif

#endif
