#ifndef KVN_DISPLAYS_MARKEREDITOR_H
#define KVN_DISPLAYS_MARKEREDITOR_H

#include "displays/cdlgmarkers.h"
#include "foundation/fieldtable.h"
#include "foundation/qtnumericedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <memory>

// What the two marker dialogs share: the controls of their forms (the same
// names in both), the dialog's own marker record with its updating flag, and
// the rules that turn controls into the record and back.
class MarkerEditor
{
public:
    struct Delta {
        QCheckBox* enabled;
        QComboBox* trace;
        QComboBox* relation;
        QComboBox* mode;
        QtNumericEdit* value;
        QLabel* valueLabel;
        QtNumericEdit* exclude;
        QLabel* excludeLabel;
    };
    struct Reference {
        QtNumericEdit* time;
    };
    using Markers = CDlgMarkers::CMarkerSettings;
    // The stored numbers of the markers: the reference's time, and each
    // delta marker's (its channel, from 1) time, level and the time its
    // search excludes. Their keys count the deltas from 0.
    static const FieldTable<Markers, Reference>& referenceFields();
    static const FieldTable<Markers, Delta>& deltaFields();

    // Takes the controls of a form built from either marker form.
    template <class Form>
    explicit MarkerEditor(Form* form)
        : m_refEnabled(form->cb_rmkren),
          m_refMode(form->cb_rmkrmode),
          m_refTrace(form->cb_rmkrtrace),
          m_refTime(form->le_rmkrval),
          m_delta{{form->cb_dmkren_1, form->cb_dmkrtrace_1, form->cb_dmkrrelation_1, form->cb_dmkrmode_1,
                   form->le_dmkrval_1, form->l_dmtxt_1, form->le_dmkrxtval_1, form->l_dmxttxt_1},
                  {form->cb_dmkren_2, form->cb_dmkrtrace_2, form->cb_dmkrrelation_2, form->cb_dmkrmode_2,
                   form->le_dmkrval_2, form->l_dmtxt_2, form->le_dmkrxtval_2, form->l_dmxttxt_2},
                  {form->cb_dmkren_3, form->cb_dmkrtrace_3, form->cb_dmkrrelation_3, form->cb_dmkrmode_3,
                   form->le_dmkrval_3, form->l_dmtxt_3, form->le_dmkrxtval_3, form->l_dmxttxt_3},
                  {form->cb_dmkren_4, form->cb_dmkrtrace_4, form->cb_dmkrrelation_4, form->cb_dmkrmode_4,
                   form->le_dmkrval_4, form->l_dmtxt_4, form->le_dmkrxtval_4, form->l_dmxttxt_4}}
    {
    }
    ~MarkerEditor();

    // Before a marker form is built: the record type is registered and the
    // icons of the mode boxes are available.
    static void prepareForms();

    // The dialog's slots, connected automatically; Close hides the dialog.
    template <class Dialog>
    void connectTo(Dialog* dialog, QPushButton* close) const
    {
        const auto onInt = QOverload<int>::of(&Dialog::applySettings);
        const auto onDouble = QOverload<double>::of(&Dialog::applySettings);
        const auto index = QOverload<int>::of(&QComboBox::currentIndexChanged);
        QObject::connect(m_refEnabled, &QCheckBox::stateChanged, dialog, onInt);
        QObject::connect(m_refMode, index, dialog, onInt);
        QObject::connect(m_refTrace, index, dialog, onInt);
        for (const Delta& d : m_delta) {
            QObject::connect(d.enabled, &QCheckBox::stateChanged, dialog, onInt);
            QObject::connect(d.trace, index, dialog, onInt);
            QObject::connect(d.relation, index, dialog, onInt);
            QObject::connect(d.mode, index, dialog, &Dialog::applySettingsRelMode);
        }
        QObject::connect(m_refTime, &QtNumericEdit::valueUpdated, dialog, onDouble);
        for (const Delta& d : m_delta) {
            QObject::connect(d.value, &QtNumericEdit::valueUpdated, dialog, onDouble);
            QObject::connect(d.exclude, &QtNumericEdit::valueUpdated, dialog, onDouble);
        }
        QObject::connect(close, &QPushButton::clicked, dialog, &QWidget::hide);
    }

    // The record exists from here on; before, every operation does nothing.
    void createRecord();
    const CDlgMarkers::CMarkerSettings& record() const;

    // Copies the record (when not null) and sets the controls from it.
    void show(const CDlgMarkers::CMarkerSettings* settings);
    // Reads the controls (or only the mode boxes) into the record and
    // refreshes the controls; the record to send, or null when the call
    // came before the record existed or while the controls were being set.
    const CDlgMarkers::CMarkerSettings* apply();
    const CDlgMarkers::CMarkerSettings* applyModes();

private:
    void setControls();
    void readControls();

    QCheckBox* m_refEnabled;
    QComboBox* m_refMode;
    QComboBox* m_refTrace;
    QtNumericEdit* m_refTime;
    Delta m_delta[4];
    std::unique_ptr<CDlgMarkers::CMarkerSettings> m_record;
    bool m_updating = false;
};

#endif
