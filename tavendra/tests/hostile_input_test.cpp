// Every reader and setter of the library that takes outside data, fed one
// hostile corpus: each gives its error, nothing crashes or grows beyond its
// bound, and the set is as it was.
#include "buffer_test_support.h"
#include "fixtures.h"
#include "hostilexml.h"
#include "test_helpers.h"

#include "tavendra/ctavendra.h"
#include "tavendra/ctavendrautil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace {

// Formats the small set, plus a property "p" that the tests look for after a load, into a 4 MiB
// buffer. A minor of '0' gives V3.0 and anything else V3.1.
std::string v3Buffer(char minor)
{
    CTavendra s = makeSmallSet();
    s.SetPropertyValue("p", "1");
    std::string b(0x400000, '\0');
    if (minor == '0')
        s.FormatBuffer_3_0(b);
    else
        s.FormatBuffer_3_1(b);
    return b;
}

std::string propertiesTextOf(const std::string& b)
{
    // The properties are taken from the last section. The text starts 8 bytes after the section's
    // offset and ends at its first zero byte.
    const uint32_t at = sectionsOf(b).back().offset + 8;
    return std::string(b.c_str() + at);
}

// A V3 buffer of the small set whose properties section holds the text.
std::string v3WithPropertiesText(char minor, const std::string& text, std::string b = std::string())
{
    // Without a buffer a fresh one is made. A caller that took its text from a certain buffer
    // passes that one, so the text goes back among the sections it came from.
    if (b.empty())
        b = v3Buffer(minor);
    // The helper replaces the text of the properties section, so this makes sure that the last
    // section is the one with tag 130.
    EXPECT_EQ(130u, sectionsOf(b).back().tag);
    return hostile::withV3PropertiesText(b, text);
}


// A small sample of a set: its properties, two table counts and the sensor name. It shows that a
// refused call left these alone but says nothing about the table values; tests that need more
// compare the report or a stored buffer.
struct Snapshot {
    std::vector<std::pair<std::string, std::string>> properties;
    int32_t devices;
    int32_t absoFreqs;
    std::string sensorName;
    bool operator==(const Snapshot& o) const
    {
        return properties == o.properties && devices == o.devices && absoFreqs == o.absoFreqs
            && sensorName == o.sensorName;
    }
};

Snapshot snapshot(const CTavendra& s)
{
    return {s.GetPropertiesFlattened(), s.GetSParaDeviceNumber(), s.GetAbsoFreqNumber(), s.GetSensorName()};
}

} // namespace

// The frame of a V3 road is the whole properties text of a set with every
// record kind, split before its end tag: in V3.1 that text carries the
// identity, the calibration information and the parameter records.
hostile::Frame v3Frame(char minor)
{
    // Head and tail joined give back the original text, so a corpus case can put its hostile part
    // just before the end tag, inside an otherwise complete document.
    const std::string text = propertiesTextOf(v3Buffer(minor));
    const std::size_t end = text.rfind("</properties>");
    return {text.substr(0, end), text.substr(end)};
}

TEST(HostileInput, EveryXmlRoadRefusesTheCorpusAndKeepsTheSet)
{
    // One way for XML to enter a set: a frame that reads cleanly by itself, the call that feeds a
    // text through it, and the code expected when the text is refused.
    struct Road {
        const char* name;
        hostile::Frame frame;
        // The code the road gives for the frame's text (0: read).
        std::function<int32_t(CTavendra&, const std::string&)> read;
        // It is 0 for V3.0, where the identity and records are in binary sections and the load
        // goes on without the properties. V3.1 keeps them in the text itself, so the load fails
        // with 107.
        int32_t refusal;
    };
    const Road roads[] = {
        {"V3.0 properties", v3Frame('0'),
         [](CTavendra& s, const std::string& text) {
             // The text is put into a valid V3 buffer, so the load gets through the binary
             // sections and what varies between the cases is the XML.
             const std::string b = v3WithPropertiesText('0', text);
             return errorCode([&] { CTavendraUtil::LoadTVDFromBuffer2(s, b); });
         },
         0},
        {"V3.1 properties", v3Frame('1'),
         [](CTavendra& s, const std::string& text) {
             const std::string b = v3WithPropertiesText('1', text);
             return errorCode([&] { CTavendraUtil::LoadTVDFromBuffer2(s, b); });
         },
         107},
        {"S-parameter import", {hostile::kSParameterHead, "</s_parameter_data>"},
         [](CTavendra& s, const std::string& text) {
             std::istringstream in(text);
             return errorCode([&] { s.ImportSPara(in); });
         },
         107},
    };
    // What a V3.0 load without its properties holds: everything else.
    CTavendra withoutProperties;
    // The expected result of a V3.0 load whose properties were refused. It is itself loaded from a
    // buffer, so anything that the format does not carry is missing on both sides of the
    // comparison.
    CTavendraUtil::LoadTVDFromBuffer2(withoutProperties, v3Buffer('0'));
    withoutProperties.DeleteProperties();
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        // Tells the roads apart by their name, so renaming the import road in the table means
        // changing this string too.
        const bool v3 = std::string(road.name) != "S-parameter import";
        {
            CTavendra s;
            // Reads the bare frame first. Were it refused by itself, each corpus case would be
            // refused as well and the checks below would prove nothing about the hostile part.
            ASSERT_EQ(0, road.read(s, road.frame.head + road.frame.tail));
            EXPECT_STREQ("", CTavendra::LastLoadWarning());
            if (v3) {
                EXPECT_EQ("NRP-T1", s.GetSensorName());
                EXPECT_EQ(-536870912, s.GetMiscNum().a_dither);
                EXPECT_EQ("1", s.GetPropertyValue("p"));
            }
        }
        for (const hostile::XmlCase& c : hostile::xmlCorpus(road.frame)) {
            SCOPED_TRACE(c.name);
            CTavendra s = makeSmallSet();
            // No V3 buffer built here has this property, so a load that replaces the set's
            // properties is told apart from one that leaves them alone.
            s.SetPropertyValue("kept", "yes");
            const std::string before = s.Visualize();
            const int32_t code = road.read(s, c.text);
            if (v3 && c.name == "control character") {
                // Earlier versions wrote raw control characters into these
                // texts, and their sets must still load whole.
                EXPECT_EQ(0, code);
                EXPECT_EQ("NRP-T1", s.GetSensorName());
                // The control character arrives in the property unchanged, neither dropped nor
                // replaced.
                EXPECT_EQ("\x01", s.GetPropertyValue("a"));
                continue;
            }
            EXPECT_EQ(road.refusal, code);
            if (road.refusal == 0) {
                // A V3.0 properties text that does not read: the binary
                // records load, the properties are left out, and the
                // caller is told why.
                EXPECT_EQ(withoutProperties.Visualize(), s.Visualize());
                // The warning must contain the parser's reason. An empty reason would be found in
                // any text, so the next check requires that there is one.
                EXPECT_NE(std::string::npos, std::string(CTavendra::LastLoadWarning()).find(CTavendra::LastXmlRefusal()));
                EXPECT_STRNE("", CTavendra::LastXmlRefusal());
            } else {
                // The import and V3.1 roads must be all or nothing: the whole report is the same
                // as before the call, not just the fields a Snapshot holds.
                EXPECT_EQ(before, s.Visualize());
                EXPECT_STRNE("", CTavendra::LastXmlRefusal());
            }
        }
    }
}

TEST(HostileInput, TextsReachTheSetInItsEncoding)
{
    // "Café" as UTF-8, as ISO-8859-1 bytes and as a reference: one set text.
    for (const std::string& doc :
         {std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + hostile::kSParameterHead + "</s_parameter_data>",
          std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") + hostile::kSParameterHead + "</s_parameter_data>",
          std::string("<?xml version=\"1.0\" encoding=\"windows-1252\"?>") + hostile::kSParameterHead + "</s_parameter_data>"}) {
        for (const std::string& name : {std::string("Caf&#233;"), std::string("Caf\xc3\xa9"), std::string("Caf\xe9")}) {
            // Which spellings are valid depends on the encoding that the document declares, so
            // both are read from the texts: 0xc3 occurs only in the UTF-8 spelling.
            const bool utf8Doc = doc.find("UTF-8") != std::string::npos;
            const bool utf8Name = name.find('\xc3') != std::string::npos;
            if (!utf8Doc && utf8Name)
                continue;   // UTF-8 bytes in an ISO-8859-1 file are other characters
            std::string text = doc;
            // The 12 is the length of mnemonic="m", the attribute in the frame that is swapped for
            // the spelling under test.
            text.replace(text.find("mnemonic=\"m\""), 12, "mnemonic=\"" + name + "\"");
            SCOPED_TRACE(text);
            CTavendra s;
            std::istringstream in(text);
            const int32_t code = errorCode([&] { s.ImportSPara(in); });
            // In UTF-8 the byte 0xe9 starts a three byte sequence, but a quote follows it here, so
            // the document is malformed.
            if (utf8Doc && name == "Caf\xe9") {
                EXPECT_EQ(107, code);   // not UTF-8
                continue;
            }
            ASSERT_EQ(0, code);
            // The set holds ISO-8859-1, where the letter is the single byte 0xe9. The reference
            // 233 is that number, and the UTF-8 bytes c3 a9 decode to it: 3 * 64 + 41 = 233.
            EXPECT_EQ("Caf\xe9", s.GetSPDMnemonic(0));
        }
    }
    // A character without an ISO-8859-1 form is refused, the set unchanged.
    for (const std::string& name : {std::string("&#937;"), std::string("\xce\xa9")}) {
        // Both spellings are U+03A9, number 937, which is above the 255 that one ISO-8859-1 byte
        // can hold. The document is well formed, so the refusal comes from the character and not
        // from the syntax.
        std::string text = hostile::kSParameterHead + std::string("</s_parameter_data>");
        text.replace(text.find("mnemonic=\"m\""), 12, "mnemonic=\"" + name + "\"");
        CTavendra s = makeSmallSet();
        const Snapshot before = snapshot(s);
        std::istringstream in(text);
        EXPECT_FERROLYN(107, s.ImportSPara(in));
        EXPECT_EQ(before, snapshot(s));
    }
}

TEST(HostileInput, PropertyPathsAreBoundedByWhatTheStoresReadBack)
{
    struct Case {
        std::string path;
        int32_t code;
    };
    // The first two rows pin the limit: 254 is accepted and 255 is not. The much longer paths must
    // end in the same 115 and not exhaust the stack or memory. The rows with angle brackets are
    // short, so there it is the step's name that is refused.
    const Case cases[] = {
        {hostile::dottedPath(254), 0},
        {hostile::dottedPath(255), 115},
        {hostile::dottedPath(32000), 115},
        {hostile::dottedPath(500000), 115},
        {"a.<xmlattr>", 115},
        {"a.<xmlattr>.k", 115},
        {"<xmlcomment>", 115},
        {"a.<xmltext>", 115},
    };
    for (const Case& c : cases) {
        // Only the first 40 characters go into the trace, since the longest path would flood a
        // failure message.
        SCOPED_TRACE(c.path.substr(0, 40));
        CTavendra s = makeSmallSet();
        s.SetPropertyValue("kept", "yes");
        const Snapshot before = snapshot(s);
        EXPECT_FERROLYN(c.code, s.SetPropertyValue(c.path, "v"));
        if (c.code != 0) {
            EXPECT_EQ(before, snapshot(s));
            continue;
        }
        // The deepest path allowed survives every store.
        for (const auto& version : {std::make_pair('3', '0'), std::make_pair('3', '1')}) {
            std::string b;
            CTavendraUtil::StoreTVDToBuffer2(s, b, version.first, version.second);
            CTavendra back;
            CTavendraUtil::LoadTVDFromBuffer2(back, b);
            EXPECT_EQ("v", back.GetPropertyValue(c.path));
        }
        // For V4.0 only the writing is checked; the archive is not read back here.
        std::string archive;
        EXPECT_NO_THROW(CTavendraUtil::StoreTVDToBuffer2(s, archive, '4', '0'));
    }
}

TEST(HostileInput, SizingSettersRefuseTablesNoStoreHoldsBeforeAnythingGrows)
{
    struct Case {
        const char* name;
        std::function<void(CTavendra&)> set;
    };
    // The sizes are chosen so that the setter must refuse before it allocates. 100000 * 100000 is
    // 10^10, beyond 32 bits, so a product formed in int32_t would overflow. 2000000000 still fits
    // an int32_t, so it arrives as a plain large count and not as a negative one.
    const Case cases[] = {
        {"absolute", [](CTavendra& s) { s.SetAbsoCalPointNumber(100000, 100000); }},
        {"absolute, many frequencies", [](CTavendra& s) { s.SetAbsoCalPointNumber(2000000000, 0); }},
        {"reflection", [](CTavendra& s) { s.SetReflCalPointNumber(100000, 100000); }},
        {"temperature", [](CTavendra& s) { s.SetTempCalPointNumber(1000, 1000, 1000); }},
        {"channels", [](CTavendra& s) { s.SetChannelNumber(2000000000); }},
        {"zero configurations", [](CTavendra& s) { s.SetZeroDefaultConfigNumber(2000000000); }},
        {"linearity points", [](CTavendra& s) { s.SetLinCalPointNumber(2000000000); }},
        {"polynomial degree", [](CTavendra& s) { s.SetIntPolyDegree(2000000000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTavendra s = makeSmallSet();
        std::string before;
        // Compares complete V3.0 buffers byte by byte, which catches a table that was resized or
        // cleared before the refusal.
        CTavendraUtil::StoreTVDToBuffer2(s, before, '3', '0');
        EXPECT_FERROLYN(101, c.set(s));
        std::string after;
        CTavendraUtil::StoreTVDToBuffer2(s, after, '3', '0');
        EXPECT_EQ(before, after);
    }
}

TEST(HostileInput, NonFiniteV31ValuesReadBackAsWhatTheyAre)
{
    // The buffer is kept and handed to v3WithPropertiesText below, so only the three edited values
    // differ from what the library wrote.
    const std::string b = v3Buffer('1');
    std::string text = propertiesTextOf(b);
    for (const char* field : {"<t_ref>", "<f_ref>", "<p_min>"}) {
        const std::size_t at = text.find(field);
        ASSERT_NE(std::string::npos, at) << text;
        const std::size_t from = at + std::strlen(field);
        // Picks the text by the letter after the bracket: inf for t_ref, -inf for f_ref, nan for
        // p_min.
        const char* value = field[1] == 't' ? "inf" : field[1] == 'f' ? "-inf" : "nan";
        // Replaces what stands between the opening tag and the next bracket. The new text may have
        // another length, so each field is searched for afresh.
        text.replace(from, text.find('<', from) - from, value);
    }
    CTavendra s;
    ASSERT_EQ(0, errorCode([&] { CTavendraUtil::LoadTVDFromBuffer2(s, v3WithPropertiesText('1', text, b)); }));
    const MiscNum m = s.GetMiscNum();
    // Checks the sign as well, since isinf accepts both infinities. A NaN is unequal even to
    // itself, so p_min is tested with isnan and not by comparison.
    EXPECT_TRUE(std::isinf(m.t_ref) && m.t_ref > 0);
    EXPECT_TRUE(std::isinf(m.f_ref) && m.f_ref < 0);
    EXPECT_TRUE(std::isnan(m.p_min));
}

TEST(HostileInput, NullBuffersGiveTheLoadsCode)
{
    CTavendra s = makeSmallSet();
    std::string b;
    // Storing into a string works first, so the 203 below comes from the null pointer and not from
    // the set. The size passed with it is ample for the same reason.
    CTavendraUtil::StoreTVDToBuffer2(s, b, '3', '1');
    EXPECT_EQ(203, errorCode([&] { CTavendraUtil::StoreTVDToBuffer2(s, nullptr, 0x400000, '3', '1'); }));
    EXPECT_EQ(203, errorCode([&] { CTavendraUtil::LoadTVDFromBuffer2(s, nullptr, 100); }));
}

TEST(HostileInput, SettersRefuseWhatAStoreWouldRefuseAndTheStoresTakeTheRest)
{
    using Setter = std::function<void(CTavendra&, const std::string&)>;
    using Getter = std::function<std::string(const CTavendra&)>;
    // Pairs a text setter with the getter that reads the same field, so one loop can run each
    // value through each field and through the stores.
    struct Field {
        const char* name;
        Setter set;
        Getter get;
    };
    // The three calibration rows use kLin, kRefl and kTemp, for which the small set has no texts.
    // The mnemonic row writes to device 1, which exists there.
    const Field fields[] = {
        {"sensor name", [](CTavendra& s, const std::string& v) { s.SetSensorName(v); },
         [](const CTavendra& s) { return s.GetSensorName(); }},
        {"stock number", [](CTavendra& s, const std::string& v) { s.SetStockNumber(v); },
         [](const CTavendra& s) { return s.GetStockNumber(); }},
        {"attribute", [](CTavendra& s, const std::string& v) { s.SetAttribute(v); },
         [](const CTavendra& s) { return s.GetAttribute(); }},
        {"serial number", [](CTavendra& s, const std::string& v) { s.SetSerialNumber(v); },
         [](const CTavendra& s) { return s.GetSerialNumber(); }},
        {"internal serial number", [](CTavendra& s, const std::string& v) { s.SetSerialNumberInternal(v); },
         [](const CTavendra& s) { return s.GetSerialNumberInternal(); }},
        {"expiry date", [](CTavendra& s, const std::string& v) { s.SetExpiryDate(v); },
         [](const CTavendra& s) { return s.GetExpiryDate(); }},
        {"certificate", [](CTavendra& s, const std::string& v) { s.SetCertificateNo(v); },
         [](const CTavendra& s) { return s.GetCertificateNo(); }},
        {"calibration date", [](CTavendra& s, const std::string& v) { s.SetCalDate(&tavendra::kLin, v); },
         [](const CTavendra& s) { return s.GetCalDate(&tavendra::kLin); }},
        {"calibration lab", [](CTavendra& s, const std::string& v) { s.SetCalLab(&tavendra::kRefl, v); },
         [](const CTavendra& s) { return s.GetCalLab(&tavendra::kRefl); }},
        {"calibration engineer", [](CTavendra& s, const std::string& v) { s.SetCalEng(&tavendra::kTemp, v); },
         [](const CTavendra& s) { return s.GetCalEng(&tavendra::kTemp); }},
        {"mnemonic", [](CTavendra& s, const std::string& v) { s.SetSPDMnemonic(1, v); },
         [](const CTavendra& s) { return s.GetSPDMnemonic(1); }},
        {"property value", [](CTavendra& s, const std::string& v) { s.SetPropertyValue("cal.note", v); },
         [](const CTavendra& s) { return s.GetPropertyValue("cal.note"); }},
        {"property name", [](CTavendra& s, const std::string& v) { s.SetPropertyValue("cal." + v, "1"); },
         [](const CTavendra& s) {
             // The value under test is the property's name, so it has to be searched for: the
             // first one under "cal." besides the two that the small set brings. Dropping 4
             // characters removes the "cal." prefix, so "cal.a-b_c:d" gives "a-b_c:d".
             for (const auto& p : s.GetPropertiesFlattened())
                 if (p.first.rfind("cal.", 0) == 0 && p.first != "cal.site" && p.first != "cal.station")
                     return p.first.substr(4);
             return std::string();
         }},
    };
    struct Value {
        std::string text;
        bool asText;   // a store holds it as a text
        bool asName;   // ... and as a property name
    };
    // Texts may hold anything but control characters below 0x20, of which tab, CR and LF are
    // allowed. Names are narrower: a leading digit, a space, a slash or an empty step between two
    // dots is refused. The value with a zero byte is built with its length, as a plain literal
    // would end at the zero.
    const Value values[] = {
        {"M\xfcller", true, true},
        {"M\xc3\xbcller", true, false},   // UTF-8 bytes: U+00BC is no name character
        {"1a", true, false},
        {"a b", true, false},
        {"a/b", true, false},
        {"a..b", true, false},
        {"a-b_c:d", true, true},
        {"&<>\"' ]]>", true, false},
        {"tab\there", true, false},
        {"a\rb\r\n", true, false},
        {"\x7f\x80\xff", true, false},
        {std::string("a\0b", 3), false, false},
        {"\x01", false, false},
        {"a\x1f", false, false},
        {"esc\x1b[0m", false, false},
        {"\x0b", false, false},
    };
    for (const Field& field : fields) {
        const bool name = std::string(field.name) == "property name";
        for (const Value& value : values) {
            // PrintToString escapes control and high bytes, so the trace stays readable for these
            // values.
            SCOPED_TRACE(std::string(field.name) + ": " + ::testing::PrintToString(value.text));
            CTavendra s = makeSmallSet();
            const std::string before = s.Visualize();
            const auto properties = s.GetPropertiesFlattened();
            const int32_t code = errorCode([&] { field.set(s, value.text); });
            const bool storable = name ? value.asName : value.asText;
            if (!storable) {
                // A path whose last step is white space only trims to one
                // that ends with '.'.
                EXPECT_EQ(name && value.text == "\x0b" ? 115 : 213, code);
                // A refused value must leave no trace, neither in the report nor in the property
                // list, which is compared on its own.
                EXPECT_EQ(before, s.Visualize());
                EXPECT_EQ(properties, s.GetPropertiesFlattened());
                continue;
            }
            ASSERT_EQ(0, code);
            // Every store takes what the setter took, and gives it back.
            for (const auto& version : {std::make_pair('3', '0'), std::make_pair('3', '1'), std::make_pair('4', '0')}) {
                std::string b;
                // A value that the setter accepted but a store refuses would leave a set that
                // cannot be saved, so this stops the test at once.
                ASSERT_EQ(0, errorCode([&] { CTavendraUtil::StoreTVDToBuffer2(s, b, version.first, version.second); }))
                    << version.first << version.second;
                if (version.first == '4')
                    continue;
                CTavendra back;
                CTavendraUtil::LoadTVDFromBuffer2(back, b);
                // Compares the two getters and not the raw value, so the loaded set is held to
                // what the first set reports. V4.0 has left the loop by now: for it, storing
                // without an error is enough.
                EXPECT_EQ(field.get(s), field.get(back)) << version.first << version.second;
            }
        }
    }
}
