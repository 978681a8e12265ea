// Diagnosis only, never in the program: preloaded (LD_PRELOAD) into the
// copy driver, it makes fsync and fdatasync return at once, so that a
// benchmark shows how much of a copy's time is the wait for the disk.
extern "C" int fsync(int) { return 0; }
extern "C" int fdatasync(int) { return 0; }
