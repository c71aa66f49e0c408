#ifndef KVN_FOUNDATION_FIELDHOLDSAYER_H
#define KVN_FOUNDATION_FIELDHOLDSAYER_H

class QtNumericEdit;

// Who says what the limits of the moment hold of a field that keeps its
// choice, when the user gives it a value: a window, in its own name.
class FieldHoldSayer
{
public:
    virtual void sayHeldWhenTyped(QtNumericEdit* field) = 0;

protected:
    ~FieldHoldSayer() = default;
};

#endif
