/*
 * Holds a measurement document as a property tree: reference values, three number lists, and
 * calibration points nested by frequency slice, temperature slice and channel. CreateFromScratch
 * or LoadFromFile has to supply the tree first, and SetSliceDimension then lays out the cells that
 * the point methods address by three indexes. Point writers check the whole input, find the cell
 * and reserve nodes before they edit, so a refusal comes before any change. Point reads go through
 * a mutex-guarded cache of parsed cells that is tied to the document revision, while the other
 * reads walk the tree on each call.
 */
#include "sorrelby/cxmlfreqtemplevelmeasdatafile.h"

#include "errorguard.h"
#include "measurementkinds.h"

#include <kvn_common/xmlcheck.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>

using sorrelby::guarded;
using sorrelby::requireFinite;
using sorrelby::requireFinitePoints;
using sorrelby::throwXmlError;

using Ftl = CXMLFreqTempLevelMeasDataFile;

namespace {
// A point, its four numbers, its attribute holder and its index.
constexpr std::size_t kFtlNodesPerPoint = 7;
// A slice or channel: the element, its holder, its index and its count.
constexpr std::size_t kNodesPerSlice = 4;
} // namespace

// Some names serve at several depths: "temp" is the reference temperature, an item of caltemps, a
// channel's device temperature and a point's temperature. A lookup therefore has to start from the
// right parent.
const std::string Ftl::xmlTagRefValues = "refvalues";
const std::string Ftl::xmlTagFreq = "freq";
const std::string Ftl::xmlTagTemp = "temp";
const std::string Ftl::xmlTagLevel = "level";
const std::string Ftl::xmlTagPower = "power";
const std::string Ftl::xmlTagUnc = "unc";
const std::string Ftl::xmlTagCalFreqs = "calfreqs";
const std::string Ftl::xmlTagCalTemps = "caltemps";
const std::string Ftl::xmlTagCalLevels = "callevels";
const std::string Ftl::xmlTagFreqSlices = "freqslices";
const std::string Ftl::xmlTagFreqSlice = "freqslice";
const std::string Ftl::xmlTagTempSlice = "tempslice";
const std::string Ftl::xmlTagChannel = "channel";
const std::string Ftl::xmlTagCalPoint = "calpoint";

Ftl::CXMLFreqTempLevelMeasDataFile() = default;

Ftl::CXMLFreqTempLevelMeasDataFile(const Ftl& other) = default;

Ftl& Ftl::operator=(const Ftl& other) = default;

Ftl::~CXMLFreqTempLevelMeasDataFile() = default;

const CMeasurement* Ftl::GetMeasurementType() const
{
    // The address of a namespace-level object shared by all instances; the caller does not own it.
    return &sorrelby_kinds::kTemp;
}

void Ftl::CreateFromScratch()
{
    // Must run first: it creates the measdata element that MeasData() looks up below.
    CXMLMeasDataFile::CreateFromScratch(xmlValFreqTempLevel);
    guarded([&] {
        ptree& measData = MeasData();
        // push_back returns an iterator to the stored node, and tree nodes do not move when
        // siblings are added, so the reference stays good.
        ptree& ref = measData.push_back(ptree::value_type(xmlTagRefValues, ptree()))->second;
        ref.push_back(ptree::value_type(xmlTagFreq, ptree()));
        ref.push_back(ptree::value_type(xmlTagTemp, ptree()));
        for (const std::string* list : {&xmlTagCalFreqs, &xmlTagCalTemps, &xmlTagCalLevels, &xmlTagFreqSlices}) {
            ptree& l = measData.push_back(ptree::value_type(*list, ptree()))->second;
            // The inner PutChild yields the attribute holder, so the count lands inside it and not
            // among the list's items.
            PutChild(PutChild(l, xmlTagAttributes, empty), xmlAttrCount, xmlValZeroCount);
        }
    });
}

void Ftl::LoadFromFile(const char* path)
{
    // A file of another type, such as REFLECTION_COEFFICIENT, is refused here with kErrType.
    LoadTypedFile(path, xmlValFreqTempLevel);
}

void Ftl::SetRefFreq(double value)
{
    // Checked before SetValue, so a refused number leaves the stored text as it was.
    requireFinite(value);
    SetValue(xmlTagMeasData, xmlTagRefValues, xmlTagFreq, NumberText(value));
}

void Ftl::SetRefTemp(double value)
{
    // NaN is refused here, unlike in a point: the reference temperature has no "not given" form.
    requireFinite(value);
    SetValue(xmlTagMeasData, xmlTagRefValues, xmlTagTemp, NumberText(value));
}

double Ftl::GetRefFreq() const
{
    // Parsed from the stored text on each call. After CreateFromScratch that text is empty until
    // SetRefFreq fills it.
    return ParseNumber(RetrieveValue(xmlTagMeasData, xmlTagRefValues, xmlTagFreq));
}

double Ftl::GetRefTemp() const
{
    return ParseNumber(RetrieveValue(xmlTagMeasData, xmlTagRefValues, xmlTagTemp));
}

// Defines four methods for one list; with Freq and Freqs they are AppendCalFreq,
// AppendCalFreqVector, ReplaceCalFreqVector and GetCalFreqs. The single append wraps its value in
// a vector, so both appends share one path. The plural is a separate argument because it is pasted
// into the getter's name.
#define SORRELBY_NUMBER_LIST(Name, Plural, listTag, itemTag)                                  \
    void Ftl::AppendCal##Name(double value)                                                   \
    {                                                                                         \
        AppendCal##Name##Vector(std::vector<double>{value});                                  \
    }                                                                                         \
    void Ftl::AppendCal##Name##Vector(const std::vector<double>& values)                      \
    {                                                                                         \
        guarded([&] { AppendNumberItems(Child(MeasData(), listTag), itemTag, values); });     \
    }                                                                                         \
    void Ftl::ReplaceCal##Name##Vector(const std::vector<double>& values)                     \
    {                                                                                         \
        guarded([&] { ReplaceNumberItems(Child(MeasData(), listTag), itemTag, values); });    \
    }                                                                                         \
    std::vector<double> Ftl::GetCal##Plural() const                                           \
    {                                                                                         \
        return guarded([&] { return GetNumberItems(Child(MeasData(), listTag), itemTag); }); \
    }

// SetSliceDimension sizes the cells from its arguments alone and does not read these lists. A
// caller who wants one calibration frequency per slice has to keep the two in step.
SORRELBY_NUMBER_LIST(Freq, Freqs, xmlTagCalFreqs, xmlTagFreq)
SORRELBY_NUMBER_LIST(Temp, Temps, xmlTagCalTemps, xmlTagTemp)
SORRELBY_NUMBER_LIST(Level, Levels, xmlTagCalLevels, xmlTagLevel)

#undef SORRELBY_NUMBER_LIST

namespace {

// Negative counts become zero before the conversion to unsigned, where -1 would otherwise turn
// into SIZE_MAX.
std::size_t wantedCount(int32_t count)
{
    return std::size_t(std::max(count, 0));
}

// The existing children of that name below count, and how many are missing.
template <class Visit>
std::size_t visitKept(const CXMLFile::ptree& node, const std::string& name, std::size_t count, Visit&& visit)
{
    std::size_t kept = 0;
    for (const auto& child : node) {
        // Once count matches are seen the rest are skipped, so kept never passes count and the
        // subtraction below cannot wrap. With count 3, five matches give three visits and 0
        // missing; two matches give two visits and 1 missing.
        if (child.first != name || kept == count)
            continue;
        ++kept;
        visit(child.second);
    }
    return count - kept;
}

} // namespace

// The nodes that resizing the skeleton adds at most (the cells it cuts off
// are not subtracted): new slices and channels with their holders, indexes
// and counts, in numbers wide enough for any three counts.
std::size_t Ftl::SkeletonGrowth(const ptree& slices, int32_t freqCount, int32_t tempCount, int32_t channelCount)
{
    using Wide = unsigned __int128;
    // Three counts near 2^31 give about 2^95 nodes, too many for 64 bits.
    const Wide t = wantedCount(tempCount);
    const Wide c = wantedCount(channelCount);
    // A whole new temperature slice: 4 nodes of its own and 4 per channel, so 12 for two channels.
    const Wide perTemp = kNodesPerSlice * (1 + c);
    // A whole new frequency slice: with three temperature slices of 12 nodes each it takes 4 + 36
    // = 40.
    const Wide perFreq = kNodesPerSlice + t * perTemp;
    Wide added = 0;
    // Slices that survive the resize are entered and charged only for what they lack; missing ones
    // are charged whole. Growing 1 x 1 x 1 to 2 x 2 x 2 adds 4 for a channel, 12 for a temperature
    // slice and 28 for a frequency slice, 44 in all.
    const std::size_t missingFreq =
        visitKept(slices, xmlTagFreqSlice, wantedCount(freqCount), [&](const ptree& freqSlice) {
            const std::size_t missingTemp =
                visitKept(freqSlice, xmlTagTempSlice, std::size_t(t), [&](const ptree& tempSlice) {
                    added += kNodesPerSlice * visitKept(tempSlice, xmlTagChannel, std::size_t(c), [](const ptree&) {});
                });
            added += missingTemp * perTemp;
        });
    added += missingFreq * perFreq;
    // Saturates instead of truncating, so that a huge request cannot reach ReserveNodes as a small
    // one.
    return added > Wide(SIZE_MAX) ? SIZE_MAX : std::size_t(added);
}

void Ftl::SetSliceDimension(int32_t freqCount, int32_t tempCount, int32_t channelCount)
{
    guarded([&] {
        ptree& slices = Child(MeasData(), xmlTagFreqSlices);
        // Comes before the first edit, so if it throws the skeleton is unchanged. The zero gives
        // no credit for cells that the resize cuts off.
        ReserveNodes(SkeletonGrowth(slices, freqCount, tempCount, channelCount), 0,
                     "Slice dimension " + std::to_string(freqCount) + " x " + std::to_string(tempCount) + " x "
                         + std::to_string(channelCount));
        // The cells cut off go with their points: counted afresh when next asked.
        ForgetNodeCount();
        // The outer level goes first, so the loop below also reaches the slices just added and
        // fills in their inner levels.
        NondestructiveResize(slices, xmlTagFreqSlice, freqCount);
        for (auto& freqSlice : slices) {
            // The attribute holder is a child of the same node and must not be resized as if it
            // were a slice.
            if (freqSlice.first != xmlTagFreqSlice)
                continue;
            NondestructiveResize(freqSlice.second, xmlTagTempSlice, tempCount);
            for (auto& tempSlice : freqSlice.second)
                if (tempSlice.first == xmlTagTempSlice)
                    NondestructiveResize(tempSlice.second, xmlTagChannel, channelCount);
        }
    });
}

int32_t Ftl::GetFreqSliceCount() const
{
    return guarded([&] { return CountSubtrees(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice); });
}

int32_t Ftl::GetTempSliceCount(int32_t f) const
{
    // Counted for one frequency slice. SetSliceDimension gives all slices the same count, but this
    // lookup does not rely on that.
    return guarded([&] {
        return CountSubtrees(GetSubtree(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice, f),
                             xmlTagTempSlice);
    });
}

int32_t Ftl::GetChannelCount(int32_t f, int32_t t) const
{
    return guarded([&] {
        const ptree& freqSlice = GetSubtree(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice, f);
        return CountSubtrees(GetSubtree(freqSlice, xmlTagTempSlice, t), xmlTagChannel);
    });
}

CXMLFile::ptree& Ftl::Cell(int32_t f, int32_t t, int32_t c)
{
    // Walks from frequency slice to temperature slice to channel. The reference points into the
    // document, so it must not be kept across a resize that drops the cell or a load that replaces
    // the tree.
    ptree& freqSlice = GetSubtree(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice, f);
    return GetSubtree(GetSubtree(freqSlice, xmlTagTempSlice, t), xmlTagChannel, c);
}

const CXMLFile::ptree& Ftl::Cell(int32_t f, int32_t t, int32_t c) const
{
    // The same walk over the const tree, so readers get a cell they cannot alter.
    const ptree& freqSlice = GetSubtree(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice, f);
    return GetSubtree(GetSubtree(freqSlice, xmlTagTempSlice, t), xmlTagChannel, c);
}

void Ftl::SetDUTTemp(int32_t f, int32_t t, int32_t c, double value)
{
    requireFinite(value);
    guarded([&] {
        ptree& cell = Cell(f, t, c);
        // Only a first write adds a node; overwriting the text adds none. find looks at direct
        // children, so the temperature inside a calibration point is not mistaken for the
        // channel's own.
        if (cell.find(xmlTagTemp) == cell.not_found())
            ReserveNodes(1, 0, "Device temperature");
        PutChild(cell, xmlTagTemp, NumberText(value));
    });
}

double Ftl::GetDUTTemp(int32_t f, int32_t t, int32_t c) const
{
    // The four nodes counted for a new channel include no temperature, so SetDUTTemp or a loaded
    // file has to supply it before this call.
    return guarded([&] { return ParseNumber(Child(Cell(f, t, c), xmlTagTemp).data()); });
}

namespace {

// NaN is the temperature of a point that has none, and reads back as such.
// Every other field, and a temperature that is given, must be finite.
void requireWritable(const std::vector<Ftl::CalPoint>& points)
{
    // Goes over the whole vector before the callers write, so one bad point refuses the batch
    // instead of leaving half of it stored.
    requireFinitePoints(points, &Ftl::CalPoint::power, &Ftl::CalPoint::level, &Ftl::CalPoint::unc);
    // An infinite temperature is not NaN, so it reaches requireFinite and is refused.
    for (const Ftl::CalPoint& p : points)
        if (!std::isnan(p.temp))
            requireFinite(p.temp);
}

} // namespace

void Ftl::AddCalPoints(ptree& cell, int32_t firstIdx, const std::vector<CalPoint>& points)
{
    // This reference stays valid while points are appended to the cell, because existing children
    // do not move.
    ptree& attrs = Child(cell, xmlTagAttributes);
    // The count after the last point must still fit int32_t. From firstIdx 2147483646 one point is
    // accepted, taking that index and leaving the count at 2147483647; two are refused. The
    // subtraction is done in 64 bits.
    if (points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - static_cast<int64_t>(firstIdx)))
        throwXmlError();
    // Empty nodes copied in: far fewer allocations than nodes built from
    // temporary trees.
    static const ptree::value_type pointNode(xmlTagCalPoint, ptree());
    static const ptree::value_type powerNode(xmlTagPower, ptree());
    static const ptree::value_type levelNode(xmlTagLevel, ptree());
    static const ptree::value_type uncNode(xmlTagUnc, ptree());
    static const ptree::value_type tempNode(xmlTagTemp, ptree());
    static const ptree::value_type attrsNode(xmlTagAttributes, ptree());
    static const ptree::value_type idxNode(xmlAttrIdx, ptree());
    // Serves as both the next index and the running count: two points added from 3 get indexes 3
    // and 4 and leave a count of 5.
    int32_t idx = firstIdx;
    for (const CalPoint& p : points) {
        ptree& point = cell.push_back(pointNode)->second;
        point.push_back(powerNode)->second.data() = NumberText(p.power);
        point.push_back(levelNode)->second.data() = NumberText(p.level);
        point.push_back(uncNode)->second.data() = NumberText(p.unc);
        point.push_back(tempNode)->second.data() = NumberText(p.temp);
        point.push_back(attrsNode)->second.push_back(idxNode)->second.data() = std::to_string(idx);
        ++idx;
        // Updated after each point, so an exception part way leaves a count that covers the points
        // finished so far.
        PutChild(attrs, xmlAttrCount, std::to_string(idx));
    }
    // Needed for an empty vector, where the loop never runs: replacing all points with none must
    // still reset the count to 0.
    PutChild(attrs, xmlAttrCount, std::to_string(idx));
}

void Ftl::AppendCalPoint(int32_t f, int32_t t, int32_t c, const CalPoint& point)
{
    // Each call checks, looks up and reserves for one point; the vector form does this once for
    // many.
    AppendCalPointVector(f, t, c, std::vector<CalPoint>{point});
}

void Ftl::AppendCalPointVector(int32_t f, int32_t t, int32_t c, const std::vector<CalPoint>& points)
{
    guarded([&] {
        requireWritable(points);
        ptree& cell = Cell(f, t, c);
        // Numbering continues from the stored count attribute, not from a count of the calpoint
        // children.
        const int32_t first = ParseCount(Child(Child(cell, xmlTagAttributes), xmlAttrCount).data());
        ReserveNodes(kFtlNodesPerPoint * points.size(), 0, "Calibration points");
        AddCalPoints(cell, first, points);
    });
}

void Ftl::ReplaceCalPointVector(int32_t f, int32_t t, int32_t c, const std::vector<CalPoint>& points)
{
    guarded([&] {
        requireWritable(points);
        ptree& cell = Cell(f, t, c);
        Child(cell, xmlTagAttributes);   // checked before anything is removed
        // Counted node by node, not as seven per point, because points from a loaded file may hold
        // other children. Replacing ten plain points with twelve asks for 84 nodes against 70
        // removed.
        std::size_t removed = 0;
        for (const auto& child : cell)
            if (child.first == xmlTagCalPoint)
                removed += CountNodes(child.second);
        ReserveNodes(kFtlNodesPerPoint * points.size(), removed, "Calibration points");
        // Takes out only the points; the channel's device temperature and attribute holder stay.
        RemoveChildren(cell, xmlTagCalPoint);
        AddCalPoints(cell, 0, points);
    });
}

// Parsed points by cell index, good for a single document revision.
struct Ftl::ReadCache {
    // Const reads may come from several threads.
    std::mutex mutex;
    // Zero goes with an empty map, at the start and after Forget, so it cannot vouch for old
    // points.
    uint64_t revision = 0;
    std::map<std::tuple<int32_t, int32_t, int32_t>, std::vector<CalPoint>> cells;

    void Forget()
    {
        // The same mutex guards the lookups, so no reader meets a half-cleared map.
        std::lock_guard<std::mutex> lock(mutex);
        cells.clear();
        revision = 0;
    }
};

std::vector<Ftl::CalPoint> Ftl::GetCalPoints(int32_t f, int32_t t, int32_t c) const
{
    ReadCache& cache = *m_readCache;
    const auto key = std::make_tuple(f, t, c);
    {
        std::lock_guard<std::mutex> lock(cache.mutex);
        // The revision covers the whole document, so a change to one cell drops the parsed points
        // of all cells.
        if (cache.revision != DocumentRevision()) {
            cache.cells.clear();
            cache.revision = DocumentRevision();
        }
        // On a hit the vector is copied before the lock is released, so another thread cannot
        // clear it during the copy.
        const auto kept = cache.cells.find(key);
        if (kept != cache.cells.end())
            return kept->second;
    }
    // Parsed without the lock, so a long cell does not hold up other readers. Two threads may
    // parse the same cell; emplace then keeps the first result. If parsing throws, nothing is
    // cached.
    std::vector<CalPoint> points = ReadCalPoints(f, t, c);
    std::lock_guard<std::mutex> lock(cache.mutex);
    // Kept only when the document is still the one read (a const read
    // cannot change it, but the cache may have been cleared meanwhile).
    if (cache.revision == DocumentRevision())
        cache.cells.emplace(key, points);
    return points;
}

std::vector<Ftl::CalPoint> Ftl::ReadCalPoints(int32_t f, int32_t t, int32_t c) const
{
    return guarded([&] {
        // First the fields of all points, then their numbers: the walk over
        // the nodes runs ahead of the memory without the parsing in between.
        // A field counts in its first occurrence; a missing or unreadable
        // number is the same error whichever is read first.
        struct Fields {
            // These point at text inside the tree, which stays in place during the read, so no
            // strings are copied.
            const std::string* unc = nullptr;
            const std::string* level = nullptr;
            const std::string* power = nullptr;
            const std::string* temp = nullptr;
            // Gives children with other names, such as the attribute holder, a slot to bind to; it
            // is never read.
            const std::string* other = nullptr;
        };
        const ptree& cell = Cell(f, t, c);
        std::vector<Fields> found;
        // The cell's direct children include more than points, so this is an upper bound.
        found.reserve(cell.size());
        for (const auto& child : cell) {
            if (!IsKey(child.first, xmlTagCalPoint))
                continue;
            Fields fields;
            for (const auto& field : child.second) {
                const std::string*& slot = IsKey(field.first, xmlTagUnc)     ? fields.unc
                                         : IsKey(field.first, xmlTagLevel)   ? fields.level
                                         : IsKey(field.first, xmlTagPower)   ? fields.power
                                         : IsKey(field.first, xmlTagTemp)    ? fields.temp
                                                                             : fields.other;
                if (!slot)
                    slot = &field.second.data();
            }
            found.push_back(fields);
        }
        std::vector<CalPoint> points;
        points.reserve(found.size());
        for (const Fields& fields : found) {
            // The temperature is left out of this test because a point may lack one.
            if (!fields.unc || !fields.level || !fields.power)
                throwXmlError();
            CalPoint point;
            point.unc = ParseNumber(*fields.unc);
            point.level = ParseNumber(*fields.level);
            point.power = ParseNumber(*fields.power);
            // Stays NaN when the temperature is missing or does not parse; the three fields above
            // have no such fallback.
            point.temp = std::numeric_limits<double>::quiet_NaN();
            double value;
            if (fields.temp && TryParseNumber(*fields.temp, value))
                point.temp = value;
            points.push_back(point);
        }
        return points;
    });
}
