#ifndef KVN_WINDOWBASE_FORMONFIRSTSHOW_H
#define KVN_WINDOWBASE_FORMONFIRSTSHOW_H

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// A window's form made when it is first needed, not with the window: most
// windows are never opened, and their forms were a large share of the
// program's start. The window keeps its settings and data in its state; the
// few calls meant for the form alone are kept in order and given to it once
// it exists.
class FormOnFirstShow
{
public:
    explicit FormOnFirstShow(std::function<void()> build);
    FormOnFirstShow(const FormOnFirstShow&) = delete;
    FormOnFirstShow& operator=(const FormOnFirstShow&) = delete;

    bool isBuilt() const { return m_built; }
    // Made, or being made: what runs meanwhile finds the form as far as it
    // exists.
    bool isAvailable() const { return m_built || m_building; }
    // Makes the form, then runs what was kept, in the order it came.
    void ensure();
    // Runs the call now when the form exists (or is being made), else once
    // it is made.
    void whenBuilt(std::function<void()> call);
    // The same for a call that sets what the calls of its name set: kept, it
    // replaces the one kept before under that name and goes last, so what a
    // window is told again and again while it is never opened (a sensor's
    // details, each run's start and end) is kept once.
    void whenBuilt(const QString& name, std::function<void()> call);

private:
    std::function<void()> m_build;
    // Each with its name, or none.
    QList<QPair<QString, std::function<void()>>> m_pending;
    bool m_built = false;
    bool m_building = false;
};

#endif
