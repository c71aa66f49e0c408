#ifndef KVN_PLOTS_CCDFVIEWSETTINGS_H
#define KVN_PLOTS_CCDFVIEWSETTINGS_H

class QSettings;

// What the statistics plot stores in its group "StatisticsView": its
// cursors and whether they and the table show. A window keeps one from the
// start, so that it writes what it read whether or not its plot was ever
// made. The defaults are those an empty store gives.
struct CcdfViewSettings {
    double probabilityCursor1 = 100;
    double probabilityCursor2 = 1;
    double levelCursor1 = -20;
    double levelCursor2 = 0;
    bool probabilityLines = false;
    bool levelLines = false;
    bool tableView = false;

    void read(QSettings* settings);
    void write(QSettings* settings) const;
};

#endif
