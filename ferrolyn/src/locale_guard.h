// Numbers that operations read or write as text use the classic format.
// The guard switches the process to the classic locale for one operation
// and puts the caller's locale back on every way out.
#ifndef FERROLYN_LOCALE_GUARD_H
#define FERROLYN_LOCALE_GUARD_H

#include <locale>
#include <string>

namespace ferrolyn {

class locale_restorer {
public:
    locale_restorer();
    virtual ~locale_restorer();
    locale_restorer(const locale_restorer&) = delete;
    locale_restorer& operator=(const locale_restorer&) = delete;

private:
    std::locale m_previous;
    // A C caller sets its locale with setlocale alone, which the C++
    // global locale does not know of; it is kept apart.
    std::string m_previousC;
    bool m_haveC = false;
};

} // namespace ferrolyn

#endif
