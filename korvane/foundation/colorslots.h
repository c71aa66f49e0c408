#ifndef KVN_FOUNDATION_COLORSLOTS_H
#define KVN_FOUNDATION_COLORSLOTS_H

// The colour repository's slots by name (CColorRepository::getColor takes
// the index); the dotted slot names lose their dots here.
namespace ColorSlot {
enum : int {
    ApplicationEntryEdit = 0,
    PanelBackground = 1,
    MarkedBackground = 2,
    TextboxBackground = 3,
    TextboxBackgroundFr = 4,
    GridLines = 5,
    TriggerSymbol = 6,
    Text = 7,
    CursorLine = 8,
    PrimaryMarker = 9,
    SecondaryMarker = 10,
    AverageTrace = 11,
    PeakTrace = 12,
    RandomTrace = 13,
    Trace4 = 14,
    Trace5 = 15,
    Trace6 = 16,
    Trace7 = 17,
    Trace8 = 18,
    Ref1 = 19,
    Ref2 = 20,
    Ref3 = 21,
    Ref4 = 22,
    AppLcdBackground1 = 23,
    AppLcdBackground2 = 24,
    AppLcdGrid = 25,
    AppBackgroundWindow = 26,
    AppButtonBase = 27,
    AppBackgroundText = 28,
    AppSelection = 29,
    AppText = 30,
    AppTextDisabled = 31,
    AppBorders = 32,
    AppBorderSel = 33,
};
} // namespace ColorSlot

#endif
