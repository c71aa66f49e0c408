#ifndef KVN_WINDOWBASE_TESTS_FORMOF_H
#define KVN_WINDOWBASE_TESTS_FORMOF_H

// A window makes its form when it is first shown, and its getters hand out
// the parts of a form that exists. A test reaches the parts through this:
// the form is made first, as showing the window would make it.
template <class Window>
auto formOf(Window& w) -> decltype(w.ensureForm(), w)
{
    w.ensureForm();
    return w;
}

// The same through a pointer (raw or smart).
template <class Pointer>
auto formOf(const Pointer& p) -> decltype(p->ensureForm(), &*p)
{
    p->ensureForm();
    return &*p;
}

#endif
