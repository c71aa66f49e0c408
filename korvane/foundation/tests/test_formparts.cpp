// A combo box of a form shows its widest item whole: a column that would
// give it less, a style sheet's padding, items renamed later.
#include "foundation/formparts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QComboBox>
#include <QCoreApplication>
#include <QPixmap>
#include <QGridLayout>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace {

// The room the box's style leaves for an item's text and icon.
int textRoom(const QComboBox* box)
{
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.frame = box->hasFrame();
    opt.subControls = QStyle::SC_All;
    return box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
}

int need(const QComboBox* box, const QString& text)
{
    return box->fontMetrics().horizontalAdvance(text) + box->iconSize().width() + 4;
}

} // namespace

TEST(FormParts, ComboBoxesShowTheirWidestItemAfterRenamesAndPadding)
{
    QWidget form;
    form.setStyleSheet(QStringLiteral("QComboBox { padding-left: 12px; padding-right: 12px; }"));
    auto* grid = new QGridLayout(&form);
    auto* box = new QComboBox;
    // Left to what the column gives, as the trace panel's boxes were.
    box->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    box->setMinimumWidth(40);
    QPixmap dot(8, 8);
    dot.fill(Qt::green);
    box->addItem(QIcon(dot), QStringLiteral("Internal"));
    box->addItem(QIcon(dot), QStringLiteral("External"));
    grid->addWidget(new QLabel(QStringLiteral("Source")), 0, 0);
    grid->addWidget(box, 0, 1);
    fitComboBoxesToItems(&form);
    fitComboBoxesToItems(&form); // once per box
    form.show();
    form.resize(form.minimumSizeHint());
    QCoreApplication::processEvents();
    EXPECT_EQ(box->findChildren<QObject*>(QStringLiteral("comboItemsFit")).size(), 1);
    EXPECT_GE(textRoom(box), need(box, QStringLiteral("External")));

    // Renamed after the form was made, as a sensor's inputs are named.
    box->setItemText(1, QStringLiteral("Ext SMB 10 k"));
    form.resize(form.minimumSizeHint());
    QCoreApplication::processEvents();
    EXPECT_GE(textRoom(box), need(box, QStringLiteral("Ext SMB 10 k")));
    EXPECT_EQ(box->minimumWidth(), comboWidthShowingEveryItem(box));

    // Short items: the form's own least width stays.
    box->clear();
    box->addItem(QStringLiteral("A"));
    EXPECT_EQ(box->minimumWidth(), std::max(40, comboWidthShowingEveryItem(box)));
}
