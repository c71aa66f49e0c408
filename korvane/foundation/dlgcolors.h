#ifndef KVN_FOUNDATION_DLGCOLORS_H
#define KVN_FOUNDATION_DLGCOLORS_H

#include "foundation/ccolorrepository.h"

#include <QDialog>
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
class DlgColors : public QDialog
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

    Ui_DlgColors* m_ui;
    CColorRepository m_colors;
    int m_currentSlot = 26;
    QSignalMapper* m_mapper;
    QHash<QString, QPair<quint8, quint8>> m_columnCounts;
    QList<Entry> m_entries;
    int m_userItem = 0;
    int m_captionWidth = 120;
    QList<Link> m_links;
};

#endif
