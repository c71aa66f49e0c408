// The property tree an XML document is held in: each node has a text value and
// an ordered sequence of (name, child) pairs whose names may repeat, the
// interface a subset of Boost.PropertyTree's (iteration, push_back, erase,
// find, data and '.'-separated paths).
//
// Sized for documents of millions of nodes, most of them leaves: a node is
// its value and two pointers, its children a singly linked chain allocated
// one by one, so a leaf carries no child container at all and adding a
// child moves nothing (references to nodes stay valid until they are
// erased). A node with its name and short texts is about 100 bytes.
//
// A search by name walks a short list; a longer one gets an index of the
// first child of each name when it is first searched, kept up to date as
// children are appended and dropped (to be made again when next needed) on
// any other change of the list. So setting or reading each of n children by
// name costs about n steps, not n * n / 2. As for the standard containers,
// const calls may come from several threads at once, and a call that
// changes the tree needs the tree to itself; a const search that makes an
// index publishes it with one atomic exchange (a thread that loses the race
// drops its own), so readers take no lock and a node pays no mutex.
#ifndef KVN_COMMON_PROPERTYTREE_H
#define KVN_COMMON_PROPERTYTREE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvn {

class PropertyTree
{
    struct Link;
    class NameIndex;

public:
    using key_type = std::string;
    using data_type = std::string;
    using value_type = std::pair<const std::string, PropertyTree>;
    using size_type = std::size_t;

    template <bool Const>
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PropertyTree::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iterator() = default;
        // A mutable iterator converts to a constant one.
        template <bool C = Const, typename = std::enable_if_t<C>>
        Iterator(const Iterator<false>& other) : m_previous(other.m_previous), m_current(other.m_current)
        {
        }

        reference operator*() const;
        pointer operator->() const;
        Iterator& operator++();
        Iterator operator++(int)
        {
            Iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_current == b.m_current; }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return a.m_current != b.m_current; }

    private:
        friend class PropertyTree;
        friend class Iterator<true>;
        Iterator(Link* previous, Link* current) : m_previous(previous), m_current(current) {}

        // The link before this one, for erase: none at the first child and
        // at end(), which nothing erases or inserts before.
        Link* m_previous = nullptr;
        Link* m_current = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    PropertyTree() = default;
    explicit PropertyTree(std::string data) : m_data(std::move(data)) {}
    // A copy starts without an index: it makes its own when searched.
    PropertyTree(const PropertyTree& other) : m_data(other.m_data) { appendCopies(other); }
    PropertyTree(PropertyTree&& other) noexcept
        : m_data(std::move(other.m_data)), m_first(other.m_first),
          m_tail(other.m_tail.load(std::memory_order_relaxed))
    {
        other.m_first = nullptr;
        other.m_tail.store(0, std::memory_order_relaxed);
    }
    PropertyTree& operator=(const PropertyTree& other)
    {
        if (this != &other) {
            PropertyTree copy(other);
            swap(copy);
        }
        return *this;
    }
    PropertyTree& operator=(PropertyTree&& other) noexcept
    {
        PropertyTree moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~PropertyTree() { clear(); }

    std::string& data() { return m_data; }
    const std::string& data() const { return m_data; }

    iterator begin() { return iterator(nullptr, m_first); }
    iterator end() { return iterator(nullptr, nullptr); }
    const_iterator begin() const { return const_iterator(nullptr, m_first); }
    const_iterator end() const { return const_iterator(nullptr, nullptr); }

    bool empty() const { return m_first == nullptr; }
    size_type size() const;
    value_type& front();
    const value_type& front() const;
    value_type& back();
    const value_type& back() const;

    iterator push_back(const value_type& value);
    iterator push_back(value_type&& value);

    // The next child after the erased one.
    iterator erase(iterator position);
    iterator erase(iterator first, iterator last)
    {
        while (first != last)
            first = erase(first);
        return first;
    }

    // Every child of that name gone; how many there were.
    size_type erase(const std::string& name)
    {
        size_type erased = 0;
        for (iterator it = begin(); it != end();) {
            if (it->first == name) {
                it = erase(it);
                ++erased;
            } else {
                ++it;
            }
        }
        return erased;
    }

    // Every child gone; the value stays.
    void clear()
    {
        dropIndex();
        deleteChain(m_first);
        m_first = nullptr;
        m_tail.store(0, std::memory_order_relaxed);
    }

    void swap(PropertyTree& other) noexcept
    {
        m_data.swap(other.m_data);
        std::swap(m_first, other.m_first);
        const std::uintptr_t tail = m_tail.load(std::memory_order_relaxed);
        m_tail.store(other.m_tail.load(std::memory_order_relaxed), std::memory_order_relaxed);
        other.m_tail.store(tail, std::memory_order_relaxed);
    }

    // The first child of that name, or not_found().
    iterator find(const std::string& name)
    {
        Link* before = nullptr;
        Link* const found = firstNamed(name, before);
        return found ? iterator(before, found) : end();
    }
    const_iterator find(const std::string& name) const
    {
        Link* before = nullptr;
        Link* const found = firstNamed(name, before);
        return found ? const_iterator(before, found) : end();
    }
    iterator not_found() { return end(); }
    const_iterator not_found() const { return end(); }
    size_type count(const std::string& name) const
    {
        size_type n = 0;
        for (const value_type& child : *this)
            n += child.first == name ? 1 : 0;
        return n;
    }

    // Paths of names separated by '.': the first child of each name.
    // get_child throws std::out_of_range when a step is missing.
    PropertyTree& get_child(const std::string& path)
    {
        return const_cast<PropertyTree&>(static_cast<const PropertyTree&>(*this).get_child(path));
    }
    const PropertyTree& get_child(const std::string& path) const
    {
        const PropertyTree* node = this;
        for (std::size_t at = 0; at <= path.size();) {
            const std::size_t end = nextStep(path, at);
            const auto it = node->find(path.substr(at, end - at));
            if (it == node->end())
                throw std::out_of_range("no node at the path " + path);
            node = &it->second;
            at = end + 1;
        }
        return *node;
    }
    template <typename T>
    T get(const std::string& path) const
    {
        static_assert(std::is_same<T, std::string>::value, "values are texts");
        return get_child(path).data();
    }
    // Adds a node at the path: the last step always new, the steps before
    // it the first of their name, made when missing.
    PropertyTree& add_child(const std::string& path, const PropertyTree& child)
    {
        std::size_t last = 0;
        PropertyTree& parent = parentOf(path, last);
        return parent.push_back(value_type(path.substr(last), child))->second;
    }
    PropertyTree& add(const std::string& path, const std::string& value)
    {
        return add_child(path, PropertyTree(value));
    }
    // Makes the first node at the path a copy of child, the node made when
    // missing as put makes it.
    PropertyTree& put_child(const std::string& path, const PropertyTree& child)
    {
        std::size_t last = 0;
        PropertyTree& parent = parentOf(path, last);
        const std::string name = path.substr(last);
        auto it = parent.find(name);
        if (it == parent.end())
            return parent.push_back(value_type(name, child))->second;
        it->second = child;
        return it->second;
    }
    // Sets the value of the first node at the path, made when missing.
    PropertyTree& put(const std::string& path, const std::string& value)
    {
        std::size_t last = 0;
        PropertyTree& parent = parentOf(path, last);
        const std::string name = path.substr(last);
        auto it = parent.find(name);
        PropertyTree& node = it != parent.end() ? it->second : parent.push_back(value_type(name, PropertyTree()))->second;
        node.data() = value;
        return node;
    }

    // The same values and the same children in the same order.
    friend bool operator==(const PropertyTree& a, const PropertyTree& b);
    friend bool operator!=(const PropertyTree& a, const PropertyTree& b) { return !(a == b); }

    // Children a search stepped over one by one beyond the short walk, in
    // any tree of this program, an index's making included: with the index,
    // about the length of each list searched, without it the square. For
    // tests, which judge a search's cost by it instead of by the clock.
    static std::uint64_t longWalkSteps() { return s_longWalkSteps.load(std::memory_order_relaxed); }

private:
    // Lists up to this long are walked; a search that walks this far
    // without finding its name has the list indexed.
    static constexpr std::size_t kShortWalk = 16;
    static inline std::atomic<std::uint64_t> s_longWalkSteps{0};

    Link* firstNamed(const std::string& name, Link*& before) const;
    const NameIndex* nameIndex() const;
    const NameIndex* madeIndex() const;
    void dropIndex() noexcept;
    Link* last() const;

    static std::size_t nextStep(const std::string& path, std::size_t at)
    {
        const std::size_t dot = path.find('.', at);
        return dot == std::string::npos ? path.size() : dot;
    }

    PropertyTree& parentOf(const std::string& path, std::size_t& last)
    {
        PropertyTree* node = this;
        std::size_t at = 0;
        for (std::size_t end = nextStep(path, at); end != path.size(); end = nextStep(path, at)) {
            const std::string name = path.substr(at, end - at);
            auto it = node->find(name);
            node = it != node->end() ? &it->second : &node->push_back(value_type(name, PropertyTree()))->second;
            at = end + 1;
        }
        last = at;
        return *node;
    }

    iterator append(Link* link);

    void appendCopies(const PropertyTree& other);

    // Siblings are freed in a loop, so a long list costs no stack; the
    // depth is bounded by the documents' own bound.
    static void deleteChain(Link* link) noexcept;

    std::string m_data;
    Link* m_first = nullptr;
    // The last child, or (the low bit set) the index, which then keeps the
    // last child: a node stays its value and two words. Atomic, as a const
    // search may set the index while other threads read.
    mutable std::atomic<std::uintptr_t> m_tail{0};
};

struct PropertyTree::Link {
    value_type value;
    Link* next;
};

// The first child of each name, by the link before it (the first child of
// the list has none), in an open-addressed table of those links: a link
// holds its name and is not moved, so the table stores one word a name.
class PropertyTree::NameIndex
{
public:
    explicit NameIndex(Link* lastLink) : last(lastLink) {}

    // Adds every child of the list, each name at its first place; the
    // length of the list.
    std::size_t addAll(Link* first)
    {
        std::size_t links = 0;
        Link* before = nullptr;
        for (Link* link = first; link; before = link, link = link->next, ++links) {
            // Lists repeat a name in runs: the neighbour's name is there.
            if (!before || before->value.first != link->value.first)
                add(before, link, first);
        }
        return links;
    }

    // Takes the child unless its name has an earlier one.
    void add(Link* before, Link* link, Link* first)
    {
        if (2 * (m_used + 1) > m_slots.size())
            grow(first);
        const std::string& name = link->value.first;
        for (std::size_t at = slotOf(name);; at = (at + 1) & (m_slots.size() - 1)) {
            if (m_slots[at] == kEmpty) {
                m_slots[at] = encode(before);
                ++m_used;
                return;
            }
            if (linkAt(m_slots[at], first)->value.first == name)
                return;
        }
    }

    // The first child of that name (and the link before it), or null.
    Link* find(const std::string& name, Link* first, Link*& before) const
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t at = slotOf(name);; at = (at + 1) & (m_slots.size() - 1)) {
            const std::uintptr_t slot = m_slots[at];
            if (slot == kEmpty)
                return nullptr;
            Link* const link = linkAt(slot, first);
            if (link->value.first == name) {
                before = decode(slot);
                return link;
            }
        }
    }

    Link* last;

private:
    // A slot holds the link before with its low bit set (links are
    // aligned), so that "no link before" differs from an empty slot.
    static_assert(alignof(Link) > 1 && alignof(std::vector<std::uintptr_t>) > 1, "the low bit marks");
    static_assert(sizeof(std::atomic<std::uintptr_t>) == sizeof(Link*), "the tail stays one word");
    static constexpr std::uintptr_t kEmpty = 0;
    static std::uintptr_t encode(Link* before) { return reinterpret_cast<std::uintptr_t>(before) | 1; }
    static Link* decode(std::uintptr_t slot) { return reinterpret_cast<Link*>(slot & ~std::uintptr_t(1)); }
    static Link* linkAt(std::uintptr_t slot, Link* first)
    {
        Link* const before = decode(slot);
        return before ? before->next : first;
    }

    std::size_t slotOf(const std::string& name) const
    {
        return std::hash<std::string>()(name) & (m_slots.size() - 1);
    }

    // Doubles the table (at most half full, so that a miss ends soon).
    void grow(Link* first)
    {
        std::vector<std::uintptr_t> old(m_slots.empty() ? 32 : 2 * m_slots.size(), kEmpty);
        old.swap(m_slots);
        for (const std::uintptr_t slot : old) {
            if (slot == kEmpty)
                continue;
            std::size_t at = slotOf(linkAt(slot, first)->value.first);
            while (m_slots[at] != kEmpty)
                at = (at + 1) & (m_slots.size() - 1);
            m_slots[at] = slot;
        }
    }

    std::vector<std::uintptr_t> m_slots;
    std::size_t m_used = 0;
};

template <bool Const>
typename PropertyTree::Iterator<Const>::reference PropertyTree::Iterator<Const>::operator*() const
{
    return m_current->value;
}

template <bool Const>
typename PropertyTree::Iterator<Const>::pointer PropertyTree::Iterator<Const>::operator->() const
{
    return &m_current->value;
}

template <bool Const>
PropertyTree::Iterator<Const>& PropertyTree::Iterator<Const>::operator++()
{
    m_previous = m_current;
    m_current = m_current->next;
    return *this;
}

inline PropertyTree::size_type PropertyTree::size() const
{
    size_type n = 0;
    for (const Link* l = m_first; l; l = l->next)
        ++n;
    return n;
}

inline PropertyTree::value_type& PropertyTree::front()
{
    return m_first->value;
}

inline const PropertyTree::value_type& PropertyTree::front() const
{
    return m_first->value;
}

inline PropertyTree::value_type& PropertyTree::back()
{
    return last()->value;
}

inline const PropertyTree::value_type& PropertyTree::back() const
{
    return last()->value;
}

inline PropertyTree::iterator PropertyTree::push_back(const value_type& value)
{
    return append(new Link{value, nullptr});
}

inline PropertyTree::iterator PropertyTree::push_back(value_type&& value)
{
    return append(new Link{std::move(value), nullptr});
}

inline PropertyTree::iterator PropertyTree::erase(iterator position)
{
    Link* const gone = position.m_current;
    Link* const previous = position.m_previous;
    // The index keeps the links before names: those after this one moved.
    dropIndex();
    (previous ? previous->next : m_first) = gone->next;
    if (last() == gone)
        m_tail.store(reinterpret_cast<std::uintptr_t>(previous), std::memory_order_relaxed);
    gone->next = nullptr;
    deleteChain(gone);
    return iterator(previous, previous ? previous->next : m_first);
}

inline bool operator==(const PropertyTree& a, const PropertyTree& b)
{
    if (a.m_data != b.m_data)
        return false;
    const PropertyTree::Link* x = a.m_first;
    const PropertyTree::Link* y = b.m_first;
    for (; x && y; x = x->next, y = y->next)
        if (x->value.first != y->value.first || !(x->value.second == y->value.second))
            return false;
    return !x && !y;
}

inline PropertyTree::iterator PropertyTree::append(Link* link)
{
    Link* const previous = last();
    (previous ? previous->next : m_first) = link;
    NameIndex* const index = const_cast<NameIndex*>(nameIndex());
    if (!index) {
        m_tail.store(reinterpret_cast<std::uintptr_t>(link), std::memory_order_relaxed);
        return iterator(previous, link);
    }
    index->last = link;
    try {
        index->add(previous, link, m_first);
    } catch (...) {
        // No room for the index to grow: the list is walked until a
        // search makes it again.
        dropIndex();
    }
    return iterator(previous, link);
}

inline PropertyTree::Link* PropertyTree::last() const
{
    const std::uintptr_t tail = m_tail.load(std::memory_order_acquire);
    if (tail & 1)
        return reinterpret_cast<const NameIndex*>(tail & ~std::uintptr_t(1))->last;
    return reinterpret_cast<Link*>(tail);
}

inline const PropertyTree::NameIndex* PropertyTree::nameIndex() const
{
    const std::uintptr_t tail = m_tail.load(std::memory_order_acquire);
    return tail & 1 ? reinterpret_cast<const NameIndex*>(tail & ~std::uintptr_t(1)) : nullptr;
}

inline void PropertyTree::dropIndex() noexcept
{
    const NameIndex* const index = nameIndex();
    if (!index)
        return;
    m_tail.store(reinterpret_cast<std::uintptr_t>(index->last), std::memory_order_relaxed);
    delete index;
}

inline const PropertyTree::NameIndex* PropertyTree::madeIndex() const
{
    std::uintptr_t tail = m_tail.load(std::memory_order_acquire);
    if (tail & 1)
        return reinterpret_cast<const NameIndex*>(tail & ~std::uintptr_t(1));
    NameIndex* made = nullptr;
    try {
        made = new NameIndex(reinterpret_cast<Link*>(tail));
        s_longWalkSteps.fetch_add(made->addAll(m_first), std::memory_order_relaxed);
    } catch (...) {
        delete made;
        return nullptr;
    }
    // Another thread may have made one meanwhile: the first one stays.
    if (m_tail.compare_exchange_strong(tail, reinterpret_cast<std::uintptr_t>(made) | 1, std::memory_order_acq_rel,
                                       std::memory_order_acquire))
        return made;
    delete made;
    return reinterpret_cast<const NameIndex*>(tail & ~std::uintptr_t(1));
}

inline PropertyTree::Link* PropertyTree::firstNamed(const std::string& name, Link*& before) const
{
    if (const NameIndex* const index = nameIndex())
        return index->find(name, m_first, before);
    std::size_t walked = 0;
    Link* previous = nullptr;
    for (Link* link = m_first; link; previous = link, link = link->next) {
        if (link->value.first == name) {
            before = previous;
            if (walked > kShortWalk)
                s_longWalkSteps.fetch_add(walked - kShortWalk, std::memory_order_relaxed);
            return link;
        }
        if (++walked == kShortWalk && link->next) {
            if (const NameIndex* const index = madeIndex())
                return index->find(name, m_first, before);
        }
    }
    if (walked > kShortWalk)
        s_longWalkSteps.fetch_add(walked - kShortWalk, std::memory_order_relaxed);
    return nullptr;
}

inline void PropertyTree::appendCopies(const PropertyTree& other)
{
    try {
        for (const Link* l = other.m_first; l; l = l->next)
            append(new Link{l->value, nullptr});
    } catch (...) {
        clear();
        throw;
    }
}

inline void PropertyTree::deleteChain(Link* link) noexcept
{
    while (link) {
        Link* const next = link->next;
        delete link;
        link = next;
    }
}

inline void swap(PropertyTree& a, PropertyTree& b) noexcept
{
    a.swap(b);
}

} // namespace kvn

#endif
