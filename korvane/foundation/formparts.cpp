#include "foundation/formparts.h"

#include <QWidget>

void setFormPartVisible(QWidget* part, bool visible)
{
    if (visible && !part->isHidden())
        return;
    part->setVisible(visible);
}
