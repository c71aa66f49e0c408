#include "foundation/formparts.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionMenuItem>
#include <QWidget>

#include <algorithm>

void setFormPartVisible(QWidget* part, bool visible)
{
    if (visible && !part->isHidden())
        return;
    part->setVisible(visible);
}

namespace {

// Marks a box already fitted.
const char* const kFitted = "comboItemsFit";

// An item longer than this many characters is a name (a sensor's
// alias or host, a mnemonic, an S-parameter set), not one of the form's
// choices, which are all far shorter: it widens nothing, so that no name
// widens a form past its dock or window; the box cuts it, and its list
// shows it whole.
constexpr int kWidestShownChars = 16;

// An item's text, with its icon.
int itemTextWidth(const QComboBox* box, int i)
{
    int need = box->fontMetrics().horizontalAdvance(box->itemText(i));
    if (!box->itemIcon(i).isNull())
        need += box->iconSize().width() + 4;
    return need;
}

// Opens its box's list as wide as its widest row, within the screen, for a
// box that cuts its items.
class ComboListFit : public QObject
{
public:
    explicit ComboListFit(QComboBox* box)
        : QObject(box)
        , box(box)
        , popup(box->view()->parentWidget())
    {
        if (popup)
            popup->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == popup && e->type() == QEvent::Show)
            widen();
        return false;
    }

private:
    // The rows are menu items, whose own size hint is the width they were
    // given, not their text's.
    void widen()
    {
        QAbstractItemView* list = box->view();
        QStyleOptionMenuItem row;
        row.initFrom(list);
        row.menuItemType = QStyleOptionMenuItem::Normal;
        row.checkType = QStyleOptionMenuItem::NonExclusive;
        row.checked = true;
        int widest = 0;
        for (int i = 0; i < box->count(); ++i) {
            row.text = box->itemText(i);
            const QSize text(list->fontMetrics().horizontalAdvance(row.text), list->fontMetrics().height());
            widest = std::max(widest, box->style()->sizeFromContents(QStyle::CT_MenuItem, &row, text, box).width());
        }
        const int need = widest + popup->width() - list->viewport()->width();
        if (need <= popup->width())
            return;
        popup->resize(need, popup->height());
        // Wider to the left where the screen ends on the right.
        if (const QScreen* screen = popup->screen()) {
            const QRect area = screen->availableGeometry();
            if (popup->geometry().right() > area.right())
                popup->move(std::max(area.left(), area.right() + 1 - popup->width()), popup->y());
        }
    }

    QComboBox* box;
    QWidget* popup;
};

// Keeps its box as wide as its widest item, up to kWidestShownChars; the
// form's own minimum width stays the least. A box sized to a minimum
// contents length by its form keeps that size. A box that cuts an item
// gets the wide list.
class ComboItemsFit : public QObject
{
public:
    explicit ComboItemsFit(QComboBox* box)
        : QObject(box)
        , box(box)
        , formMinimum(box->minimumWidth())
        // Named by what it is not: the other policy of that kind is deprecated.
        , sizedByLength(box->sizeAdjustPolicy() != QComboBox::AdjustToContents
                        && box->sizeAdjustPolicy() != QComboBox::AdjustToContentsOnFirstShow)
    {
        setObjectName(QLatin1String(kFitted));
        QAbstractItemModel* model = box->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &ComboItemsFit::fit);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ComboItemsFit::fit);
        connect(model, &QAbstractItemModel::dataChanged, this, &ComboItemsFit::fit);
        connect(model, &QAbstractItemModel::modelReset, this, &ComboItemsFit::fit);
        box->installEventFilter(this);
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == box
            && (e->type() == QEvent::Polish || e->type() == QEvent::StyleChange || e->type() == QEvent::FontChange))
            fit();
        return false;
    }

private:
    void fit()
    {
        int widest = 0;
        bool cuts = false;
        for (int i = 0; i < box->count(); ++i) {
            // Counted in characters, not pixels: a font's wide capitals and
            // an item's icon must not turn one of the form's choices into a
            // name that the box cuts.
            if (box->itemText(i).size() > kWidestShownChars)
                cuts = true;
            else
                widest = std::max(widest, itemTextWidth(box, i));
        }
        if (!sizedByLength)
            box->setMinimumWidth(std::max(formMinimum, comboWidthForText(box, widest)));
        if (!list && (sizedByLength || cuts))
            list = new ComboListFit(box);
    }

    QComboBox* box;
    int formMinimum;
    bool sizedByLength;
    ComboListFit* list = nullptr;
};

} // namespace

int comboWidthForText(const QComboBox* box, int textWidth)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    opt.subControls = QStyle::SC_All;
    const int field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
    // The style's own sizing as well: with a style sheet's padding the
    // edit field's rectangle alone comes out short, and without one the
    // style can round a pixel or two above it.
    const int styled = box->style()
                           ->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(textWidth, box->fontMetrics().height()), box)
                           .width();
    return std::max(textWidth + opt.rect.width() - field, styled);
}

int comboWidthShowingEveryItem(const QComboBox* box)
{
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, itemTextWidth(box, i));
    return comboWidthForText(box, widest);
}

void fitComboBoxesToItems(QWidget* form)
{
    for (QComboBox* box : form->findChildren<QComboBox*>()) {
        if (!box->findChild<QObject*>(QLatin1String(kFitted), Qt::FindDirectChildrenOnly))
            new ComboItemsFit(box);
    }
}
