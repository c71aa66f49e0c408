#ifndef KVN_WINDOWBASE_SENSORCHOICES_H
#define KVN_WINDOWBASE_SENSORCHOICES_H

#include <QList>
#include <QString>

class QComboBox;

// The sensors a tool window offers in its sensor box, as data: the list
// follows the sensor scan whether or not the window's form exists, and
// fills the box once it is made. Each change is made in the box too where
// there is one, its signals blocked (a choice of the program's is no
// choice of the user's).
class SensorChoices
{
public:
    struct Choice {
        QString text;
        QString host;
        QString type;
        QString serial;
    };

    void clear(QComboBox* box);
    // The first choice becomes the current one, as it does in a box.
    void add(QComboBox* box, const Choice& choice);
    // -1 for none.
    void select(QComboBox* box, int index);
    // The box's current choice, after the user changed it.
    void follow(const QComboBox* box);
    // The box, made after the choices, with all of them, the current one
    // selected.
    void fill(QComboBox* box) const;

    int count() const { return choices.size(); }
    int currentIndex() const { return current; }
    // The choice at `index`, or an empty one.
    Choice at(int index) const { return choices.value(index); }

private:
    QList<Choice> choices;
    int current = -1;
};

#endif
