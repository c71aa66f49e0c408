// One XML document held as a property tree, with load, store and the tree
// operations the measurement data files are built on.
#ifndef SORRELBY_CXMLFILE_H
#define SORRELBY_CXMLFILE_H

#include "sorrelby/sorrelby_export.h"

#include <kvn_common/propertytree.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Something kept beside a document to read it faster. A copy of the file
// starts without it and an assignment drops it: what it holds was read from,
// or points into, the document it was made for. T has Forget(); the class
// that holds one defines its constructors, assignment and destructor where
// T is complete.
template <class T>
class ReadAid
{
public:
    ReadAid() : m_aid(new T) {}
    ReadAid(const ReadAid&) : ReadAid() {}
    ReadAid& operator=(const ReadAid&)
    {
        m_aid->Forget();
        return *this;
    }
    T& operator*() const { return *m_aid; }
    T* operator->() const { return m_aid.get(); }

private:
    std::unique_ptr<T> m_aid;
};

class SORRELBY_API CXMLFile
{
public:
    using ptree = kvn::PropertyTree;

    static const std::string empty;
    static const std::string xmlTagAttributes;   // "<xmlattr>"
    static const std::string xmlAttrIdx;         // "idx"
    static const std::string xmlAttrCount;       // "count"
    static const std::string xmlValZeroCount;    // "0"

    CXMLFile();
    CXMLFile(const CXMLFile& other);
    CXMLFile& operator=(const CXMLFile& other);
    virtual ~CXMLFile();

    void CreateFromScratch();
    // Throws {1, path} when the file cannot be read and {107, null} when it is
    // not well-formed XML or StoreToFile could not write it back (stored in
    // its layout it would be larger than any data file); the document and
    // the file name then stay as they were, and LastRefusal says why. Texts
    // keep the document's encoding (ISO-8859-1 or UTF-8).
    void LoadFromFile(const char* path);
    // Writes through a temporary file that replaces the target only when
    // complete (or in place where a new file could not keep what the old
    // one carries); {2, path} on failure, with LastRefusal naming the file
    // and the cause, the old file intact. Declared
    // UTF-8 for a document read from UTF-8, else ISO-8859-1; {107, null}
    // when the document holds what that encoding or XML cannot carry.
    void StoreToFile(const char* path) const;
    // Exactly the pointer given to the last successful load or store.
    const char* GetFileName() const;

    // Whether the document's texts are UTF-8 (it was read from UTF-8, or
    // from ISO-8859-1 with references to characters beyond it); otherwise
    // they are ISO-8859-1.
    bool HoldsUtf8Texts() const { return m_utf8Document; }

    // Why the last load on this thread refused its file, or the last text
    // setter its text (the field and the cause); "" when there was none.
    // After a load that succeeded, what it put back first: "The save of
    // '<file>' was cut; its previous content was put back." when a save of
    // the file had been cut by a kill (see kvn::readRegularFile).
    static const char* LastRefusal();
    static void SetLastRefusal(const char* cause);

protected:
    using DocumentCheck = std::function<void(const ptree& document)>;
    // LoadFromFile that lets check look at the parsed document before it
    // replaces the held one: what check throws refuses the file, and the
    // held document and file name stay as they were.
    void LoadCheckedFile(const char* path, const DocumentCheck& check);

    // The children of that name of a node of this document, counted or
    // found by position in constant time however long the list: a long
    // list is indexed when first asked. The index rests on this: nodes leave
    // the document only through NondestructiveResize, RemoveChildren, a load
    // or CreateFromScratch (children appended later are taken up).
    int32_t CountSubtrees(const ptree& node, const std::string& name) const;
    const ptree& GetSubtree(const ptree& node, const std::string& name, int32_t index) const;
    ptree& GetSubtree(ptree& node, const std::string& name, int32_t index);
    void NondestructiveResize(ptree& node, const std::string& name, int32_t count);
    void RemoveChildren(ptree& node, const std::string& name);
    void SetValue(const std::string& first, const std::string& second,
                  const std::string& leaf, const std::string& value);
    // {107, null} unless StoreToFile can write the text in the document's
    // encoding, in a file no larger than a data file may be: a text setter
    // refuses what no store could write, before anything changes, with the
    // field and the cause in LastRefusal.
    void RequireStorableText(const std::string& text, const std::string& field) const;
    // The bytes the writer makes of a text as an element's content.
    static std::size_t WrittenTextBytes(const std::string& text);
    std::string RetrieveValue(const std::string& first, const std::string& second,
                              const std::string& leaf) const;

    // The document's capacity, which its store and load share: room for
    // added nodes where removed ones go, or {107, null} with the field and
    // the count in LastRefusal, before anything changes. A setter that
    // grows the document asks first; one that cannot tell its change
    // exactly lets the count be taken afresh (ForgetNodeCount).
    void ReserveNodes(std::size_t added, std::size_t removed, const std::string& field);
    void ForgetNodeCount() { m_nodes = kUncountedNodes; }
    // The nodes of the subtree, itself included, as the loader counts them.
    static std::size_t CountNodes(const ptree& node);

    // Numbered lists: a list element with "count" holding items with "idx".
    void AppendNumberItems(ptree& list, const std::string& item, const std::vector<double>& values);
    void ReplaceNumberItems(ptree& list, const std::string& item, const std::vector<double>& values);
    std::vector<double> GetNumberItems(const ptree& list, const std::string& item) const;
    void AppendTextItems(ptree& list, const std::string& item, const std::vector<std::string>& values);
    std::vector<std::string> GetTextItems(const ptree& list, const std::string& item) const;

    // Child access that reports a missing node as {107, null}.
    static ptree& Child(ptree& node, const std::string& name);
    static const ptree& Child(const ptree& node, const std::string& name);
    // Sets the first child of that name or appends one.
    static ptree& PutChild(ptree& node, const std::string& name, const std::string& value);

    // Key comparison for the loops over many nodes: most keys differ in
    // length or first letter, which needs no call.
    static bool IsKey(const std::string& key, const std::string& tag)
    {
        return key.size() == tag.size() && (key.empty() || key[0] == tag[0]) && key == tag;
    }

    static std::string NumberText(double value);
    static double ParseNumber(const std::string& text);   // {107, null} when unreadable
    static bool TryParseNumber(const std::string& text, double& value);
    static int32_t ParseCount(const std::string& text);   // {107, null} when unreadable

    // Every road to change the document goes through here (or marks the
    // change itself) and gives it a new revision.
    ptree& Document()
    {
        MarkChanged();
        return m_document;
    }
    const ptree& Document() const { return m_document; }
    void ForgetFileName() { m_fileName = nullptr; }

    // What is kept beside the tree (numbers read from it) holds for one
    // revision of the document. Revisions are unique across all documents,
    // so a copy of a file keeps its revision exactly while it is unchanged.
    uint64_t DocumentRevision() const { return m_revision; }

private:
    void MarkChanged();

    class ChildIndexes;

    static constexpr std::size_t kUncountedNodes = ~std::size_t(0);

    mutable const char* m_fileName = nullptr;
    ptree m_document;
    // The document's nodes, kept by the setters so that each asks in
    // constant time; taken afresh after a load.
    std::size_t m_nodes = kUncountedNodes;
    uint64_t m_revision = 0;
    // Read from a UTF-8 file: the texts are UTF-8 and are stored so.
    bool m_utf8Document = false;
    ReadAid<ChildIndexes> m_childIndexes;
};

#endif
