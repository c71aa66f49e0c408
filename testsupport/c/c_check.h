/* Checks for the test programs written in C: a failed check is reported
 * on stderr and counted in `failures`, which main turns into its exit
 * status. Include once, in the program's only source file. */
#ifndef KVN_TESTSUPPORT_C_CHECK_H
#define KVN_TESTSUPPORT_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* An error record that reports success. */
#define CHECK_OK(call) CHECK((call).code == 0)

#endif
