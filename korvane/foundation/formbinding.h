#ifndef KVN_FOUNDATION_FORMBINDING_H
#define KVN_FOUNDATION_FORMBINDING_H

#include <QObject>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class FieldLineSayer;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QtNumericEdit;
class QWidget;

// The form of a window bound to the window's state, row by row: each row
// names a member of the state and the widget that shows it. When the form
// is made the window adds the rows and the widgets show the state; each
// change the user makes is written into the state before anything else
// hears of it; a change of the state made elsewhere (settings read, a
// sensor and its limits, the main window) is made inside an edit(), and
// when the outermost edit ends the widgets follow. Without a form there are no rows, and the state
// alone changes. While a widget is set from the state its signals are
// blocked: what the window does on a user's change never runs for it.
class FormBinding
{
public:
    FormBinding();
    ~FormBinding();
    FormBinding(const FormBinding&) = delete;
    FormBinding& operator=(const FormBinding&) = delete;

    // The options of a row, given after it was added.
    class Row
    {
    public:
        // The value the widget shows, where a limit holds what is stored.
        Row& shows(std::function<double()> value);
        // A number field: a value shown over the stored one, which the field
        // keeps as its choice (what a sensor made of it); none while it is
        // not a number.
        Row& showsOver(std::function<double()> value);
        // Enabled while this holds, at each showing.
        Row& enabledWhen(std::function<bool()> condition);
        // What the form does with the value besides the widget (a pane shown
        // or hidden), once the row is first shown and at each change of it.
        Row& follow(std::function<void()> view);
        // What follows a change the user made on this row, once the state
        // has it and the other rows show what depends on it.
        Row& edited(std::function<void()> reaction);
        // Runs before each showing, with the widget's signals blocked (its
        // entries or limits as the state's surroundings give them); each
        // one given runs, in the order given.
        Row& before(std::function<void()> prepare);

    private:
        friend class FormBinding;
        struct Data;
        explicit Row(Data* d)
            : d(d)
        {
        }
        Data* d;
    };

    // Where a row's value lives when it moves (the member of the channel
    // or page shown): asked at each showing and each change.
    template <class T>
    using Place = std::function<T&()>;
    // A value the row reads and writes through functions: one shown as it
    // is worked out (the channel as its sensor leaves it), or written with
    // more than a store (a part of a mask, a text cut to its length).
    template <class T>
    using Get = std::function<T()>;
    template <class T>
    using Set = std::function<void(const T&)>;

    // A checkable button and a flag.
    Row check(QAbstractButton* button, bool& value);
    Row check(QAbstractButton* button, Place<bool> value);
    Row check(QAbstractButton* button, Get<bool> get, Set<bool> set);
    // The current entry of a combo box, -1 for none.
    Row index(QComboBox* box, int& value);
    Row index(QComboBox* box, Place<int> value);
    Row index(QComboBox* box, Get<int> get, Set<int> set);
    // The entry of a combo box whose item data (Qt::UserRole) is the value;
    // none where `unknown` is set. A pick clears it.
    Row itemData(QComboBox* box, int& value, bool* unknown = nullptr);
    // Who says the lines of the user's edits of every number field bound
    // from now on (the window, in its name); none: each field its own.
    void saysFieldLinesBy(FieldLineSayer* sayer) { lineSayer = sayer; }
    // The value of a numeric field; a field that keeps its chosen value
    // gives that.
    Row number(QtNumericEdit* field, double& value);
    Row number(QtNumericEdit* field, Get<double> get, Set<double> set);
    // The value of a spin box.
    Row spin(QSpinBox* box, int& value);
    // The step of a numeric field's arrows and wheel.
    Row step(QtNumericEdit* field, double& value);
    Row step(QtNumericEdit* field, Place<double> value);
    // The value of a numeric field, held as a whole number; set at each
    // showing, as the field writes its text with prefixes then.
    Row integer(QtNumericEdit* field, int& value);
    Row integer(QtNumericEdit* field, Get<int> get, Set<int> set);
    // The text of a line edit; `done` takes it when editing finishes rather
    // than at each key.
    Row text(QLineEdit* edit, QString& value, bool done = false);
    Row text(QLineEdit* edit, Place<QString> value, bool done = false);
    Row text(QLineEdit* edit, Get<QString> get, Set<QString> set, bool done = false);
    // A label that shows a text of the state.
    Row label(QLabel* label, const QString& text);
    Row label(QLabel* label, std::function<QString()> text);
    // A widget enabled, or shown, while the condition holds.
    Row enabled(QWidget* widget, std::function<bool()> condition);
    Row visible(QWidget* widget, std::function<bool()> condition);
    // A view the form only shows: `show` sets it from the state and says
    // whether what it shows changed.
    Row view(QWidget* widget, std::function<bool()> show);
    // A row of its own kind: `show` sets the widget from the state and says
    // whether what it shows changed; `watch` connects the widget's change
    // signals (with `context` as the receiver) to `changed`, which has
    // `write` take the widget's value into the state. Without `watch` the
    // row only shows.
    using Notify = std::function<void()>;
    Row custom(QWidget* widget, std::function<bool()> show, std::function<void()> write,
               std::function<void(QObject* context, Notify changed)> watch);

    // The rows are complete: every widget shows the state, and what follows
    // each value follows it.
    void showAll();
    // A change of the state made elsewhere, as one scope: when the
    // outermost edit ends the form, if made, shows the state. Taken at the
    // top of whatever changes the state, every way out of it announces.
    class Edit
    {
    public:
        ~Edit()
        {
            if (--b->editing == 0)
                b->changed();
        }
        Edit(const Edit&) = delete;
        Edit& operator=(const Edit&) = delete;

    private:
        friend class FormBinding;
        explicit Edit(FormBinding* b)
            : b(b)
        {
            ++b->editing;
        }
        FormBinding* b;
    };
    [[nodiscard]] Edit edit() { return Edit(this); }
    // One member of the state set, as an edit of its own.
    template <class T, class V>
    void set(T& member, V&& value)
    {
        const Edit e(this);
        member = std::forward<V>(value);
    }
    // The state changed elsewhere; the form, if made, shows it. Inside an
    // edit it waits for the edit's end.
    void changed();
    // A widget is being set from the state.
    bool isShowing() const { return showing > 0; }
    bool hasRows() const { return !rows.empty(); }

private:
    struct Showing;
    // A row: `show` sets the widget from the state; `watch` connects the
    // widget's change signals to what has `write` take its value.
    Row add(QWidget* widget, std::function<bool(const Row::Data&)> show, std::function<void()> write,
            std::function<void(QObject*, Notify)> watch);
    // Shows the rows (all but `except`); `force` runs every follow.
    void show(const Row::Data* except, bool force);
    bool showRow(Row::Data& row, bool force);
    // The user changed the row's widget and the state holds it.
    void userChanged(Row::Data* row);

    std::vector<std::unique_ptr<Row::Data>> rows;
    // The receiver of the widgets' signals: they end with the binding.
    std::unique_ptr<QObject> context;
    int showing = 0;
    int editing = 0;
    FieldLineSayer* lineSayer = nullptr;
};

#endif
