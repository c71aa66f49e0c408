#ifndef KVN_DATASINK_DATASINKWINDOW_H
#define KVN_DATASINK_DATASINKWINDOW_H

#include "datasink/datasinkchannels.h"
#include "windowbase/toolwindow.h"

#include <limits>
#include <memory>

class QString;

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

public slots:
    // Kept in the channel list.
    void slot_datasink_configure(const QString& sName) override;

protected:
    DataSinkWindow(QWidget* parent, Qt::WindowFlags flags, const DataSinkWindowProfile& profile);

    const DataSinkWindowProfile& profile() const { return sinkProfile; }

    // buildForm() makes the window's forms, the settings panel's included,
    // and shows sinkChannels in them (attach).
    const std::unique_ptr<DataSinkChannels> sinkChannels;

private:
    const DataSinkWindowProfile sinkProfile;
};

#endif
