// The seven identity texts of the working set.
#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "identity.h"
#include "module_state.h"

#include <cstring>
#include <string>

using ferrolyn::workingSet;

namespace {

using Getter = const std::string& (CTavendra::*)() const;
using Setter = void (CTavendra::*)(const std::string&);

// Room for the NUL is required; a text that does not fit leaves dst as it was.
FerrolynDLLError copyOut(Getter get, char* dst, uint32_t dstLen)
{
    // Checked before the working set is asked for anything.
    if (!dst)
        return makeFerrolynError(ferrolyn::errc::argument_error);
    const std::string& text = (workingSet().*get)();
    // A text of 3 characters needs a dstLen of at least 4, and a dstLen of 0 is refused even for
    // an empty text. Casting or subtracting is avoided, so nothing can wrap around.
    if (text.size() >= dstLen)
        return makeFerrolynError(ferrolyn::errc::argument_error);
    // The extra byte is the NUL that c_str guarantees after the text.
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return ferrolyn::kSuccess;
}

// A null text means no change: it succeeds and leaves the old text in place.
FerrolynDLLError setFrom(Setter set, const char* text)
{
    if (!text) {
        ferrolyn::beginWarningCall();
        return ferrolyn::kSuccess;
    }
    // Building the std::string can run out of memory, so it happens inside the guard and cannot
    // throw across the C interface.
    return ferrolyn::guardedExport([&] { return ferrolyn::setIdentityText(set, std::string(text)); });
}

} // namespace

FerrolynDLLError ferrolyn::setIdentityText(IdentityTextSetter set, const std::string& text)
{
    // The setter is called through a member pointer, so one body serves all the identity fields.
    return guardedSetterExport([&] {
        (workingSet().*set)(text);
        return kSuccess;
    });
}

// Each use defines one exported getter and setter pair; ## puts the field name into both function
// names, which makes it part of the interface.
#define FERROLYN_IDENTITY_FIELD(field, getter, setter)                                                   \
    extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_get_##field##_buf(char* dst, uint32_t dstLen)   \
    {                                                                                                    \
        return copyOut(&CTavendra::getter, dst, dstLen);                                                 \
    }                                                                                                    \
    extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_set_##field##_buf(const char* text)             \
    {                                                                                                    \
        return setFrom(&CTavendra::setter, text);                                                        \
    }

// This line yields FerrolynDLL_get_sensorname_buf and FerrolynDLL_set_sensorname_buf.
FERROLYN_IDENTITY_FIELD(sensorname, GetSensorName, SetSensorName)
FERROLYN_IDENTITY_FIELD(stocknumber, GetStockNumber, SetStockNumber)
FERROLYN_IDENTITY_FIELD(serialnumber, GetSerialNumber, SetSerialNumber)
FERROLYN_IDENTITY_FIELD(serialnumber_int, GetSerialNumberInternal, SetSerialNumberInternal)
FERROLYN_IDENTITY_FIELD(attribute, GetAttribute, SetAttribute)
FERROLYN_IDENTITY_FIELD(expiry_date, GetExpiryDate, SetExpiryDate)
FERROLYN_IDENTITY_FIELD(certificate_no, GetCertificateNo, SetCertificateNo)
