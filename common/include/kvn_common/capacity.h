// What a document of each kind may hold: one row per kind, read by its
// setters, its store and its load alike, so that a setter refuses what the
// store would refuse, the store never refuses what the setters or the load
// took, and the load takes every file the store writes.
//
// Nodes are counted as the XML check counts them: every element, every
// attribute, one holder per element with attributes, every comment. The
// load bounds them by the document's bytes as well (an allowance plus so
// many nodes per so many bytes), so that a hostile text cannot make a tree
// much larger than itself; that ratio is the densest layout the kind's own
// store writes, measured, never a figure chosen for hostile text. A store
// writes whatever its load took, in its own layout: the measurement file's
// ratio is the densest line its writer makes of any document, so that the
// store never finds a loaded document denser than the load's bound.
//
// | kind                | store's densest layout (bytes / counted nodes)    | bytes a node | load   | setters | bytes   |
// |---------------------|---------------------------------------------------|--------------|--------|---------|---------|
// | measurement file    | an element with one empty one-letter attribute,   | 11/3         | 8 Mi   | 8 Mi    | 256 MiB |
// |                     |   "\t<a b=""/>\n" (element, holder, attribute;   |              |        |         |         |
// |                     |   an empty element takes 6, a comment 8, each     |              |        |         |         |
// |                     |   further attribute 5); of what the setters make  |              |        |         |         |
// |                     |   an empty device name, "\t\t<device idx="0"/>\n" |              |        |         |         |
// |                     |   20/3 (a one-digit list item 25/3, an empty      |              |        |         |         |
// |                     |   slice or channel 33/4, a reflection point 92/6; |              |        |         |         |
// |                     |   whole files of 400,000 such items 9.4 to 17.5)  |              |        |         |         |
// | properties text     | an empty property of a one-letter name, "<a/>",   | 4 (4/1)      | 1 Mi   | 508 Ki, | 4 MiB   |
// |   (set V3.0, V3.1)  |   written without layout                          |              |        | 2 MiB   |         |
// |                     |                                                   |              |        | of text |         |
// | S-parameter doc.    | (read only from outside; no store of ours)        | 20           | 8 Mi   | -       | 256 MiB |
//
// A measurement file holds at most 8 Mi nodes, as the files earlier
// versions stored did; a properties text read at most what its set's 4 MiB
// hold at its densest.
#ifndef KVN_COMMON_CAPACITY_H
#define KVN_COMMON_CAPACITY_H

#include <algorithm>
#include <cstddef>

namespace kvn {

struct XmlNodeBound {
    std::size_t allowance;
    // Beyond the allowance, spanNodes nodes for every spanBytes bytes.
    std::size_t spanBytes;
    std::size_t most;
    std::size_t spanNodes = 1;
};

struct DocumentCapacity {
    const char* kind;
    std::size_t maxBytes;
    // What the load takes.
    XmlNodeBound nodes;
    // What the setters let a document hold: never more than the load takes.
    std::size_t settableNodes;
    // The bytes of text the setters let a document take, where they keep
    // count (the measurement file's text setters bound each text alone).
    std::size_t settableBytes;
};

// The allowance holds the skeleton of every document (a few dozen nodes)
// and keeps tiny documents free of the ratio.
inline constexpr DocumentCapacity kMeasurementFileCapacity{
    "data file", std::size_t(256) << 20, {std::size_t(64) << 10, 11, std::size_t(8) << 20, 3},
    std::size_t(8) << 20, std::size_t(256) << 20};
// The load takes every text its 4 MiB can hold (earlier versions stored
// sets of that many nodes); the setters take half of those nodes and 2 MiB
// of text, so that the properties leave the set's other records room in
// the buffer, and the V3.1 records 4 Ki nodes beside them.
inline constexpr DocumentCapacity kPropertiesTextCapacity{"properties text", std::size_t(4) << 20,
                                                          {std::size_t(64) << 10, 4, std::size_t(1) << 20},
                                                          (std::size_t(512) << 10) - (std::size_t(4) << 10),
                                                          std::size_t(2) << 20};
inline constexpr DocumentCapacity kSParameterDocumentCapacity{
    "S-parameter document", std::size_t(256) << 20, {std::size_t(128) << 10, 20, std::size_t(8) << 20}, 0, 0};

inline constexpr const DocumentCapacity* kDocumentCapacities[] = {&kMeasurementFileCapacity, &kPropertiesTextCapacity,
                                                           &kSParameterDocumentCapacity};

// The node bound of a document of that many bytes.
constexpr std::size_t maxNodesFor(std::size_t bytes, const XmlNodeBound& bound)
{
    const std::size_t spans = bytes / bound.spanBytes;
    const std::size_t rest = bytes % bound.spanBytes;
    return std::min(bound.most, bound.allowance + spans * bound.spanNodes + rest * bound.spanNodes / bound.spanBytes);
}

} // namespace kvn

#endif
