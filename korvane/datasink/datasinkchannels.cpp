/*
 * Turns announced "measurement:quantity:unit" names into a list of measurements and, for the
 * selected one, a single item list that the slots share. A slot stores only an index into that
 * list, so the state works without widgets. A new measurement passes through changeMeasurement to
 * the registered callback, and its owner is expected to call selectMeasurement, which rebuilds the
 * items and puts the slots back on item 0. Stored choices must therefore be restored after that.
 * Attached combo boxes mirror this state, and m_showing keeps their signals from writing back
 * while they are being filled.
 */
#include "datasink/datasinkchannels.h"

#include <QComboBox>

#include <algorithm>
#include <limits>

namespace {

// Serves both as the unit of item 0 and as the unit that itemText leaves out.
const QString kUnitOne = QStringLiteral("1");
const QChar kSeparator = QLatin1Char(':');

} // namespace

DataSinkChannelName DataSinkChannelName::parse(const QString& name)
{
    // One pass over the name: every sink parses every channel at start, and
    // every value received (a section() call walks the name again each time).
    DataSinkChannelName n;
    // Filled in order. For "Continuous:Pav:W" the separators at 10 and 14 move begin to 11 and
    // then 15, and the unit takes the rest.
    QString* const parts[] = {&n.measurement, &n.quantity, &n.unit};
    int begin = 0;
    for (QString* part : parts) {
        const int end = name.indexOf(kSeparator, begin);
        // The last part present runs to the end of the name, and the parts after it stay empty:
        // "Continuous:Pav" has no unit.
        if (end < 0) {
            *part = name.mid(begin);
            break;
        }
        *part = name.mid(begin, end - begin);
        begin = end + 1;
    }
    return n;
}

const QString& DataSinkChannels::offText()
{
    static const QString text = QStringLiteral("OFF");
    return text;
}

const QString& DataSinkChannels::defaultChoice()
{
    static const QString text = QStringLiteral("OFF:1");
    return text;
}

// A negative slot count gives no slots. Slots start at -1, no item, because the item list is empty
// until selectMeasurement.
DataSinkChannels::DataSinkChannels(int slotCount, const QString& offQuantity, int measurementLimit)
    : m_offQuantity(offQuantity), m_measurementLimit(measurementLimit), m_current(std::max(0, slotCount), -1)
{
}

// The limit comes from the box because a combo box drops items beyond its maxCount, and list and
// box must keep the same indexes.
DataSinkChannels::DataSinkChannels(QComboBox* measurementBox, const QList<QComboBox*>& channelBoxes,
                                   const QString& offQuantity)
    : DataSinkChannels(channelBoxes.size(), offQuantity,
                       measurementBox ? measurementBox->maxCount() : std::numeric_limits<int>::max())
{
    attach(measurementBox, channelBoxes);
}

DataSinkChannels::~DataSinkChannels()
{
    // The handlers capture this but have the boxes as their context, so Qt would not disconnect
    // them when this object goes.
    detach();
}

void DataSinkChannels::attach(QComboBox* measurementBox, const QList<QComboBox*>& channelBoxes)
{
    // Attaching again would otherwise leave the old handlers connected.
    detach();
    m_measurementBox = measurementBox;
    // Surplus boxes are cut off, so that a box's number is also a valid slot in m_current.
    m_boxes = channelBoxes.mid(0, m_current.size());
    showMeasurements();
    showChannels();
    // Made before the window's own connections to the boxes, so that the
    // data is current when those run.
    if (m_measurementBox) {
        m_connections << QObject::connect(m_measurementBox, QOverload<int>::of(&QComboBox::currentIndexChanged),
                                          m_measurementBox, [this](int i) {
                                              if (!m_showing)
                                                  changeMeasurement(i);
                                          });
    }
    for (int k = 0; k < m_boxes.size(); ++k) {
        m_connections << QObject::connect(m_boxes.at(k), QOverload<int>::of(&QComboBox::currentIndexChanged),
                                          m_boxes.at(k), [this, k](int i) {
                                              if (!m_showing)
                                                  m_current[k] = i;
                                          });
    }
}

void DataSinkChannels::detach()
{
    // The boxes may outlive this object (they go with the sink's widgets).
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        QObject::disconnect(c);
    m_connections.clear();
    m_measurementBox = nullptr;
    m_boxes.clear();
}

void DataSinkChannels::configure(const QString& name)
{
    // Kept before the limit is checked: a channel of a measurement that no longer fits still
    // appears in channelList().
    m_names << name;
    const QString measurement = name.section(kSeparator, 0, 0);
    if (m_measurements.contains(measurement) || m_measurements.size() >= m_measurementLimit)
        return;
    m_measurements << measurement;
    if (m_measurementBox) {
        // The first item added to an empty box becomes current and signals it. The guard leaves
        // the selection to the call below.
        m_showing = true;
        m_measurementBox->addItem(measurement);
        m_showing = false;
    }
    // Also true after the selection was reset to -1. The next new measurement then selects the
    // first in the list, not itself.
    if (m_measurementIndex < 0)
        changeMeasurement(0);
}

void DataSinkChannels::selectMeasurement(const QString& measurement)
{
    // Built from the names announced so far; later names of the same measurement join at the next
    // call. With "A:P:W", "B:Q:1" and "A:R:%", selecting A gives off, P in W, and R in %.
    m_items.clear();
    m_items.push_back({m_offQuantity, kUnitOne});
    for (const QString& name : qAsConst(m_names)) {
        const DataSinkChannelName n = DataSinkChannelName::parse(name);
        if (n.measurement == measurement)
            m_items.push_back({n.quantity, n.unit});
    }
    // Must precede showChannels, which puts the boxes on these indexes.
    m_current.fill(0);
    showChannels();
}

bool DataSinkChannels::restoreMeasurement(const QString& measurement)
{
    if (measurement.isEmpty())
        return false;
    const int i = m_measurements.indexOf(measurement);
    if (i < 0)
        return false;
    // Does nothing when this measurement is already current, so the callback does not run;
    // announceMeasurement is there for that case.
    changeMeasurement(i);
    return true;
}

void DataSinkChannels::setMeasurementIndex(int index)
{
    changeMeasurement(index >= 0 && index < m_measurements.size() ? index : -1);
}

QString DataSinkChannels::measurementText() const
{
    return m_measurementIndex >= 0 ? m_measurements.at(m_measurementIndex) : QString();
}

void DataSinkChannels::changeMeasurement(int index)
{
    // Stops a repeated selection from resetting the slots through the callback.
    if (index == m_measurementIndex)
        return;
    m_measurementIndex = index;
    if (m_measurementBox) {
        m_showing = true;
        m_measurementBox->setCurrentIndex(index);
        m_showing = false;
    }
    // Comes last, so that the callback finds the index and the box already on the new measurement.
    if (m_measurementChanged)
        m_measurementChanged(measurementText());
}

QString DataSinkChannels::choice(int slot) const
{
    if (choiceIndex(slot) < 0)
        return defaultChoice();
    // Item 0 is saved with this object's own off quantity, so "Off:1" where that is "Off", while a
    // slot without an item gives "OFF:1".
    const Item& item = m_items.at(m_current.at(slot));
    return item.quantity + kSeparator + item.unit;
}

void DataSinkChannels::restoreChoice(int slot, const QString& saved)
{
    if (slot < 0 || slot >= m_current.size())
        return;
    const QString quantity = saved.section(kSeparator, 0, 0);
    const QString unit = saved.section(kSeparator, 1, 1);
    // Without a match the slot falls back to item 0, so "OFF:1" also restores to off where the off
    // quantity is "Off".
    int found = 0;
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).quantity == quantity && m_items.at(i).unit == unit) {
            found = i;
            break;
        }
    }
    // While there are no items, even 0 is out of range and the slot becomes -1.
    setChoiceIndex(slot, found);
}

int DataSinkChannels::choiceIndex(int slot) const
{
    return slot >= 0 && slot < m_current.size() ? m_current.at(slot) : -1;
}

void DataSinkChannels::setChoiceIndex(int slot, int index)
{
    if (slot < 0 || slot >= m_current.size())
        return;
    // As a combo box takes an index it has no item for.
    m_current[slot] = index >= 0 && index < m_items.size() ? index : -1;
    showChoice(slot);
}

QString DataSinkChannels::choiceText(int slot) const
{
    const int i = choiceIndex(slot);
    if (i < 0)
        return QString();
    return i == 0 ? offText() : itemText(m_items.at(i).quantity, m_items.at(i).unit);
}

bool DataSinkChannels::matches(int slot, const QString& quantity, const QString& unit) const
{
    if (slot < 0 || slot >= m_current.size())
        return false;
    return quantityOf(slot) == quantity && unitOf(slot) == unit;
}

int DataSinkChannels::lastMatchingSlot(const QString& quantity, const QString& unit) const
{
    // Searched from the end: if slots 1 and 3 show the same channel, the answer is 3.
    for (int k = m_current.size() - 1; k >= 0; --k) {
        if (matches(k, quantity, unit))
            return k;
    }
    return -1;
}

bool DataSinkChannels::isActive(int slot) const
{
    // Decided by quantity, not by index, and case-sensitive.
    return choiceIndex(slot) >= 0 && quantityOf(slot) != m_offQuantity;
}

QString DataSinkChannels::quantityOf(int slot) const
{
    const int i = choiceIndex(slot);
    return i >= 0 ? m_items.at(i).quantity : QString();
}

QString DataSinkChannels::unitOf(int slot) const
{
    const int i = choiceIndex(slot);
    return i >= 0 ? m_items.at(i).unit : QString();
}

void DataSinkChannels::showMeasurements()
{
    if (!m_measurementBox)
        return;
    m_showing = true;
    m_measurementBox->clear();
    m_measurementBox->addItems(m_measurements);
    // Needed even for -1, because filling an empty box makes its first item current.
    m_measurementBox->setCurrentIndex(m_measurementIndex);
    m_showing = false;
}

void DataSinkChannels::showChannels()
{
    // Until a measurement was selected the boxes stay as the form made them.
    if (m_items.isEmpty())
        return;
    for (int k = 0; k < m_boxes.size(); ++k) {
        QComboBox* box = m_boxes.at(k);
        // clear() signals -1 and the first addItem signals 0; neither may reach m_current.
        m_showing = true;
        box->clear();
        // Set before filling, so that a smaller limit from the form cannot drop items.
        box->setMaxCount(m_items.size());
        for (const Item& item : qAsConst(m_items)) {
            // The count before adding is the new item's index, so the first one becomes the off
            // item.
            const int i = box->count();
            box->addItem(i == 0 ? offText() : itemText(item.quantity, item.unit));
            box->setItemData(i, item.quantity, kQuantityRole);
            box->setItemData(i, item.unit, kUnitRole);
        }
        m_showing = false;
        showChoice(k);
    }
}

void DataSinkChannels::showChoice(int slot)
{
    // True for every slot while no form is attached; the choice then lives in m_current alone.
    if (slot >= m_boxes.size())
        return;
    // Not guarded: the window's own connections follow the change.
    m_boxes.at(slot)->setCurrentIndex(m_current.at(slot));
}

QString DataSinkChannels::itemText(const QString& quantity, const QString& unit)
{
    if (unit == kUnitOne)
        return quantity;
    return quantity + QStringLiteral(" [") + unit + QLatin1Char(']');
}
