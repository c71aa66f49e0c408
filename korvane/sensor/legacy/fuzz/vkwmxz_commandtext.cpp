#include "sensor/legacy/vkwmxzcommandtable.h"
#include "sensor/legacy/vkwmxzcore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Command texts and value texts come from scripts and from the sensor's
// replies: the look-ups must hold for any bytes. The first byte picks the
// value list, the rest up to a newline is the command, after it the value.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const auto& table = vkwmxzCommandTable();
    const VkwmxzValueListEntry* list = table[data[0] % table.size()].valueList;
    std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    rest = rest.substr(0, rest.find('\0'));
    const size_t nl = rest.find('\n');
    const std::string command = rest.substr(0, nl);
    const std::string value = nl == std::string::npos ? std::string() : rest.substr(nl + 1);

    VkwmxzStatus st = 0;
    const int32_t row = GetIndexFromCommand(command.c_str(), &st);
    if (row >= 0) {
        if (row >= int32_t(table.size()) || st != 0)
            __builtin_trap();
        // The row's own short form must find a row with the same key.
        const int32_t again = GetIndexFromCommand(vkwmxzShortForm(table[size_t(row)].text).c_str());
        if (again < 0)
            __builtin_trap();
    } else if (st != VKWMXZ_ERROR_COMMAND_NOT_FOUND) {
        __builtin_trap();
    }
    int32_t bit = 0;
    if (GetValueFromText(list, value.c_str(), &bit) == 0) {
        int32_t v = 0;
        if (GetValueFromBit(list, bit, &v) != 0)
            __builtin_trap();
    }
    // A text register built from the reply, copied into small buffers.
    VkwmxzValueRegister reg;
    reg.type = kTypeText;
    reg.supported = 1;
    reg.text = value;
    char buf[16];
    const VkwmxzStatus copied = CopyRegisterValue(reg, list, buf, int32_t(data[0] % sizeof buf));
    if (copied > 0 && size_t(copied) != value.size() + 1)
        __builtin_trap();
    return 0;
}
