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
#ifndef KVN_COMMON_PROPERTYTREE_H
#define KVN_COMMON_PROPERTYTREE_H

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

namespace kvn {

class PropertyTree
{
    struct Link;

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

        // The link before this one (none at the first), for erase.
        Link* m_previous = nullptr;
        Link* m_current = nullptr;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    PropertyTree() = default;
    explicit PropertyTree(std::string data) : m_data(std::move(data)) {}
    PropertyTree(const PropertyTree& other) : m_data(other.m_data) { appendCopies(other); }
    PropertyTree(PropertyTree&& other) noexcept
        : m_data(std::move(other.m_data)), m_first(other.m_first), m_last(other.m_last)
    {
        other.m_first = other.m_last = nullptr;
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
    iterator end() { return iterator(m_last, nullptr); }
    const_iterator begin() const { return const_iterator(nullptr, m_first); }
    const_iterator end() const { return const_iterator(m_last, nullptr); }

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
        deleteChain(m_first);
        m_first = m_last = nullptr;
    }

    void swap(PropertyTree& other) noexcept
    {
        m_data.swap(other.m_data);
        std::swap(m_first, other.m_first);
        std::swap(m_last, other.m_last);
    }

    // The first child of that name, or not_found().
    iterator find(const std::string& name)
    {
        for (iterator it = begin(); it != end(); ++it)
            if (it->first == name)
                return it;
        return end();
    }
    const_iterator find(const std::string& name) const
    {
        for (const_iterator it = begin(); it != end(); ++it)
            if (it->first == name)
                return it;
        return end();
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

private:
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
    Link* m_last = nullptr;
};

struct PropertyTree::Link {
    value_type value;
    Link* next;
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
    return m_last->value;
}

inline const PropertyTree::value_type& PropertyTree::back() const
{
    return m_last->value;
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
    (previous ? previous->next : m_first) = gone->next;
    if (m_last == gone)
        m_last = previous;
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
    Link* const previous = m_last;
    (m_last ? m_last->next : m_first) = link;
    m_last = link;
    return iterator(previous, link);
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
