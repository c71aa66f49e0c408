#include "windowbase/formonfirstshow.h"

#include <utility>

FormOnFirstShow::FormOnFirstShow(std::function<void()> build)
    : m_build(std::move(build))
{
}

void FormOnFirstShow::ensure()
{
    // A call of the window made while its form is being made finds the form.
    if (isAvailable())
        return;
    m_building = true;
    m_build();
    m_built = true;
    m_building = false;
    const auto pending = std::exchange(m_pending, {});
    for (const auto& call : pending)
        call.second();
}

void FormOnFirstShow::whenBuilt(std::function<void()> call)
{
    whenBuilt(QString(), std::move(call));
}

void FormOnFirstShow::whenBuilt(const QString& name, std::function<void()> call)
{
    // While the form is made, its own signals find it as far as it exists.
    if (isAvailable()) {
        call();
        return;
    }
    if (!name.isEmpty()) {
        for (int i = 0; i < m_pending.size(); ++i) {
            if (m_pending.at(i).first == name) {
                m_pending.removeAt(i);
                break;
            }
        }
    }
    m_pending.append({name, std::move(call)});
}
