/*
 * Saves the C locale before switching and restores it last, because std::locale::global also sets
 * the C locale when the C++ locale has a name.
 */
#include "locale_guard.h"

#include <clocale>

namespace ferrolyn {

locale_restorer::locale_restorer()
{
    if (const char* c = std::setlocale(LC_ALL, nullptr)) {
        try {
            m_previousC = c;
            m_haveC = true;
        } catch (...) {
        }
    }
    m_previous = std::locale::global(std::locale::classic());
}

locale_restorer::~locale_restorer()
{
    try {
        std::locale::global(m_previous);
    } catch (...) {
    }
    if (m_haveC)
        std::setlocale(LC_ALL, m_previousC.c_str());
}

} // namespace ferrolyn
