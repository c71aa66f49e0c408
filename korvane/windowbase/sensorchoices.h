#ifndef KVN_WINDOWBASE_SENSORCHOICES_H
#define KVN_WINDOWBASE_SENSORCHOICES_H

#include <QList>
#include <QPointer>
#include <QString>

class QComboBox;

// The sensors a tool window offers in its sensor box, as data: the list
// follows the sensor scan whether or not the window's form exists. A box
// given to it (showIn) shows the choices and follows every change, its
// signals held (a choice of the program's is no choice of the user's).
class SensorChoices
{
public:
    struct Choice {
        QString text;
        QString host;
        QString type;
        QString serial;
    };

    void clear();
    // The first choice becomes the current one, as it does in a box.
    void add(const Choice& choice);
    // -1 for none.
    void select(int index);
    // The box shows the choices from now on, the current one selected.
    void showIn(QComboBox* box);

    int count() const { return choices.size(); }
    // The current choice: the box's (the user's) once there is a box.
    int currentIndex() const;
    // The choice at `index`, or an empty one.
    Choice at(int index) const { return choices.value(index); }

private:
    QList<Choice> choices;
    int current = -1;
    QPointer<QComboBox> box;
};

#endif
