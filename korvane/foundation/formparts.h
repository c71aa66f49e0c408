#ifndef KVN_FOUNDATION_FORMPARTS_H
#define KVN_FOUNDATION_FORMPARTS_H

class QComboBox;
class QWidget;

// Shows or hides a part of a form, such as a section its tool button folds.
// A part that is not hidden shows with its form already: showing it once
// more would style the whole part at once, in a form that may never be shown
// in the session.
void setFormPartVisible(QWidget* part, bool visible);

// Every combo box of the form takes at least the width that shows its
// widest item whole, as its style draws it, also after its items, font or
// style change: a box left to what its column gave showed "Ext SMB 10" for
// "Ext SMB 10 k", and the box's own hint leaves out a style sheet's padding.
// An item far wider than any of the program's choices is a name of any
// length (an alias, a mnemonic, a set's name): it widens nothing, as it
// would widen the form past its dock or window; the box cuts it. A box
// sized to a minimum contents length keeps that size. The list of a box
// that cuts shows the widest item whole.
void fitComboBoxesToItems(QWidget* form);
// That width for the box as it is now styled.
int comboWidthShowingEveryItem(const QComboBox* box);
// The width of the box showing a text of that many pixels.
int comboWidthForText(const QComboBox* box, int textWidth);

#endif
