/*
 * Hands callers the wrapper's version as a string literal, which they must not free.
 */
#include "sorrelbywrapper/sorrelbywrapper_export.h"

extern "C" SORRELBYWRAPPER_API const char* sorrelbywrapper_version()
{
    return "0.1.0";
}
