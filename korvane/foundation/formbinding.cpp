/*
 * Joins widgets to the values of a window's state and keeps the two in step. The binding methods
 * pack a widget's reading, writing and change signal into closures and end in add(), which stores
 * one Row::Data and connects the signal. A user's change runs from the signal through the write
 * closure to userChanged(), which refreshes the other rows; a change of the state runs from
 * changed() through show() to showRow(). The showing counter tells the two directions apart, and
 * the editing counter holds refreshes back until the outermost edit ends.
 */
#include "foundation/formbinding.h"

#include "foundation/fieldlinesayer.h"
#include "foundation/qtnumericedit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

// One row's closures and options. The binding holds it by unique_ptr, so it keeps its address
// while the vector of rows grows; Row handles and signal closures rely on that, as they keep plain
// pointers to it.
struct FormBinding::Row::Data {
    QWidget* widget = nullptr;
    std::function<bool()> show;
    std::function<double()> shown;
    std::function<double()> over;
    std::function<bool()> enabled;
    std::function<void()> follow;
    std::function<void()> edited;
    std::function<void()> before;
    // Whether follow has run yet; until it has, showRow() runs it even when the widget did not
    // change.
    bool followed = false;

    // What the widget shows: the held value where one is given.
    template <class T>
    T shownOr(const T& value) const
    {
        if (!shown)
            return value;
        // A held value of 2.6 becomes 3 for an int row and true for a flag, while a double row
        // gets 2.6 as it is.
        if constexpr (std::is_integral<T>::value)
            return T(std::lround(shown()));
        else
            return T(shown());
    }
};

// Marks a showing for as long as it lives. It counts rather than sets a flag, because a follow may
// call changed() and start a showing inside this one; isShowing() must stay true until the outer
// one ends.
struct FormBinding::Showing {
    explicit Showing(FormBinding* b)
        : b(b)
    {
        ++b->showing;
    }
    ~Showing() { --b->showing; }
    Showing(const Showing&) = delete;
    Showing& operator=(const Showing&) = delete;
    FormBinding* b;
};

FormBinding::FormBinding()
    : context(new QObject)
{
}

// Defaulted here, where Row::Data is complete, as deleting the rows needs. The context is declared
// after the rows and so destroyed before them, which cuts the connections while the rows they
// point to still exist.
FormBinding::~FormBinding() = default;

FormBinding::Row& FormBinding::Row::shows(std::function<double()> value)
{
    // Read through shownOr() alone, so it acts on check, index, number, spin and integer rows; the
    // other kinds store it without using it.
    d->shown = std::move(value);
    return *this;
}

FormBinding::Row& FormBinding::Row::showsOver(std::function<double()> value)
{
    d->over = std::move(value);
    return *this;
}

FormBinding::Row& FormBinding::Row::enabledWhen(std::function<bool()> condition)
{
    d->enabled = std::move(condition);
    return *this;
}

FormBinding::Row& FormBinding::Row::follow(std::function<void()> view)
{
    d->follow = std::move(view);
    return *this;
}

FormBinding::Row& FormBinding::Row::edited(std::function<void()> reaction)
{
    d->edited = std::move(reaction);
    return *this;
}

FormBinding::Row& FormBinding::Row::before(std::function<void()> prepare)
{
    if (d->before) {
        // The earlier function moves into the new one, so calls with A, B and C nest as (A, B), C
        // and run in that order.
        d->before = [first = std::move(d->before), then = std::move(prepare)] {
            first();
            then();
        };
    } else {
        d->before = std::move(prepare);
    }
    return *this;
}

FormBinding::Row FormBinding::add(QWidget* widget, std::function<bool(const Row::Data&)> show,
                                  std::function<void()> write, std::function<void(QObject*, Notify)> watch)
{
    rows.push_back(std::make_unique<Row::Data>());
    Row::Data* d = rows.back().get();
    d->widget = widget;
    // The closure gets the row itself at each showing, so it sees options such as shows() that are
    // given only after add() has returned.
    d->show = [d, show = std::move(show)] { return show(*d); };
    if (watch) {
        watch(context.get(), [this, d, write = std::move(write)] {
            // A change that showing the state caused is none of the user's.
            if (isShowing())
                return;
            write();
            userChanged(d);
        });
    }
    return Row(d);
}

FormBinding::Row FormBinding::check(QAbstractButton* button, bool& value)
{
    // The flag is captured by reference and must outlive the row, as with the other overloads that
    // take a plain reference.
    return check(button, [&value]() -> bool& { return value; });
}

FormBinding::Row FormBinding::check(QAbstractButton* button, Place<bool> value)
{
    return check(
        button, [value] { return value(); }, [value](bool on) { value() = on; });
}

FormBinding::Row FormBinding::check(QAbstractButton* button, Get<bool> get, Set<bool> set)
{
    return add(
        button,
        [button, get](const Row::Data& d) {
            // The button is read back rather than compared with the wanted value: the checked
            // button of an exclusive group refuses to be unchecked, and then nothing changed.
            const bool was = button->isChecked();
            button->setChecked(d.shownOr(get()));
            return button->isChecked() != was;
        },
        [button, set] { set(button->isChecked()); },
        [button](QObject* context, const Notify& changed) {
            QObject::connect(button, &QAbstractButton::toggled, context, changed);
        });
}

FormBinding::Row FormBinding::index(QComboBox* box, int& value)
{
    return index(box, [&value]() -> int& { return value; });
}

FormBinding::Row FormBinding::index(QComboBox* box, Place<int> value)
{
    return index(
        box, [value] { return value(); }, [value](int i) { value() = i; });
}

FormBinding::Row FormBinding::index(QComboBox* box, Get<int> get, Set<int> set)
{
    return add(
        box,
        [box, get](const Row::Data& d) {
            const int was = box->currentIndex();
            // An index past the last entry leaves the box with none selected. The stored index
            // stays as it is, since showing never writes.
            box->setCurrentIndex(d.shownOr(get()));
            return box->currentIndex() != was;
        },
        [box, set] { set(std::max(box->currentIndex(), -1)); },
        [box](QObject* context, const Notify& changed) {
            QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), context, changed);
        });
}

FormBinding::Row FormBinding::itemData(QComboBox* box, int& value, bool* unknown)
{
    return add(
        box,
        [box, unknown, &value](const Row::Data&) {
            const int was = box->currentIndex();
            // findData() gives -1 when no entry carries the value. With entries for 10 and 20 and
            // a stored 50, the box shows no entry and the state keeps 50.
            box->setCurrentIndex(unknown && *unknown ? -1 : box->findData(value, Qt::UserRole));
            return box->currentIndex() != was;
        },
        [box, unknown, &value] {
            const int i = box->currentIndex();
            value = i < 0 ? 0 : box->itemData(i, Qt::UserRole).toInt();
            if (unknown)
                *unknown = false;
        },
        [box](QObject* context, const Notify& changed) {
            QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), context, changed);
        });
}

FormBinding::Row FormBinding::number(QtNumericEdit* field, double& value)
{
    return number(
        field, [&value] { return value; }, [&value](double v) { value = v; });
}

FormBinding::Row FormBinding::number(QtNumericEdit* field, Get<double> get, Set<double> set)
{
    if (lineSayer)
        lineSayer->sayFieldLines(field);
    return add(
        field,
        [field, get](const Row::Data& d) {
            const double v = d.shownOr(get());
            // Only a value that differs from the field's choice is set. The choice is compared,
            // not the displayed number, which may be one that showsOver() laid over it.
            const bool chosen = !QtNumericEdit::isEqual(field->chosenValue(), v);
            if (chosen)
                field->setVal(v);
            const double over = d.over ? d.over() : std::numeric_limits<double>::quiet_NaN();
            if (std::isnan(over))
                return chosen;
            const double was = field->doubleValue();
            // While this guard lives, setVal() changes what is displayed and not the choice. With
            // 10 stored and 9.8 laid over it, the field shows 9.8, and a later write, which reads
            // chosenValue(), still stores 10.
            const QtNumericEdit::ChoiceKept keep(field);
            field->setVal(over);
            return chosen || !QtNumericEdit::isEqual(was, field->doubleValue());
        },
        [field, set] { set(field->chosenValue()); },
        [field](QObject* context, const Notify& changed) {
            QObject::connect(field, &QtNumericEdit::valueUpdated, context, changed);
        });
}

FormBinding::Row FormBinding::spin(QSpinBox* box, int& value)
{
    return add(
        box,
        [box, &value](const Row::Data& d) {
            const int was = box->value();
            // The box clamps to its range: with a maximum of 100, a stored 150 shows as 100 and
            // stays 150 in the state until the user changes the box.
            box->setValue(d.shownOr(value));
            return box->value() != was;
        },
        [box, &value] { value = box->value(); },
        [box](QObject* context, const Notify& changed) {
            QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), context, changed);
        });
}

FormBinding::Row FormBinding::step(QtNumericEdit* field, double& value)
{
    return step(field, [&value]() -> double& { return value; });
}

FormBinding::Row FormBinding::step(QtNumericEdit* field, Place<double> value)
{
    return add(
        field,
        [field, value](const Row::Data&) {
            if (QtNumericEdit::isEqual(field->step(), value()))
                return false;
            field->setStep(value());
            return true;
        },
        [field, value] { value() = field->step(); },
        [field](QObject* context, const Notify& changed) {
            QObject::connect(field, &QtNumericEdit::stepChanged, context, changed);
        });
}

FormBinding::Row FormBinding::integer(QtNumericEdit* field, int& value)
{
    return integer(
        field, [&value] { return value; }, [&value](int v) { value = v; });
}

FormBinding::Row FormBinding::integer(QtNumericEdit* field, Get<int> get, Set<int> set)
{
    if (lineSayer)
        lineSayer->sayFieldLines(field);
    // Writing rounds the field's choice to the nearest whole number, so an entered 2.6 is stored
    // as 3.
    return add(
        field,
        [field, get](const Row::Data& d) {
            const double v = d.shownOr(double(get()));
            // Compared before setVal(), which runs at each showing; afterwards the two would match
            // and follow would miss the change.
            const bool same = QtNumericEdit::isEqual(field->chosenValue(), v);
            field->setVal(v);
            return !same;
        },
        [field, set] { set(int(std::lround(field->chosenValue()))); },
        [field](QObject* context, const Notify& changed) {
            QObject::connect(field, &QtNumericEdit::valueUpdated, context, changed);
        });
}

FormBinding::Row FormBinding::text(QLineEdit* edit, QString& value, bool done)
{
    return text(edit, [&value]() -> QString& { return value; }, done);
}

FormBinding::Row FormBinding::text(QLineEdit* edit, Place<QString> value, bool done)
{
    return text(
        edit, [value] { return value(); }, [value](const QString& t) { value() = t; }, done);
}

FormBinding::Row FormBinding::text(QLineEdit* edit, Get<QString> get, Set<QString> set, bool done)
{
    return add(
        edit,
        [edit, get](const Row::Data&) {
            const QString t = get();
            // Setting an equal text again would move the cursor to the end while the user types.
            if (edit->text() == t)
                return false;
            edit->setText(t);
            return true;
        },
        [edit, set] { set(edit->text()); },
        [edit, done](QObject* context, const Notify& changed) {
            if (done)
                QObject::connect(edit, &QLineEdit::editingFinished, context, changed);
            else
                QObject::connect(edit, &QLineEdit::textChanged, context, changed);
        });
}

FormBinding::Row FormBinding::label(QLabel* label, const QString& text)
{
    // Holds a reference to the caller's text, so a text built just for this call must go through
    // the overload that takes a function.
    return this->label(label, [&text] { return text; });
}

FormBinding::Row FormBinding::label(QLabel* label, std::function<QString()> text)
{
    return view(label, [label, text = std::move(text)] {
        const QString t = text();
        if (label->text() == t)
            return false;
        label->setText(t);
        return true;
    });
}

FormBinding::Row FormBinding::enabled(QWidget* widget, std::function<bool()> condition)
{
    // The view reports no change; the work is done by the condition, which showRow() applies after
    // the show closure.
    return view(widget, [] { return false; }).enabledWhen(std::move(condition));
}

FormBinding::Row FormBinding::visible(QWidget* widget, std::function<bool()> condition)
{
    return view(widget, [widget, condition = std::move(condition)] {
        // Nothing is to be done when isHidden() and the condition are opposites: a hidden widget
        // with a false condition gives true != false and returns early.
        const bool on = condition();
        // The widget's own flag: its window may be hidden.
        if (widget->isHidden() != on)
            return false;
        widget->setVisible(on);
        return true;
    });
}

FormBinding::Row FormBinding::view(QWidget* widget, std::function<bool()> show)
{
    return add(
        widget, [show = std::move(show)](const Row::Data&) { return show(); }, nullptr, nullptr);
}

FormBinding::Row FormBinding::custom(QWidget* widget, std::function<bool()> show, std::function<void()> write,
                                     std::function<void(QObject* context, Notify changed)> watch)
{
    return add(
        widget, [show = std::move(show)](const Row::Data&) { return show(); }, std::move(write), std::move(watch));
}

void FormBinding::showAll()
{
    show(nullptr, true);
}

void FormBinding::changed()
{
    // Nothing is lost by returning, as the end of the outermost edit calls this again with the
    // counter at 0.
    if (editing > 0)
        return;
    show(nullptr, false);
}

void FormBinding::show(const Row::Data* except, bool force)
{
    const Showing guard(this);
    // Rows are shown in the order they were added. No closure run from here may add a row, as
    // growing the vector would invalidate this loop.
    for (const auto& row : rows) {
        if (row.get() != except)
            showRow(*row, force);
    }
}

bool FormBinding::showRow(Row::Data& row, bool force)
{
    bool changed = false;
    {
        // Blocks this widget's signals only, and ends before follow runs. Other bound widgets that
        // a follow sets do emit, and the showing counter makes their rows ignore it.
        const QSignalBlocker block(row.widget);
        if (row.before)
            row.before();
        changed = row.show();
        if (row.enabled)
            row.widget->setEnabled(row.enabled());
    }
    if (row.follow && (changed || force || !row.followed)) {
        row.followed = true;
        row.follow();
    }
    return changed;
}

void FormBinding::userChanged(Row::Data* row)
{
    // The row the user changed is left out of the showing below, so its follow is run here, and
    // its widget is not rewritten under the user's hands.
    if (row->follow) {
        row->followed = true;
        row->follow();
    }
    // What depends on the value (enabled, limited, derived) follows it.
    show(row, false);
    if (row->edited)
        row->edited();
}
