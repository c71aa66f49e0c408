#ifndef KVN_FOUNDATION_FIELDLINESAYER_H
#define KVN_FOUNDATION_FIELDLINESAYER_H

class QtNumericEdit;

// Who says the lines of a field's edits (refused, held at a limit, rounded)
// and what the limits of the moment hold of a field that keeps its choice:
// a window, in its own name. Every number field a window's form binds
// reaches it.
class FieldLineSayer
{
public:
    // From now on says the field's lines; a field it says already is left
    // as it is.
    virtual void sayFieldLines(QtNumericEdit* field) = 0;

protected:
    ~FieldLineSayer() = default;
};

#endif
