// The document's tree behaves as the property tree the library was built
// on: order and repeated names kept, deep copies, erase in the middle and
// at the ends, references valid while children are added, paths; and its
// search by name, indexed on long lists, answers as a walk would.

#include <kvn_common/propertytree.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using kvn::PropertyTree;

namespace {

std::string names(const PropertyTree& tree)
{
    std::string out;
    for (const auto& child : tree)
        out += child.first + "=" + child.second.data() + " ";
    return out;
}

PropertyTree list(const std::string& names)
{
    PropertyTree tree;
    for (char c : names)
        tree.push_back({std::string(1, c), PropertyTree(std::string(1, c))});
    return tree;
}

} // namespace

TEST(PropertyTree, EraseKeepsTheRestInOrderAndTheEndsRight)
{
    struct Case {
        const char* name;
        std::string items;
        char drop;   // every child of this name is erased
        std::string left;
    };
    const Case cases[] = {
        {"first", "abc", 'a', "b=b c=c "},
        {"middle", "abc", 'b', "a=a c=c "},
        {"last", "abc", 'c', "a=a b=b "},
        {"repeated, around others", "xaxbx", 'x', "a=a b=b "},
        {"all", "xxx", 'x', ""},
        {"none", "ab", 'z', "a=a b=b "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyTree tree = list(c.items);
        for (auto it = tree.begin(); it != tree.end();)
            it = it->first[0] == c.drop ? tree.erase(it) : std::next(it);
        EXPECT_EQ(names(tree), c.left);
        // The last link is right: what is added comes at the end.
        tree.push_back({"n", PropertyTree("n")});
        EXPECT_EQ(names(tree), c.left + "n=n ");
        EXPECT_EQ(tree.back().first, "n");
        EXPECT_EQ(tree.size(), c.left.size() / 4 + 1);
    }

    PropertyTree tail = list("abcd");
    tail.erase(std::next(tail.begin(), 2), tail.end());
    tail.push_back({"e", PropertyTree("e")});
    EXPECT_EQ(names(tail), "a=a b=b e=e ");
}

TEST(PropertyTree, ReferencesStayValidAndCopiesAreDeep)
{
    PropertyTree root;
    PropertyTree& list = root.add("r.list", "");
    PropertyTree& attrs = list.add("<xmlattr>.count", "0");
    std::vector<PropertyTree*> items;
    for (int i = 0; i < 1000; ++i)
        items.push_back(&list.add("item", std::to_string(i)));
    attrs.data() = "1000";
    EXPECT_EQ(root.get<std::string>("r.list.<xmlattr>.count"), "1000");
    EXPECT_EQ(items[0]->data(), "0");
    EXPECT_EQ(items[999]->data(), "999");
    EXPECT_EQ(list.count("item"), 1000u);

    PropertyTree copy = root;
    EXPECT_TRUE(copy == root);
    copy.get_child("r.list").front().second.get_child("count").data() = "7";
    EXPECT_EQ(root.get<std::string>("r.list.<xmlattr>.count"), "1000");
    EXPECT_FALSE(copy == root);

    PropertyTree moved = std::move(copy);
    EXPECT_EQ(moved.get<std::string>("r.list.<xmlattr>.count"), "7");
    root.swap(moved);
    EXPECT_EQ(root.get<std::string>("r.list.<xmlattr>.count"), "7");

    // put sets the first of a name, add always adds.
    PropertyTree t;
    t.put("a.b", "1");
    t.put("a.b", "2");
    t.add("a.b", "3");
    EXPECT_EQ(names(t.get_child("a")), "b=2 b=3 ");
    EXPECT_THROW(t.get_child("a.c"), std::out_of_range);
    t.clear();
    EXPECT_TRUE(t.empty());
}

TEST(PropertyTree, AListOfMillionsIsFreedWithoutRecursion)
{
    // Siblings are freed in a loop: a long list costs no stack.
    PropertyTree tree;
    PropertyTree& list = tree.add("l", "");
    for (int i = 0; i < 2000000; ++i)
        list.push_back({"i", PropertyTree()});
    EXPECT_EQ(list.size(), 2000000u);
    tree.clear();
    EXPECT_TRUE(tree.empty());
}

namespace {

// Longer than the walk after which a search indexes the list, names
// repeated far apart and in runs, so that "the first of a name" matters.
PropertyTree longList(const std::string& tag)
{
    PropertyTree tree;
    for (int i = 0; i < 48; ++i) {
        const std::string name = i % 3 == 0 ? "u" + std::to_string(i) : "r" + std::to_string(i % 7);
        tree.push_back({name, PropertyTree(tag + std::to_string(i))});
    }
    return tree;
}

// The first child of that name by a plain walk, or null.
const PropertyTree* walkedFirst(const PropertyTree& tree, const std::string& name)
{
    for (const auto& child : tree)
        if (child.first == name)
            return &child.second;
    return nullptr;
}

// Every name the lists hold, a few they do not.
std::vector<std::string> probeNames()
{
    std::vector<std::string> out = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "new", "x", "nowhere", ""};
    for (int i = 0; i < 48; i += 3)
        out.push_back("u" + std::to_string(i));
    return out;
}

// find, const and not, gives the walk's answer for every name, and the
// iterator it gives erases the right child (its link before is right).
void expectFindsAsTheWalk(PropertyTree& tree)
{
    for (const std::string& name : probeNames()) {
        SCOPED_TRACE(name);
        const PropertyTree* expected = walkedFirst(tree, name);
        const auto found = tree.find(name);
        const auto constFound = static_cast<const PropertyTree&>(tree).find(name);
        ASSERT_EQ(found == tree.end() ? nullptr : &found->second, expected);
        ASSERT_EQ(constFound == tree.end() ? nullptr : &constFound->second, expected);
    }
    if (tree.empty())
        return;
    PropertyTree probe = tree;
    const std::string name = std::next(probe.begin(), probe.size() / 2)->first;
    const std::string before = names(probe);
    probe.erase(probe.find(name));
    PropertyTree walked = tree;
    for (auto it = walked.begin(); it != walked.end(); ++it)
        if (it->first == name) {
            walked.erase(it);
            break;
        }
    ASSERT_EQ(names(probe), names(walked)) << "erased from " << before;
    probe.push_back({"tail", PropertyTree()});
    ASSERT_EQ(probe.back().first, "tail");
}

} // namespace

// Searches index a long list and each change keeps the index right or
// drops it: after every step of each sequence, find answers as a walk does.
TEST(PropertyTree, EveryChangeKeepsFindTheFirstInOrder)
{
    using Step = std::function<void(PropertyTree&)>;
    const Step searched = [](PropertyTree& t) { static_cast<const PropertyTree&>(t).find("nowhere"); };
    const Step appendNew = [](PropertyTree& t) { t.push_back({"new", PropertyTree("a")}); };
    const Step appendKnown = [](PropertyTree& t) {
        const PropertyTree::value_type value("r3", PropertyTree("b"));
        t.push_back(value);
    };
    const Step eraseFirst = [](PropertyTree& t) { t.erase(t.begin()); };
    const Step eraseFirstR1 = [](PropertyTree& t) { t.erase(t.find("r1")); };
    const Step eraseLast = [](PropertyTree& t) { t.erase(std::next(t.begin(), t.size() - 1)); };
    const Step eraseTail = [](PropertyTree& t) { t.erase(std::next(t.begin(), 20), t.end()); };
    const Step eraseName = [](PropertyTree& t) { t.erase("r2"); };
    const Step clear = [](PropertyTree& t) { t.clear(); };
    const Step refill = [](PropertyTree& t) {
        for (int i = 0; i < 30; ++i)
            t.push_back({"r" + std::to_string(i % 5), PropertyTree()});
    };
    const Step swapped = [](PropertyTree& t) {
        PropertyTree other = longList("s");
        other.find("nowhere");
        other.push_back({"x", PropertyTree()});
        t.swap(other);
        other.push_back({"y", PropertyTree()});
    };
    const Step copied = [](PropertyTree& t) {
        const PropertyTree copy(t);
        t = copy;
    };
    const Step copyAssigned = [](PropertyTree& t) {
        PropertyTree other = longList("c");
        other.find("nowhere");
        t = other;
        other.push_back({"x", PropertyTree()});   // the copy's index is its own
        other.erase(other.begin());
    };
    const Step moved = [](PropertyTree& t) {
        PropertyTree taken(std::move(t));
        taken.push_back({"x", PropertyTree()});
        t = std::move(taken);
    };
    const Step put = [](PropertyTree& t) {
        t.put("r4", "set");
        t.put("new", "made");
        t.put("u45.deep", "child");
    };
    const Step added = [](PropertyTree& t) {
        t.add("r5", "again");
        t.add_child("u3.more", PropertyTree("m"));
        t.put_child("x", PropertyTree("p"));
    };
    const Step childChanged = [](PropertyTree& t) {
        t.find("r6")->second.push_back({"inner", PropertyTree()});
        t.get_child("u0").data() = "changed";
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"appends after a search", {searched, appendNew, appendKnown, appendNew, refill}},
        {"erase the first, a found one, the last", {searched, eraseFirst, eraseFirstR1, eraseLast, appendNew}},
        {"erase to the end, then append", {searched, eraseTail, appendKnown, appendNew}},
        {"erase every child of a name", {searched, eraseName, appendNew}},
        {"clear and fill again", {searched, clear, appendNew, refill, appendKnown}},
        {"swap with an indexed list", {searched, swapped, appendNew, eraseFirstR1}},
        {"copies", {searched, copied, appendNew, copyAssigned, appendKnown}},
        {"moves", {searched, moved, appendNew, eraseLast}},
        {"paths", {searched, put, added, appendNew}},
        {"a child's change leaves the parent's index", {searched, childChanged, appendNew}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PropertyTree tree = longList("t");
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("after step " + std::to_string(i + 1));
            c.steps[i](tree);
            expectFindsAsTheWalk(tree);
        }
    }
}

// Const searches from several threads at once, each tree's first search
// racing to index it: every thread finds the same nodes.
TEST(PropertyTree, ConstSearchesFromSeveralThreadsAgree)
{
    std::vector<PropertyTree> trees;
    for (int t = 0; t < 64; ++t)
        trees.push_back(longList(std::to_string(t) + "."));
    const std::vector<std::string> probes = probeNames();
    std::atomic<int> ready{0};
    std::atomic<int> wrong{0};
    const int threads = 6;
    std::vector<std::thread> readers;
    for (int r = 0; r < threads; ++r) {
        readers.emplace_back([&] {
            ++ready;
            while (ready.load() < threads) {
            }
            for (const PropertyTree& tree : trees)
                for (const std::string& name : probes) {
                    const auto it = tree.find(name);
                    if ((it == tree.end() ? nullptr : &it->second) != walkedFirst(tree, name))
                        ++wrong;
                    if (&tree.back() != &*std::next(tree.begin(), 47))
                        ++wrong;
                }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Setting or reading each of n children by name costs about n steps in
// all, not the n * n / 2 of a walk from the first child each time.
TEST(PropertyTree, SettingAndReadingEachOfManyChildrenByNameIsLinear)
{
    const std::size_t n = 20000;
    PropertyTree tree;
    const std::uint64_t before = PropertyTree::longWalkSteps();
    for (std::size_t i = 0; i < n; ++i)
        tree.put("list.k" + std::to_string(i), "v");
    for (std::size_t i = 0; i < n; ++i)
        tree.put("list.k" + std::to_string(i), "w");
    const PropertyTree& list = tree.get_child("list");
    for (std::size_t i = 0; i < n; i += 7)
        ASSERT_EQ(list.get<std::string>("k" + std::to_string(i)), "w");
    const std::uint64_t steps = PropertyTree::longWalkSteps() - before;
    EXPECT_LT(steps, 2 * n) << "a walk each time would take about " << n * n << " steps";
    EXPECT_EQ(list.size(), n);
}
