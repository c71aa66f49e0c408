/*
 * Keeps the list of sensor choices and mirrors it into a combo box once showIn() has given it one.
 * Changes go to the list first and then, with signals blocked, to the box if it still exists.
 */
#include "windowbase/sensorchoices.h"

#include <QComboBox>
#include <QIcon>
#include <QSignalBlocker>

namespace {

// Where the box keeps each choice's host, type and serial number.
constexpr int kHostRole = Qt::UserRole;
constexpr int kTypeRole = Qt::UserRole + 1;
constexpr int kSerialRole = Qt::UserRole + 2;

void addItem(QComboBox* box, const SensorChoices::Choice& c)
{
    box->addItem(QIcon(), c.text);
    const int i = box->count() - 1;
    box->setItemData(i, c.host, kHostRole);
    box->setItemData(i, c.type, kTypeRole);
    box->setItemData(i, c.serial, kSerialRole);
}

} // namespace

void SensorChoices::clear()
{
    choices.clear();
    current = -1;
    if (!box)
        return;
    const QSignalBlocker block(box);
    box->clear();
}

void SensorChoices::add(const Choice& choice)
{
    choices.append(choice);
    // Matches QComboBox, which selects the first item added to an empty box.
    if (current < 0)
        current = 0;
    if (!box)
        return;
    const QSignalBlocker block(box);
    addItem(box, choice);
}

void SensorChoices::select(int index)
{
    current = index >= 0 && index < choices.size() ? index : -1;
    if (!box)
        return;
    const QSignalBlocker block(box);
    box->setCurrentIndex(current);
}

void SensorChoices::showIn(QComboBox* comboBox)
{
    // comboBox must not be null; what it held before is cleared.
    box = comboBox;
    const QSignalBlocker block(box);
    box->clear();
    for (const Choice& c : choices)
        addItem(box, c);
    // Set after filling, since the first item added has already moved the box to index 0.
    box->setCurrentIndex(current);
}

int SensorChoices::currentIndex() const
{
    // The user's pick is held by the box alone; when the box is deleted the QPointer turns null
    // and the stored index answers.
    return box ? box->currentIndex() : current;
}
