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

// Marks a box already fitted by one of the two below.
const char* const kFitted = "comboItemsFit";

// Keeps its box at least as wide as its widest item; the form's own
// minimum width stays the least.
class ComboItemsFit : public QObject
{
public:
    explicit ComboItemsFit(QComboBox* box)
        : QObject(box)
        , box(box)
        , formMinimum(box->minimumWidth())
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
    void fit() { box->setMinimumWidth(std::max(formMinimum, comboWidthShowingEveryItem(box))); }

    QComboBox* box;
    int formMinimum;
};

// Leaves a box that cuts its items at its size and opens its list as wide
// as its widest row, within the screen.
class ComboListFit : public QObject
{
public:
    explicit ComboListFit(QComboBox* box)
        : QObject(box)
        , box(box)
        , popup(box->view()->parentWidget())
    {
        setObjectName(QLatin1String(kFitted));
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

} // namespace

int comboWidthShowingEveryItem(const QComboBox* box)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    opt.subControls = QStyle::SC_All;
    const int field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
    int widest = 0;
    for (int i = 0; i < box->count(); ++i) {
        int need = box->fontMetrics().horizontalAdvance(box->itemText(i));
        if (!box->itemIcon(i).isNull())
            need += box->iconSize().width() + 4;
        widest = std::max(widest, need);
    }
    // The style's own sizing as well: with a style sheet's padding the
    // edit field's rectangle alone comes out short, and without one the
    // style can round a pixel or two above it.
    const int styled = box->style()
                           ->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(widest, box->fontMetrics().height()), box)
                           .width();
    return std::max(widest + opt.rect.width() - field, styled);
}

void fitComboBoxesToItems(QWidget* form)
{
    for (QComboBox* box : form->findChildren<QComboBox*>()) {
        if (box->findChild<QObject*>(QLatin1String(kFitted), Qt::FindDirectChildrenOnly))
            continue;
        // A box sized to a length of its own holds names of any length (a
        // sensor's alias, its S-parameter sets): they would widen the panel
        // past its dock, so the box cuts them and its list shows them whole.
        if (box->sizeAdjustPolicy() == QComboBox::AdjustToMinimumContentsLength
            || box->sizeAdjustPolicy() == QComboBox::AdjustToMinimumContentsLengthWithIcon)
            new ComboListFit(box);
        else
            new ComboItemsFit(box);
    }
}
