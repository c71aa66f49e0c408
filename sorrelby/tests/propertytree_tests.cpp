// The document's tree behaves as the property tree the library was built
// on: order and repeated names kept, deep copies, erase in the middle and
// at the ends, references valid while children are added, paths.

#include <kvn_common/propertytree.h>

#include <gtest/gtest.h>

#include <iterator>
#include <stdexcept>
#include <string>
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
