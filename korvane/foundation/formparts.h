#ifndef KVN_FOUNDATION_FORMPARTS_H
#define KVN_FOUNDATION_FORMPARTS_H

class QWidget;

// Shows or hides a part of a form, such as a section its tool button folds.
// A part that is not hidden shows with its form already: showing it once
// more would style the whole part at once, in a form that may never be shown
// in the session.
void setFormPartVisible(QWidget* part, bool visible);

#endif
