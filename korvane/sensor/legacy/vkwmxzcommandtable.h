#ifndef KVN_SENSOR_VKWMXZCOMMANDTABLE_H
#define KVN_SENSOR_VKWMXZCOMMANDTABLE_H

#include "sensor/legacy/vkwmxz.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The vocabulary of the legacy adapter: which SCPI texts map to which
// (group, param) of the driver, their value lists, and the error texts.

struct VkwmxzValueListEntry {
    const char* text;   // null ends a list
    int32_t bit;
    int32_t value;
};

// A value list that owns its texts; used for lists built at run time (the
// video-bandwidth list of one call).
class VkwmxzOwnedValueList
{
public:
    void add(const std::string& text, int32_t bit, int32_t value);
    const VkwmxzValueListEntry* entries() const { return m_entries.data(); }
    bool empty() const { return m_texts.empty(); }

private:
    std::deque<std::string> m_texts;   // stable addresses for the entries
    std::vector<VkwmxzValueListEntry> m_entries{VkwmxzValueListEntry{nullptr, 0, 0}};
};

struct VkwmxzCommandRow {
    std::string text;   // long form, lower-case letters optional
    int16_t group;
    int16_t param;
    const VkwmxzValueListEntry* valueList;   // null: none
};

constexpr int kVkwmxzCommandCount = 232;

const std::vector<VkwmxzCommandRow>& vkwmxzCommandTable();

// Row of a command text (short or long form, any case); -1 with
// VKWMXZ_ERROR_COMMAND_NOT_FOUND in *status when none matches.
int32_t GetIndexFromCommand(const char* text, VkwmxzStatus* status = nullptr);
// The row's text without its optional lower-case letters.
std::string vkwmxzShortForm(const std::string& longForm);

VkwmxzStatus GetValueFromText(const VkwmxzValueListEntry* list, const char* text, int32_t* bit);
VkwmxzStatus GetBitFromValue(const VkwmxzValueListEntry* list, int32_t value, int32_t* bit);
VkwmxzStatus GetTextFromValue(const VkwmxzValueListEntry* list, int32_t value, const char** text);
VkwmxzStatus GetValueFromBit(const VkwmxzValueListEntry* list, int32_t bit, int32_t* value);

// Text of an adapter status from the error table, or null.
const char* vkwmxzErrorTableText(int32_t code);
int vkwmxzErrorTableSize();
// The constant's name for 0xBFFC09F0..0xBFFC0A01, else null.
const char* vkwmxzErrorName(int32_t code);

#endif
