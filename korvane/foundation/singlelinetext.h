#ifndef KVN_FOUNDATION_SINGLELINETEXT_H
#define KVN_FOUNDATION_SINGLELINETEXT_H

class QPlainTextEdit;

// A plain text box that holds one line of text (a file name that wraps
// where it is long): Tab and Shift+Tab move the focus on, Return and Enter
// insert nothing, and a Tab or line break that comes in by pasting or
// dropping is taken out where it stands, so that no character the box
// cannot show ends up in the text.
void keepToOneLine(QPlainTextEdit* edit);

#endif
