#include "datasink/datasinkchannels.h"

#include <QComboBox>

namespace {

const QString kUnitOne = QStringLiteral("1");
const QChar kSeparator = QLatin1Char(':');

} // namespace

DataSinkChannelName DataSinkChannelName::parse(const QString& name)
{
    DataSinkChannelName n;
    n.measurement = name.section(kSeparator, 0, 0);
    n.quantity = name.section(kSeparator, 1, 1);
    n.unit = name.section(kSeparator, 2, 2);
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

DataSinkChannels::DataSinkChannels(QComboBox* measurementBox, const QList<QComboBox*>& channelBoxes,
                                   const QString& offQuantity)
    : m_measurementBox(measurementBox), m_boxes(channelBoxes), m_offQuantity(offQuantity)
{
    m_current.resize(m_boxes.size());
    for (int k = 0; k < m_boxes.size(); ++k) {
        m_connections << QObject::connect(m_boxes.at(k), QOverload<int>::of(&QComboBox::currentIndexChanged),
                                          m_boxes.at(k), [this, k] { refreshChoice(k); });
        refreshChoice(k);
    }
}

DataSinkChannels::~DataSinkChannels()
{
    // The boxes may outlive this object (they go with the sink's widgets).
    for (const QMetaObject::Connection& c : m_connections)
        QObject::disconnect(c);
}

void DataSinkChannels::configure(const QString& name)
{
    m_names << name;
    const QString measurement = name.section(kSeparator, 0, 0);
    if (m_measurementBox && m_measurementBox->findText(measurement, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_measurementBox->addItem(measurement);
}

void DataSinkChannels::selectMeasurement(const QString& measurement)
{
    QList<DataSinkChannelName> matching;
    for (const QString& name : qAsConst(m_names)) {
        const DataSinkChannelName n = DataSinkChannelName::parse(name);
        if (n.measurement == measurement)
            matching << n;
    }
    for (QComboBox* box : qAsConst(m_boxes)) {
        box->clear();
        box->setMaxCount(matching.size() + 1);
        box->addItem(offText());
        box->setItemData(0, m_offQuantity, kQuantityRole);
        box->setItemData(0, kUnitOne, kUnitRole);
        for (const DataSinkChannelName& n : qAsConst(matching)) {
            const int i = box->count();
            box->addItem(itemText(n.quantity, n.unit));
            box->setItemData(i, n.quantity, kQuantityRole);
            box->setItemData(i, n.unit, kUnitRole);
        }
        box->setCurrentIndex(0);
    }
    // Item data set after an item became current is not seen by the change signal.
    for (int k = 0; k < m_boxes.size(); ++k)
        refreshChoice(k);
}

bool DataSinkChannels::restoreMeasurement(const QString& measurement)
{
    if (!m_measurementBox || measurement.isEmpty())
        return false;
    const int i = m_measurementBox->findText(measurement, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
        return false;
    m_measurementBox->setCurrentIndex(i);
    return true;
}

QString DataSinkChannels::choice(int slot) const
{
    if (slot < 0 || slot >= m_boxes.size() || m_boxes.at(slot)->currentIndex() < 0)
        return defaultChoice();
    return m_current.at(slot).quantity + kSeparator + m_current.at(slot).unit;
}

void DataSinkChannels::restoreChoice(int slot, const QString& saved)
{
    if (slot < 0 || slot >= m_boxes.size())
        return;
    QComboBox* box = m_boxes.at(slot);
    const QString quantity = saved.section(kSeparator, 0, 0);
    const QString unit = saved.section(kSeparator, 1, 1);
    int found = 0;
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i, kQuantityRole).toString() == quantity
            && box->itemData(i, kUnitRole).toString() == unit) {
            found = i;
            break;
        }
    }
    box->setCurrentIndex(found);
}

bool DataSinkChannels::matches(int slot, const QString& quantity, const QString& unit) const
{
    if (slot < 0 || slot >= m_current.size())
        return false;
    const Choice& c = m_current.at(slot);
    return c.quantity == quantity && c.unit == unit;
}

int DataSinkChannels::lastMatchingSlot(const QString& quantity, const QString& unit) const
{
    for (int k = m_current.size() - 1; k >= 0; --k) {
        if (matches(k, quantity, unit))
            return k;
    }
    return -1;
}

bool DataSinkChannels::isActive(int slot) const
{
    if (slot < 0 || slot >= m_boxes.size() || m_boxes.at(slot)->currentIndex() < 0)
        return false;
    return m_current.at(slot).quantity != m_offQuantity;
}

QString DataSinkChannels::quantityOf(int slot) const
{
    return slot >= 0 && slot < m_current.size() ? m_current.at(slot).quantity : QString();
}

QString DataSinkChannels::unitOf(int slot) const
{
    return slot >= 0 && slot < m_current.size() ? m_current.at(slot).unit : QString();
}

QString DataSinkChannels::itemText(const QString& quantity, const QString& unit)
{
    if (unit == kUnitOne)
        return quantity;
    return quantity + QStringLiteral(" [") + unit + QLatin1Char(']');
}

void DataSinkChannels::refreshChoice(int slot)
{
    const QComboBox* box = m_boxes.at(slot);
    const int i = box->currentIndex();
    Choice& c = m_current[slot];
    if (i < 0) {
        c = Choice();
        return;
    }
    c.quantity = box->itemData(i, kQuantityRole).toString();
    c.unit = box->itemData(i, kUnitRole).toString();
}
