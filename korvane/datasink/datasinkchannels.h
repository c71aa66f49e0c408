#ifndef KVN_DATASINK_DATASINKCHANNELS_H
#define KVN_DATASINK_DATASINKCHANNELS_H

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVector>

class QComboBox;

// A data-sink channel name, "measurement:quantity:unit", taken apart. The
// parts are the first three sections split at ":"; a part never holds a
// ":", and anything from a third ":" on is not looked at.
struct DataSinkChannelName {
    QString measurement; // e.g. "Continuous"; equal for all channels of one window
    QString quantity;    // e.g. "Pav"
    QString unit;        // "W", "1", "%", "s", "dBm" or "dB"

    static DataSinkChannelName parse(const QString& name);
    // All three parts present (no part empty).
    bool isComplete() const { return !measurement.isEmpty() && !quantity.isEmpty() && !unit.isEmpty(); }
};

// The sink side of the data-sink channel convention, shared by every sink
// window: the list of announced channel names, the measurement selector
// (cb_measurement) and the channel selectors of the sink's display slots.
//
// A channel selector's item 0 is "OFF" (quantity data "OFF", or "Off" in
// the bar chart, unit data "1"); item k is the k-th announced channel of
// the selected measurement, with the quantity part under kQuantityRole,
// the unit part under kUnitRole, and the text "quantity [unit]" ("quantity"
// alone for the unit "1"). A slot's choice is saved as "quantity:unit".
//
// The sink owns the combo boxes; this object only fills and reads them and
// must not outlive them. It keeps the current choice of every selector, so
// matching a received value costs no look-up in the boxes.
//
// Typical use in a sink window:
//   constructor:          channels(cb_measurement, {cb_ch_1, ...});
//                         connect cb_measurement's index change to the
//                         sink's selectMeasurement(currentText) slot
//   slot_datasink_configure(name):  channels.configure(name)
//   selectMeasurement(meas):        channels.selectMeasurement(meas)
//   writeSettings:        measurement text and channels.choice(k) per slot
//   readSettings:         channels.restoreMeasurement(text);
//                         channels.selectMeasurement(cb_measurement->currentText());
//                         channels.restoreChoice(k, saved) per slot
//   receive:              parse the name, compare the measurement with the
//                         selector's text, then matches() / lastMatchingSlot()
class DataSinkChannels
{
public:
    static constexpr int kQuantityRole = 256; // Qt::UserRole
    static constexpr int kUnitRole = 257;     // Qt::UserRole + 1

    // The text of every selector's item 0.
    static const QString& offText();
    // The choice saved when a slot is off or has no current item.
    static const QString& defaultChoice();

    // offQuantity is the quantity data of item 0 ("OFF"; "Off" in the bar
    // chart). channelBoxes may be empty (a sink that keeps its own list).
    DataSinkChannels(QComboBox* measurementBox, const QList<QComboBox*>& channelBoxes,
                     const QString& offQuantity = QStringLiteral("OFF"));
    ~DataSinkChannels();
    DataSinkChannels(const DataSinkChannels&) = delete;
    DataSinkChannels& operator=(const DataSinkChannels&) = delete;

    // An announced name: appended to the channel list (repeats kept); its
    // measurement part becomes a new selector item unless one with exactly
    // that text exists. The first item becomes current, which through the
    // sink's connection rebuilds the channel selectors.
    void configure(const QString& name);
    // Rebuilds every channel selector for one measurement: item 0, then one
    // item per announced channel of that measurement in announcement order;
    // every selector then stands on item 0.
    void selectMeasurement(const QString& measurement);

    // Makes the selector item with exactly this text current; false (and
    // the selector unchanged) for an empty text or one never announced.
    bool restoreMeasurement(const QString& measurement);
    // "quantity:unit" of a slot's current item; defaultChoice() without one.
    QString choice(int slot) const;
    // Makes current the first item of the slot whose quantity and unit equal
    // the two parts of the saved "quantity:unit", else item 0.
    void restoreChoice(int slot, const QString& saved);

    // Whether a slot's current item stands for this quantity and unit.
    bool matches(int slot, const QString& quantity, const QString& unit) const;
    // The highest-numbered slot that matches; -1 when none does.
    int lastMatchingSlot(const QString& quantity, const QString& unit) const;
    // Whether a slot's current item is a channel (not item 0, not empty).
    bool isActive(int slot) const;
    QString quantityOf(int slot) const;
    QString unitOf(int slot) const;

    // The selector text of a channel: "quantity [unit]", or the quantity
    // alone for the unit "1".
    static QString itemText(const QString& quantity, const QString& unit);

    const QStringList& channelList() const { return m_names; }
    QComboBox* measurementBox() const { return m_measurementBox; }
    const QList<QComboBox*>& channelBoxes() const { return m_boxes; }
    int slotCount() const { return m_boxes.size(); }

private:
    struct Choice {
        QString quantity;
        QString unit;
    };
    void refreshChoice(int slot);

    QComboBox* m_measurementBox;
    QList<QComboBox*> m_boxes;
    QString m_offQuantity;
    QStringList m_names;
    QVector<Choice> m_current;
    QList<QMetaObject::Connection> m_connections;
};

#endif
