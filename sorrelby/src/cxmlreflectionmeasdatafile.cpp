/*
 * Keeps a reflection calibration as an XML tree and reads it back as numbers: flat lists of
 * frequencies and powers, and frequency slices that hold calibration points. CreateFromScratch
 * lays down the nodes that the other methods look up; a loaded file has to bring its own.
 * SetFreqSliceCount must have made a slice before points can go into it. The count stored with a
 * slice supplies the index of the next appended point, so points and count are written together.
 * Changes reserve their nodes before the tree grows, and guarded turns allocation failures into
 * error records.
 */
#include "sorrelby/cxmlreflectionmeasdatafile.h"

#include "errorguard.h"
#include "measurementkinds.h"

#include <kvn_common/xmlcheck.h>

#include <algorithm>
#include <limits>

using sorrelby::guarded;
using sorrelby::requireFinitePoints;
using sorrelby::throwXmlError;

using Refl = CXMLReflectionMeasDataFile;

namespace {
// A point, its three numbers, its attribute holder and its index.
constexpr std::size_t kReflNodesPerPoint = 6;
} // namespace

// These strings are the element names in the document itself. Change one and the lookups here no
// longer find that node in files written under the old name.
const std::string Refl::xmlTagFreq = "freq";
const std::string Refl::xmlTagPower = "power";
const std::string Refl::xmlTagReal = "real";
const std::string Refl::xmlTagImag = "imag";
const std::string Refl::xmlTagUnc = "unc";
const std::string Refl::xmlTagCalFreqs = "calfreqs";
const std::string Refl::xmlTagCalPowers = "calpowers";
const std::string Refl::xmlTagFreqSlices = "freqslices";
const std::string Refl::xmlTagFreqSlice = "freqslice";
const std::string Refl::xmlTagCalPoint = "calpoint";

Refl::CXMLReflectionMeasDataFile() = default;

Refl::~CXMLReflectionMeasDataFile() = default;

const CMeasurement* Refl::GetMeasurementType() const
{
    return &sorrelby_kinds::kRefl;
}

// The base call must come first, because the three lists are hung below the node that MeasData
// returns. Each list gets its attribute holder and a zero count at once, so an empty list already
// has the shape of a filled one.
void Refl::CreateFromScratch()
{
    CXMLMeasDataFile::CreateFromScratch(xmlValReflection);
    guarded([&] {
        ptree& measData = MeasData();
        for (const std::string* list : {&xmlTagCalFreqs, &xmlTagCalPowers, &xmlTagFreqSlices}) {
            ptree& l = measData.push_back(ptree::value_type(*list, ptree()))->second;
            PutChild(PutChild(l, xmlTagAttributes, empty), xmlAttrCount, xmlValZeroCount);
        }
    });
}

void Refl::LoadFromFile(const char* path)
{
    LoadTypedFile(path, xmlValReflection);
}

// One expansion defines four methods for a flat list: append one value, append many, replace all
// and read all. The single append goes through the vector form, so both share one path. The list
// node is looked up again on each call, so no reference into the tree outlives a method.
#define SORRELBY_NUMBER_LIST(Name, Plural, listTag, itemTag)                                  \
    void Refl::AppendCal##Name(double value)                                                  \
    {                                                                                         \
        AppendCal##Name##Vector(std::vector<double>{value});                                  \
    }                                                                                         \
    void Refl::AppendCal##Name##Vector(const std::vector<double>& values)                     \
    {                                                                                         \
        guarded([&] { AppendNumberItems(Child(MeasData(), listTag), itemTag, values); });     \
    }                                                                                         \
    void Refl::ReplaceCal##Name##Vector(const std::vector<double>& values)                    \
    {                                                                                         \
        guarded([&] { ReplaceNumberItems(Child(MeasData(), listTag), itemTag, values); });    \
    }                                                                                         \
    std::vector<double> Refl::GetCal##Plural() const                                          \
    {                                                                                         \
        return guarded([&] { return GetNumberItems(Child(MeasData(), listTag), itemTag); }); \
    }

SORRELBY_NUMBER_LIST(Freq, Freqs, xmlTagCalFreqs, xmlTagFreq)
SORRELBY_NUMBER_LIST(Power, Powers, xmlTagCalPowers, xmlTagPower)

#undef SORRELBY_NUMBER_LIST

void Refl::SetFreqSliceCount(int32_t count)
{
    guarded([&] {
        // A new slice is an element with its holder, index and count; the
        // slices cut off go with their points.
        ptree& slices = Child(MeasData(), xmlTagFreqSlices);
        // A negative count is reckoned as zero here, which also keeps the cast to an unsigned size
        // from wrapping to a huge number.
        const std::size_t wanted = std::size_t(std::max(count, 0));
        std::size_t kept = 0;
        std::size_t removed = 0;
        // Splits the present slices into those that stay and those that go. With 5 slices and a
        // wanted count of 3, kept ends at 3 and removed holds all nodes below the last two.
        for (const auto& slice : slices) {
            if (slice.first != xmlTagFreqSlice)
                continue;
            if (kept < wanted)
                ++kept;
            else
                removed += CountNodes(slice.second);
        }
        // kept never exceeds wanted, so the subtraction cannot wrap. Growing from 2 slices to 5
        // asks for 4 * 3 = 12 nodes.
        ReserveNodes(4 * (wanted - kept), removed, "Slice count " + std::to_string(count));
        ForgetNodeCount();
        NondestructiveResize(slices, xmlTagFreqSlice, count);
    });
}

int32_t Refl::GetFreqSliceCount() const
{
    return guarded([&] { return CountSubtrees(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice); });
}

CXMLFile::ptree& Refl::Slice(int32_t f)
{
    return GetSubtree(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice, f);
}

const CXMLFile::ptree& Refl::Slice(int32_t f) const
{
    return GetSubtree(Child(MeasData(), xmlTagFreqSlices), xmlTagFreqSlice, f);
}

// Appends the points to the slice, numbered upwards from firstIdx. The callers have already
// checked the values and reserved the nodes; this method does neither.
void Refl::AddCalPoints(ptree& slice, int32_t firstIdx, const std::vector<CalPoint>& points)
{
    // This reference is used again after points have been pushed into the same slice, so the code
    // relies on a tree whose child references survive insertion.
    ptree& attrs = Child(slice, xmlTagAttributes);
    // Keeps idx, and the count after the last point, within int32. With firstIdx 2147483640 there
    // is room for 7 more points; an eighth is refused before anything is added. The subtraction is
    // done in 64 bits so that it cannot overflow itself.
    if (points.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() - static_cast<int64_t>(firstIdx)))
        throwXmlError();
    // Empty nodes copied in: far fewer allocations than nodes built from
    // temporary trees.
    static const ptree::value_type pointNode(xmlTagCalPoint, ptree());
    static const ptree::value_type realNode(xmlTagReal, ptree());
    static const ptree::value_type imagNode(xmlTagImag, ptree());
    static const ptree::value_type uncNode(xmlTagUnc, ptree());
    static const ptree::value_type attrsNode(xmlTagAttributes, ptree());
    static const ptree::value_type idxNode(xmlAttrIdx, ptree());
    int32_t idx = firstIdx;
    for (const CalPoint& p : points) {
        ptree& point = slice.push_back(pointNode)->second;
        point.push_back(realNode)->second.data() = NumberText(p.real);
        point.push_back(imagNode)->second.data() = NumberText(p.imag);
        point.push_back(uncNode)->second.data() = NumberText(p.unc);
        point.push_back(attrsNode)->second.push_back(idxNode)->second.data() = std::to_string(idx);
        ++idx;
        // The count is rewritten after each finished point, so if a later point fails for lack of
        // memory the count still matches the points completed before it.
        PutChild(attrs, xmlAttrCount, std::to_string(idx));
    }
    // Needed for an empty vector, where the loop never runs: a replace with no points must still
    // set the count back to 0.
    PutChild(attrs, xmlAttrCount, std::to_string(idx));
}

void Refl::AppendCalPoint(int32_t f, const CalPoint& point)
{
    AppendCalPointVector(f, std::vector<CalPoint>{point});
}

void Refl::AppendCalPointVector(int32_t f, const std::vector<CalPoint>& points)
{
    guarded([&] {
        requireFinitePoints(points, &CalPoint::real, &CalPoint::imag, &CalPoint::unc);
        ptree& slice = Slice(f);
        // The stored count, not the number of child nodes, decides where numbering goes on. A
        // count of 3 and two new points give the indexes 3 and 4 and a new count of 5.
        const int32_t first = ParseCount(Child(Child(slice, xmlTagAttributes), xmlAttrCount).data());
        ReserveNodes(kReflNodesPerPoint * points.size(), 0, "Calibration points");
        AddCalPoints(slice, first, points);
    });
}

// The value check, the slice lookup and the reservation stand before RemoveChildren, so if one of
// them throws the old points are still there.
void Refl::ReplaceCalPointVector(int32_t f, const std::vector<CalPoint>& points)
{
    guarded([&] {
        requireFinitePoints(points, &CalPoint::real, &CalPoint::imag, &CalPoint::unc);
        ptree& slice = Slice(f);
        Child(slice, xmlTagAttributes);   // checked before anything is removed
        std::size_t removed = 0;
        for (const auto& child : slice)
            if (child.first == xmlTagCalPoint)
                removed += CountNodes(child.second);
        // Old and new nodes go into one request. Swapping 10 points for 12 asks for 72 new nodes
        // and reports those of the 10 old points as removed.
        ReserveNodes(kReflNodesPerPoint * points.size(), removed, "Calibration points");
        RemoveChildren(slice, xmlTagCalPoint);
        AddCalPoints(slice, 0, points);
    });
}

std::vector<Refl::CalPoint> Refl::GetCalPoints(int32_t f) const
{
    return guarded([&] {
        const ptree& slice = Slice(f);
        std::vector<CalPoint> points;
        // An upper bound: the attribute holder is counted too, though it gives no point.
        points.reserve(slice.size());
        for (const auto& child : slice) {
            if (!IsKey(child.first, xmlTagCalPoint))
                continue;
            // The first field of each name, found in one pass; a missing or
            // unreadable number is the same error whichever is read first.
            const std::string* unc = nullptr;
            const std::string* imag = nullptr;
            const std::string* real = nullptr;
            const std::string* other = nullptr;
            for (const auto& field : child.second) {
                // slot is a reference to one of the four pointers, so the assignment below fills
                // the matching one. Unknown names, the attribute holder among them, land in other,
                // which is not read afterwards. The stored index is therefore ignored and points
                // come back in document order.
                const std::string*& slot = IsKey(field.first, xmlTagUnc)    ? unc
                                         : IsKey(field.first, xmlTagImag)   ? imag
                                         : IsKey(field.first, xmlTagReal)   ? real
                                                                            : other;
                // The first field of a name wins; a second one with the same name is passed over.
                if (!slot)
                    slot = &field.second.data();
            }
            if (!unc || !imag || !real)
                throwXmlError();
            CalPoint point;
            point.unc = ParseNumber(*unc);
            point.imag = ParseNumber(*imag);
            point.real = ParseNumber(*real);
            points.push_back(point);
        }
        return points;
    });
}
