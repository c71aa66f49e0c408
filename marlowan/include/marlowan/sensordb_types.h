// Records of the parsed sensor database. Ferrolyn reads their fields
// directly, so field order, types and containers are part of the interface.
#ifndef MARLOWAN_SENSORDB_TYPES_H
#define MARLOWAN_SENSORDB_TYPES_H

#include "marlowan/marlowan_export.h"

#include <boost/tuple/tuple.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace marlowan_limits {
// A NaN is unequal even to itself, so a field still at this default has to be found with
// std::isnan; a comparison with == never finds it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
} // namespace marlowan_limits

// These are aliases and not types of their own: every pair of doubles is the same type to overload
// resolution. Nothing checks that the first number is the smaller one, and the pairs in
// linerrlimits, for example, need not be ordered.
typedef boost::tuple<double, double> interval_t;
typedef boost::tuple<int32_t, int32_t> tuple2i_t;
typedef boost::tuple<int32_t, int32_t, int32_t, int32_t> tuple4i_t;
typedef boost::tuple<double, double, double> tuple3d_t;
typedef boost::tuple<double, double, double, double, double> tuple5d_t;
typedef boost::tuple<double, double, double, double, double, double, double, double> tuple8d_t;
typedef boost::tuple<std::string, std::string> string_pair_t;

// Until a version is read, the format is 0 and the date is a placeholder that is not a date, so
// code that parses the date has to expect it.
struct MARLOWAN_API sensordb_version_t {
    int32_t format = 0;
    std::string date = "xxxx-xx-xx";

    sensordb_version_t();
    sensordb_version_t(const sensordb_version_t&);
    sensordb_version_t(sensordb_version_t&&) noexcept;
    ~sensordb_version_t();
    sensordb_version_t& operator=(const sensordb_version_t&);
    sensordb_version_t& operator=(sensordb_version_t&&) noexcept;
};

// Numbers only: copy construction and destruction stay implicit.
struct MARLOWAN_API ddt_def_t {
    // These defaults are also what a caller receives for an unknown name, because
    // GetDeviceDescriptorTemplate inserts a default template: no usbtmc, sizes 8 and 64, and zeros
    // in all tuples. Changing one changes that answer too.
    bool usbtmc = false;
    int32_t ep0ps = 8;
    int32_t ep0pshs = 64;
    // Two numbers where the other tuples have four; the text "1 250" gives 1 and 250.
    tuple2i_t cfg0{0, 0};
    tuple4i_t cfg0if0ep1{0, 0, 0, 0};
    tuple4i_t cfg0if0ep2{0, 0, 0, 0};
    tuple4i_t cfg0if0ep3{0, 0, 0, 0};
    tuple4i_t cfg0if0ep1hs{0, 0, 0, 0};
    tuple4i_t cfg0if0ep2hs{0, 0, 0, 0};
    tuple4i_t cfg0if0ep3hs{0, 0, 0, 0};
    tuple4i_t cfg0if1ep1{0, 0, 0, 0};
    tuple4i_t cfg0if1ep2{0, 0, 0, 0};
    tuple4i_t cfg0if1ep1hs{0, 0, 0, 0};
    tuple4i_t cfg0if1ep2hs{0, 0, 0, 0};

    ddt_def_t();
    // Has to be written out: the move assignment declared below would otherwise leave the implicit
    // copy constructor deleted, and the record could not be copied. There is no move constructor,
    // so building from a temporary copies the numbers.
    ddt_def_t(const ddt_def_t&) = default;
    ddt_def_t& operator=(const ddt_def_t&);
    ddt_def_t& operator=(ddt_def_t&&) noexcept;
};

// The three texts that the selection patterns are matched against. An entry may give the name
// alone; the other two then stay empty.
struct MARLOWAN_API sensor_data_identity_t {
    std::string name;
    std::string stocknumber;
    std::string attribute;

    sensor_data_identity_t();
    sensor_data_identity_t(const sensor_data_identity_t&);
    sensor_data_identity_t(sensor_data_identity_t&&) noexcept;
    ~sensor_data_identity_t();
    sensor_data_identity_t& operator=(const sensor_data_identity_t&);
    sensor_data_identity_t& operator=(sensor_data_identity_t&&) noexcept;
};

struct MARLOWAN_API sensor_data_hardware_t {
    std::string connector;
    std::string operation;
    double imp = 50.0;
    int32_t paths = 0;
    // The lists here are independent vectors, and the type doesn't tie their lengths to each other
    // or to paths. Check the size before using an index taken from another list.
    std::vector<double> fullscale;
    std::vector<double> rfgain;
    std::vector<double> rdiv;
    std::vector<int32_t> diodes;
    // Infinity is a regular value here, which the database can also write out as "inf", so
    // arithmetic with it has to allow for that.
    double rload = marlowan_limits::kInf;
    std::vector<double> lfgain;
    std::vector<double> dgain;
    int32_t dshift = 0;
    double vref = 1.0;
    double ts_chop = 0.0;
    double ts_glmf = 0.0;
    double td_trig = 0.0;
    double vdtest = 1.0;
    double crterm = 0.0;
    // Unsigned because the top bit is used: 0x8000000F is 2147483663, more than an int32_t can
    // hold.
    uint32_t hwfbits = 0;
    double t_ovld = 0.0;
    double p_ovld = 0.0;
    // Kept as text, so leading zeros survive: "012345678" as a number would lose its first digit.
    // The default is nine zeros, not an empty string.
    std::string version = "000000000";
    std::string variant = "000000000";
    std::string subvariant = "000000000";
    std::string det_assy;
    std::string detector;
    std::string aboard;
    std::string dboard;
    std::string iboard;
    std::string attenuator;

    sensor_data_hardware_t();
    sensor_data_hardware_t(const sensor_data_hardware_t&);
    sensor_data_hardware_t(sensor_data_hardware_t&&) noexcept;
    ~sensor_data_hardware_t();
    sensor_data_hardware_t& operator=(const sensor_data_hardware_t&);
    sensor_data_hardware_t& operator=(sensor_data_hardware_t&&) noexcept;
};

struct MARLOWAN_API sensor_data_usb_t {
    // Written in hexadecimal in the database, with or without leading zeros: 0x00A3 and 0xA3 are
    // both 163.
    uint32_t pid = 0;
    // The key of a template in sensordb_data_t::devdesc. It is a plain string, so nothing
    // guarantees that a template of that name exists.
    std::string ddt;

    sensor_data_usb_t();
    sensor_data_usb_t(const sensor_data_usb_t&);
    sensor_data_usb_t(sensor_data_usb_t&&) noexcept;
    ~sensor_data_usb_t();
    sensor_data_usb_t& operator=(const sensor_data_usb_t&);
    sensor_data_usb_t& operator=(sensor_data_usb_t&&) noexcept;
};

struct MARLOWAN_API sensor_data_calibration_t {
    int32_t channels = 0;
    bool pseudochannels = false;
    int32_t llsmethod = 1;
    bool spcdefault = false;
    bool spclock = false;
    std::string spdev;
    bool tempcal = false;
    bool linearize = false;
    bool ldrc = false;
    bool cddg = false;
    std::string voltinterp;
    std::string tempinterp;
    int32_t intpolytype = 0;
    int32_t intpolydegree = 0;
    std::vector<double> intpolydata;
    int32_t configurations = 0;
    std::vector<double> zerodefault;
    double tref = 300.0;
    double fref = 5e7;
    // Each element takes eight numbers, so a list of 16 in the text makes two elements. modelpar
    // takes five for each element in the same way.
    std::vector<tuple8d_t> diodepar;
    std::vector<tuple5d_t> modelpar;
    // NaN in all three places tells parameters that were not given from ones given as zero; noise
    // below does the same.
    tuple3d_t gmodelpar{marlowan_limits::kNaN, marlowan_limits::kNaN, marlowan_limits::kNaN};
    interval_t noise{marlowan_limits::kNaN, marlowan_limits::kNaN};
    // A character, not a number: the default '0' is nonzero as an integer, so testing it as a
    // condition is always true. Subtract '0' to get the value of a digit.
    char format = '0';
    char revision = '0';
    // A vector of pairs and not a map: it can hold the same key twice, keeps its order, and needs
    // a search to find a key. Values are strings even where the text has a number.
    std::vector<string_pair_t> properties;

    sensor_data_calibration_t();
    sensor_data_calibration_t(const sensor_data_calibration_t&);
    sensor_data_calibration_t(sensor_data_calibration_t&&) noexcept;
    ~sensor_data_calibration_t();
    sensor_data_calibration_t& operator=(const sensor_data_calibration_t&);
    sensor_data_calibration_t& operator=(sensor_data_calibration_t&&) noexcept;
};

struct MARLOWAN_API sensor_data_perftest_t {
    bool calrepl = true;
    // A flat list of single values. The database text may also contain ranges such as
    // [50e6:50e6:1e9], but this type has no form for a range.
    std::vector<double> calfreqs;
    std::vector<double> calfreqs4rep;
    // Unbounded by default, so clipping to it removes no finite frequency. One side can be left
    // open, as in "-inf 18e9".
    interval_t calfreqsclip{-marlowan_limits::kInf, marlowan_limits::kInf};
    std::vector<double> callevels;
    std::vector<int32_t> calfilt;
    std::vector<int32_t> calavgf;
    double calaper = 0.02;
    double calvres = 1.0;
    double calerrlimitsf = 0.01;
    // Single numbers, unlike rederrlimits and calerrlimits_with_att, which hold pairs. Eight
    // numbers in the text are eight elements here, while four in rederrlimits are two.
    std::vector<double> calerrlimits;
    std::vector<interval_t> rederrlimits;
    tuple4i_t path2path{0, 0, 0, 0};
    bool linrepl = false;
    std::vector<double> linlevels;
    std::vector<double> linlevels4test;
    int32_t linfilt = 0;
    int32_t linavgf = 1;
    double linvres = 1.0;
    double linerrlimitsf = 1.0;
    std::vector<interval_t> linerrlimits;
    bool reflrepl = true;
    std::vector<interval_t> refllimits;
    double maxzero = 0.0;
    double pref4harm = 0.0;
    double dnoise1s = 0.0;
    double unczero = 0.0;
    // NaN when not given, whereas calaper has a usable default; test for it before calculating
    // with it.
    double wmxcaper = marlowan_limits::kNaN;
    std::vector<int32_t> wmxcavgf;
    bool forcegc = false;
    bool lockgc = false;
    bool usirc = false;
    bool sprepl = false;
    double spnomatt = 0.0;
    std::vector<interval_t> splimits_s11;
    std::vector<interval_t> splimits_s22;
    // Three numbers per element where s11 and s22 have two: "1e9 -0.5 0.5 2e9 -0.6 0.6" makes two
    // elements, starting with 1e9 and 2e9.
    std::vector<tuple3d_t> splimits_s21;
    bool sp4cal = false;
    bool spsuppr = false;
    bool measure_with_att = false;
    double callevel_with_att = 0.0;
    int32_t calpath_with_att = 0;
    int32_t calfilt_with_att = 0;
    int32_t calavgf_with_att = 1;
    std::vector<interval_t> calerrlimits_with_att;
    int32_t calint = 0;

    sensor_data_perftest_t();
    sensor_data_perftest_t(const sensor_data_perftest_t&);
    sensor_data_perftest_t(sensor_data_perftest_t&&) noexcept;
    ~sensor_data_perftest_t();
    sensor_data_perftest_t& operator=(const sensor_data_perftest_t&);
    sensor_data_perftest_t& operator=(sensor_data_perftest_t&&) noexcept;
};

// Numbers only: copy construction and destruction stay implicit.
struct MARLOWAN_API sensor_data_limits_t {
    // The default is an interval of zero width at 0 and not an open one, so a limit that was not
    // given would exclude every value but 0 if it were applied as it stands.
    interval_t freq{0.0, 0.0};
    interval_t power{0.0, 0.0};
    interval_t power_with_att{0.0, 0.0};

    sensor_data_limits_t();
    sensor_data_limits_t(const sensor_data_limits_t&) = default;
    sensor_data_limits_t& operator=(const sensor_data_limits_t&);
    sensor_data_limits_t& operator=(sensor_data_limits_t&&) noexcept;
};

struct MARLOWAN_API sensor_data_firmware_t {
    std::string platform;
    // One element for each word, so "trace stat" gives two.
    std::vector<std::string> features;
    std::string application;
    std::string bootloader;

    sensor_data_firmware_t();
    sensor_data_firmware_t(const sensor_data_firmware_t&);
    sensor_data_firmware_t(sensor_data_firmware_t&&) noexcept;
    ~sensor_data_firmware_t();
    sensor_data_firmware_t& operator=(const sensor_data_firmware_t&);
    sensor_data_firmware_t& operator=(sensor_data_firmware_t&&) noexcept;
};

struct MARLOWAN_API sensor_data_service_t {
    std::string exchangekit;

    sensor_data_service_t();
    sensor_data_service_t(const sensor_data_service_t&);
    sensor_data_service_t(sensor_data_service_t&&) noexcept;
    ~sensor_data_service_t();
    sensor_data_service_t& operator=(const sensor_data_service_t&);
    sensor_data_service_t& operator=(sensor_data_service_t&&) noexcept;
};

// Numbers only: copy construction and destruction stay implicit.
struct MARLOWAN_API sensor_data_selftest_limits_t {
    // Every ordered comparison with NaN is false. With a limit not given, a test for being inside
    // the interval fails for each value, and a test for being outside fails as well, so the way
    // the test is written decides the outcome.
    interval_t r_term{marlowan_limits::kNaN, marlowan_limits::kNaN};
    interval_t r_vid{marlowan_limits::kNaN, marlowan_limits::kNaN};
    interval_t u_n{marlowan_limits::kNaN, marlowan_limits::kNaN};

    sensor_data_selftest_limits_t();
    // Needed for the same reason as in ddt_def_t: the declared move assignment would otherwise
    // delete it.
    sensor_data_selftest_limits_t(const sensor_data_selftest_limits_t&) = default;
    sensor_data_selftest_limits_t& operator=(const sensor_data_selftest_limits_t&);
    sensor_data_selftest_limits_t& operator=(sensor_data_selftest_limits_t&&) noexcept;
};

// One database entry, with a member for each section. A section absent from the text leaves its
// member at the defaults above, and no flag records that it was absent.
struct MARLOWAN_API sensor_data_t {
    sensor_data_identity_t identity;
    sensor_data_hardware_t hardware;
    sensor_data_usb_t usb;
    sensor_data_calibration_t calibration;
    sensor_data_perftest_t perftest;
    sensor_data_limits_t limits;
    sensor_data_firmware_t firmware;
    sensor_data_service_t service;
    sensor_data_selftest_limits_t selftest_limits;

    sensor_data_t();
    sensor_data_t(const sensor_data_t&);
    // noexcept matters here: a growing std::vector moves its elements only if that can't throw,
    // and would otherwise copy every string and list of each sensor.
    sensor_data_t(sensor_data_t&&) noexcept;
    ~sensor_data_t();
    sensor_data_t& operator=(const sensor_data_t&);
    sensor_data_t& operator=(sensor_data_t&&) noexcept;
};

struct MARLOWAN_API sensordb_data_t {
    sensordb_version_t version;
    // Inserting into a map leaves references to its other elements valid, so a template obtained
    // earlier survives a lookup that adds a new one.
    std::map<std::string, ddt_def_t> devdesc;
    // Holds the sensors that passed the selection, not all in the file, and may be empty.
    // References to its elements end when the vector grows or is assigned.
    std::vector<sensor_data_t> sensor;

    sensordb_data_t();
    sensordb_data_t(const sensordb_data_t&);
    sensordb_data_t(sensordb_data_t&&) noexcept;
    ~sensordb_data_t();
    sensordb_data_t& operator=(const sensordb_data_t&);
    sensordb_data_t& operator=(sensordb_data_t&&) noexcept;
};

// JSON writers; each writes its record's block without a final line end.
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensordb_data_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensordb_version_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const ddt_def_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_t& v);
// Each of these sections has its own overload and can be written alone. As no line end follows the
// block, the caller can put a comma or a closing brace right after it.
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_identity_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_hardware_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_usb_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_calibration_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_limits_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_firmware_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_service_t& v);
MARLOWAN_API std::ostream& operator<<(std::ostream& os, const sensor_data_selftest_limits_t& v);

#endif
