#ifndef KVN_DATASINK_DATASINKWINDOW_H
#define KVN_DATASINK_DATASINKWINDOW_H

#include "datasink/datasinkchannels.h"
#include "foundation/settingstable.h"
#include "windowbase/toolwindow.h"

#include <QString>
#include <QStringList>

#include <limits>
#include <memory>

// What tells one data-sink window from another where the skeleton is the
// same: beyond a tool window's profile (its name, as it stands, and what it
// offers to save, print or copy), its forms' names and its trace lines.
struct DataSinkWindowProfile : ToolWindowProfile {
    // A data sink's answers: a settings panel, no toolbar entry, a form
    // made on first show.
    DataSinkWindowProfile();
    // The names of the window's form and of its settings panel's form: the
    // window and its panel carry them from the start, as the main window
    // finds them.
    const char* form = nullptr;
    const char* settingsForm = nullptr;
    // The trace lines of a display's start and stop; none where null.
    const char* startedText = nullptr;
    const char* stoppedText = nullptr;
    // The window's channel slots, the quantity data of their "OFF" item and
    // how many measurements its selector takes.
    int channelSlots = 0;
    const char* offQuantity = "OFF";
    int measurementLimit = std::numeric_limits<int>::max();
};

// The source of a data sink as stored: auto-start where it has one, the
// measurement and the channel choices ("gauge.stat.autorun",
// "gauge.val.meas", "gauge.val.ch1" ...). The choices live in the window's
// DataSinkChannels; these hold them on their way to and from the settings.
struct SinkSourceState {
    bool autorun = false;
    QString measurement;
    QStringList choices;
};

// What the data-sink windows share as windows: they take the values the
// measurements publish, never run or start of their own, have a settings
// panel but no toolbar entry, and make their forms when the window or its
// panel is first shown. Each keeps the channels announced to it, and the
// choice of its measurement and channel selectors, in one DataSinkChannels
// of its own, which its form shows once made.
class DataSinkWindow : public ToolWindow
{
    Q_OBJECT
public:
    ~DataSinkWindow() override;

    // The announced channels and the selectors' choices.
    const DataSinkChannels& channels() const { return *sinkChannels; }

    // The source rows of a window's settings table under the prefix, e.g.
    // "gauge": "gauge.stat.autorun" (withAutorun), "gauge.val.meas",
    // "gauge.val.ch1" ...
    template <class State>
    static void addSourceRows(SettingsTable<State>& table, SinkSourceState State::*member, const QString& prefix,
                              int slotCount, bool withAutorun);

public slots:
    // Kept in the channel list.
    void slot_datasink_configure(const QString& sName) override;

protected:
    DataSinkWindow(QWidget* parent, Qt::WindowFlags flags, const DataSinkWindowProfile& profile);

    const DataSinkWindowProfile& profile() const { return sinkProfile; }

    // A stored source to the channels (what is still announced is
    // restored), and the channels' choices back to a source to store.
    void restoreSource(const SinkSourceState& st);
    void takeSource(SinkSourceState& st) const;

    // buildForm() makes the window's forms, the settings panel's included,
    // and shows sinkChannels in them (attach).
    const std::unique_ptr<DataSinkChannels> sinkChannels;

private:
    const DataSinkWindowProfile sinkProfile;
};

template <class State>
void DataSinkWindow::addSourceRows(SettingsTable<State>& table, SinkSourceState State::*member,
                                   const QString& prefix, int slotCount, bool withAutorun)
{
    const auto at = [member](auto field) { return [member, field](auto& st) -> auto& { return (st.*member).*field; }; };
    if (withAutorun)
        table.flag(prefix + QStringLiteral(".stat.autorun"), at(&SinkSourceState::autorun), false);
    table.variant(prefix + QStringLiteral(".val.meas"), at(&SinkSourceState::measurement), QString());
    for (int k = 0; k < slotCount; ++k) {
        const QString key = prefix + QStringLiteral(".val.ch%1").arg(k + 1);
        table.custom(
            key,
            [key, member, k](const QSettings& s, State& st) {
                QStringList& c = (st.*member).choices;
                while (c.size() <= k)
                    c << DataSinkChannels::defaultChoice();
                c[k] = s.value(key, DataSinkChannels::defaultChoice()).toString();
            },
            [key, member, k](QSettings& s, const State& st) {
                const QStringList& c = (st.*member).choices;
                s.setValue(key, k < c.size() ? c.at(k) : DataSinkChannels::defaultChoice());
            },
            [member](State& st) { (st.*member).choices.clear(); });
    }
}

#endif
