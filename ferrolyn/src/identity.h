// The identity texts of the working set, for the C interface and Lua.
#ifndef FERROLYN_IDENTITY_H
#define FERROLYN_IDENTITY_H

#include <kvn_common/ferrolyn_error.h>
#include <tavendra/ctavendra.h>

#include <string>

namespace ferrolyn {

using IdentityTextSetter = void (CTavendra::*)(const std::string&);

// Sets one identity text of the working set, every byte of it: a text no
// store holds (a NUL or another control character) is refused with 213, the
// field and the cause in the warning text, and the old text stays.
FerrolynDLLError setIdentityText(IdentityTextSetter set, const std::string& text);

} // namespace ferrolyn

#endif
