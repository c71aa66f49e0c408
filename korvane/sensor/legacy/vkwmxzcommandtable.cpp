/*
 * Translates command texts and (group, param) pairs into row indices of one command table, value
 * names into bits and numbers, and error codes into texts. The table is built once, on first use,
 * with the fixed rows first and the generated TGAT rows after them; an index is simply a position
 * in it, so row order matters to whoever holds one. Text lookup converts its input to capitals and
 * compares it with mixed-case spellings, in which lowercase letters may be dropped. A row can
 * point to a value list, an array closed by a null text, which the list functions scan from the
 * front and leave at the first match. Error lookup is independent of the table and reads two
 * constant arrays.
 */
#include "sensor/legacy/vkwmxzcommandtable.h"

#include <cctype>
#include <cstring>

// Appends one entry while keeping the list closed by a null text at all times: the old terminator
// is overwritten and a new one pushed behind it. This needs m_entries to hold a terminator
// already, since back() on an empty vector is undefined.
void VkwmxzOwnedValueList::add(const std::string& text, int32_t bit, int32_t value)
{
    // The text has to be stored first, because the entry borrows the characters of the stored
    // string, not those of the argument. Entries are usable only as long as the strings in m_texts
    // stay alive and in place.
    m_texts.push_back(text);
    m_entries.back() = VkwmxzValueListEntry{m_texts.back().c_str(), bit, value};
    m_entries.push_back(VkwmxzValueListEntry{nullptr, 0, 0});
}

namespace {

// In all these lists the fields are text, bit, value. The bit can't be computed from the value
// (ONCE has bit 4 but value 3), so convert through the lookup functions. The closing null entry is
// what stops their loops; a list without it would be read past its end.
const VkwmxzValueListEntry kStateList[] = {{"OFF", 1, 0}, {"ON", 2, 1}, {"ONCE", 4, 3}, {nullptr, 0, 0}};
const VkwmxzValueListEntry kZeroList[] = {
    {"OFF", 1, 0}, {"ON", 2, 1}, {"ONCE", 4, 3}, {"LFR", 8, 4}, {"UFR", 16, 5}, {nullptr, 0, 0}};
const VkwmxzValueListEntry kLedModeList[] = {{"USER", 1, 1}, {"SENS", 2, 2}, {nullptr, 0, 0}};
// EXT and EXT2 carry the same bits and values here as in kSourceList. EXT has to stand before EXT2
// in both lists, because keywordMatches ignores digits when it builds the short form, so the text
// "EXT" would also fit EXT2.
const VkwmxzValueListEntry kPortList[] = {{"EXT", 16, 1}, {"EXT2", 32, 5}, {nullptr, 0, 0}};
const VkwmxzValueListEntry kSpacingList[] = {{"LIN", 1, 0}, {"LOG", 2, 1}, {nullptr, 0, 0}};
const VkwmxzValueListEntry kAutoTypeList[] = {{"RES", 1, 0}, {"NSR", 2, 1}, {nullptr, 0, 0}};
const VkwmxzValueListEntry kTControlList[] = {{"MOV", 1, 0}, {"REP", 2, 1}, {nullptr, 0, 0}};
// The quotes belong to the stored text and are returned by GetTextFromValue, but keywords() strips
// them before comparing, so callers may pass the name with or without them. Bit 16 and value 5 are
// not assigned.
const VkwmxzValueListEntry kFunctionList[] = {{"\"POWer:AVG\"", 1, 0},
                                              {"\"POWer:TSLot:AVG\"", 2, 2},
                                              {"\"POWer:BURSt:AVG\"", 4, 3},
                                              {"\"XTIMe:POWer\"", 8, 4},
                                              {"\"XPOWer:CCDFunction\"", 32, 6},
                                              {"\"XPOWer:PDFunction\"", 64, 7},
                                              {nullptr, 0, 0}};
const VkwmxzValueListEntry kAuxList[] = {{"NONE", 1, 0}, {"MINMAX", 2, 1}, {"RNDMAX", 4, 2}, {nullptr, 0, 0}};
const VkwmxzValueListEntry kSampList[] = {{"FREQ1", 1, 1}, {"FREQ2", 2, 2}, {nullptr, 0, 0}};
const VkwmxzValueListEntry kSlopeList[] = {{"POS", 1, 0}, {"NEG", 2, 1}, {nullptr, 0, 0}};
// Ordered by bit, not by value: HOLD comes first with value 2, while BUS has value 0 and bit 8.
const VkwmxzValueListEntry kSourceList[] = {{"HOLD", 1, 2}, {"IMM", 2, 3}, {"INT", 4, 4},
                                            {"BUS", 8, 0},  {"EXT", 16, 1}, {"EXT2", 32, 5},
                                            {nullptr, 0, 0}};
const VkwmxzValueListEntry kAlgorithmList[] = {{"HIST", 1, 0}, {"INT", 2, 1}, {"PEAK", 8, 3}, {nullptr, 0, 0}};

// Constant form of a table row, which buildTable copies into a VkwmxzCommandRow. In the text,
// capitals, digits, '?' and '*' must be given by the caller, while lowercase letters may be left
// out, so changing the case of a letter changes which commands are accepted.
struct StaticRow {
    const char* text;
    int16_t group;
    int16_t param;
    // Null for a row that has no named values; the list functions answer a null list with
    // VKWMXZ_ERROR_INVALID_VALUE.
    const VkwmxzValueListEntry* list;
};

// Nobody sends the service unlock row; its access code is a placeholder.
const StaticRow kRows[] = {
    {"CALibration:DATA", 1, 1, nullptr},
    {"CALibration:DATA:LENGth", 1, 3, nullptr},
    {"CALibration:USER:DATA", 20, 1, nullptr},
    {"CALibration:USER:DATA:LENGth", 20, 2, nullptr},
    {"SYSTem:REBoot", 20, 4, nullptr},
    {"SYSTem:LED:COLor", 20, 25, nullptr},
    {"SYSTem:LED:MODE", 20, 26, kLedModeList},
    {"SYSTem:NAME", 20, 27, nullptr},
    {"TRIGger:MASTer:PORT", 20, 28, kPortList},
    {"TRIGger:SYNC:PORT", 20, 29, kPortList},
    {"CALibration:ZERO:AUTO", 1, 2, kZeroList},
    {"CALibration:ZERO:FAST:AUTO", 1, 4, kStateList},
    {"CALibration:TEST", 1, 5, nullptr},
    {"CALibration:TEST:DEVice", 1, 6, nullptr},
    {"CALibration:TEST:REFerence", 1, 7, nullptr},
    {"SENSe:BWIDth:VIDeo", 2, 1, nullptr},
    {"SENSe:BWIDth:VIDeo:LIST", 2, 2, nullptr},
    {"SENSe:RGAMma:MAGNitude", 2, 3, nullptr},
    {"SENSe:RGAMma:PHASe", 2, 4, nullptr},
    {"SENSe:RGAMma:EUNC", 2, 6, nullptr},
    {"SENSe:FREQuency:STEP", 2, 8, nullptr},
    {"SENSe:FREQuency:SPACing", 2, 10, kSpacingList},
    {"SENSe:POWer:AVG:BUFFer:COUNt", 2, 9, nullptr},
    {"SENSe:POWer:AVG:BUFFer:INFO", 2, 12, nullptr},
    {"SENSe:AVERage:STATe", 3, 4, kStateList},
    {"SENSe:AVERage:COUNt", 3, 1, nullptr},
    {"SENSe:AVERage:COUN:AUTO", 3, 2, kStateList},
    {"SENSe:AVERage:COUN:AUTO:MTIMe", 3, 18, nullptr},
    {"SENSe:AVERage:COUN:AUTO:RESolution", 3, 19, nullptr},
    {"SENSe:AVERage:COUN:AUTO:SLOT", 3, 20, nullptr},
    {"SENSe:AVERage:COUN:AUTO:NSRatio", 3, 21, nullptr},
    {"SENSe:AVERage:COUN:AUTO:TYPE", 3, 22, kAutoTypeList},
    {"SENSe:AVERage:RESolution", 3, 29, nullptr},
    {"SENSe:AVERage:TCONtrol", 3, 5, kTControlList},
    {"SENSe:CORRection:OFFSet", 3, 6, nullptr},
    {"SENSe:CORRection:OFFSet:STATe", 3, 7, kStateList},
    {"SENSe:CORRection:DCYCle", 3, 3, nullptr},
    {"SENSe:CORRection:DCYCle:STATe", 3, 8, kStateList},
    {"SENSe:CORRection:SPDevice:STATe", 3, 23, kStateList},
    {"SENSe:CORRection:SPDevice:SELect", 3, 31, nullptr},
    {"SENSe:CORRection:SPDevice:LIST", 2, 7, nullptr},
    {"SENSe:SGAMma:MAGNitude", 3, 24, nullptr},
    {"SENSe:SGAMma:PHASe", 3, 25, nullptr},
    {"SENSe:SGAMma:CORRection:STATe", 3, 26, kStateList},
    {"SENSe:SGAMma:EUNC", 3, 27, nullptr},
    {"SENSe:FREQuency", 3, 9, nullptr},
    {"SENSe:FUNCtion", 3, 10, kFunctionList},
    {"SENSe:EUNC:STATe", 3, 11, kStateList},
    {"SENSe:EUNC:SGAMma:STATe", 3, 28, kStateList},
    {"SENSe:AUXiliary", 3, 30, kAuxList},
    {"SENSe:POWer:AVG:APERture", 4, 1, nullptr},
    {"SENSe:POWer:AVG:BUFFer:STATe", 4, 3, kStateList},
    {"SENSe:POWer:AVG:BUFFer:SIZE", 4, 2, nullptr},
    {"SENSe:POWer:AVG:SMO:STATe", 4, 4, kStateList},
    {"SENSe:POWer:TSL:AVG:COUNt", 5, 1, nullptr},
    {"SENSe:POWer:TSL:AVG:WIDTh", 5, 2, nullptr},
    {"SENSe:POWer:TSL:CHOPper:STATe", 5, 3, kStateList},
    {"SENSe:POWer:TSL:MID:OFFSet", 5, 4, nullptr},
    {"SENSe:POWer:TSL:MID:TIME", 5, 5, nullptr},
    {"SENSe:POWer:BURSt:DTOLerance", 6, 1, nullptr},
    {"SENSe:POWer:BURSt:CHOP:STATe", 6, 2, kStateList},
    {"SENSe:RANGe", 3, 12, nullptr},
    {"SENSe:RANGe:AUTO", 3, 13, kStateList},
    {"SENSe:RANGe:CLEVel", 3, 14, nullptr},
    {"SENSe:SAMP", 3, 17, kSampList},
    {"SENSe:TRACe:OFFSet:TIME", 7, 2, nullptr},
    {"SENSe:TRACe:POINts", 7, 3, nullptr},
    {"SENSe:TRACe:REAL", 7, 4, kStateList},
    {"SENSe:TRACe:TIME", 7, 5, nullptr},
    {"SENSe:TRACe:MPW", 7, 14, nullptr},
    {"SENSe:TRACe:AVERage:STATe", 7, 1, kStateList},
    {"SENSe:TRACe:AVERage:COUNt", 7, 6, nullptr},
    {"SENSe:TRACe:AVERage:COUNt:AUTO", 7, 7, kStateList},
    {"SENSe:TRACe:AVERage:COUNt:AUTO:MTIMe", 7, 8, nullptr},
    {"SENSe:TRACe:AVERage:COUNt:AUTO:RES", 7, 9, nullptr},
    {"SENSe:TRACe:AVERage:COUNt:AUTO:POIN", 7, 10, nullptr},
    {"SENSe:TRACe:AVERage:COUNt:AUTO:NSRatio", 7, 11, nullptr},
    {"SENSe:TRACe:AVERage:COUNt:AUTO:TYPE", 7, 12, kAutoTypeList},
    {"SENSe:TRACe:AVERage:TCONtrol", 7, 13, kTControlList},
    {"SENSe:TRACe:ESAM:AUTO", 7, 18, kStateList},
    {"SENSe:TIMe:EXCLude:STARt", 3, 15, nullptr},
    {"SENSe:TIMe:EXCLude:STOP", 3, 16, nullptr},
    {"SYSTem:INFO", 8, 1, nullptr},
    {"SYSTem:MINPower", 8, 5, nullptr},
    {"SYSTem:INIT", 8, 2, nullptr},
    {"SYSTem:TRANsaction:BEGin", 8, 3, nullptr},
    {"SYSTem:TRANsaction:END", 8, 4, nullptr},
    {"SYSTem:RUTime", 8, 8, nullptr},
    {"SYSTem:SUTime", 8, 9, nullptr},
    {"SYSTem:FEAT?", 8, 10, nullptr},
    {"SYSTem:LIM?", 8, 11, nullptr},
    {"ABORt", 9, 1, nullptr},
    {"INIT:IMMediate", 9, 3, nullptr},
    {"INIT:CONTinuous", 9, 2, kStateList},
    {"TRIGger:ATRigger:STATe", 9, 6, kStateList},
    {"TRIGger:COUNt", 9, 7, nullptr},
    {"TRIGger:DELay", 9, 8, nullptr},
    {"TRIGger:DELay:AUTO", 9, 9, kStateList},
    {"TRIGger:HOLDoff", 9, 10, nullptr},
    {"TRIGger:IMMediate", 9, 11, nullptr},
    {"TRIGger:LEVel", 9, 12, nullptr},
    {"TRIGger:SLOPe", 9, 13, kSlopeList},
    {"TRIGger:SOURce", 9, 14, kSourceList},
    {"TRIGger:HYSTeresis", 9, 15, nullptr},
    {"TRIGger:DTIMe", 9, 16, nullptr},
    {"TRIGger:MASTime:STATe", 9, 17, kStateList},
    {"TRIGger:SYNC:STATe", 9, 19, kStateList},
    {"*RST", 11, 1, nullptr},
    {"*TRG", 11, 2, nullptr},
    {"*IDN", 11, 3, nullptr},
    {"*TST", 11, 4, nullptr},
    {"TEST:SENSe", 12, 1, nullptr},
    {"SERVice:UNL 0000", 10, 4, nullptr},
    {"SERVice:CAL:TEMP", 10, 13, kStateList},
    {"SERVice:CAL:TEMP:DATA", 10, 14, nullptr},
    {"SENSe:STATe:OFFSet:TIME", 14, 1, nullptr},
    {"SENSe:STATe:TIME", 14, 2, nullptr},
    {"SENSe:STATe:MID:OFFSet", 14, 3, nullptr},
    {"SENSe:STATe:MID:TIME", 14, 4, nullptr},
    {"SENSe:STATe:SCALE:X:RLEVel", 14, 5, nullptr},
    {"SENSe:STATe:SCALE:X:RANGe", 14, 6, nullptr},
    {"SENSe:STATe:SCALE:X:POINts", 14, 7, nullptr},
    {"SENSe:STATe:SCALE:X:MPW", 14, 8, nullptr},
    {"SENSe:TRACe:MEASurement:STATe", 16, 1, kStateList},
    {"SENSe:TRACe:MEASurement:ALGorithm", 16, 2, kAlgorithmList},
    {"SENSe:TRACe:MEASurement:AUTO", 16, 3, kStateList},
    {"SENSe:TRACe:MEASurement:DEFine:DURation:REFerence", 16, 4, nullptr},
    {"SENSe:TRACe:MEASurement:DEFine:TRANsition:LREFerence", 16, 5, nullptr},
    {"SENSe:TRACe:MEASurement:DEFine:TRANsition:HREFerence", 16, 6, nullptr},
    {"SENSe:TRACe:MEASurement:OFFSet:TIME", 16, 7, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:DCYCle", 16, 8, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:DURation", 16, 9, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:PERiod", 16, 10, nullptr},
    {"SENSe:TRACe:MEASurement:PULSe:SEParation", 16, 11, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:NEGative:DURation", 16, 12, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:NEGative:OCCurrence", 16, 13, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:NEGative:OVERshot", 16, 14, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:POSitive:DURation", 16, 15, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:POSitive:OCCurrence", 16, 16, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:POSitive:OVERshot", 16, 17, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:MIN", 16, 18, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:MAX", 16, 19, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:AVG", 16, 20, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:PULSe:TOP", 16, 21, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:PULSe:BASE", 16, 22, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:REFerence", 16, 23, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:LREFerence", 16, 24, nullptr},
    {"SENSe:TRACe:MEASurement:POWer:HREFerence", 16, 25, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:SPER", 16, 26, nullptr},
    {"SENSe:TRACe:MEASurement:TRANsition:ESAM:AUTO", 17, 1, kStateList},
    {"SENSe:TRACe:MEASurement:TIME", 17, 2, nullptr},
    {"SENSe:POWer:TGAT:CHOP:STATe", 100, 1, kStateList},
};

// Produces the rows in their final order. A row inserted among the fixed ones shifts the index of
// every row after it, including all the generated ones.
std::vector<VkwmxzCommandRow> buildTable()
{
    std::vector<VkwmxzCommandRow> rows;
    // Only saves reallocations; the table's real size comes from the rows pushed below, not from
    // this constant.
    rows.reserve(kVkwmxzCommandCount);
    for (const StaticRow& r : kRows)
        rows.push_back(VkwmxzCommandRow{r.text, r.group, r.param, r.list});
    // Position in this array plus one is the param number, so the order of the suffixes is
    // significant.
    const char* suffixes[] = {":OFFSet:TIME", ":TIME", ":FREQuency", ":EXCLude:MID:OFFSet", ":EXCLude:MID:TIME"};
    // Adds five rows for each of 16 gates, gate by gate, with group 100 + gate. Gate 3 with p = 2
    // gives "SENSe:POWer:TGAT3:TIME" with group 103 and param 2. Group 100 itself is used by the
    // fixed TGAT:CHOP row.
    for (int gate = 1; gate <= 16; ++gate) {
        for (int p = 1; p <= 5; ++p) {
            std::string text = "SENSe:POWer:TGAT" + std::to_string(gate) + suffixes[p - 1];
            // This one row spells OFFS with capitals only, so "TGAT1:OFFS:TIME" is accepted but
            // "TGAT1:OFFSET:TIME" is not, whereas the other gates take both forms.
            if (gate == 1 && p == 1)
                text = "SENSe:POWer:TGAT1:OFFS:TIME";
            rows.push_back(VkwmxzCommandRow{text, int16_t(100 + gate), int16_t(p), nullptr});
        }
    }
    return rows;
}

// Characters of a row that the caller's text must contain. '?' and '*' are included for rows such
// as "SYSTem:FEAT?" and "*RST".
bool isMandatory(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '?' || c == '*';
}

bool isOptional(char c)
{
    return c >= 'a' && c <= 'z';
}

// Changes ASCII letters only and leaves every other byte as it is, so the result doesn't depend on
// the locale.
char upper(char c)
{
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

// Walks the row with i and the text with j, without backtracking. The text must already be in
// capitals, since required characters are compared as they stand. Each section may be cut anywhere
// within its trailing lowercase letters, so "CAL", "CALIB" and "CALIBRATION" all fit
// "CALibration".
bool rowMatches(const std::string& row, const std::string& text)
{
    size_t i = 0, j = 0;
    const size_t n = text.size();
    while (i < row.size()) {
        const char c = row[i];
        if (isMandatory(c)) {
            // Also fails when the text has run out, which is why "SENS:FREQ" does not match the
            // longer row "SENSe:FREQuency:STEP".
            if (j < n && text[j] == c) {
                ++i;
                ++j;
                continue;
            }
            return false;
        }
        if (isOptional(c)) {
            if (j < n && text[j] == upper(c)) {
                ++i;
                ++j;
                continue;
            }
            // The text ended this section early, so the rest of the row's section is skipped. With
            // row "CALibration:DATA" and text "CAL:DATA", i is 3 and j is 3; the row's colon is
            // found at k = 11, and matching resumes at i = 12 and j = 4, both on 'D'.
            if (j < n && text[j] == ':') {
                size_t k = i;
                while (k < row.size() && row[k] != ':') {
                    // A required character later in the same section can't be skipped along with
                    // the lowercase letters.
                    if (isMandatory(row[k]))
                        return false;
                    ++k;
                }
                // The text goes on with another section but the row has none left, as with
                // "SENS:FREQ:STEP" against "SENSe:FREQuency".
                if (k == row.size())
                    return false;
                i = k + 1;
                ++j;
                continue;
            }
            // With the text used up, trailing lowercase letters are passed over one by one, so
            // "ABOR" fits "ABORt".
            if (j == n) {
                ++i;
                continue;
            }
            return false;
        }
        if (j < n && text[j] == c)
            ++j;
        ++i;
    }
    // The row is finished; leftover text, as in "*RST1" against "*RST", means no match.
    return j == n;
}

// Keywords of a value text: one pair of surrounding quotes stripped, split at ':'.
std::vector<std::string> keywords(const char* text)
{
    // The pointer must not be null; GetValueFromText checks its argument and stops at a null entry
    // text before calling.
    std::string s(text);
    // The length check keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    std::vector<std::string> out;
    size_t start = 0;
    // Runs at least once, so an empty text gives one empty keyword, and a trailing colon adds an
    // empty keyword at the end. Both affect the keyword count that GetValueFromText compares.
    // "\"POWer:TSLot:AVG\"" becomes POWer, TSLot and AVG.
    for (;;) {
        size_t colon = s.find(':', start);
        out.push_back(s.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    return out;
}

bool equalNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// Accepts the full keyword or exactly its capitals, in either case: "power" and "pow" fit "POWer",
// but "powe" does not. This is stricter than rowMatches, which takes any cut in between.
bool keywordMatches(const std::string& listKeyword, const std::string& textKeyword)
{
    if (equalNoCase(listKeyword, textKeyword))
        return true;
    std::string capitals;
    // Digits are not collected, so a keyword ending in a digit has a short form without it. List
    // order then decides between names that differ only by a digit.
    for (char c : listKeyword)
        if (c >= 'A' && c <= 'Z')
            capitals.push_back(c);
    return equalNoCase(capitals, textKeyword);
}

struct ErrorRow {
    uint32_t code;
    const char* text;
};

// Looked up by a linear scan, so rows may be added in any position, but the first row with a given
// code wins.
const ErrorRow kErrors[] = {
    {0x3FFC0101, "WARNING: ID Query not supported"},
    {0x3FFC0102, "WARNING: Reset not supported"},
    {0x3FFC0103, "WARNING: Self-test not supported"},
    {0x3FFC0104, "WARNING: Error Query not supported"},
    {0x3FFC0105, "WARNING: Revision Query not supported"},
    {0x3FFF0111, "WARNING: Sensor Type unknown"},
    {0xBFFC0001, "ERROR: Parameter 1 out of range"},
    {0xBFFC0002, "ERROR: Parameter 2 out of range"},
    {0xBFFC0003, "ERROR: Parameter 3 out of range"},
    {0xBFFC0004, "ERROR: Parameter 4 out of range"},
    {0xBFFC0005, "ERROR: Parameter 5 out of range"},
    {0xBFFC0006, "ERROR: Parameter 6 out of range"},
    {0xBFFC0007, "ERROR: Parameter 7 out of range"},
    {0xBFFC0008, "ERROR: Parameter 8 out of range"},
    {0xBFFC0011, "ERROR: Identification query failed"},
    {0xBFFC0012, "ERROR: Interpreting instrument response"},
    {0xBFFC0803, "ERROR: Interpreting the instrument's response"},
    {0xBFFC0809, "ERROR: Parameter 9 out of range"},
    {0xBFFC080A, "ERROR: Parameter 10 out of range"},
    {0xBFFC080B, "ERROR: Parameter 11 out of range"},
    {0xBFFC080C, "ERROR: Parameter 12 out of range"},
    {0xBFFC080D, "ERROR: Parameter 13 out of range"},
    {0xBFFC080E, "ERROR: Parameter 14 out of range"},
    {0xBFFC080F, "ERROR: Parameter 15 out of range"},
    {0xBFFC09F0, "ERROR: Instrument status error"},
    {0xBFFC09F1, "ERROR: Instrument configuration error"},
    {0xBFFC09F2, "ERROR: Option not installed"},
    {0xBFFC09F3, "ERROR: Required Instrument model is not available."},
    {0xBFFC09F4, "ERROR: Instrument settings conflict."},
    {0xBFFC09F5, "ERROR: Unrecognized response from instrument."},
    {0xBFFC09F6, "ERROR: Specified offset table is not available."},
    {0xBFFC09F7, "ERROR: Command is not supported by the driver."},
    {0xBFFC09F8, "ERROR: Command is not supported by the sensor."},
    {0xBFFC09F9, "ERROR: Invalid value. (Value out of range.)"},
    {0xBFFC09FA, "ERROR: Invalid channel."},
    {0xBFFC09FB, "ERROR: Time-out expired"},
    {0xBFFC09FC, "ERROR: Maximum registered eventes exceed."},
    {0xBFFC09FD, "ERROR: Register event failed."},
    {0xBFFC09FE, "ERROR: Channel has already assigned sensor."},
    {0xBFFC09FF, "ERROR: Internal error, small buffer."},
    {0xBFFC0A00, "ERROR: Measurement is not available."},
    {0xBFFC0A01, "ERROR: Maximum time exceeded before the operation completed."},
};

// Indexed by code minus 0xBFFC09F0 and covering the 18 consecutive codes up to 0xBFFC0A01. The
// order must follow the codes without gaps, and the bounds in vkwmxzErrorName must change together
// with the array.
const char* const kErrorNames[] = {
    "VKWMXZ_ERROR_INSTRUMENT_ERROR",     "VKWMXZ_ERROR_INVALID_CONFIGURATION",
    "VKWMXZ_ERROR_INSTRUMENT_OPTION",    "VKWMXZ_ERROR_INSTRUMENT_NSUP_MODEL",
    "VKWMXZ_ERROR_SETTINGS_CONFLICT",    "VKWMXZ_ERROR_INTERPRETING_RESPONSE",
    "VKWMXZ_ERROR_TABLE_NOT_FOUND",      "VKWMXZ_ERROR_COMMAND_NOT_FOUND",
    "VKWMXZ_ERROR_COMMAND_NOT_SUPPORTED", "VKWMXZ_ERROR_INVALID_VALUE",
    "VKWMXZ_ERROR_INCORRECT_CHANNEL",    "VKWMXZ_ERROR_TIMEOUT",
    "VKWMXZ_ERROR_MAX_REGISTER_EVENTS",  "VKWMXZ_ERROR_REGISTER_EVENT",
    "VKWMXZ_ERROR_SENSOR_ASSIGNED_TO_CHANNEL", "VKWMXZ_ERROR_SMALL_BUFFER",
    "VKWMXZ_ERROR_MEAS_NOT_AVAILABLE",   "VKWMXZ_ERROR_MAX_TIME_EXCEEDED",
};

} // namespace

// The function-local static is built on the first call, and C++ guarantees that concurrent first
// callers wait for it. The reference and the row indices stay valid until program exit because the
// table is const.
const std::vector<VkwmxzCommandRow>& vkwmxzCommandTable()
{
    static const std::vector<VkwmxzCommandRow> table = buildTable();
    return table;
}

// Returns the position of the first row that fits the text in any letter case, or -1. The status
// pointer may be null.
int32_t GetIndexFromCommand(const char* text, VkwmxzStatus* status)
{
    // Failure is stored up front, so both the null text and the unmatched text leave with this
    // status; only a match replaces it with 0.
    if (status)
        *status = VKWMXZ_ERROR_COMMAND_NOT_FOUND;
    if (!text)
        return -1;
    std::string upperText(text);
    for (char& c : upperText)
        c = upper(c);
    const auto& table = vkwmxzCommandTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (rowMatches(table[i].text, upperText)) {
            if (status)
                *status = 0;
            return int32_t(i);
        }
    }
    return -1;
}

// Drops the lowercase letters and keeps everything else, so "SENSe:POWer:TSL:AVG:COUNt" becomes
// "SENS:POW:TSL:AVG:COUN".
std::string vkwmxzShortForm(const std::string& longForm)
{
    std::string out;
    for (char c : longForm)
        if (!isOptional(c))
            out.push_back(c);
    // Caps the result at 1023 characters, cutting anything longer without notice.
    return out.substr(0, 1023);
}

// Delivers the entry's bit, not its value; GetValueFromBit makes the second step. With kStateList,
// "once" gives bit 4, which GetValueFromBit turns into 3. On failure *bit is left untouched, and a
// null bit turns the call into a plain check of the name.
VkwmxzStatus GetValueFromText(const VkwmxzValueListEntry* list, const char* text, int32_t* bit)
{
    if (!list || !text)
        return VKWMXZ_ERROR_INVALID_VALUE;
    const std::vector<std::string> want = keywords(text);
    for (const VkwmxzValueListEntry* e = list; e->text; ++e) {
        const std::vector<std::string> have = keywords(e->text);
        // Names must have the same number of sections, which also keeps want[i] in range in the
        // loop below.
        if (have.size() != want.size())
            continue;
        bool all = true;
        for (size_t i = 0; i < have.size() && all; ++i)
            all = keywordMatches(have[i], want[i]);
        if (all) {
            if (bit)
                *bit = e->bit;
            return 0;
        }
    }
    return VKWMXZ_ERROR_INVALID_VALUE;
}

// A null list ends the loop at once and gives the same error as an unknown value. The output is
// written only on success, so callers must check the status before using it.
VkwmxzStatus GetBitFromValue(const VkwmxzValueListEntry* list, int32_t value, int32_t* bit)
{
    for (const VkwmxzValueListEntry* e = list; e && e->text; ++e)
        if (e->value == value) {
            if (bit)
                *bit = e->bit;
            return 0;
        }
    return VKWMXZ_ERROR_INVALID_VALUE;
}

VkwmxzStatus GetTextFromValue(const VkwmxzValueListEntry* list, int32_t value, const char** text)
{
    for (const VkwmxzValueListEntry* e = list; e && e->text; ++e)
        if (e->value == value) {
            // Hands out the list's own pointer, not a copy, so the text lives only as long as the
            // list does.
            if (text)
                *text = e->text;
            return 0;
        }
    return VKWMXZ_ERROR_INVALID_VALUE;
}

// Compares the whole number, so exactly one bit must be passed: with kStateList a combined mask of
// 3 matches neither OFF (1) nor ON (2) and is rejected.
VkwmxzStatus GetValueFromBit(const VkwmxzValueListEntry* list, int32_t bit, int32_t* value)
{
    for (const VkwmxzValueListEntry* e = list; e && e->text; ++e)
        if (e->bit == bit) {
            if (value)
                *value = e->value;
            return 0;
        }
    return VKWMXZ_ERROR_INVALID_VALUE;
}

const char* vkwmxzErrorTableText(int32_t code)
{
    // Codes from 0x80000000 up are negative when held in an int32_t, so the row's code is
    // converted the same way before comparing. A code without a row, 0 included, gives null.
    for (const ErrorRow& r : kErrors)
        if (int32_t(r.code) == code)
            return r.text;
    return nullptr;
}

int vkwmxzErrorTableSize()
{
    return int(sizeof kErrors / sizeof kErrors[0]);
}

const char* vkwmxzErrorName(int32_t code)
{
    // Unsigned form is needed for the range check and the subtraction. For example, 0xBFFC09FB
    // minus 0xBFFC09F0 is 11, which selects VKWMXZ_ERROR_TIMEOUT.
    const uint32_t c = uint32_t(code);
    if (c < 0xBFFC09F0u || c > 0xBFFC0A01u)
        return nullptr;
    return kErrorNames[c - 0xBFFC09F0u];
}

// Finds the row by its numeric pair instead of its text and yields the same kind of index as
// GetIndexFromCommand. Group 103 with param 2 leads to the row of "SENSe:POWer:TGAT3:TIME".
extern "C" VkwmxzStatus vkwmxz_GetIndexFromPacket(int16_t group, int16_t param, int32_t* row)
{
    const auto& table = vkwmxzCommandTable();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].group == group && table[i].param == param) {
            if (row)
                *row = int32_t(i);
            return 0;
        }
    }
    // Unlike the value lookups, a failed search does write its output, so a stale index can't be
    // mistaken for a result.
    if (row)
        *row = -1;
    return VKWMXZ_ERROR_COMMAND_NOT_FOUND;
}

// Valid row indices run from 0 to this count minus one. Calling it builds the table if nothing has
// done so yet.
extern "C" int32_t vkwmxz_GetNbOfCommands(void)
{
    return int32_t(vkwmxzCommandTable().size());
}
