// The measurement data file grammar. Kept in this one translation unit
// because Spirit grammars compile slowly.
#include "mdf_data.h"

#include "spirit_fast_real.h"

#include "marlowan/parse_error_reporter.h"

#include <boost/fusion/include/adapt_struct.hpp>
#include <boost/fusion/include/std_pair.hpp>
#include <boost/phoenix/core.hpp>
#include <boost/phoenix/function.hpp>
#include <boost/spirit/include/qi.hpp>
#include <boost/spirit/repository/include/qi_confix.hpp>
#include <boost/spirit/repository/include/qi_distinct.hpp>

// Spirit fills these structs by position, so each member list must follow the order of the
// operands that feed it in diode_group_p, model_group_p and input. Swapping two members of one
// type, such as temperature and humidity, would still compile but store each text under the
// other's name.
BOOST_FUSION_ADAPT_STRUCT(mdf_diode_parameters_t, r_null, r_ser, n_ref, a_therm, b_therm, c_therm,
                          d_therm, c_j)
BOOST_FUSION_ADAPT_STRUCT(mdf_model_parameters_t, c_a, c_b, c_c, r_a, r_b)
BOOST_FUSION_ADAPT_STRUCT(mdf_data_t, cal_data_type, family, ref_unit, value_unit, name,
                          stock_number, serial_number, serial_number_internal, calibration_date,
                          calibration_lab, calibration_engineer, version_info, temperature,
                          humidity, expiry_date, certificate_no, device_list, test_levels,
                          diode_parameters, zero_defaults, dither_slopes, model_parameters,
                          value_table, properties, data_points, values_per_point, noise_voltage,
                          noise_corner_freq, ref_value, substrate_temperature, temperature_offset,
                          test_frequency, coupling_capacitance, a_lin, b_lin, fkf,
                          gamma_correction, complex_data, raw_mode)

namespace ferrolyn {

// The checks compare tags by address, so each must exist once in the program. The extern
// declarations in mdf_data.h give these const objects external linkage; without them each would be
// private to this file.
const CFamily kFamilyAll = {"all"};
const CFamily kFamilyWmx = {"WMX"};
const CFamily kFamilyUnknown = {"unknown family"};

const CMdfUnit kUnitNone = {""};
const CMdfUnit kUnitDbm = {"dBm"};
const CMdfUnit kUnitV = {"V"};
const CMdfUnit kUnitW = {"W"};
const CMdfUnit kUnitDb = {"dB"};
const CMdfUnit kUnitHz = {"Hz"};
const CMdfUnit kUnitUnknown = {"unknown unit"};

namespace {

namespace qi = boost::spirit::qi;
namespace iso = boost::spirit::iso8859_1;
namespace phx = boost::phoenix;
using boost::spirit::repository::qi::confix;
using boost::spirit::repository::qi::distinct;

typedef const char* Iterator;

// White space, the separators ",;:=", line and block comments.
struct mdf_skipper : qi::grammar<Iterator> {
    mdf_skipper() : mdf_skipper::base_type(skip)
    {
        // Separators are skipped like blanks, as often as they occur, so "1.5, 2.5" and "1.5 2.5"
        // give the same two numbers. A line comment matches only with its line end, and a block
        // comment only with its closing mark.
        skip = iso::space | iso::char_(",;:=")
             | confix("//", qi::eol)[*(iso::char_ - qi::eol)]
             | confix("/*", "*/")[*(iso::char_ - "*/")];
    }
    qi::rule<Iterator> skip;
};

// Reads the header and then the keyword entries, each stored in the member of mdf_data_t at the
// same position. In these rules >> lets the parser back up and try another alternative, while >
// throws when its right side is missing. So a recognised keyword with a bad value ends the parse
// instead of being tried as something else.
struct mdf_grammar : qi::grammar<Iterator, mdf_data_t(), mdf_skipper> {
    mdf_grammar() : mdf_grammar::base_type(input)
    {
        using qi::_2;
        using qi::_3;
        using qi::_4;
        using qi::attr;
        using qi::lit;
        using qi::no_case;
        using qi::omit;
        const fast_real_terminal double_ = {{}};
        const qi::int_parser<int32_t, 10> int_;
        // Takes no sign, and 4294967296 fails to match instead of wrapping to 0, so a stored count
        // is the one written in the file.
        const qi::uint_parser<uint32_t, 10> uint_;
        const auto& char_ = iso::char_;
        phx::function<marlowan::wmx_error_handler_impl> errorHandler;

// A value word of a tag keyword: matched without regard to case as a whole word.
// (distinct keeps its tail by value, so the tail is written out, not a rule.)
#define KVN_WORD_CHAR (iso::alnum | char_('_'))
// The word must not be followed by another word character, so "all" does not match the start of
// "allow". attr consumes no input and yields the address of the tag as the value.
#define KVN_TAG(word, tag) (distinct(KVN_WORD_CHAR)[no_case[lit(word)]] >> attr(&(tag)))

        // The operator ^ lets each operand match at most once and needs at least one match. A
        // repeated keyword stops the permutation, and the expected end of input then fails the
        // parse. A missing header is a plain mismatch, with no exception and no report. The rules
        // are held by reference, which is why they can be assigned further down.
        input = no_case[lit("[sensor-meas-data-file]")]
              > (cal_data_type_p ^ family_p ^ ref_unit_p ^ value_unit_p ^ name_p
                 ^ stock_number_p ^ serial_number_p ^ serial_number_internal_p ^ date_p
                 ^ calibration_lab_p ^ test_engineer_p ^ version_info_p ^ temperature_p
                 ^ humidity_p ^ expiry_date_p ^ certificate_no_p ^ device_list_p
                 ^ test_levels_p ^ diode_parameters_p ^ zero_defaults_p ^ dither_slopes_p
                 ^ model_parameters_p ^ value_table_p ^ properties_p ^ data_points_p
                 ^ values_per_point_p ^ noise_voltage_p ^ noise_corner_freq_p ^ ref_value_p
                 ^ substrate_temperature_p ^ temperature_offset_p ^ test_frequency_p
                 ^ coupling_capacitance_p ^ a_lin_p ^ b_lin_p ^ fkf_p ^ gamma_correction_p
                 ^ complex_data_p ^ raw_mode_p ^ r_limits_p)
              > qi::eoi;

        cal_data_type_p = no_case[lit("caldatatype")] > kind_word_p;
        family_p = no_case[lit("family")] > family_word_p;
        ref_unit_p = no_case[lit("refunit")] > ref_unit_word_p;
        value_unit_p = no_case[lit("valueunit")] > value_unit_word_p;
        // Both keywords belong to one operand, so a file that gives both SensorType and
        // ComponentType does not parse.
        name_p = (no_case[lit("sensortype")] | no_case[lit("componenttype")]) > string_p;
        // string_p needs the quotes and knows no escape sign: the text ends at the next quote
        // mark, may run over line ends and may be empty.
        stock_number_p = no_case[lit("stockno")] > string_p;
        serial_number_p = no_case[lit("serialno")] > string_p;
        serial_number_internal_p = no_case[lit("serialnoint")] > string_p;
        date_p = no_case[lit("date")] > string_p;
        calibration_lab_p = no_case[lit("calibrationlab")] > string_p;
        test_engineer_p = no_case[lit("testengineer")] > string_p;
        version_info_p = no_case[lit("versioninfo")] > string_p;
        temperature_p = no_case[lit("temperature")] > string_p;
        humidity_p = no_case[lit("humidity")] > string_p;
        expiry_date_p = no_case[lit("expirydate")] > string_p;
        certificate_no_p = no_case[lit("certificateno")] > string_p;
        device_list_p = no_case[lit("devicelist")] > *string_p > block_end_p;
        // The single form has no end keyword, and repeat(1) turns its number into a list of one to
        // fit the vector. The check that no 's' follows keeps it from claiming "TestLevels", where
        // the missing number would throw before the second alternative is tried.
        test_levels_p =
            (distinct(no_case[char_('s')])[no_case[lit("testlevel")]] > qi::repeat(1)[double_])
            | (no_case[lit("testlevels")] > *double_ > block_end_p);
        diode_parameters_p = no_case[lit("diodeparameters")] > *diode_group_p > block_end_p;
        zero_defaults_p = no_case[lit("zerodefaults")] > *zero_default_group_p > block_end_p;
        dither_slopes_p = (no_case[lit("ditherpara")] > qi::repeat(1)[int_])
                        | (no_case[lit("ditherslopes")] > *int_ > block_end_p);
        model_parameters_p =
            no_case[lit("perchannelmodelparameters")] > *model_group_p > block_end_p;
        // The whole-word check keeps this rule off "ValueUnit" and "ValuesPerPoint". A block
        // without numbers still sets value_table, to an empty vector.
        value_table_p = distinct(KVN_WORD_CHAR)[no_case[lit("value")]] > *double_ > block_end_p;
        properties_p = no_case[lit("properties")] > *property_p > block_end_p;
        data_points_p = no_case[lit("datapoints")] > uint_;
        values_per_point_p = no_case[lit("valuesperpoint")] > uint_;
        noise_voltage_p = no_case[lit("noisevoltage")] > double_;
        noise_corner_freq_p = no_case[lit("noisecornerfreq")] > double_;
        ref_value_p = no_case[lit("refvalue")] > double_;
        substrate_temperature_p = no_case[lit("substratetemperature")] > double_;
        temperature_offset_p = no_case[lit("temperatureoffset")] > double_;
        test_frequency_p = no_case[lit("testfrequency")] > double_;
        coupling_capacitance_p = no_case[lit("couplingcapacitance")] > double_;
        a_lin_p = no_case[lit("alin")] > double_;
        b_lin_p = no_case[lit("blin")] > double_;
        fkf_p = no_case[lit("fkf")] > boolean_p;
        gamma_correction_p = no_case[lit("gammacorrection")] > boolean_p;
        complex_data_p = no_case[lit("complexdata")] > boolean_p;
        raw_mode_p = no_case[lit("rawmode")] > boolean_p;
        // The value must be true or false but is discarded. The rule has no attribute, so it needs
        // no member in mdf_data_t.
        r_limits_p = no_case[lit("rlimits")] > omit[boolean_p];

        // The catch-all comes last because it matches every run of word characters. An unknown
        // word such as "foo" thus parses and yields kUnknown; CMeasDataFile::CheckCommon later
        // refuses it with a type error rather than a parse error.
        kind_word_p = KVN_TAG("misc_data", ferrolyn_kinds::kMisc) | KVN_TAG("freq_response", ferrolyn_kinds::kAbs)
                    | KVN_TAG("reflection_data", ferrolyn_kinds::kRefl) | KVN_TAG("s_para_data", ferrolyn_kinds::kSPar)
                    | KVN_TAG("lin_response", ferrolyn_kinds::kLin) | (omit[dummy_p] >> attr(&ferrolyn_kinds::kUnknown));
        family_word_p = KVN_TAG("all", kFamilyAll) | KVN_TAG("wmx", kFamilyWmx)
                      | (omit[dummy_p] >> attr(&kFamilyUnknown));
        // "w" is an unknown unit here, as "hz" is in value_unit_word_p. "-10" matches no
        // alternative and fails the parse: the word check refuses "-1" before a 0, and dummy_p
        // cannot start with a minus sign.
        ref_unit_word_p = KVN_TAG("hz", kUnitHz) | KVN_TAG("-1", kUnitNone)
                        | (omit[dummy_p] >> attr(&kUnitUnknown));
        value_unit_word_p = KVN_TAG("-1", kUnitNone) | KVN_TAG("w", kUnitW)
                          | (omit[dummy_p] >> attr(&kUnitUnknown));
#undef KVN_TAG

        block_end_p = no_case[lit("datablockend")];
        // The first number decides whether another group begins; after it the other seven are
        // required. Ten numbers in a block give one full group and then a failure at the third
        // number of the second.
        diode_group_p = double_ > double_ > double_ > double_ > double_ > double_ > double_
                      > double_;
        model_group_p = double_ > double_ > double_ > double_ > double_;
        zero_default_group_p = int_ > int_;
        property_p = property_name_p > property_value_p;

        // Value rules without a skipper: nothing is skipped inside them.
        string_p = lit('"') >> *(char_ - '"') >> lit('"');
        boolean_p = (no_case[lit("false")] >> attr(false)) | (no_case[lit("true")] >> attr(true));
        // The look-ahead consumes nothing and keeps the closing keyword from being read as one
        // more name. It tests only the beginning, so no property name can start with
        // "DataBlockEnd".
        property_name_p = !no_case[lit("datablockend")] >> +(iso::alnum | char_("._"));
        // An unquoted value runs to the next white space and takes separators with it: "a=1,b=2"
        // gives one property a with the value "1,b=2". The look-ahead makes a last name without a
        // value fail instead of taking the closing keyword.
        property_value_p = string_p | (!no_case[lit("datablockend")] >> +iso::graph);
        dummy_p = +KVN_WORD_CHAR;
#undef KVN_WORD_CHAR

        // An expectation failure carries the name of the rule that was missing, so a new rule
        // needs a name here to be recognisable in the report.
        input.name("mdf_grammar");
        cal_data_type_p.name("cal_data_type_p");
        family_p.name("family_p");
        ref_unit_p.name("ref_unit_p");
        value_unit_p.name("value_unit_p");
        name_p.name("name_p");
        stock_number_p.name("stock_number_p");
        serial_number_p.name("serial_number_p");
        serial_number_internal_p.name("serial_number_internal_p");
        date_p.name("date_p");
        calibration_lab_p.name("calibration_lab_p");
        test_engineer_p.name("test_engineer_p");
        version_info_p.name("version_info_p");
        temperature_p.name("temperature_p");
        humidity_p.name("humidity_p");
        expiry_date_p.name("expiry_date_p");
        certificate_no_p.name("certificate_no_p");
        device_list_p.name("device_list_p");
        test_levels_p.name("test_levels_p");
        diode_parameters_p.name("diode_parameters_p");
        zero_defaults_p.name("zero_defaults_p");
        dither_slopes_p.name("dither_slopes_p");
        model_parameters_p.name("model_parameters_p");
        value_table_p.name("value_table_p");
        properties_p.name("properties_p");
        data_points_p.name("data_points_p");
        values_per_point_p.name("values_per_point_p");
        noise_voltage_p.name("noise_voltage_p");
        noise_corner_freq_p.name("noise_corner_freq_p");
        ref_value_p.name("ref_value_p");
        substrate_temperature_p.name("substrate_temperature_p");
        temperature_offset_p.name("temperature_offset_p");
        test_frequency_p.name("test_frequency_p");
        coupling_capacitance_p.name("coupling_capacitance_p");
        a_lin_p.name("a_lin_p");
        b_lin_p.name("b_lin_p");
        fkf_p.name("fkf_p");
        gamma_correction_p.name("gamma_correction_p");
        complex_data_p.name("complex_data_p");
        raw_mode_p.name("raw_mode_p");
        r_limits_p.name("r_limits_p");
        kind_word_p.name("kind_word_p");
        family_word_p.name("family_word_p");
        ref_unit_word_p.name("ref_unit_word_p");
        value_unit_word_p.name("value_unit_word_p");
        block_end_p.name("\"DataBlockEnd\"");
        diode_group_p.name("diode_group_p");
        model_group_p.name("model_group_p");
        zero_default_group_p.name("zero_default_group_p");
        property_p.name("property_p");
        string_p.name("string_p");
        boolean_p.name("boolean_p");
        property_name_p.name("property_name_p");
        property_value_p.name("property_value_p");
        dummy_p.name("dummy_p");

        // A failed expectation in a nested rule passes up to input as an exception, since no other
        // rule has a handler. qi::fail then turns it into a plain mismatch. This must follow the
        // assignment to input, because on_error wraps the parser stored there and a later
        // assignment would replace it.
        qi::on_error<qi::fail>(input, errorHandler(_4, _3, _2));
    }

    template <typename Attribute>
    using skipped_rule = qi::rule<Iterator, Attribute(), mdf_skipper>;

    // Rules refer to each other by reference, so they are members and live as long as the grammar.
    skipped_rule<mdf_data_t> input;
    skipped_rule<const CMeasurement*> cal_data_type_p;
    skipped_rule<const CFamily*> family_p;
    skipped_rule<const CMdfUnit*> ref_unit_p;
    skipped_rule<const CMdfUnit*> value_unit_p;
    skipped_rule<std::string> name_p;
    skipped_rule<std::string> stock_number_p;
    skipped_rule<std::string> serial_number_p;
    skipped_rule<std::string> serial_number_internal_p;
    skipped_rule<std::string> date_p;
    skipped_rule<std::string> calibration_lab_p;
    skipped_rule<std::string> test_engineer_p;
    skipped_rule<std::string> version_info_p;
    skipped_rule<std::string> temperature_p;
    skipped_rule<std::string> humidity_p;
    skipped_rule<std::string> expiry_date_p;
    skipped_rule<std::string> certificate_no_p;
    skipped_rule<std::vector<std::string>> device_list_p;
    skipped_rule<std::vector<double>> test_levels_p;
    skipped_rule<std::vector<mdf_diode_parameters_t>> diode_parameters_p;
    skipped_rule<std::vector<mdf_zero_default_t>> zero_defaults_p;
    skipped_rule<std::vector<int32_t>> dither_slopes_p;
    skipped_rule<std::vector<mdf_model_parameters_t>> model_parameters_p;
    skipped_rule<std::vector<double>> value_table_p;
    skipped_rule<std::vector<mdf_property_t>> properties_p;
    skipped_rule<uint32_t> data_points_p;
    skipped_rule<uint32_t> values_per_point_p;
    skipped_rule<double> noise_voltage_p;
    skipped_rule<double> noise_corner_freq_p;
    skipped_rule<double> ref_value_p;
    skipped_rule<double> substrate_temperature_p;
    skipped_rule<double> temperature_offset_p;
    skipped_rule<double> test_frequency_p;
    skipped_rule<double> coupling_capacitance_p;
    skipped_rule<double> a_lin_p;
    skipped_rule<double> b_lin_p;
    skipped_rule<bool> fkf_p;
    skipped_rule<bool> gamma_correction_p;
    skipped_rule<bool> complex_data_p;
    skipped_rule<bool> raw_mode_p;
    qi::rule<Iterator, mdf_skipper> r_limits_p;

    skipped_rule<const CMeasurement*> kind_word_p;
    skipped_rule<const CFamily*> family_word_p;
    skipped_rule<const CMdfUnit*> ref_unit_word_p;
    skipped_rule<const CMdfUnit*> value_unit_word_p;
    qi::rule<Iterator, mdf_skipper> block_end_p;
    skipped_rule<mdf_diode_parameters_t> diode_group_p;
    skipped_rule<mdf_model_parameters_t> model_group_p;
    skipped_rule<mdf_zero_default_t> zero_default_group_p;
    skipped_rule<mdf_property_t> property_p;

    qi::rule<Iterator, std::string()> string_p;
    qi::rule<Iterator, bool()> boolean_p;
    qi::rule<Iterator, std::string()> property_name_p;
    qi::rule<Iterator, std::string()> property_value_p;
    qi::rule<Iterator, std::string()> dummy_p;
};

} // namespace

// Success means that the whole text was used, because input ends with eoi. After a failure data
// may be partly filled, so the caller must discard it.
bool parse_mdf_text(const char* first, const char* last, mdf_data_t& data)
{
    const mdf_grammar grammar;
    const mdf_skipper skipper;
    return qi::phrase_parse(first, last, grammar, skipper, data);
}

} // namespace ferrolyn
