/*
 * Returns the library version as static text callers must not free.
 */
#include "ferrolyn/ferrolyn_export.h"

extern "C" FERROLYN_API const char* ferrolyn_version()
{
    return "0.1.0";
}
