#ifndef KVN_DATASINK_DATASINKWINDOW_H
#define KVN_DATASINK_DATASINKWINDOW_H

#include "windowbase/basedlg.h"
#include "windowbase/formonfirstshow.h"

class QString;

// What the data-sink windows share as windows: they take the values the
// measurements publish, never run or start of their own, have a settings
// panel but no toolbar entry, and make their forms when the window or its
// panel is first shown, or when something needs them.
class DataSinkWindow : public BaseDlg
{
    Q_OBJECT
public:
    bool isRunning() override { return false; }
    bool canStart() override { return false; }
    QWidget* getSettingsWidget() override { return settingsPanel; }
    bool hasSettingsPanel() override { return true; }
    bool hasToolbarEntry() override { return false; }
    bool isMeasurement() override { return false; }
    bool isDataSink() override { return true; }

    void ensureForm() { form.ensure(); }
    bool hasForm() const { return form.isBuilt(); }

public slots:
    // Read into the form, or kept until it is made.
    void readSettings(QSettings* s) override;

protected:
    using BaseDlg::BaseDlg;

    // The settings panel, empty until the form is made, under the name of
    // its form: the main window puts it on its page from the start.
    void prepareSettingsPanel(const QString& formName);
    // Makes the window's forms, the settings panel's included.
    virtual void makeForm() = 0;
    // The window's settings group into its form.
    virtual void readFormSettings(QSettings* s) = 0;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

    QWidget* settingsPanel = nullptr;
    FormOnFirstShow form{[this] { makeForm(); }};
};

#endif
