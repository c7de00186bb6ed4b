// The console's one-time set-up, before anything else runs.
#ifndef HARDWARE_H
#define HARDWARE_H

// 1 when the set-up ran; 0 when /dev/mem or one of its mappings failed,
// with nothing left open or mapped.
int setup_hardware();

#endif
