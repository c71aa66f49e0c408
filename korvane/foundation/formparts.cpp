#include "foundation/formparts.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>

void setFormPartVisible(QWidget* part, bool visible)
{
    if (visible && !part->isHidden())
        return;
    part->setVisible(visible);
}

namespace {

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
        setObjectName(QStringLiteral("comboItemsFit"));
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
        if (box->findChild<QObject*>(QStringLiteral("comboItemsFit"), Qt::FindDirectChildrenOnly))
            continue;
        new ComboItemsFit(box);
    }
}
