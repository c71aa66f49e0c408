#ifndef KVN_FOUNDATION_DLGCOLORS_H
#define KVN_FOUNDATION_DLGCOLORS_H

#include "foundation/ccolorrepository.h"
#include "foundation/formdialog.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <functional>

class QFrame;
class QLabel;
class QRadioButton;
class QSignalMapper;
class Ui_DlgColors;

// The modeless "Application Colors" dialog: colour set, brightness,
// contrast and the single colours of the User set, colour-set files.
// Each change shows at once on the shared colours (the dialog's swatches,
// and other windows as they paint); Apply puts it in force. Close, Escape
// and the window's close give back the colours in force.
class DlgColors : public FormDialog
{
    Q_OBJECT
public:
    explicit DlgColors(QWidget* parent = nullptr);
    ~DlgColors() override;

    // Places one editable colour on a tab page (column 1 or 2, at most five
    // per column); false when it was not placed.
    bool addColorEntry(const QString& tab, int column, int slot, const QString& caption);

    int currentSlot() const { return m_currentSlot; }
    Ui_DlgColors* form() const { return m_ui; }

signals:
    void colorsChanged();

public slots:
    void tab_changed(int index);
    void sel_color(int slot);
    void slot_brightness(int value);
    void slot_brightness(double value);
    void slot_contrast(int value);
    void slot_contrast(double value);
    void slot_rgb(double);
    void slot_hsv(double);
    void slot_color_changed(const QColor& color);
    void slot_saveas();
    void slot_load();
    void slot_preset(int item);
    void slot_apply_colors();

protected:
    // Drops a change not applied; shows what is in force.
    void loadForm() override;
    // What the dialog shows is in force: colorsChanged.
    void applyForm() override;

private:
    struct Entry {
        QFrame* swatch;
        int slot;
        QLabel* caption;
        QRadioButton* radio;
        int column;
        int row;
    };
    // One control's connection to the dialog, so that the dialog can set the
    // control without running its own slots.
    struct Link {
        QObject* sender = nullptr;
        std::function<QMetaObject::Connection()> connect;
        QMetaObject::Connection connection;
    };

    QString swatchStyleSheet(const QColor& color) const;
    void refreshColors();
    void link(QObject* sender, std::function<QMetaObject::Connection()> connect);
    void withoutSignal(QObject* sender, const std::function<void()>& action);
    void showColorInFields(const QColor& color);
    void setFileButtonsEnabled(bool on);
    void placeEntry(const Entry& e) const;
    void fitToContents();
    // The controls from the shared colours, without running the dialog's slots.
    void showRepository();
    // A change on the shared colours that Apply has not taken yet.
    void changedUnapplied() { m_unapplied = true; }

    Ui_DlgColors* m_ui;
    CColorRepository m_colors;
    int m_currentSlot = 26;
    QSignalMapper* m_mapper;
    QHash<QString, QPair<quint8, quint8>> m_columnCounts;
    QList<Entry> m_entries;
    int m_userItem = 0;
    int m_captionWidth = 120;
    QList<Link> m_links;
    // The colours in force when the dialog was shown or last applied.
    CColorRepository::State m_inForce;
    bool m_unapplied = false;
};

#endif
