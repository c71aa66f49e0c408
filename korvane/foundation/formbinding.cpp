#include "foundation/formbinding.h"

#include "foundation/qtnumericedit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>

#include <cmath>
#include <type_traits>
#include <utility>

struct FormBinding::Row::Data {
    QWidget* widget = nullptr;
    std::function<bool()> show;
    std::function<double()> shown;
    std::function<bool()> enabled;
    std::function<void()> follow;
    std::function<void()> edited;
    std::function<void()> before;
    bool followed = false;

    // What the widget shows: the held value where one is given.
    template <class T>
    T shownOr(const T& value) const
    {
        if (!shown)
            return value;
        if constexpr (std::is_integral<T>::value)
            return T(std::lround(shown()));
        else
            return T(shown());
    }
};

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

FormBinding::~FormBinding() = default;

FormBinding::Row& FormBinding::Row::shows(std::function<double()> value)
{
    d->shown = std::move(value);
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
    d->before = std::move(prepare);
    return *this;
}

FormBinding::Row FormBinding::add(QWidget* widget, std::function<bool()> show)
{
    rows.push_back(std::make_unique<Row::Data>());
    Row::Data* d = rows.back().get();
    d->widget = widget;
    d->show = std::move(show);
    return Row(d);
}

FormBinding::Row FormBinding::check(QAbstractButton* button, bool& value)
{
    Row row = add(button, nullptr);
    Row::Data* d = row.d;
    d->show = [button, &value] {
        const bool was = button->isChecked();
        button->setChecked(value);
        return button->isChecked() != was;
    };
    QObject::connect(button, &QAbstractButton::toggled, context.get(), [this, d, &value](bool on) {
        if (isShowing())
            return;
        value = on;
        userChanged(d);
    });
    return row;
}

FormBinding::Row FormBinding::index(QComboBox* box, int& value)
{
    Row row = add(box, nullptr);
    Row::Data* d = row.d;
    d->show = [box, d, &value] {
        const int was = box->currentIndex();
        box->setCurrentIndex(d->shownOr(value));
        return box->currentIndex() != was;
    };
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), context.get(), [this, d, &value](int i) {
        if (isShowing())
            return;
        value = i >= 0 ? i : -1;
        userChanged(d);
    });
    return row;
}

FormBinding::Row FormBinding::itemData(QComboBox* box, int& value, bool* unknown)
{
    Row row = add(box, nullptr);
    Row::Data* d = row.d;
    d->show = [box, unknown, &value] {
        const int was = box->currentIndex();
        box->setCurrentIndex(unknown && *unknown ? -1 : box->findData(value, Qt::UserRole));
        return box->currentIndex() != was;
    };
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), context.get(),
                     [this, d, box, unknown, &value](int i) {
                         if (isShowing())
                             return;
                         value = i < 0 ? 0 : box->itemData(i, Qt::UserRole).toInt();
                         if (unknown)
                             *unknown = false;
                         userChanged(d);
                     });
    return row;
}

FormBinding::Row FormBinding::number(QtNumericEdit* field, double& value)
{
    Row row = add(field, nullptr);
    Row::Data* d = row.d;
    d->show = [field, d, &value] {
        const double v = d->shownOr(value);
        if (QtNumericEdit::isEqual(field->chosenValue(), v))
            return false;
        field->setVal(v);
        return true;
    };
    QObject::connect(field, &QtNumericEdit::valueUpdated, context.get(), [this, d, field, &value] {
        if (isShowing())
            return;
        value = field->chosenValue();
        userChanged(d);
    });
    return row;
}

FormBinding::Row FormBinding::spin(QSpinBox* box, int& value)
{
    Row row = add(box, nullptr);
    Row::Data* d = row.d;
    d->show = [box, d, &value] {
        const int was = box->value();
        box->setValue(d->shownOr(value));
        return box->value() != was;
    };
    QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), context.get(), [this, d, &value](int v) {
        if (isShowing())
            return;
        value = v;
        userChanged(d);
    });
    return row;
}

FormBinding::Row FormBinding::step(QtNumericEdit* field, double& value)
{
    Row row = add(field, nullptr);
    Row::Data* d = row.d;
    d->show = [field, &value] {
        if (QtNumericEdit::isEqual(field->step(), value))
            return false;
        field->setStep(value);
        return true;
    };
    QObject::connect(field, &QtNumericEdit::stepChanged, context.get(), [this, d, field, &value] {
        if (isShowing())
            return;
        value = field->step();
        userChanged(d);
    });
    return row;
}

FormBinding::Row FormBinding::custom(QWidget* widget, std::function<bool()> show, std::function<void()> write,
                                     std::function<void(QObject* context, Notify changed)> watch)
{
    Row row = add(widget, std::move(show));
    Row::Data* d = row.d;
    if (!watch)
        return row;
    watch(context.get(), [this, d, write = std::move(write)] {
        if (isShowing())
            return;
        write();
        userChanged(d);
    });
    return row;
}

void FormBinding::showAll()
{
    show(nullptr, true);
}

void FormBinding::changed()
{
    show(nullptr, false);
}

void FormBinding::show(const Row::Data* except, bool force)
{
    const Showing guard(this);
    for (const auto& row : rows) {
        if (row.get() != except)
            showRow(*row, force);
    }
}

bool FormBinding::showRow(Row::Data& row, bool force)
{
    bool changed = false;
    {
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
    if (row->follow) {
        row->followed = true;
        row->follow();
    }
    // What depends on the value (enabled, limited, derived) follows it.
    show(row, false);
    if (row->edited)
        row->edited();
}
