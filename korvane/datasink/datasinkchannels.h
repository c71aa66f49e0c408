#ifndef KVN_DATASINK_DATASINKCHANNELS_H
#define KVN_DATASINK_DATASINKCHANNELS_H

#include <QList>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <limits>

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
// window: the list of announced channel names, the measurement selector's
// items and choice, and the channel selectors of the sink's display slots.
// It is the window's data: it works without any widget, so channels
// announced to a window never opened, and its stored choices, are kept
// here; the window's form, once made, shows it in its combo boxes (attach).
//
// A channel selector's item 0 is "OFF" (quantity data "OFF", or "Off" in
// the bar chart, unit data "1"); item k is the k-th announced channel of
// the selected measurement, with the quantity part under kQuantityRole,
// the unit part under kUnitRole, and the text "quantity [unit]" ("quantity"
// alone for the unit "1"). A slot's choice is saved as "quantity:unit".
// Until a measurement was selected a slot has no items at all.
//
// Typical use in a sink window:
//   constructor:          channels(slotCount); onMeasurementChanged(the
//                         sink's selectMeasurement)
//   slot_datasink_configure(name):  channels.configure(name)
//   selectMeasurement(meas):        channels.selectMeasurement(meas)
//   writeSettings:        measurementText() and choice(k) per slot
//   readSettings:         restoreMeasurement(text);
//                         selectMeasurement(measurementText());
//                         restoreChoice(k, saved) per slot
//   form made:            attach(cb_measurement, {cb_ch_1, ...})
//   receive:              parse the name, compare the measurement with
//                         measurementText(), then matches() / lastMatchingSlot()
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
    // chart). slotCount may be 0 (a sink that keeps its own list).
    // At most measurementLimit measurements are kept (as many as the
    // form's selector takes).
    explicit DataSinkChannels(int slotCount, const QString& offQuantity = QStringLiteral("OFF"),
                              int measurementLimit = std::numeric_limits<int>::max());
    // Attached to these boxes from the start.
    DataSinkChannels(QComboBox* measurementBox, const QList<QComboBox*>& channelBoxes,
                     const QString& offQuantity = QStringLiteral("OFF"));
    ~DataSinkChannels();
    DataSinkChannels(const DataSinkChannels&) = delete;
    DataSinkChannels& operator=(const DataSinkChannels&) = delete;

    // The form's selectors show the data from now on, and the user's
    // choices in them come back to it. The boxes (as many channel boxes as
    // slots) must outlive this object or be detached first.
    void attach(QComboBox* measurementBox, const QList<QComboBox*>& channelBoxes);
    void detach();
    // Called with the new text whenever the selected measurement changes:
    // by the first announced name, a restored one or the user's choice.
    void onMeasurementChanged(std::function<void(const QString&)> call) { m_measurementChanged = std::move(call); }
    // The same call for the measurement selected now.
    void announceMeasurement() const
    {
        if (m_measurementChanged)
            m_measurementChanged(measurementText());
    }

    // An announced name: appended to the channel list (repeats kept); its
    // measurement part becomes a new selector item unless one with exactly
    // that text exists. The first item becomes current.
    void configure(const QString& name);
    // Rebuilds every channel selector for one measurement: item 0, then one
    // item per announced channel of that measurement in announcement order;
    // every selector then stands on item 0.
    void selectMeasurement(const QString& measurement);

    // Makes the selector item with exactly this text current; false (and
    // the selector unchanged) for an empty text or one never announced.
    bool restoreMeasurement(const QString& measurement);
    // The selected measurement item: -1 (empty text) when there is none.
    void setMeasurementIndex(int index);
    QString measurementText() const;
    const QStringList& measurements() const { return m_measurements; }

    // "quantity:unit" of a slot's current item; defaultChoice() without one.
    QString choice(int slot) const;
    // Makes current the first item of the slot whose quantity and unit equal
    // the two parts of the saved "quantity:unit", else item 0.
    void restoreChoice(int slot, const QString& saved);
    // A slot's current item: -1 without one, 0 for "OFF".
    int choiceIndex(int slot) const;
    void setChoiceIndex(int slot, int index);
    // The selector text of a slot's current item; empty without one.
    QString choiceText(int slot) const;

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
    // The attached boxes; null and empty while there is no form.
    QComboBox* measurementBox() const { return m_measurementBox; }
    const QList<QComboBox*>& channelBoxes() const { return m_boxes; }
    int slotCount() const { return m_current.size(); }

private:
    struct Item {
        QString quantity;
        QString unit;
    };
    void changeMeasurement(int index);
    void showMeasurements();
    void showChannels();
    void showChoice(int slot);

    QString m_offQuantity;
    int m_measurementLimit;
    QStringList m_names;
    QStringList m_measurements;
    int m_measurementIndex = -1;
    // The items of every channel selector (empty until a measurement was
    // selected) and each slot's current one.
    QVector<Item> m_items;
    QVector<int> m_current;
    std::function<void(const QString&)> m_measurementChanged;

    QComboBox* m_measurementBox = nullptr;
    QList<QComboBox*> m_boxes;
    QList<QMetaObject::Connection> m_connections;
    // While the data is shown in the boxes, their change signals bring
    // nothing back.
    bool m_showing = false;
};

#endif
