#ifndef KVN_RESOURCES_KVNRESOURCES_H
#define KVN_RESOURCES_KVNRESOURCES_H

// Registers the program's compiled-in resource sets (style-sheet images,
// application icon, sensor-list and message-log icons, readout images,
// marker and trace-view icons); safe to call more than once.
void kvnInitResources();

#endif
